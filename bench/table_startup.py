#!/usr/bin/env python3
"""Measures when TyvoFirmware's device table appears: the time from the window's first frame to the
first card row on the screen, and to the first network unit's row. Runs in a private network with a
DNS-SD daemon of its own (as a desktop has one, so the network browse takes its full second), with
tyvo-devsim serving three cards and a network unit, under a private Xvfb. The screen is read
straight from the X server every few milliseconds.

usage: table_startup.py [BUILD_DIR] [--starts N]    (needs root for the private network)
BUILD_DIR defaults to $TYVO_BUILD_DIR, else build-release, else build."""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

from tyvo_harness import default_build_dir, private_network, title, tyvo_x
from tyvo_harness.frame_support import content_origin_in, window_geometry

BACKGROUND = 0x2A2A2A
CARDS = 3
SCENARIO = """driver version=2.0.24b date=2025-09-11
adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=2
adapter 1 id=0x0061 serial=0x613c2567 firmware=2.3 date=2024-11-20 pcb=1 prom=2
adapter 2 id=0x3114 serial=0x14512007 firmware=6.7 date=2025-02-14 pcb=3 prom=2
network-unit 2 name=Studio-Orelle profile=orelle16-ext module=dante module-firmware=4.5 module-pcb=1
"""


class XImage(ctypes.Structure):
    pass


XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                   ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                   ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                   ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                   ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                   ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                   ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage)))]


class Screen:
    """Reads pixels of the X server's root window."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        self.root = self.x11.XDefaultRootWindow(self.display)

    def colours(self, x, y, width, height):
        """The distinct pixel values of a rectangle (24-bit depth, 32 bits a pixel)."""
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return set()
        i = image.contents
        data = ctypes.string_at(i.data, i.bytes_per_line * height)
        found = set()
        for row in range(height):
            line = data[row * i.bytes_per_line: row * i.bytes_per_line + width * 4]
            found.update(int.from_bytes(line[p:p + 3], "little") for p in range(0, len(line), 4))
        i.destroy_image(image)
        return found

    def close(self):
        self.x11.XCloseDisplay(self.display)


def content_origin(env, window):
    """(x, y) of the window's content on the screen."""
    x, y, width, height = window_geometry(env, window)
    left, top = content_origin_in(width, height)
    return x + left, y + top


def one_start(app, env, screen, timeout=20.0):
    """(first frame, first card row, first network row) in seconds after the start."""
    began = time.monotonic()
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = tyvo_x.wait_for_window(env, title(os.path.dirname(app)), timeout=timeout)
        if window is None:
            raise RuntimeError("no window appeared")
        x, y = content_origin(env, window)

        def row_drawn(index):
            return len(screen.colours(x + 16, y + 56 + 32 * index, 250, 24)) > 1

        frame = card = unit = None
        deadline = time.monotonic() + timeout
        while unit is None and time.monotonic() < deadline:
            now = time.monotonic() - began
            if frame is None and BACKGROUND in screen.colours(x + 2, y + 2, 4, 4):
                frame = now
            if frame is not None and card is None and row_drawn(0):
                card = now
            if card is not None and row_drawn(CARDS):
                unit = now
            time.sleep(0.002)
        if unit is None:
            raise RuntimeError("the table did not appear")
        tyvo_x.close_with_keys(env, window, process)
        return frame, card, unit
    finally:
        tyvo_x.stop_process(process)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default=default_build_dir())
    parser.add_argument("--starts", type=int, default=5)
    options = parser.parse_args()
    if options.build_dir is None:
        parser.error("no build folder with TyvoFirmware found")
    private_network.reexec_inside()
    build = os.path.abspath(options.build_dir)

    results = []
    with tempfile.TemporaryDirectory(prefix="tyvo-bench-") as folder, private_network.DnsSdDaemon(), \
            tyvo_x.XvfbDisplay() as xvfb, tyvo_x.PrivateHome() as home:
        scenario = os.path.join(folder, "table.scenario")
        with open(scenario, "w") as f:
            f.write(SCENARIO)
        sim = subprocess.Popen([os.path.join(build, "tyvo-devsim"), scenario, "--driver-dir", folder],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            if sim.stdout.readline().strip() != "ready":
                raise RuntimeError("tyvo-devsim did not start")
            env = home.env(xvfb.display)
            env["TYVO_DRIVER_DIR"] = folder
            screen = Screen(xvfb.display)
            try:
                for _ in range(options.starts):
                    results.append(one_start(os.path.join(build, "TyvoFirmware"), env, screen))
            finally:
                screen.close()
        finally:
            tyvo_x.stop_process(sim)

    def report(name, values):
        print("%-36s median %5.0f ms, min %5.0f ms, max %5.0f ms" % (
            name, statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000))

    print("program: %s, %d starts" % (os.path.join(build, "TyvoFirmware"), len(results)))
    report("start to first frame:", [r[0] for r in results])
    report("first frame to first card row:", [r[1] - r[0] for r in results])
    report("first frame to the network unit's row:", [r[2] - r[0] for r in results])
    return 0


if __name__ == "__main__":
    sys.exit(main())
