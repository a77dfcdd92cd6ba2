"""Cards end to end: tyvo-devsim serves a simulated driver, the real TyvoFirmware under a private
Xvfb lists its cards, F5 lists them again, and a driver that is too old is refused."""

import os
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from tyvo_harness import TITLE, screen_text, tyvo_x
from tyvo_harness.devsim_support import DEVSIM, DevSim
from tyvo_harness.frame_support import (BUILD_DIR, PrivateAppTest, answer_box, content_origin_in, distinct_colours,
                                        drawn_rows, image_size, start_app, wait_for, window_geometry, window_shot)


# The application progress bar in the window's content (x, y, width, height): shown while the
# start-up catalog downloads.
APP_BAR = (256, 668, 512, 24)


class CardsTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(DEVSIM), DEVSIM)
        self.sim = None

    def tearDown(self):
        super().tearDown()
        if self.sim is not None:
            self.sim.stop_and_check(self)

    def start(self, scenario):
        self.sim = DevSim(scenario)
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder
        self.app = start_app(self.env)

    def row_texts(self, shot, rows):
        """The serial, firmware and date texts the first rows show, read from the screenshot."""
        left, top = content_origin_in(*image_size(shot))
        columns = ((274, 96), (378, 88), (474, 120))
        return [tuple(screen_text.read(shot, left + x, top + 56 + 32 * i, w, 24, like)
                      for (x, w), like in zip(columns, expected))
                for i, expected in enumerate(rows)]

    def settled_shot(self, window, name, expected, timeout=10.0):
        """A picture of the window once it shows the expected rows and the start-up catalog request
        has ended (its bar shows until then): the card rows show before the network discovery, which
        holds the window for a second or more."""
        self.assertTrue(tyvo_x.wait_for_startup_download(self.env))
        shot = os.path.join(BUILD_DIR, name)

        def bar_hidden():
            left, top = content_origin_in(*image_size(shot))
            return distinct_colours(shot, left + APP_BAR[0], top + APP_BAR[1], APP_BAR[2], APP_BAR[3]) == 1

        wait_for(lambda: drawn_rows(window_shot(self.env, window, shot), len(expected)) == expected and bar_hidden(),
                 timeout)
        self.assertEqual(drawn_rows(shot, len(expected)), expected)
        self.assertTrue(bar_hidden(), "the start-up catalog's bar is still shown")
        return shot

    def test_three_cards_listed_and_rescanned(self):
        self.start("three-cards.scenario")
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)

        expected = ["addDevice [1: Tyvo DX16e]", "addDevice [2: Tyvo Talun]", "addDevice [3: Tyvo VC-TB in Vanto-TB]"]
        self.assertTrue(wait_for(lambda: all(e in self.run_lines() for e in expected)), self.run_lines())
        run = self.run_lines()
        self.assertEqual(run.count("scanForPCIExpressDevices"), 1)
        self.assertNotIn("Firmware Date is invalid!", run)
        first = self.settled_shot(window, "e2e-cards-scan.png", [True, True, True, False, False])
        # What the scenario's cards hold, as the rows show it (blanks are not read).
        texts = [("2810180837", "6.5", "Mar 05, 2024"), ("6151021383", "2.3", "Nov 20, 2024"),
                 ("1405180007", "6.7", "Feb 14, 2025")]
        self.assertEqual(self.row_texts(first, texts), [tuple(t.replace(" ", "") for t in row) for row in texts])

        # Every card was read: the Talun through its byte bank, the others through their controls.
        requests = self.sim.requests()
        for adapter in range(3):
            for control in (244, 242, 243, 241, 218):
                self.assertIn("GET_CONTROL adapter=%d control=%d channel=0" % (adapter, control),
                              "\n".join(requests))
        self.assertTrue(any(r.startswith("GET_CONTROL adapter=1 control=13 channel=13 ") for r in requests))
        first_scan = len(requests)

        tyvo_x.press_keys(self.env, window, "F5")
        self.assertTrue(wait_for(lambda: self.run_lines().count("scanForPCIExpressDevices") == 2))
        self.assertTrue(wait_for(lambda: sum(line.startswith("addDevice [") for line in self.run_lines()) == 6))
        rows = [line for line in self.run_lines() if line.startswith("addDevice [")]
        self.assertEqual(rows[-3:], expected)
        second = self.settled_shot(window, "e2e-cards-rescan.png", [True, True, True, False, False])
        compare = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                                 capture_output=True, text=True)
        self.assertEqual(compare.stderr.strip(), "0", "the rescan draws the same table")

        # The rescan asks every adapter for its card again instead of trusting what it saw before.
        rescan = self.sim.requests()[first_scan:]
        for adapter in range(8):
            self.assertIn("ADAPTER_INFO adapter=%d " % adapter, "\n".join(rescan))

        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

    def test_scan_choices(self):
        self.start("scan-choices.scenario")
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window)
        self.assertTrue(wait_for(lambda: "addDevice [8: Tyvo Talun]" in self.run_lines()), self.run_lines())
        run = self.run_lines()
        rows = [line for line in run if line.startswith("addDevice [") or line == "Firmware Date is invalid!"]
        # A serial number seen before gives no row, but two cards without one are both listed; the
        # TyvoDUO and a Thunderbolt 3 host card on its own are not supported.
        self.assertEqual(rows, ["addDevice [1: Tyvo DX16e]", "addDevice [3: Tyvo DX16e-SRC]",
                                "addDevice [4: Tyvo DX16e-50]", "Firmware Date is invalid!",
                                "addDevice [7: Tyvo VC-TB3 in Quenda-TB3]", "Firmware Date is invalid!",
                                "addDevice [8: Tyvo Talun]"])
        self.assertTrue(any(r.startswith("GET_CONTROL adapter=7 control=13 channel=8 ") and r.endswith("(fault)")
                            for r in self.sim.requests()))
        self.settled_shot(window, "e2e-cards-scan-choices.png", [True] * 5 + [False])
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)

    def test_old_driver_is_refused_and_the_application_quits(self):
        self.start("old-driver.scenario")
        box = tyvo_x.wait_for_window(self.env, "TyvoFirmware")
        self.assertIsNotNone(box, "no box titled TyvoFirmware")
        text = "This application requires a newer version of the Tyvo driver."
        self.assertNotIn(text, self.run_lines(), "logged once the box is closed")
        # The picture once the box has painted its text.
        x, y, width, height = window_geometry(self.env, box)
        self.assertIsNotNone(self.shot("e2e-cards-old-driver.png",
                                       lambda shot: distinct_colours(shot, x, y, width, height) > 2))

        # The program quits in the callback that showed the box: once the box is closed, nothing more
        # happens on the display, and the program still ends.
        main_window = tyvo_x.wait_for_window(self.env, TITLE, visible=False)
        self.assertTrue(answer_box(self.env, main_window, "TyvoFirmware", "Return"))
        self.assertEqual(tyvo_x.wait_for_exit(self.app, 15), 0)

        run = self.run_lines()
        self.assertIn(text, run)
        # The scan went on after the box: the card is still listed before the application ends.
        self.assertLess(run.index(text), run.index("addDevice [1: Tyvo DX16e]"))
        self.assertIn("Application Closed", run)


def process_status(pid):
    """Threads and address space (KiB) of a running process."""
    values = {}
    with open("/proc/%d/status" % pid, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.split()[0] if value.split() else ""
    return int(values["Threads"]), int(values["VmSize"])


def settled_status(pid, timeout=10.0):
    """process_status once the thread count has stayed the same for five reads 50 ms apart (or the
    last read when it has not within the time-out)."""
    deadline = time.monotonic() + timeout
    last, same = process_status(pid), 0
    while same < 5 and time.monotonic() < deadline:
        time.sleep(0.05)
        status = process_status(pid)
        same = same + 1 if status[0] == last[0] else 0
        last = status
    return last


def driver_version_request(path):
    """One connection: a GET_CONTROL of control 246, its answer, and the close."""
    record = struct.pack("<HHHHHHII", 0, 0x30, 0x33, 246, 0, 0, 4, 0)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect(path)
        s.sendall(struct.pack("<III", 0x1D4C40, len(record), len(record)) + record)
        answer = b""
        while len(answer) < 8 + len(record):
            chunk = s.recv(64)
            if not chunk:
                break
            answer += chunk
    return answer


class DevSimTest(unittest.TestCase):
    def test_connections_leave_no_threads_behind(self):
        sim = DevSim("three-cards.scenario")
        try:
            # Warm-up: a few connections at once leave the C library its cache of thread stacks.
            threads_idle = process_status(sim.process.pid)[0]
            held = []
            for _ in range(6):
                held.append(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
                held[-1].connect(sim.socket_path)
            # Each connection is served by a thread of its own.
            self.assertTrue(wait_for(lambda: process_status(sim.process.pid)[0] >= threads_idle + 6, timeout=10))
            for s in held:
                s.close()
            for _ in range(20):
                driver_version_request(sim.socket_path)
            threads_before, size_before = settled_status(sim.process.pid)
            for _ in range(400):
                answer = driver_version_request(sim.socket_path)
                self.assertEqual(struct.unpack_from("<I", answer, 0)[0], 1)
            # Finished connections are joined within 200 ms.
            self.assertTrue(wait_for(lambda: process_status(sim.process.pid)[0] <= threads_before, timeout=10),
                            "threads left behind: %d, %d before" % (process_status(sim.process.pid)[0], threads_before))
            threads_after, size_after = settled_status(sim.process.pid)
            self.assertLessEqual(threads_after, threads_before)
            self.assertLess(size_after - size_before, 4096, "address space grew by %d KiB" % (size_after - size_before))
            sim.check_no_malformed(self)
        finally:
            sim.stop()

class DevSimScenarioTest(unittest.TestCase):
    def test_a_bad_scenario_names_its_line_and_fails(self):
        with tempfile.TemporaryDirectory(prefix="tyvo-drv-") as folder:
            scenario = os.path.join(folder, "bad.scenario")
            with open(scenario, "w", encoding="utf-8") as f:
                f.write("# fine so far\ndriver version=3.0.0\nadapter 9 id=0x28\n")
            result = subprocess.run([DEVSIM, scenario, "--driver-dir", folder], capture_output=True, text=True,
                                    timeout=20)
            self.assertEqual(result.returncode, 1)
            self.assertIn("line 3", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "TDMixer0")))


if __name__ == "__main__":
    unittest.main()
