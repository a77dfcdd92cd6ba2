"""Downloads end to end: the real TyvoFirmware fetches its catalog from its built-in HTTPS address
(served inside a private network and mount namespace), a click on a row's button downloads, unpacks
and checks an image, a wrong digest removes the image, and the last good catalog survives a start
without the server and one with a certificate nobody trusts."""

import hashlib
import os
import unittest
import urllib.parse

from tyvo_harness import private_network

private_network.reexec_inside()

from tyvo_harness import VERSION, screen_text, tyvo_x  # noqa: E402
from tyvo_harness.devsim_support import DevSim  # noqa: E402
from tyvo_harness.firmware_catalog import catalog, write_image  # noqa: E402
from tyvo_harness.frame_support import (BUILD_DIR, PrivateAppTest, answer_box, content_origin_in,  # noqa: E402
                                        image_size, window_shot)
from tyvo_harness.https_download_server import DownloadServer, TrustedHost, built_in_base_url  # noqa: E402


class DownloadsTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.sim = DevSim("three-cards.scenario")
        self.env["TYVO_DRIVER_DIR"] = self.sim.folder
        self.env["LANG"] = "C.UTF-8"
        self.files = os.path.join(self.home.root, "served")
        os.makedirs(self.files)
        self.data = os.path.join(self.home.root, ".local", "share", "Tyvo")
        self.path = urllib.parse.urlsplit(built_in_base_url()).path

    def tearDown(self):
        super().tearDown()
        self.sim.stop_and_check(self)

    def wait_for_file(self, path, present=True, timeout=20.0):
        return tyvo_x.wait_until(self.env, self.window, lambda: os.path.exists(path) == present, timeout)

    def new_dates(self, rows=2):
        """The new-date texts the first rows show, read from a shot of the window."""
        path = window_shot(self.env, self.window, os.path.join(BUILD_DIR, "e2e-downloads-window.png"))
        left, top = content_origin_in(*image_size(path))
        return [screen_text.read(path, left + 698, top + 56 + 32 * i, 120, 24, "Jan 02, 2026") for i in range(rows)]

    def test_catalog_image_download_digest_and_offline_restarts(self):
        dx = write_image(self.files, "X16E0606B", b"DX16e firmware 6.6 " * 4000, archive=True)
        write_image(self.files, "TALN0204A", b"Talun firmware 2.4 " * 3000, archive=True)
        # With images of other devices, as a real catalog has: a copy under 1024 bytes is never read.
        fillers = [(200 + i, 1, 0, 1, "FILL%02d" % i, "11" * 32) for i in range(6)]
        text = catalog([(40, 6, 6, 2, "X16E0606B", dx), (97, 2, 4, 1, "TALN0204A", "00" * 32)] + fillers)
        with open(os.path.join(self.files, "TyvoFirmware.xml"), "w", encoding="utf-8") as f:
            f.write(text)

        with TrustedHost() as trust:
            with DownloadServer(trust.certificate) as server:
                for name in ("TyvoFirmware.xml", "X16E0606B.zip", "TALN0204A.zip"):
                    server.serve(name, os.path.join(self.files, name))

                # The catalog at start, over HTTPS from the built-in address, with the one User-Agent.
                self.start_window()
                self.assertTrue(self.wait_for_line("Download of [TyvoFirmware.xml] completed successfully."),
                                self.run_lines())
                request = server.wait_for_request(self.path + "TyvoFirmware.xml")
                self.assertEqual(request["query"], "OS='Linux'")
                self.assertEqual(request["user_agent"], "TyvoFirmware/" + VERSION + " (Linux)")
                self.assertEqual([h.lower() for h in request["headers"]].count("user-agent"), 1)
                self.assertTrue(self.wait_for_line("Adding [X16E0606B.bin]"), self.run_lines())
                self.shot("e2e-downloads-catalog.png")
                # Both card rows offer their catalog image: its date stands beside the choice.
                self.assertEqual(self.new_dates(), ["Jan02,2026", "Jan02,2026"])

                # A click on "Get Firmware": downloaded, unpacked, marked; the next click passes the check.
                self.click_row_button(0)
                self.assertTrue(self.wait_for_line("Download of firmware file [X16E0606B.bin] completed successfully."),
                                self.run_lines())
                self.assertEqual(server.wait_for_request(self.path + "X16E0606B.zip")["query"], "SN=2810180837")
                # The line comes before the unpacking: wait for the archive to be gone.
                self.assertTrue(self.wait_for_file(os.path.join(self.data, "X16E0606B.zip"), present=False))
                with open(os.path.join(self.data, "X16E0606B.bin"), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), dx)
                self.assertFalse(os.path.exists(os.path.join(self.data, "X16E0606B.zip")))
                self.click_row_button(0)
                self.assertTrue(self.wait_for_line(
                    "User requested firmware update [X16E0606B.bin] on [1: Tyvo DX16e] SN [2810180837]."), self.run_lines())
                # The update itself is another test's: its confirmation is cancelled.
                self.assertTrue(answer_box(self.env, self.window, "Firmware Update Confirmation", "Escape"))

                # The Talun image does not match its catalog digest: the press removes it.
                self.click_row_button(1)
                self.assertTrue(self.wait_for_line("Download of firmware file [TALN0204A.bin] completed successfully."))
                self.assertTrue(self.wait_for_file(os.path.join(self.data, "TALN0204A.zip"), present=False))
                self.assertTrue(os.path.exists(os.path.join(self.data, "TALN0204A.bin")))
                self.click_row_button(1)
                self.assertTrue(self.wait_for_line(
                    "Firmware file [TALN0204A.bin] has an invalid SHA256 signature.  Removing file."), self.run_lines())
                self.assertFalse(os.path.exists(os.path.join(self.data, "TALN0204A.bin")))
                self.shot("e2e-downloads-rows.png")
                self.kill_app()

            # No server: the start reads the last good catalog and keeps it.
            self.env["LANG"] = "he_IL.UTF-8"
            self.start_window()
            self.assertTrue(self.wait_for_line("Download of [TyvoFirmware.xml] failed (no connection)."), self.run_lines())
            self.assertTrue(self.wait_for_line("Parsing [TyvoFirmware.xml]."))
            self.assertTrue(self.wait_for_line("Adding [TALN0204A.bin]"), self.run_lines())
            with open(os.path.join(self.data, "TyvoFirmware.xml"), encoding="utf-8", newline="") as f:
                self.assertEqual(f.read(), text)
            self.shot("e2e-downloads-offline-hebrew.png")
            self.kill_app()

            # A certificate that no trusted CA signed counts as no connection.
            with DownloadServer(trust.untrusted_certificate) as server:
                server.serve("TyvoFirmware.xml", os.path.join(self.files, "TyvoFirmware.xml"))
                self.start_window()
                self.assertTrue(self.wait_for_line("Download of [TyvoFirmware.xml] failed (no connection)."),
                                self.run_lines())
                self.assertEqual(server.requests(), [])
                self.assertTrue(self.wait_for_line("Adding [TALN0204A.bin]"), self.run_lines())
                self.kill_app()
            with open(os.path.join(self.data, "TyvoFirmware.xml"), encoding="utf-8", newline="") as f:
                self.assertEqual(f.read(), text)


if __name__ == "__main__":
    unittest.main()
