"""CREATEXML: the real TyvoFirmware writes a catalog of the images in $HOME/Tyvo/TyvoFirmware/Firmware/,
checked here with Python's own XML parser and hashlib, and read back by the program's catalog reader.
The same run lists the images of the data folder."""

import hashlib
import os
import string
import subprocess
import time
import unittest
import xml.etree.ElementTree as ElementTree

from tyvo_harness import TITLE, VERSION, tyvo_x
from tyvo_harness.frame_support import BUILD_DIR, PrivateAppTest, last_run, read_log_entries, start_app

ATTRIBUTES = ["SHA256", "URL", "Date", "Filename", "PCBRev", "FWRevLO", "FWRevHI", "DeviceID"]

# name -> (DeviceID, major, minor, PCB revision) that the name gives
IMAGES = {
    "X16E1507A.bin": (40, 15, 7, 1),
    "TALU0203NC.bin": (97, 2, 3, 0),
    "VCUS_1_05.bin": (50, 1, 5, 0),
    "OLF027A.bin": (38, 27, 0, 1),
    "VCDN-0102B.bin": (21, 1, 2, 2),
    "QBT00007A.bin": (96, 7, 0, 1),       # number 7 below 100: version 7.0
    "VCHD&1500A.bin": (24, 0, 0, 240),    # no digits at the number, '0' at the PCB letter
    "VCMA0600A\u00e9t\u00e9.bin": (19, 6, 0, 1),
    "X16E1507.bin": (40, 15, 7, 192),     # ends at its PCB letter
}
EMPTY_IMAGE = "VCTB0208NC.bin"            # (20, 2, 8, 0), zero bytes long
BROKEN_LINK = "VANT0100A.bin"             # (49, 1, 0, 1), cannot be read
NOT_IMAGES = ["README.bin", "x16e1507A.bin", "X16E150.bin", "X16E1507A.txt", "X16E1507A"]

# Characters the framework's writer leaves as they are in attribute values.
PLAIN = set(string.ascii_letters + string.digits + " .,;:-()_+=?!$#@[]/|*%~{}'\\")
ESCAPES = {"&": "&amp;", '"': "&quot;", ">": "&gt;", "<": "&lt;"}


def escaped(value):
    return "".join(c if c in PLAIN else ESCAPES.get(c, "&#%d;" % ord(c)) for c in value)


def expected_document(elements):
    """The bytes of the catalog: UTF-8 declaration, CR LF line ends, attributes wrapped once a line
    holds more than 100 characters of them."""
    newline = "\r\n"
    text = '<?xml version="1.0" encoding="UTF-8"?>' + newline + newline + '<TyvoFirmware Version="' + VERSION + '"'
    if not elements:
        return (text + "/>" + newline).encode()
    text += ">"
    for attributes in elements:
        text += newline + "  <Firmware"
        line_length = 0
        for name, value in attributes:
            if line_length > 100:
                text += newline + " " * len("  <Firmware")
                line_length = 0
            written = ' %s="%s"' % (name, escaped(value))
            text += written
            line_length += len(written)
        text += "/>"
    return (text + newline + "</TyvoFirmware>" + newline).encode()


def date_text(seconds):
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    local = time.localtime(seconds)
    return "%s %02d, %04d" % (months[local.tm_mon - 1], local.tm_mday, local.tm_year)


class CreateXmlTest(PrivateAppTest):
    def setUp(self):
        super().setUp()
        self.env["TYVO_DRIVER_DIR"] = os.path.join(self.home.root, "no-driver")
        self.folder = os.path.join(self.home.root, "Tyvo", "TyvoFirmware", "Firmware")
        self.catalog = os.path.join(self.folder, "TyvoFirmware.xml")
        self.data_folder = os.path.join(self.env["XDG_DATA_HOME"], "Tyvo")

    def run_app(self, *args):
        self.app = start_app(self.env, *args)
        window = tyvo_x.wait_for_window(self.env, TITLE)
        self.assertIsNotNone(window, "no window titled " + TITLE)
        self.assertTrue(self.wait_for_log_line("pMixerAPI->Open Failed"))
        self.assertEqual(tyvo_x.close_with_keys(self.env, window, self.app), 0)
        return last_run(read_log_entries(self.home.log_path))

    def write_image(self, folder, name, content, modified):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (modified, modified))
        return path

    def test_catalog_of_a_folder_of_images(self):
        os.makedirs(self.folder)
        modified = 1518000000  # 7 February 2018
        for number, name in enumerate(IMAGES):
            self.write_image(self.folder, name, os.urandom(1000 + number), modified + 86400 * number)
        self.write_image(self.folder, EMPTY_IMAGE, b"", modified)
        os.symlink(os.path.join(self.folder, "gone"), os.path.join(self.folder, BROKEN_LINK))
        for name in NOT_IMAGES:
            self.write_image(self.folder, name, b"not an image", modified)
        os.mkdir(os.path.join(self.folder, "VCB30105B.bin"))
        self.write_image(self.folder, "TyvoFirmware.xml", b"an older catalog", modified)

        run = self.run_app("CREATEXML")

        # What the program must have written, in the order the folder lists its files.
        keys = dict(IMAGES, **{EMPTY_IMAGE: (20, 2, 8, 0), BROKEN_LINK: (49, 1, 0, 1)})
        expected = []
        for name in os.listdir(self.folder):
            if name not in keys:
                continue
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                date = date_text(os.stat(path).st_mtime)
            else:
                digest, date = "0" * 64, date_text(0)
            stem = name[:-len(".bin")]
            device_id, major, minor, pcb = keys[name]
            expected.append([("SHA256", digest), ("URL", stem + ".zip"), ("Date", date),
                             ("Filename", stem + ".bin"), ("PCBRev", str(pcb)), ("FWRevLO", str(minor)),
                             ("FWRevHI", str(major)), ("DeviceID", str(device_id))])
        self.assertEqual(len(expected), len(keys))

        root = ElementTree.parse(self.catalog).getroot()
        self.assertEqual(root.tag, "TyvoFirmware")
        self.assertEqual(root.attrib, {"Version": VERSION})
        self.assertEqual([list(element.attrib.items()) for element in root], expected)
        self.assertTrue(all(element.tag == "Firmware" for element in root))

        with open(self.catalog, "rb") as f:
            self.assertEqual(f.read(), expected_document(expected))

        # The program's own reader gives back the images of the folder.
        reader = subprocess.run(
            [os.path.join(BUILD_DIR, "tests", "unit_catalog"),
             "--gtest_filter=CatalogWriter.ReadsBackAsTheImagesOfItsFolder"],
            env=dict(self.env, TYVO_WRITTEN_CATALOG=self.catalog, TYVO_WRITTEN_IMAGES=self.folder),
            capture_output=True, text=True)
        self.assertEqual(reader.returncode, 0, reader.stdout + reader.stderr)
        self.assertIn("[  PASSED  ] 1 test", reader.stdout)

        self.assertEqual(run[-3:-1], ["Close Button Pressed", "Application Closed"])

    def test_start_lists_the_images_of_the_data_folder(self):
        os.makedirs(self.data_folder)
        self.write_image(self.data_folder, "X16E1507A.bin", b"image", 1518000000)
        self.write_image(self.data_folder, "VCHD1500B.bin", b"image", 1518000000)
        self.write_image(self.data_folder, "README.bin", b"not an image", 1518000000)

        run = self.run_app()

        found = sorted(line for line in run if line.startswith("Found ["))
        self.assertEqual(found, ["Found [VCHD1500B.bin]", "Found [X16E1507A.bin]"])
        self.assertFalse(os.path.exists(self.catalog))

    def test_missing_folder_writes_nothing_and_the_program_goes_on(self):
        run = self.run_app("CREATEXML")

        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(run[-3:-1], ["Close Button Pressed", "Application Closed"])


if __name__ == "__main__":
    unittest.main()
