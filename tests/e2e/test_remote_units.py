"""Remote units end to end: tyvo-devsim puts a Vanto with a VC-MADI module behind a Vanto's
Thunderbolt host card and a Quenda with a VM-DIG module behind a Quenda's Thunderbolt 3 host card;
the real TyvoFirmware under a private Xvfb lists the cards, the units and the modules, and F5 lists
them again. The simulated units receive nothing malformed."""

import os
import unittest

from tyvo_harness import TITLE, tyvo_x
from tyvo_harness.devsim_support import DevSim
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, drawn_rows, start_app, wait_for, window_shot

ROWS = ["addDevice [1: Tyvo VC-TB in Vanto-TB]", "addDevice [2: Tyvo VC-TB3 in Quenda-TB3]",
        "addDevice [Unknown! [3113]]", "addDevice [VC-MADI in Unknown! [3113]]",
        "addDevice [Quenda-TB3]", "addDevice [VM-DIG in Module 4 of Quenda]"]


class RemoteUnitsTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.sim = DevSim("remote-units.scenario")
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.sim.stop_and_check(self)

    def row_lines(self):
        return [line for line in self.run_lines() if line.startswith("addDevice [")]

    def test_units_and_modules_listed_and_rescanned(self):
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        self.assertTrue(wait_for(lambda: len(self.row_lines()) == 6, timeout=30), self.run_lines())
        self.assertEqual(self.row_lines(), ROWS)

        run = self.run_lines()
        for line in ("scanForRemoteDevices", "On List: Adding Connection [0] for Card [0] 3114",
                     "On List: Adding Connection [1] for Card [1] 6016", "Driver Version: 2.0 Build 24b",
                     "Driver Date: Sep 11 2025"):
            self.assertIn(line, run)
        self.assertLess(run.index("scanForRemoteDevices"), run.index(ROWS[2]))
        self.assertNotIn("CSysExRegisters::WaitForResponse TIMEOUT", run)
        self.assertNotIn("CMidiHal::Start Failed!", run)
        shot = os.path.join(BUILD_DIR, "e2e-remote-units.png")
        self.assertTrue(wait_for(lambda: drawn_rows(window_shot(self.env, window, shot), 7) == [True] * 6 + [False]),
                        drawn_rows(shot, 7))

        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(wait_for(lambda: len(self.row_lines()) == 12, timeout=30), self.run_lines())
        self.assertEqual(self.row_lines()[6:], ROWS)
        self.assertEqual(self.run_lines().count("scanForRemoteDevices"), 2)
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

        # Each unit was read through its own card's MIDI port, and the ports were closed again.
        self.sim.process.terminate()
        self.sim.process.wait(timeout=10)
        with open(os.path.join(self.sim.record, "units.log"), encoding="utf-8") as f:
            units = f.read().splitlines()
        for adapter in (0, 1):
            self.assertIn("adapter %d: read 1-31" % adapter, units)
        self.assertIn("adapter 0: write 27=0", units)
        self.assertIn("adapter 1: write 34=0", units)
        for line in units:
            self.assertNotRegex(line, "malformed|unknown|bad check")
        requests = self.sim.requests()
        self.assertTrue(any(r.startswith("MIDI_OPEN adapter=0") for r in requests))
        self.assertTrue(any(r.startswith("MIDI_CLOSE adapter=1") for r in requests))
        for r in requests:
            self.assertNotIn("malformed", r)
            if r.startswith("MIDI"):
                self.assertIn(" ok", r)


if __name__ == "__main__":
    unittest.main()
