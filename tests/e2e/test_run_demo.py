"""./run.sh's demo end to end, without a network: the data folder run_app.py seeds and tyvo-devsim on
its demo scenario give every row a newer image, which the program takes from the last good catalog;
the Update button of each row runs to the end and the simulator receives exactly the seeded image."""

import os
import time
import unittest

from tyvo_harness import VERSION, demo, tyvo_x
from tyvo_harness.devsim_support import DevSim, padded
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, answer_box

CONFIRMATION = "Firmware Update Confirmation"
# Per row of the demo scenario: the image's stem, the boxes its update shows, the line that ends it and
# the file the simulator records the image in (a unit's padded to whole messages).
ROWS = [("X16E0606B", [CONFIRMATION], "Complete", "image-1-pcie-adapter0.bin"),
        ("TALU0204A", [CONFIRMATION], "Firmware Update Complete.", "image-2-talun-adapter1.bin"),
        ("VCTB0608C", [CONFIRMATION], "Complete", "image-3-pcie-adapter2.bin"),
        ("OL8028B", [CONFIRMATION], "Firmware Update Complete.", "unit-image-adapter2-unit-1.bin"),
        ("VCMA0601A", [CONFIRMATION], "Firmware Update Complete.", "unit-image-adapter2-module-1.bin")]


class RunDemoTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.sim = DevSim(demo.DEMO_SCENARIO)
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder
        self.env["LANG"] = "C.UTF-8"
        self.env["XDG_DATA_HOME"] = os.path.join(self.home.root, "run-data")
        self.data = demo.seed_data_folder(self.env["XDG_DATA_HOME"], VERSION)

    def tearDown(self):
        super().tearDown()
        self.sim.stop_and_check(self)

    def after(self, first, line):
        """The line appears in the run's log after the first line."""
        lines = self.run_lines()
        return first in lines and line in lines[lines.index(first) + 1:]

    def test_every_row_updates_offline(self):
        self.start_window()
        self.assertTrue(self.wait_for_line("Download of [TyvoFirmware.xml] failed (no connection)."), self.run_lines())
        for stem, _, _, _ in ROWS:
            self.assertTrue(self.wait_for_line("Updating [%s.bin]" % stem), self.run_lines())
        self.assertTrue(self.wait_for_line("addDevice [VC-MADI in Orelle 8-MADI]"), self.run_lines())
        time.sleep(0.5)
        tyvo_x.screenshot(self.env, os.path.join(BUILD_DIR, "e2e-run-demo-rows.png"))

        for row, (stem, boxes, end, _) in enumerate(ROWS):
            with self.subTest(stem=stem):
                self.click_row_button(row)
                for title in boxes:
                    self.assertTrue(answer_box(self.env, self.window, title, "Return"), self.run_lines())
                started = [line for line in self.run_lines()
                           if line.startswith("User requested firmware update [%s.bin]" % stem)]
                self.assertEqual(len(started), 1, self.run_lines())
                self.assertTrue(tyvo_x.wait_until(self.env, self.window, lambda: self.after(started[0], end), 60),
                                self.run_lines())
        time.sleep(0.5)
        tyvo_x.screenshot(self.env, os.path.join(BUILD_DIR, "e2e-run-demo-complete.png"))

        # Each device received its seeded image, and nothing else was programmed.
        tyvo_x.stop_process(self.sim.process)
        received = {name: self.read(self.sim.record, name) for name in os.listdir(self.sim.record) if "image-" in name}
        expected = {}
        for stem, _, _, record in ROWS:
            image = self.read(self.data, stem + ".bin")
            expected[record] = padded(image) if record.startswith("unit-") else image
        self.assertEqual(received, expected)
        with open(os.path.join(self.sim.record, "units.log"), encoding="utf-8") as f:
            self.assertEqual([line for line in f.read().splitlines() if ": refused " in line], [])

    @staticmethod
    def read(folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
