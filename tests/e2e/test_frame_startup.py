"""Start, single instance, log and Alt+F4 of the real program under a private Xvfb."""

import os
import re
import signal
import unittest

from tyvo_harness import TITLE, tyvo_x
from tyvo_harness.frame_support import (APP, PrivateAppTest, last_run, read_log_entries, start_app,
                                        window_geometry)


class FrameStartupTest(PrivateAppTest):
    def test_start_log_second_instance_and_alt_f4(self):
        # A mistyped serial number is refused, and the log says so right after the banner.
        self.app = start_app(self.env, "SN= 1F63990999")
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window, "no window titled " + TITLE)

        # A second start hands over and ends at once, leaving the one window.
        second = start_app(self.env, "PROM1")
        self.assertEqual(tyvo_x.wait_for_exit(second, 15), 0)
        self.assertEqual(len(tyvo_x.find_windows(self.env, TITLE)), 1)
        self.assertIsNone(self.app.poll())

        self.assertTrue(self.wait_for_log_line("pMixerAPI->Open Failed"))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

        run = last_run(read_log_entries(self.home.log_path))
        self.assertRegex(run[1], "^" + re.escape(TITLE) + r" Build date: [A-Z][a-z]{2} [ 1-3]\d \d{4}$")
        self.assertTrue(run[2].startswith("Log started: "), run[2])
        self.assertEqual(run[3], "")

        banner = run[4].split("\n")
        self.assertEqual(len(banner), 10, banner)
        expected = ["Operating system: ", "Is 64-bit: Yes", "CPU vendor: ", "CPU speed: ", "Memory size: ",
                    "Current executable file: " + os.path.realpath(APP), "User Language: ", "User Region: ",
                    "Display Language: "]
        for line, start in zip(banner, expected):
            self.assertTrue(line.startswith(start), (line, start))
        self.assertRegex(banner[3], r"^CPU speed: \d+MHz$")
        self.assertRegex(banner[4], r"^Memory size: \d+MB$")
        self.assertEqual(banner[9], "")

        self.assertTrue(run[5].startswith("Serial number [1F63990999] ignored"), run[5])
        self.assertGreater(run.index("scanForPCIExpressDevices"), 5)
        # A machine without a MIDI system: the ports' note goes through the program's log writer.
        if not os.path.exists("/dev/snd/seq"):
            self.assertIn("No MIDI system found: no USB MIDI ports are listed.", run)

        # The file ends with the last entry and its line break.
        self.assertEqual(run[-1], "")
        self.assertEqual(run[-3:-1], ["Close Button Pressed", "Application Closed"])

    def test_log_keeps_earlier_runs_and_starts_each_with_a_header(self):
        for _ in range(2):
            self.app = start_app(self.env)
            window = tyvo_x.wait_for_window(self.env, TITLE)
            self.assertIsNotNone(window)
            self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

        entries = read_log_entries(self.home.log_path)
        self.assertEqual(entries.count("*" * 58), 2)
        self.assertEqual(entries.count("Application Closed"), 2)
        self.assertEqual(entries[0], "")

    def test_window_is_centred_with_its_content_size(self):
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        x, y, width, height = window_geometry(self.env, window)
        # 1024 x 768 of content plus the title bar and border drawn by the program.
        self.assertEqual(width, 1024 + 2)
        self.assertGreater(height, 768)
        self.assertEqual((x, y), ((1280 - width) // 2, (1024 - height) // 2))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

    def test_f5_rescans(self):
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        self.assertTrue(self.wait_for_log_line("pMixerAPI->Open Failed"))

        # One press, one rescan, counted to the end of the run.
        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(tyvo_x.wait_until(self.env, window, lambda: self.scans() == 2))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)
        self.assertEqual(self.scans(), 2)

    def test_quit_signals_close_the_program_as_its_close_button_does(self):
        for name in ("SIGTERM", "SIGHUP", "SIGINT"):
            with self.subTest(signal=name):
                self.app = start_app(self.env)
                self.assertIsNotNone(tyvo_x.wait_for_window(self.env, TITLE))
                self.assertTrue(self.wait_for_log_line("pMixerAPI->Open Failed"))

                self.app.send_signal(getattr(signal, name))
                self.assertEqual(tyvo_x.wait_for_exit(self.app, 15), 0)
                run = last_run(read_log_entries(self.home.log_path))
                self.assertEqual(run[-3:], ["Quit requested by " + name, "Application Closed", ""])

    def scans(self):
        return last_run(read_log_entries(self.home.log_path)).count("scanForPCIExpressDevices")


class SmallScreenTest(PrivateAppTest):
    screen = "800x600x24"

    def test_window_shrinks_to_a_smaller_screen(self):
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        self.assertEqual(window_geometry(self.env, window), (0, 0, 800, 600))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)


if __name__ == "__main__":
    unittest.main()
