"""What the end-to-end tests share: where the binaries are and how to run TyvoFirmware privately."""

import os
import subprocess
import time
import unittest

from . import TEST_BUILD_DIR, title, tyvo_x
from .tyvo_x import wait_for

BUILD_DIR = TEST_BUILD_DIR
APP = os.path.join(BUILD_DIR, "TyvoFirmware")


# A debug build reports each framework assertion on a line with the first marker; the second names
# what a leak assertion found.
ASSERTION_MARKERS = ("JUCE Assertion failure in ", "Leaked objects detected")


def stderr_path(env):
    """Where start_app keeps the program's error output: a debug build reports framework assertions there."""
    return os.path.join(env["HOME"], "TyvoFirmware.stderr")


def start_app(env, *args):
    with open(stderr_path(env), "ab") as errors:
        return subprocess.Popen([APP, *args], env=env, stdout=subprocess.DEVNULL, stderr=errors)


def framework_assertions(env):
    """The framework assertions that the programs started with this env reported so far."""
    try:
        with open(stderr_path(env), "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return []
    return [line for line in text.splitlines() if any(marker in line for marker in ASSERTION_MARKERS)]


def window_geometry(env, window):
    """(x, y, width, height) of a window, from xwininfo."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


# The window's content (it sits centred at the bottom, as far from the bottom as from the sides): its
# size, the middle of a row's action button across, and each row's middle down.
CONTENT = (1024, 768)
BUTTON_X = 826 + 48
ROW_Y = [56 + 12 + 32 * i for i in range(6)]


def content_origin_in(width, height):
    """(left, top) of the window's content inside a window of this size."""
    left = (width - CONTENT[0]) // 2
    return left, height - CONTENT[1] - left


def content_origin(env, window):
    """(left, top) of the window's content inside the window."""
    _, _, width, height = window_geometry(env, window)
    return content_origin_in(width, height)


def window_shot(env, window, path):
    """A picture of one window (its frame included), written to path."""
    subprocess.run(["import", "-window", str(window), path], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def image_size(image):
    result = subprocess.run(["identify", "-format", "%w %h", image], capture_output=True, text=True, check=True)
    return [int(v) for v in result.stdout.split()]


def distinct_colours(image, x, y, width, height):
    result = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                             "-format", "%k", "info:"], capture_output=True, text=True, check=True)
    return int(result.stdout.strip())


def drawn_rows(shot, count=5):
    """Which of the first row places show something in the description column of a window shot."""
    _, top = content_origin_in(*image_size(shot))
    return [distinct_colours(shot, 16, top + 56 + 32 * i, 250, 24) > 1 for i in range(count)]


def click_row_button(env, window, row):
    """Clicks the action button of a row of the device table."""
    left, top = content_origin(env, window)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(left + BUTTON_X), str(top + ROW_Y[row]),
                    "click", "1"], env=env, check=True)


def read_log_entries(path):
    """The log as a list of lines, split at CR LF only (banner lines carry a bare LF)."""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").split("\r\n")


def last_run(entries):
    """The lines of the last run, from its row of asterisks on."""
    starts = [i for i, line in enumerate(entries) if line == "*" * 58]
    return entries[starts[-1]:] if starts else []


def answer_box(env, main_window, title, keys, timeout=45.0):
    """Presses keys in the program's box of this title once it shows; True when the box then closed.
    The bound is wide: on a loaded machine a box can take many seconds to map and take the focus."""
    box = tyvo_x.wait_for_window(env, title, timeout)
    if box is None:
        return False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        # The box takes the keyboard focus only once it is shown, which takes a while on a loaded machine.
        time.sleep(0.3)
        tyvo_x.press_keys(env, box, keys)
        if tyvo_x.wait_until(env, main_window, lambda: not tyvo_x.find_windows(env, title), 3.0):
            return True
    return False


class PrivateAppTest(unittest.TestCase):
    """A private Xvfb and HOME for each test; the program a test started is killed if still running."""

    screen = "1280x1024x24"

    def setUp(self):
        self.assertTrue(os.path.exists(APP), APP)
        self.xvfb = tyvo_x.XvfbDisplay(self.screen).__enter__()
        self.home = tyvo_x.PrivateHome().__enter__()
        self.env = self.home.env(self.xvfb.display)
        self.env["TYVO_DRIVER_DIR"] = os.path.join(self.home.root, "no-driver")
        self.app = None
        self.window = None  # the program's main window, once a test has found it

    def tearDown(self):
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        assertions = framework_assertions(self.env)
        self.home.__exit__(None, None, None)
        self.xvfb.__exit__(None, None, None)
        # A framework assertion in the program fails the test that ran it.
        self.assertEqual(assertions, [], "framework assertions in TyvoFirmware")

    def start_window(self, *args):
        """Starts the program and waits for its main window."""
        self.app = start_app(self.env, *args)
        self.window = tyvo_x.wait_for_window(self.env, title(BUILD_DIR))
        self.assertIsNotNone(self.window)

    def kill_app(self):
        self.app.kill()
        self.app.wait()
        self.app = None

    def click_row_button(self, row):
        click_row_button(self.env, self.window, row)

    def shot(self, name, until=None, timeout=15.0):
        """A screenshot in the build folder; its path. With until, taken again until until(path) holds,
        as the program paints in its own time (late on a loaded machine): None when it did not hold
        within timeout."""
        path = os.path.join(BUILD_DIR, name)
        if until is None:
            return tyvo_x.screenshot(self.env, path)
        return path if wait_for(lambda: until(tyvo_x.screenshot(self.env, path)), timeout) else None

    def run_lines(self):
        """The entries of the last run's log, none before the program has written one."""
        if not os.path.exists(self.home.log_path):
            return []
        return last_run(read_log_entries(self.home.log_path))

    def wait_for_line(self, line, timeout=30.0):
        """Waits until the last run's log holds this entry."""
        return self.wait_for_log_line(line, timeout)

    def wait_for_log_line(self, line, timeout=20.0):
        """Waits until the last run's log holds this entry, e.g. the end of the first device scan, so
        that a test closing the program afterwards knows which entries come last."""
        return bool(wait_for(lambda: line in self.run_lines(), timeout))
