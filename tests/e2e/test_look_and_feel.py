"""The real TyvoFirmware under a private Xvfb, listing tyvo-devsim's cards: its title bar in the
scheme's colour with grey disc buttons that show their glyph only under the mouse. Screenshots go to
the build folder's screenshots/ for a look."""

import os
import subprocess
import unittest

from tyvo_harness import TITLE, tyvo_x
from tyvo_harness.devsim_support import DEVSIM, DevSim
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, start_app, window_geometry

SHOTS = os.path.join(BUILD_DIR, "screenshots")

TITLE_BAR = "162933"
DISC = "67747b"
GLYPH = "0f202a"

# Inside the window: a one-pixel border, then the title bar 26 high whose buttons are 25 x 25 squares
# from the right end of its 1024 pixels.
CLOSE_CENTRE = (1000 + 12, 1 + 12)
MINIMISE_CENTRE = (975 + 12, 1 + 12)


def pixel(image, x, y):
    result = subprocess.run(["convert", image, "-format", "%[hex:p{" + str(x) + "," + str(y) + "}]", "info:"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip().lower()[:6]


class LookAndFeelTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(DEVSIM), DEVSIM)
        os.makedirs(SHOTS, exist_ok=True)
        self.sim = None

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            if self.sim is not None:
                self.sim.stop_and_check(self)

    def shot(self, name):
        return tyvo_x.screenshot(self.env, os.path.join(SHOTS, name))

    def test_title_bar_and_window_buttons(self):
        self.sim = DevSim("three-cards.scenario")
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        self.assertTrue(self.wait_for_log_line("addDevice [3: Tyvo VC-TB in Vanto-TB]"))

        x, y, _, _ = window_geometry(self.env, window)
        at = lambda image, point: pixel(image, x + point[0], y + point[1])  # noqa: E731

        # The rows are laid out and painted a moment after the scan's last entry.
        shot = os.path.join(SHOTS, "TyvoFirmware-look-and-feel.png")
        self.assertTrue(tyvo_x.wait_until(
            self.env, window, lambda: at(self.shot("TyvoFirmware-look-and-feel.png"), CLOSE_CENTRE) == DISC))
        self.assertEqual(at(shot, (600, 5)), TITLE_BAR)
        self.assertEqual(at(shot, MINIMISE_CENTRE), DISC)
        self.assertEqual(at(shot, (1000, 1)), TITLE_BAR)

        # Under the mouse the close button shows its cross; the minimise button stays a plain disc.
        subprocess.run(["xdotool", "mousemove", str(x + CLOSE_CENTRE[0]), str(y + CLOSE_CENTRE[1])],
                       env=self.env, check=True)
        hover = os.path.join(SHOTS, "TyvoFirmware-look-and-feel-hover.png")
        self.assertTrue(tyvo_x.wait_until(
            self.env, window, lambda: at(self.shot("TyvoFirmware-look-and-feel-hover.png"), CLOSE_CENTRE) == GLYPH))
        self.assertEqual(at(hover, MINIMISE_CENTRE), DISC)

        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)


if __name__ == "__main__":
    unittest.main()
