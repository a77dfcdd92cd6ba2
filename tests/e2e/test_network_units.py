"""Network units end to end, in a private network: tyvo-devsim serves two converters on UDP and
announces them through a private DNS-SD daemon; the real TyvoFirmware under a private Xvfb lists the
one that answers, with its VC-DANTE module, and not the silent one. Without a daemon the discovery
finds nothing, says so once, and the program works on. A client library that lacks an entry point
shows the system's box naming it, and the discovery finds nothing."""

import os
import unittest

from tyvo_harness import TITLE, private_network, tyvo_x
from tyvo_harness.devsim_support import DevSim
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, answer_box, start_app, stderr_path, wait_for

SCENARIO = "network-units.scenario"
DISCOVERY = "CMidiDante::GetNumberOfConnections"
NOTHING_FOUND = "CMidiDante::GetNumberOfConnections: No Connections Found!"


class NetworkUnitsTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.daemon = None
        self.sim = None

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            if self.daemon is not None:
                self.daemon.__exit__(None, None, None)
            if self.sim is not None:
                self.sim.stop_and_check(self)

    def network_record(self):
        path = os.path.join(self.sim.record, "network.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def start(self):
        self.sim = DevSim(SCENARIO)
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder
        self.app = start_app(self.env)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        return window

    def rows(self):
        return [line for line in self.run_lines() if line.startswith("addDevice [")]

    def test_answering_unit_listed_first_with_its_module_and_the_silent_one_not(self):
        self.daemon = private_network.DnsSdDaemon().__enter__()
        window = self.start()
        self.assertTrue(wait_for(lambda: len(self.rows()) >= 2, timeout=30), self.run_lines())
        # The scan, rows included, runs on the message thread: a second one starts only once it has ended.
        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(wait_for(lambda: self.run_lines().count("scanForRemoteDevices") == 2, timeout=30),
                        self.run_lines())
        run = self.run_lines()
        run = run[:[i for i, line in enumerate(run) if line == "scanForRemoteDevices"][1]]
        rows = [line for line in run if line.startswith("addDevice [")]
        self.assertEqual(rows, ["addDevice [Orelle 16-DNT]", "addDevice [VC-DANTE in Orelle 16-DNT]"], run)
        self.assertEqual(run.count(DISCOVERY), 1)
        self.assertNotIn(NOTHING_FOUND, run)

        record = self.network_record()
        self.assertTrue(any(line.startswith("127.0.0.2:5645 read 1-31") for line in record), record)
        self.assertTrue(any(line.startswith("127.0.0.3:5645 read 1-31") for line in record),
                        "the silent unit was asked")
        self.assertFalse([line for line in record if " refused " in line])

        tyvo_x.screenshot(self.env, os.path.join(BUILD_DIR, "e2e-network-units.png"))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

    def test_without_a_daemon_nothing_is_found_once_and_the_program_works_on(self):
        window = self.start()
        self.assertTrue(wait_for(lambda: NOTHING_FOUND in self.run_lines(), timeout=30), self.run_lines())
        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(wait_for(lambda: self.run_lines().count("scanForRemoteDevices") == 2, timeout=30),
                        self.run_lines())
        # The browse runs on the message thread: a third scan starts only once the second has ended.
        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(wait_for(lambda: self.run_lines().count("scanForRemoteDevices") == 3, timeout=30),
                        self.run_lines())
        run = self.run_lines()
        self.assertEqual(run.count(DISCOVERY), 1, "a later discovery logs neither line")
        self.assertEqual(run.count(NOTHING_FOUND), 1)
        self.assertEqual(self.rows(), [])
        self.assertEqual(self.network_record(), [], "nothing was sent to the unannounced units")
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

    def test_a_client_library_without_an_entry_point_shows_the_box_naming_it(self):
        # The preferred library's name, first on the search path, for a client without DNSServiceResolve.
        folder = os.path.join(self.home.root, "dnssd")
        os.makedirs(folder)
        os.symlink(os.path.abspath(os.path.join(BUILD_DIR, "tests", "libsmall_dnssd_without_resolve.so")),
                   os.path.join(folder, "libdante_dnssd.so"))
        self.env["LD_LIBRARY_PATH"] = folder
        window = self.start()
        self.assertTrue(answer_box(self.env, window, "DNSServiceResolve", "Return"), self.run_lines())
        self.assertTrue(wait_for(lambda: "scanForRemoteDevices" in self.run_lines(), timeout=30), self.run_lines())
        self.assertTrue(wait_for(lambda: DISCOVERY in self.run_lines(), timeout=30), self.run_lines())
        self.assertEqual(self.rows(), [])
        self.assertNotIn(NOTHING_FOUND, self.run_lines(), "the load failed before any browsing")
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)
        with open(stderr_path(self.env), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("GetProcAddress failed", f.read(), "the box was not the program's")


if __name__ == "__main__":
    private_network.reexec_inside()
    unittest.main()
