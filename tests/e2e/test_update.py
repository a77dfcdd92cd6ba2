"""Updates end to end: the real TyvoFirmware under Xvfb with tyvo-devsim and the HTTPS download
server. A click on a row's button (a card, the Talun, a unit behind a card's MIDI port, a unit on the
network) fetches the image, the next one starts the update, the boxes are answered with keys, and the
row goes through its stages to "Complete"; the simulator's record holds exactly the image file (a
unit receives it in whole blocks). With AUTOUPDATE the program updates the first row by itself
and its exit code says how it went."""

import contextlib
import os
import signal
import subprocess
import tempfile
import time
import unittest

from tyvo_harness import private_network

private_network.reexec_inside()

from tyvo_harness import tyvo_x  # noqa: E402
from tyvo_harness.devsim_support import SCENARIOS, DevSim, padded  # noqa: E402
from tyvo_harness.firmware_catalog import catalog, write_image  # noqa: E402
from tyvo_harness.frame_support import (ROW_Y, PrivateAppTest, answer_box, content_origin,  # noqa: E402
                                        window_geometry)
from tyvo_harness.https_download_server import DownloadServer, TrustedHost  # noqa: E402

# Rows: three-cards.scenario lists the DX16e first and the Talun second; remote-units.scenario lists
# its Vanto third; network-units.scenario lists its Orelle 16 first.
DX_ROW, TALUN_ROW, VANTO_ROW, ORELLE_ROW = 0, 1, 2, 0
# The Orelle 16's VC-DANTE module, listed right after it.
MODULE_ROW = 1
# A row's progress bar right of its button, from the row's top, and the colour of its fill.
BAR = (930, 0, 88, 24)
BAR_FILL = "#90EE90"
CONFIRMATION = "Firmware Update Confirmation"
PROM_WARNING = "PROM Select Warning"
# Images of sizes that are not whole blocks: the Talun's buffer is enlarged, its record must not be.
DX_IMAGE = bytes((i * 7 + 3) % 251 for i in range(70001))
TALUN_IMAGE = bytes((i * 13 + 5) % 241 for i in range(33333))
VANTO_IMAGE = bytes((i * 11 + 1) % 239 for i in range(5000))
ORELLE_IMAGE = bytes((i * 5 + 9) % 233 for i in range(9000))
IMAGES = [(40, 6, 6, 2, "X16E0606B", DX_IMAGE), (97, 2, 4, 1, "TALN0204A", TALUN_IMAGE),
          (49, 6, 0, 4, "VANT0600D", VANTO_IMAGE), (38, 18, 0, 2, "OLF018B", ORELLE_IMAGE)]


# remote-units.scenario's Vanto; its own programming takes steps long enough for the 16 ms display to see
# each. Sending it the image may take less than a tick, so the thread's own download line stands for it.
VANTO_LINE = "unit 0 profile=vanto-pcb4-fw5 module=19 module-firmware=6.0 module-pcb=1 step-ms=300"
# Two DX16e cards on firmware 6.5, for an automatic run that meets a start by hand.
TWO_DX_CARDS = ("adapter 0 id=0x0028 serial=0x28a12345 firmware=6.5 date=2024-03-05 pcb=2 prom=2\n"
                "adapter 1 id=0x0028 serial=0x28a12346 firmware=6.5 date=2024-03-05 pcb=2 prom=2")


@contextlib.contextmanager
def scenario_with(extra, base="three-cards.scenario", replaced="pcie-timeline"):
    """A scenario file with its lines that start with replaced taken out and extra added, removed
    when the block ends."""
    with open(os.path.join(SCENARIOS, base), encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if not line.startswith(replaced)]
    handle, path = tempfile.mkstemp(suffix=".scenario")
    with os.fdopen(handle, "w") as f:
        f.write("\n".join(lines + [extra]) + "\n")
    try:
        yield path
    finally:
        os.unlink(path)


class UpdateTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.sim = None
        self.env["LANG"] = "C.UTF-8"
        self.files = os.path.join(self.home.root, "served")
        os.makedirs(self.files)
        self.data = os.path.join(self.home.root, ".local", "share", "Tyvo")
        self.trust = TrustedHost().__enter__()
        self.server = DownloadServer(self.trust.certificate).__enter__()
        entries = [(device_id, hi, lo, pcb, stem, write_image(self.files, stem, content, archive=True))
                   for device_id, hi, lo, pcb, stem, content in IMAGES]
        with open(os.path.join(self.files, "TyvoFirmware.xml"), "w", encoding="utf-8") as f:
            f.write(catalog(entries))
        self.server.serve("TyvoFirmware.xml", os.path.join(self.files, "TyvoFirmware.xml"))
        for entry in IMAGES:
            self.server.serve(entry[4] + ".zip", os.path.join(self.files, entry[4] + ".zip"))
        self.daemon = None

    def tearDown(self):
        super().tearDown()
        self.server.__exit__(None, None, None)
        self.trust.__exit__(None, None, None)
        if self.sim is not None:
            self.sim.stop_and_check(self)
        if self.daemon is not None:
            self.daemon.__exit__(None, None, None)

    def use_sim(self, scenario):
        if self.sim is not None:
            self.sim.stop_and_check(self)
        self.sim = DevSim(scenario)
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder

    def answer_box(self, title, keys):
        self.assertTrue(answer_box(self.env, self.window, title, keys),
                        "the box %s was not answered: %s" % (title, self.run_lines()))

    def recorded_images(self, card):
        names = sorted(n for n in os.listdir(self.sim.record) if n.startswith("image-") and "-" + card + "-" in n)
        result = []
        for name in names:
            with open(os.path.join(self.sim.record, name), "rb") as f:
                result.append(f.read())
        return result

    def card_images(self):
        """The images the simulated cards received, by adapter."""
        images = {}
        for name in sorted(os.listdir(self.sim.record)):
            if name.startswith("image-") and "-pcie-adapter" in name:
                adapter = int(name.rsplit("-adapter", 1)[1].split(".")[0])
                with open(os.path.join(self.sim.record, name), "rb") as f:
                    images.setdefault(adapter, []).append(f.read())
        return images

    def unit_record(self):
        """Ends the simulator; then its units' record: the refusals and the programmed images by name."""
        tyvo_x.stop_process(self.sim.process)
        with open(os.path.join(self.sim.record, "units.log"), encoding="utf-8") as f:
            refused = [line for line in f.read().splitlines() if ": refused " in line]
        images = {}
        for name in os.listdir(self.sim.record):
            if name.startswith("unit-image-"):
                with open(os.path.join(self.sim.record, name), "rb") as f:
                    images[name] = f.read()
        return refused, images

    def lines_in_order(self, expected):
        """The expected lines appear in the run's log in this order."""
        lines = self.run_lines()
        at = 0
        for line in expected:
            self.assertIn(line, lines[at:], "missing in order: %s in %s" % (line, lines))
            at = lines.index(line, at) + 1

    def fetch_and_start(self, row, stem):
        self.click_row_button(row)
        self.assertTrue(self.wait_for_line("Download of firmware file [%s.bin] completed successfully." % stem),
                        self.run_lines())
        self.click_row_button(row)

    def bar_fill(self, image, row):
        """How many pixels of a row's progress bar show its fill colour in a screenshot."""
        x, y, _, _ = window_geometry(self.env, self.window)
        left, top = content_origin(self.env, self.window)
        region = "%dx%d+%d+%d" % (BAR[2], BAR[3], x + left + BAR[0], y + top + ROW_Y[row] - 12 + BAR[1])
        histogram = subprocess.run(["convert", image, "-crop", region, "+repage", "-format", "%c", "histogram:info:-"],
                                   capture_output=True, text=True, check=True).stdout
        return sum(int(line.split(":")[0]) for line in histogram.splitlines() if BAR_FILL in line.upper())

    def bar_while_programming(self, row, timeout=20.0):
        """The bar's fill in the first screenshot that shows any, taken before the card verifies: the
        first programming step shows an empty bar, and a loaded machine may paint late. 0 when no
        shot showed a fill in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and "Verify..." not in self.run_lines():
            fill = self.bar_fill(self.shot("e2e-update-card-programming.png"), row)
            # A shot taken once verifying began may show the full bar: it does not count.
            if "Verify..." in self.run_lines():
                break
            if fill > 0:
                return fill
        return 0

    def test_card_rows_from_the_window(self):
        # Steps long enough for a loaded machine to see the bar part-way, and a long verify, so that
        # the bar can be seen nearly full.
        with scenario_with("pcie-timeline erase-ms=400 step-ms=800 verify-ms=3000") as scenario:
            self.use_sim(scenario)
        self.start_window()
        self.assertTrue(self.wait_for_line("Adding [OLF018B.bin]"), self.run_lines())

        # The DX16e: its jumper selects PROM2, so only the confirmation; Return answers "OK".
        self.fetch_and_start(0, "X16E0606B")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Programming...", 60), self.run_lines())
        early = self.bar_while_programming(DX_ROW)
        self.assertGreater(early, 0, "the bar is drawn while the card programs")
        self.assertTrue(self.wait_for_line("Verify...", 60), self.run_lines())
        self.assertIsNotNone(self.shot("e2e-update-card-verify.png", lambda shot: self.bar_fill(shot, DX_ROW) > early),
                             "the bar grows")
        self.assertTrue(self.wait_for_line("Complete", 60), self.run_lines())
        self.assertIsNotNone(self.shot("e2e-update-card-complete.png", lambda shot: self.bar_fill(shot, DX_ROW) == 0),
                             "the bar is hidden")
        self.lines_in_order(["User requested firmware update [X16E0606B.bin] on [1: Tyvo DX16e] SN [2810180837].",
                             "Programming PROM2", "Erasing...", "Programming...", "Verify...", "Complete"])
        self.assertEqual(self.recorded_images("pcie"), [DX_IMAGE])

        # Escape cancels: nothing is programmed and the button may be pressed again.
        self.click_row_button(1)
        self.assertTrue(self.wait_for_line("Download of firmware file [TALN0204A.bin] completed successfully."))
        self.click_row_button(1)
        self.answer_box(CONFIRMATION, "Escape")
        self.assertEqual(self.recorded_images("talun"), [])
        self.click_row_button(1)
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Firmware Update Complete.", 60), self.run_lines())
        # The Talun leaves "Waiting..." at once and may take its image within one 16 ms tick: the log
        # holds the thread's own download line, not those stages.
        self.lines_in_order(["User requested firmware update [TALN0204A.bin] on [2: Tyvo Talun] SN [6151021383].",
                             "Downloading Firmware...", "Programming...", "Verify...", "Firmware Update Complete."])
        self.assertEqual(self.recorded_images("talun"), [TALUN_IMAGE])
        self.shot("e2e-update-card-rows.png")

    def test_unit_behind_a_card_port(self):
        with scenario_with(VANTO_LINE, "remote-units.scenario", "unit 0") as scenario:
            self.use_sim(scenario)
        self.start_window()
        self.assertTrue(self.wait_for_line("addDevice [VM-DIG in Module 4 of Quenda]"), self.run_lines())
        self.assertTrue(self.wait_for_line("Adding [OLF018B.bin]"), self.run_lines())

        # A Vanto on PROM1: the PROM warning, then the confirmation, while the unit goes on being
        # polled; then it takes the blocks and programs itself.
        self.fetch_and_start(VANTO_ROW, "VANT0600D")
        self.answer_box(PROM_WARNING, "Return")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Downloading Firmware...", 60), self.run_lines())
        self.shot("e2e-update-unit-programming.png")
        self.assertTrue(self.wait_for_line("Firmware Update Complete.", 90), self.run_lines())
        self.lines_in_order(["User requested firmware update [VANT0600D.bin] on [Unknown! [3113]] SN [3121090291].",
                             "The PROM select switches on your Vanto are set to PROM1.\n\nThis program only updates PROM2.  "
                             "The PROM select switches must MANUALLY be changed to PROM2 before the new firmware will "
                             "become active!", "Programming PROM2", "OLProgramEEPROM: Programming PROM2.",
                             "Downloading Firmware...", "Erasing...", "Programming...", "Verify...",
                             "Firmware Update Complete."])
        self.shot("e2e-update-unit-rows.png")
        refused, images = self.unit_record()
        self.assertEqual(refused, [])
        self.assertEqual(images, {"unit-image-adapter0-unit-2.bin": padded(VANTO_IMAGE)})

    def test_network_unit(self):
        self.daemon = private_network.DnsSdDaemon().__enter__()
        self.use_sim("network-units.scenario")
        self.start_window()
        self.assertTrue(self.wait_for_line("addDevice [VC-DANTE in Orelle 16-DNT]"), self.run_lines())
        self.assertTrue(self.wait_for_line("Adding [OLF018B.bin]"), self.run_lines())

        self.fetch_and_start(ORELLE_ROW, "OLF018B")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Firmware Update Complete.", 90), self.run_lines())
        self.lines_in_order(["User requested firmware update [OLF018B.bin] on [Orelle 16-DNT] SN [2621090291].",
                             "Programming PROM2", "OLProgramEEPROM: SelectAlternateBank.",
                             "Erasing...", "Downloading Firmware...", "Verify...", "Firmware Update Complete."])
        self.shot("e2e-update-network-unit.png")
        refused, images = self.unit_record()
        self.assertEqual(refused, [])
        self.assertEqual(images, {"unit-image-127.0.0.2-unit-1.bin": padded(ORELLE_IMAGE)})

    def fetch_and_start_once(self, row, stem):
        """As fetch_and_start, but the start is clicked again while the run's log has not taken it: on a
        loaded machine a click right after the download can be lost. A start that was taken shows its
        box, which keeps a further click from the row."""
        self.click_row_button(row)
        self.assertTrue(self.wait_for_line("Download of firmware file [%s.bin] completed successfully." % stem),
                        self.run_lines())
        started = "User requested firmware update [%s.bin]" % stem
        for _ in range(3):
            self.click_row_button(row)
            if tyvo_x.wait_until(self.env, self.window, lambda: any(line.startswith(started) for line in self.run_lines()), 10):
                return
        self.fail("the update of %s was not started: %s" % (stem, self.run_lines()))

    def test_network_unit_with_a_late_bank_answer_then_its_module(self):
        # The unit's answer to its bank read comes long after the read gave up: the unit's update
        # fails there, and while that answer is still on its way the module's bank read cannot be
        # told from it, so the module's update fails too rather than choose a bank from it. The
        # module's banks are left alone: no bank selected, nothing erased, nothing refused.
        stem, image = "VCDN0500A", bytes((i * 3 + 7) % 229 for i in range(4000))
        digest = write_image(self.files, stem, image, archive=True)
        entries = [(device_id, hi, lo, pcb, name, write_image(self.files, name, content, archive=True))
                   for device_id, hi, lo, pcb, name, content in IMAGES]
        with open(os.path.join(self.files, "TyvoFirmware.xml"), "w", encoding="utf-8") as f:
            f.write(catalog(entries + [(21, 5, 0, 1, stem, digest)]))
        self.server.serve(stem + ".zip", os.path.join(self.files, stem + ".zip"))
        self.daemon = private_network.DnsSdDaemon().__enter__()
        late = ("network-unit 2 name=Studio-Orelle profile=orelle16-ext module=dante module-firmware=4.5 module-pcb=1 "
                "late-read=8@1:60000")
        with scenario_with(late, "network-units.scenario", "network-unit 2") as scenario:
            self.use_sim(scenario)
        self.start_window()
        self.assertTrue(self.wait_for_line("addDevice [VC-DANTE in Orelle 16-DNT]"), self.run_lines())
        self.assertTrue(self.wait_for_line("Adding [%s.bin]" % stem), self.run_lines())

        self.fetch_and_start_once(ORELLE_ROW, "OLF018B")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Firmware Update Failed.", 60), self.run_lines())
        self.lines_in_order(["OLProgramEEPROM: SelectAlternateBank.", "CSysExRegisters::WaitForResponse TIMEOUT",
                             "OLProgramEEPROM: SelectAlternateBank Failed!"])

        self.fetch_and_start_once(MODULE_ROW, stem)
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(tyvo_x.wait_until(self.env, self.window,
                                          lambda: self.run_lines().count("Firmware Update Failed.") == 2, 60),
                        self.run_lines())
        self.lines_in_order(["OLProgramEEPROM: SelectAlternateBank Failed!", "OLProgramEEPROM: SelectAlternateBank.",
                             "CSysExRegisters::ReadRegistersFresh: registers 8-9 asked for earlier are still unanswered",
                             "OLProgramEEPROM: SelectAlternateBank Failed!"])
        self.assertNotIn("Start Erase", self.run_lines())
        refused, images = self.unit_record()
        self.assertEqual(refused, [])
        self.assertEqual(images, {})
        with open(os.path.join(self.sim.record, "network.log"), encoding="utf-8") as f:
            module = [line for line in f.read().splitlines() if line.startswith("127.0.0.2:5647 ")]
        self.assertEqual([line for line in module if " command " in line], [], "no bank selected, nothing erased")

    def serve_images(self, images):
        """Serves a catalog of these images (device ID, major, minor, PCB, stem, content) and their archives."""
        entries = [(device_id, hi, lo, pcb, stem, write_image(self.files, stem, content, archive=True))
                   for device_id, hi, lo, pcb, stem, content in images]
        with open(os.path.join(self.files, "TyvoFirmware.xml"), "w", encoding="utf-8") as f:
            f.write(catalog(entries))
        for entry in entries:
            self.server.serve(entry[4] + ".zip", os.path.join(self.files, entry[4] + ".zip"))

    def since_last(self, marker):
        """The run's log from its last line equal to marker on (all of it when there is none)."""
        run = self.run_lines()
        return run[len(run) - 1 - run[::-1].index(marker):] if marker in run else run

    def row_of(self, name):
        """The row of the device of this name in the table of the last scan."""
        rows = [line for line in self.since_last("scanForPCIExpressDevices") if line.startswith("addDevice [")]
        self.assertIn("addDevice [%s]" % name, rows, self.run_lines())
        return rows.index("addDevice [%s]" % name)

    def rescan(self, last_row):
        """F5, as a user does after a failed row (it shows no button), until the new scan has listed
        last_row again."""
        scans = self.run_lines().count("scanForRemoteDevices")
        tyvo_x.press_keys(self.env, self.window, "F5")
        self.assertTrue(tyvo_x.wait_until(self.env, self.window,
                                          lambda: self.run_lines().count("scanForRemoteDevices") > scans and
                                          "addDevice [%s]" % last_row in self.since_last("scanForRemoteDevices"), 60),
                        self.run_lines())

    def update_and_confirm(self, name, stem):
        """Starts the update of the row of this name and confirms it. A click fetches the image when the
        data folder lacks it, and starts the update once it is there; a click on a loaded machine can
        be lost, so the button is clicked again while neither came."""
        started = "User requested firmware update [%s.bin]" % stem
        fetched = "Download of firmware file [%s.bin] completed successfully." % stem
        count = lambda line: sum(entry.startswith(line) for entry in self.run_lines())
        for _ in range(6):
            starts, fetches = count(started), count(fetched)
            self.click_row_button(self.row_of(name))
            tyvo_x.wait_until(self.env, self.window, lambda: count(started) > starts or count(fetched) > fetches, 30)
            if count(started) > starts:
                self.answer_box(CONFIRMATION, "Return")
                return
        self.fail("the update of %s was not started: %s" % (stem, self.run_lines()))

    def wait_for_runs(self, count):
        """Waits until count runs have ended, each with its one final line."""
        ended = lambda: sum(line in ("Firmware Update Complete.", "Firmware Update Failed.") for line in self.run_lines())
        self.assertTrue(tyvo_x.wait_until(self.env, self.window, lambda: ended() >= count, 90), self.run_lines())

    def release_held_answers(self):
        os.kill(self.sim.process.pid, signal.SIGUSR1)

    def test_a_late_bank_answer_never_chooses_a_bank_after_a_rescan(self):
        # The unit is updated, its next bank read is answered only when the test says (long after the
        # read gave up), F5 throws away the unit object and its transport, and the answer lands while
        # the module's own bank read waits. On the network and behind a card's MIDI port alike the
        # module's running bank is never selected or erased: its run fails at the bank selection, or,
        # had that answer come in first, writes its other bank.
        module_dante = bytes((i * 3 + 7) % 229 for i in range(4000))
        module_madi = bytes((i * 5 + 3) % 227 for i in range(4000))
        orelle8 = bytes((i * 7 + 1) % 223 for i in range(3000))
        # A unit's bank reads of a complete run: the bank read, the erase's end and the switch; the
        # fourth is the next run's bank read.
        held = "late-read=8@4:hold module-late-read=8@1:400"
        cases = [
            ("network", None, "network-unit 2 name=Studio-Orelle profile=orelle16-ext module=dante module-firmware=4.5 "
             "module-pcb=1 " + held, "network-units.scenario", "network-unit 2",
             ("Orelle 16-DNT", "OLF018B"), ("VC-DANTE in Orelle 16-DNT", "VCDN0500A")),
            ("card", "driver version=2.0.24b date=2025-09-11\n"
             "adapter 0 id=0x2714 serial=0x14512007 firmware=6.7 date=2025-02-14 pcb=3 prom=2\n",
             "unit 0 profile=orelle8-fw27 module=19 module-firmware=6.0 module-pcb=1 " + held, None, None,
             ("Orelle 8-MADI", "OL8028B"), ("VC-MADI in Orelle 8-MADI", "VCMA0601A")),
        ]
        self.serve_images(IMAGES + [(21, 5, 0, 1, "VCDN0500A", module_dante), (39, 28, 0, 2, "OL8028B", orelle8),
                                    (19, 6, 1, 1, "VCMA0601A", module_madi)])
        for where, cards, unit_line, base, replaced, (unit, unit_stem), (module, module_stem) in cases:
            with self.subTest(where):
                try:
                    if base is None:
                        handle, scenario = tempfile.mkstemp(suffix=".scenario")
                        with os.fdopen(handle, "w") as f:
                            f.write(cards + unit_line + "\n")
                        self.use_sim(scenario)
                        os.unlink(scenario)
                    else:
                        if self.daemon is None:
                            self.daemon = private_network.DnsSdDaemon().__enter__()
                        with scenario_with(unit_line, base, replaced) as scenario:
                            self.use_sim(scenario)
                    self.start_window()
                    self.assertTrue(self.wait_for_line("addDevice [%s]" % module), self.run_lines())
                    self.assertTrue(self.wait_for_line("Adding [%s.bin]" % module_stem), self.run_lines())

                    self.update_and_confirm(unit, unit_stem)
                    self.wait_for_runs(1)
                    self.assertIn("Programming Complete!", self.run_lines())
                    self.rescan(module)
                    self.update_and_confirm(unit, unit_stem)
                    self.wait_for_runs(2)
                    self.lines_in_order(["Programming Complete!", "OLProgramEEPROM: SelectAlternateBank.",
                                         "CSysExRegisters::WaitForResponse TIMEOUT", "OLProgramEEPROM: SelectAlternateBank Failed!"])
                    self.rescan(module)
                    self.update_and_confirm(module, module_stem)
                    self.assertTrue(tyvo_x.wait_until(
                        self.env, self.window, lambda: self.run_lines().count("OLProgramEEPROM: SelectAlternateBank.") == 3, 30),
                        self.run_lines())
                    self.release_held_answers()
                    self.wait_for_runs(3)
                    self.shot("e2e-update-late-bank-answer-%s.png" % where)

                    run = self.run_lines()
                    last = self.since_last("OLProgramEEPROM: SelectAlternateBank.")
                    if "Programming Complete!" not in last:
                        # The status display's stage lines may come between the run's own.
                        unanswered = "CSysExRegisters::ReadRegistersFresh: registers 8-9 asked for earlier are still unanswered"
                        self.assertIn(unanswered, last, run)
                        self.assertIn("OLProgramEEPROM: SelectAlternateBank Failed!", last[last.index(unanswered):], run)
                        self.assertNotIn("Start Erase", last)
                    refused, _ = self.unit_record()
                    self.assertEqual(refused, [], "the module's running bank was selected or erased")
                finally:
                    if self.app is not None:
                        self.kill_app()
                    self.sim.stop_and_check(self)
                    self.sim = None

    def test_a_late_register_9_during_a_module_run_ends_no_erase_and_chooses_no_switch(self):
        # A late answer that carries the unit's register 9 (bank 1 after its own update, nothing under
        # way) lands during its module's run, after F5: during the module's erase, which must go on
        # until the module says it is over, or during its verify, after which the module is switched
        # to the bank its run wrote and the run says "Complete" only once the module runs it.
        module_image = bytes((i * 3 + 7) % 229 for i in range(4000))
        orelle_image = bytes((i * 5 + 9) % 233 for i in range(2000))
        self.serve_images([(38, 18, 0, 2, "OLF018B", orelle_image), (21, 5, 0, 1, "VCDN0500A", module_image)])
        self.daemon = private_network.DnsSdDaemon().__enter__()
        # Register 1's second read is the first poll after the unit's switch to bank 1.
        unit = ("network-unit 2 name=Studio-Orelle profile=orelle16-ext module=dante module-firmware=4.5 module-pcb=1 "
                "reply-delay-ms=100 late-read=1@2:hold")
        cases = [("during the erase", " erase-ms=3000", "Start Erase"), ("during the verify", "", "Verify...")]
        for where, erase, landing in cases:
            with self.subTest(where):
                try:
                    with scenario_with(unit + erase, "network-units.scenario", "network-unit 2") as scenario:
                        self.use_sim(scenario)
                    self.start_window()
                    self.assertTrue(self.wait_for_line("addDevice [VC-DANTE in Orelle 16-DNT]"), self.run_lines())
                    self.assertTrue(self.wait_for_line("Adding [VCDN0500A.bin]"), self.run_lines())

                    self.update_and_confirm("Orelle 16-DNT", "OLF018B")
                    self.wait_for_runs(1)
                    self.assertIn("Programming Complete!", self.run_lines())
                    self.rescan("VC-DANTE in Orelle 16-DNT")
                    self.update_and_confirm("VC-DANTE in Orelle 16-DNT", "VCDN0500A")
                    self.assertTrue(tyvo_x.wait_until(self.env, self.window, lambda: self.run_lines().count(landing) == 2, 60),
                                    self.run_lines())
                    self.release_held_answers()
                    self.wait_for_runs(2)
                    self.shot("e2e-update-late-register-9-%s.png" % where.replace(" ", "-"))
                    run = self.run_lines()
                    self.assertEqual(run.count("Programming Complete!"), 2, run)
                    self.assertNotIn("OLProgramEEPROM: ActivateAlternateBank Failed!", run)
                    refused, images = self.unit_record()
                    self.assertEqual(refused, [], "a block into a bank still erasing, or a switch to a bank not written")
                    self.assertEqual(images, {"unit-image-127.0.0.2-unit-1.bin": padded(orelle_image),
                                              "unit-image-127.0.0.2-module-unit-1.bin": padded(module_image)})
                finally:
                    if self.app is not None:
                        self.kill_app()
                    self.sim.stop_and_check(self)
                    self.sim = None

    def autoupdate(self, scenario, stem="X16E0606B", image=DX_IMAGE, boxes=()):
        """A run with an image already in the data folder (none when image is None), which AUTOUPDATE
        starts once the catalog is known; the boxes a unit's update shows even then are answered with
        Return."""
        os.makedirs(self.data, exist_ok=True)
        if image is not None:
            with open(os.path.join(self.data, stem + ".bin"), "wb") as f:
                f.write(image)
        self.use_sim(scenario)
        self.start_window("AUTOUPDATE")
        for title in boxes:
            self.answer_box(title, "Return")
        self.assertTrue(tyvo_x.wait_until(self.env, self.window, lambda: self.app.poll() is not None, 90),
                        self.run_lines())
        return self.app.returncode

    # AUTOUPDATE's ends that program nothing, and quits during an update.
    def test_autoupdate_waits_for_a_late_catalog_and_refuses_a_differing_disk_image(self):
        self.server.serve("TyvoFirmware.xml", os.path.join(self.files, "TyvoFirmware.xml"), delay=6)
        differing = bytearray(DX_IMAGE)
        differing[1000] ^= 0xFF
        self.assertEqual(self.autoupdate("three-cards.scenario", image=bytes(differing)), 1, self.run_lines())
        self.lines_in_order(["Found [X16E0606B.bin]", "addDevice [1: Tyvo DX16e]",
                             "Download of [TyvoFirmware.xml] completed successfully.", "AUTOUPDATE starting download",
                             "Firmware file [X16E0606B.bin] has an invalid SHA256 signature.  Removing file.",
                             "AUTOUPDATE: Firmware update failed, closing application."])
        self.assertEqual(self.recorded_images("pcie"), [])

    def test_autoupdate_with_nothing_to_update_exits_2(self):
        self.assertEqual(self.autoupdate("three-cards.scenario", image=None), 2, self.run_lines())
        self.lines_in_order(["Download of [TyvoFirmware.xml] completed successfully.",
                             "AUTOUPDATE: nothing to update, closing application.", "Application Closed"])
        self.assertNotIn("AUTOUPDATE starting download", self.run_lines())

    def test_autoupdate_on_a_refused_driver_exits_1_without_a_box(self):
        # The run ends by itself: a box waiting for an answer would hold it until the bound.
        self.assertEqual(self.autoupdate("old-driver.scenario"), 1, self.run_lines())
        self.lines_in_order(["This application requires a newer version of the Tyvo driver.",
                             "AUTOUPDATE: Firmware update failed, closing application.", "Application Closed"])
        self.assertNotIn("AUTOUPDATE starting download", self.run_lines())
        self.assertEqual(self.recorded_images("pcie"), [])

    def test_quit_signals_during_an_update_show_one_box_and_end_the_program_after_it(self):
        refusal_box = "Firmware Update In Progress"
        refused = "Close refused: a firmware update is in progress."
        with scenario_with("pcie-timeline erase-ms=400 step-ms=1000 verify-ms=1000") as scenario:
            self.use_sim(scenario)
        self.start_window()
        self.assertTrue(self.wait_for_line("Adding [X16E0606B.bin]"), self.run_lines())
        self.fetch_and_start(DX_ROW, "X16E0606B")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Erasing...", 60), self.run_lines())

        self.app.send_signal(signal.SIGTERM)
        self.assertIsNotNone(tyvo_x.wait_for_window(self.env, refusal_box, 30), self.run_lines())
        self.app.send_signal(signal.SIGTERM)
        self.assertTrue(tyvo_x.wait_until(self.env, self.window, lambda: self.run_lines().count(refused) == 2, 30),
                        self.run_lines())
        self.assertEqual(len(tyvo_x.find_windows(self.env, refusal_box)), 1)
        self.assertIsNone(self.app.poll(), "ended during the update")

        self.assertEqual(tyvo_x.wait_for_exit(self.app, 90), 0, self.run_lines())
        self.lines_in_order(["Quit requested by SIGTERM", refused,
                             "The quit request will be carried out once the firmware update has ended.",
                             "Quit requested by SIGTERM", refused, "Complete",
                             "Quit request carried out: the firmware update has ended.", "Application Closed"])
        self.assertEqual(self.recorded_images("pcie"), [DX_IMAGE])

    def test_autoupdate_never_starts_under_a_box_opened_by_hand(self):
        # Two DX16e cards; the user asks for the second one's update before the late catalog has come,
        # and its box is still open when the catalog arrives. Confirmed, the card chosen by hand is the
        # run's update; cancelled, the run starts the first card once the box has gone.
        started = "AUTOUPDATE starting download"
        catalog_done = "Download of [TyvoFirmware.xml] completed successfully."
        for key, adapter in (("Return", 1), ("Escape", 0)):
            with self.subTest(key=key):
                # A run that failed before its end would keep the next one from starting (one copy at a time).
                if self.app is not None and self.app.poll() is None:
                    self.kill_app()
                self.server.serve("TyvoFirmware.xml", os.path.join(self.files, "TyvoFirmware.xml"), delay=7)
                os.makedirs(self.data, exist_ok=True)
                with open(os.path.join(self.data, "X16E0606B.bin"), "wb") as f:
                    f.write(DX_IMAGE)
                with scenario_with(TWO_DX_CARDS, replaced="adapter ") as scenario:
                    self.use_sim(scenario)
                self.start_window("AUTOUPDATE")
                self.assertTrue(self.wait_for_line("addDevice [2: Tyvo DX16e]", 60), self.run_lines())
                self.click_row_button(1)
                by_hand = "User requested firmware update [X16E0606B.bin] on [2: Tyvo DX16e] SN [2810180838]."
                self.assertTrue(self.wait_for_line(by_hand, 30), self.run_lines())
                lines = self.run_lines()
                self.assertNotIn(catalog_done, lines[:lines.index(by_hand)], "the catalog came before the start by hand")
                self.assertIsNotNone(tyvo_x.wait_for_window(self.env, CONFIRMATION, 30), self.run_lines())
                self.assertTrue(self.wait_for_line(catalog_done, 30), self.run_lines())
                # The automatic start would follow the catalog at once, in the same tick.
                self.assertFalse(tyvo_x.wait_until(self.env, self.window, lambda: started in self.run_lines(), 2.0),
                                 "started under the box: %s" % self.run_lines())
                self.answer_box(CONFIRMATION, key)
                self.assertEqual(tyvo_x.wait_for_exit(self.app, 90), 0, self.run_lines())
                lines = self.run_lines()
                self.assertNotIn("PCIeWaitForCompletion Stopped!", lines)
                if adapter == 1:
                    self.lines_in_order([by_hand, catalog_done, "AUTOUPDATE: the update started by hand is the run's update.",
                                         "Complete", "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application."])
                    self.assertNotIn(started, lines)
                else:
                    self.lines_in_order([catalog_done, started,
                                         "User requested firmware update [X16E0606B.bin] on [1: Tyvo DX16e] SN [2810180837].",
                                         "Complete", "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application."])
                # Only the card the run updated was programmed, whole, and never stopped midway.
                self.assertEqual(self.card_images(), {adapter: [DX_IMAGE]})
                with open(os.path.join(self.sim.record, "requests.log"), encoding="utf-8") as f:
                    requests = f.read()
                self.assertNotIn("PGM_ABORT", requests)
                self.assertNotIn("after abort", requests)

    def test_autoupdate_close_before_the_start_programs_nothing_and_exits_1(self):
        # Alt+F4 while the late catalog downloads is refused for the download, and carried out as a
        # quit before any update once it has ended.
        self.server.serve("TyvoFirmware.xml", os.path.join(self.files, "TyvoFirmware.xml"), delay=7)
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "X16E0606B.bin"), "wb") as f:
            f.write(DX_IMAGE)
        self.use_sim("three-cards.scenario")
        self.start_window("AUTOUPDATE")
        self.assertTrue(self.wait_for_line("addDevice [1: Tyvo DX16e]", 60), self.run_lines())
        tyvo_x.press_keys(self.env, self.window, "alt+F4")
        self.assertTrue(self.wait_for_line("Close refused: a download is in progress.", 30), self.run_lines())
        self.assertEqual(tyvo_x.wait_for_exit(self.app, 90), 1, self.run_lines())
        self.lines_in_order(["Close refused: a download is in progress.",
                             "The close will be carried out once the download has ended.",
                             "Download of [TyvoFirmware.xml] completed successfully.",
                             "AUTOUPDATE: quit before any update, closing application.", "Application Closed"])
        self.assertNotIn("AUTOUPDATE starting download", self.run_lines())
        self.assertEqual(self.recorded_images("pcie"), [])

    def test_autoupdate_exit_codes(self):
        self.assertEqual(self.autoupdate("three-cards.scenario"), 0, self.run_lines())
        self.lines_in_order(["AUTOUPDATE starting download", "Erasing...", "Complete",
                             "PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application."])
        self.assertEqual(self.recorded_images("pcie"), [DX_IMAGE])

        with scenario_with("pcie-timeline erase-ms=100 step-ms=100 verify-ms=100 fail-at=3") as failing:
            self.assertNotEqual(self.autoupdate(failing), 0, self.run_lines())
        self.lines_in_order(["EEPROM Programming Failure", "AUTOUPDATE: Firmware update failed, closing application."])
        self.assertNotIn("PROGRAMSTATUS_COMPLETE: AUTOUPDATE closing application.", self.run_lines())

    def test_autoupdate_of_a_failing_unit_exits_non_zero(self):
        with scenario_with(VANTO_LINE + " program-error=2", "remote-units.scenario", "unit 0") as failing:
            code = self.autoupdate(failing, "VANT0600D", VANTO_IMAGE, [PROM_WARNING, CONFIRMATION])
        self.assertNotEqual(code, 0, self.run_lines())
        self.lines_in_order(["AUTOUPDATE starting download", "Downloading Firmware...", "UpdateOLStatus: Error Updating Firmware.",
                             "Firmware Update Failed.", "AUTOUPDATE: Firmware update failed, closing application."])
        self.assertNotIn("PROG_MODE_DONE: AUTOUPDATE closing application.", self.run_lines())
        refused, images = self.unit_record()
        self.assertEqual(refused, [])
        self.assertEqual(images, {})

    def test_self_programming_that_never_ends_fails_at_its_limit(self):
        # The Vanto takes the image, goes on answering, and stops before done; the limit of its own
        # programming, shortened for the test (its image would be given 52 s), ends the run.
        self.env["TYVO_SELF_PROGRAMMING_LIMIT_MS"] = "2000"
        with scenario_with(VANTO_LINE + " stall-at=3", "remote-units.scenario", "unit 0") as stalling:
            self.use_sim(stalling)
        self.start_window()
        self.assertTrue(self.wait_for_line("Adding [OLF018B.bin]"), self.run_lines())
        self.fetch_and_start(VANTO_ROW, "VANT0600D")
        self.answer_box(PROM_WARNING, "Return")
        self.answer_box(CONFIRMATION, "Return")
        self.assertTrue(self.wait_for_line("Programming...", 60), self.run_lines())
        self.assertTrue(self.wait_for_line("Firmware Update Failed.", 30), self.run_lines())
        self.lines_in_order(["OLProgramEEPROM: Programming PROM2.", "Downloading Firmware...", "Programming...",
                             "UpdateOLStatus: the unit did not finish programming within 2000 ms.",
                             "UpdateOLStatus: Error Updating Firmware.", "Firmware Update Failed."])
        self.assertNotIn("UpdateOLStatus: the unit stopped answering.", self.run_lines())
        self.shot("e2e-update-unit-never-done.png")
        # The run is over: nothing holds the window any more.
        self.assertEqual(tyvo_x.close_with_keys(self.env, self.window, self.app), 0, self.run_lines())
        refused, images = self.unit_record()
        self.assertEqual(refused, [])
        self.assertEqual(images, {})


if __name__ == "__main__":
    unittest.main()
