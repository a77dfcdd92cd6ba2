"""Reads the short texts of the window's labels from a screenshot, without OCR: each glyph a label
shows is compared with the glyphs of the font the program embeds, drawn by ImageMagick at the same
size, and read as the closest of its kind. The kind (digit, punctuation, letter) comes from the
text the test expects at that place, so a wrong digit reads as the digit that is there."""

import subprocess

FONT = "/usr/share/fonts/truetype/roboto-fontface/roboto/Roboto-Bold.ttf"  # the font the program embeds
POINTS = 16 * 2048 / 2701   # the program's 16-pixel font height as the font's em size
INK = 170                   # grey level above which a pixel is part of a glyph: faint joins are not
CLASSES = ("0123456789", ".,", "JFMASONDabceghlnoprtuvy")


def grey(image, x, y, width, height):
    data = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-colorspace", "gray", "-depth", "8", "pgm:-"], capture_output=True, check=True).stdout
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    pixels = fields[4][-w * h:]
    return [list(pixels[row * w:(row + 1) * w]) for row in range(h)]


def glyphs(rows):
    """The glyphs left to right, each cut to its ink: columns without ink separate them."""
    width = len(rows[0])
    inked = [any(r[x] > INK for r in rows) for x in range(width)]
    found, x = [], 0
    while x < width:
        if not inked[x]:
            x += 1
            continue
        start = x
        while x < width and inked[x]:
            x += 1
        lines = [y for y, r in enumerate(rows) if any(v > INK for v in r[start:x])]
        found.append([r[start:x] for r in rows[lines[0]:lines[-1] + 1]])
    return found


_references = {}


def reference(char):
    """The glyph of one character as ImageMagick draws it, cut to its ink."""
    if char not in _references:
        data = subprocess.run(["convert", "-size", "40x40", "xc:rgb(42,42,42)", "-font", FONT, "-pointsize", str(POINTS),
                               "-fill", "white", "-gravity", "center", "-annotate", "+0+0", char,
                               "-colorspace", "gray", "-depth", "8", "pgm:-"], capture_output=True, check=True).stdout
        fields = data.split(maxsplit=4)
        pixels = fields[4][-1600:]
        rows = [list(pixels[r * 40:(r + 1) * 40]) for r in range(40)]
        found = glyphs(rows)
        _references[char] = found[0] if len(found) == 1 else None
    return _references[char]


def similarity(glyph, ref):
    h, w = len(glyph), len(glyph[0])
    rh, rw = len(ref), len(ref[0])
    a = [glyph[y][x] for y in range(h) for x in range(w)]
    b = [ref[y * rh // h][x * rw // w] for y in range(h) for x in range(w)]
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    num = sum((p - ma) * (q - mb) for p, q in zip(a, b))
    da = sum((p - ma) ** 2 for p in a) ** 0.5
    db = sum((q - mb) ** 2 for q in b) ** 0.5
    ncc = num / (da * db) if da > 0 and db > 0 else 0.0
    # The shape decides between glyphs of one size; the size between, say, "o" and "D".
    return ncc - 0.15 * max(0, abs(h - rh) - 1)


def read(image, x, y, width, height, like):
    """The label's text without its blanks, each glyph read as the best of its kind (digit,
    punctuation or letter), the kind taken from the same place in like."""
    shown = glyphs(grey(image, x, y, width, height))
    pattern = like.replace(" ", "")
    if len(shown) != len(pattern):
        return "<%d glyphs>" % len(shown)
    text = ""
    for glyph, model in zip(shown, pattern):
        kind = next((c for c in CLASSES if model in c), model)
        if kind == ".,":
            text += "." if len(glyph) <= 3 else ","  # too small to tell by shape: a comma reaches lower
            continue
        text += max((similarity(glyph, reference(c)), c) for c in kind if reference(c) is not None)[1]
    return text
