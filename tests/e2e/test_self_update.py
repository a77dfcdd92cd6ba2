"""The self-update end to end, inside the private network and mount namespace of the HTTPS download
server: the catalog announces a newer version, the real TyvoFirmware under Xvfb asks, Return answers
"Download Now", the application archive built by the project (with the stub application in it) is
downloaded, unpacked and its installer started; the installer installs into the test's Windows root
and starts the stub, and the program closes. An archive whose first entry is another program, or
one with an entry outside its folder, starts nothing; a server that is down changes nothing."""

import os
import time
import unittest
import zipfile

from tyvo_harness import private_network

private_network.reexec_inside()

import tyvo_harness  # noqa: E402
from tyvo_harness import tyvo_x  # noqa: E402
from tyvo_harness.firmware_catalog import catalog as firmware_catalog  # noqa: E402
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, answer_box  # noqa: E402
from tyvo_harness.https_download_server import DownloadServer, TrustedHost, built_in_base_url  # noqa: E402


def newer_version(version):
    """The version with its last number plus one, as the tests' CMakeLists names the stub archive."""
    head, _, last = version.rpartition(".")
    return (head + "." if head else "") + str(int(last) + 1)


NEWER_VERSION = newer_version(tyvo_harness.version(BUILD_DIR))
ARCHIVE_NAME = "TyvoFirmware.Win.%s.zip" % NEWER_VERSION
STUB_ARCHIVE = os.path.join(BUILD_DIR, "tests", "stub-app", ARCHIVE_NAME)
BOX_TITLE = "New version available"
CLOSING = "Version updated.  Closing application."


def catalog(version):
    # Past the 1024 bytes that tell a catalog from an error page.
    return firmware_catalog([(i, 6, 0, 1, "T%02X0600A" % i, "11" * 32) for i in range(200, 208)], version)


class SelfUpdateTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(STUB_ARCHIVE), STUB_ARCHIVE)
        self.served = os.path.join(self.home.root, "served")
        os.makedirs(self.served)
        self.downloads = os.path.join(self.home.root, "Downloads")
        self.windows_root = os.path.join(self.home.root, "windows")
        self.marker = os.path.join(self.home.root, "new-application-started")
        self.install_folder = os.path.join(self.windows_root, "C", "Program Files", "Tyvo Sound Works")
        self.env["TYVO_WINDOWS_ROOT"] = self.windows_root
        self.env["TYVO_STUB_MARKER"] = self.marker
        self.env["LANG"] = "C.UTF-8"
        self.catalog = os.path.join(self.served, "TyvoFirmware.xml")
        with open(self.catalog, "w", encoding="utf-8", newline="") as f:
            f.write(catalog(NEWER_VERSION))

    def start_and_accept(self, shot=None):
        """Starts the program and answers its question with Return ("Download Now")."""
        self.start_window()
        self.assertIsNotNone(tyvo_x.wait_for_window(self.env, BOX_TITLE, timeout=30.0), self.run_lines())
        if shot is not None:
            self.shot(shot)
        self.assertTrue(answer_box(self.env, self.window, BOX_TITLE, "Return"), self.run_lines())

    def marker_lines(self, timeout):
        """What the started stub application wrote, or None when it did not start within timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not os.path.exists(self.marker):
            time.sleep(0.05)
        if not os.path.exists(self.marker):
            return None
        with open(self.marker, encoding="utf-8") as f:
            return f.read().splitlines()

    def archive_with(self, entries):
        """The stub archive's files as (name in the new archive, name in the stub archive), in order."""
        with zipfile.ZipFile(STUB_ARCHIVE) as good:
            content = {info.filename: (good.read(info), info.external_attr) for info in good.infolist()}
        path = os.path.join(self.served, ARCHIVE_NAME)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as bad:
            for name, source in entries:
                info = zipfile.ZipInfo(name)
                info.external_attr = content[source][1]
                info.create_system = 3
                bad.writestr(info, content[source][0])
        return path

    def test_offer_download_install_and_close(self):
        with TrustedHost() as trust:
            with DownloadServer(trust.certificate) as server:
                server.serve("TyvoFirmware.xml", self.catalog)
                server.serve(ARCHIVE_NAME, STUB_ARCHIVE)
                self.start_and_accept(shot="e2e-self-update-offer.png")
                self.assertEqual(tyvo_x.wait_for_exit(self.app, 30), 0, self.run_lines())

        lines = [line for line in self.run_lines() if line]
        self.assertIn("Requesting download of Application file [%s] from [%s]." % (
            ARCHIVE_NAME, built_in_base_url() + ARCHIVE_NAME), lines)
        self.assertIn("Uncompress of ZIP file [%s] to [%s]." % (ARCHIVE_NAME, self.downloads), lines)
        # The self-update's last word, then only the usual shutdown.
        self.assertIn(CLOSING, lines)
        self.assertEqual(lines[lines.index(CLOSING) + 1:], ["Application Closed"])

        started = self.marker_lines(timeout=20)
        self.assertIsNotNone(started, "the new application was not started")
        self.assertEqual(started[:2], ["folder=" + self.install_folder, "arguments=0"])
        with open(os.path.join(self.install_folder, "TyvoFirmware.exe"), "rb") as installed, \
                zipfile.ZipFile(STUB_ARCHIVE) as archive:
            self.assertEqual(installed.read(), archive.read("TyvoFirmware.exe"))
        # The archive deleted by the program, the unpacked files by the installer.
        self.assertEqual(os.listdir(self.downloads), [])
        with open(os.path.join(self.home.root, ".config", "Tyvo", "TyvoFirmwareInstall.log"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[-1], "Exit code 0")

    def test_archives_that_start_nothing_and_a_server_that_is_down(self):
        cases = [
            ("another first entry", [("TyvoFirmware.inf", "TyvoFirmware.inf"),
                                     ("TyvoFirmwareInstall.exe", "TyvoFirmwareInstall.exe"),
                                     ("TyvoFirmware.cat", "TyvoFirmware.cat"),
                                     ("TyvoFirmware.exe", "TyvoFirmware.exe")],
             "its first entry [TyvoFirmware.inf] is not [TyvoFirmwareInstall.exe]"),
            ("an entry outside its folder", [("TyvoFirmwareInstall.exe", "TyvoFirmwareInstall.exe"),
                                             ("TyvoFirmware.inf", "TyvoFirmware.inf"),
                                             ("../TyvoFirmware.exe", "TyvoFirmware.exe")],
             "entry [../TyvoFirmware.exe] lies outside its folder"),
        ]
        with TrustedHost() as trust:
            for name, entries, problem in cases:
                with self.subTest(name):
                    with DownloadServer(trust.certificate) as server:
                        server.serve("TyvoFirmware.xml", self.catalog)
                        server.serve(ARCHIVE_NAME, self.archive_with(entries))
                        self.start_and_accept()
                        refused = "Application archive [%s] refused: %s. Nothing is started." % (ARCHIVE_NAME, problem)
                        self.assertTrue(self.wait_for_line(refused), self.run_lines())
                        time.sleep(1)
                        self.assertIsNone(self.app.poll(), "the program closed")
                        self.assertNotIn(CLOSING, self.run_lines())
                        self.assertEqual(os.listdir(self.downloads), [])
                        self.assertFalse(os.path.exists(os.path.join(self.home.root, "TyvoFirmware.exe")))
                        self.assertFalse(os.path.exists(self.windows_root))
                        self.assertIsNone(self.marker_lines(timeout=0))
                        self.kill_app()

            # The server is down: the last good catalog still offers the version, its download is no
            # download, and everything stays as it was.
            self.start_and_accept()
            self.assertTrue(self.wait_for_line("App download failed [%s] result [0]!" % ARCHIVE_NAME), self.run_lines())
            time.sleep(1)
            self.assertIsNone(self.app.poll(), "the program closed")
            self.assertNotIn(CLOSING, self.run_lines())
            self.assertEqual(os.listdir(self.downloads), [])
            self.assertFalse(os.path.exists(self.windows_root))
            self.assertIsNone(self.marker_lines(timeout=0))
            tyvo_x.screenshot(self.env, os.path.join(BUILD_DIR, "e2e-self-update-offline.png"))


if __name__ == "__main__":
    unittest.main()
