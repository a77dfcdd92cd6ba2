"""Firmware catalogs and images as TyvoFirmware reads them: the text of a catalog of images, and an
image file written into a folder with its SHA-256 (and, for a download server, the archive that
holds it). The demo seeds its private data folder with them; the end-to-end tests serve them."""

import hashlib
import os
import subprocess

from . import TEST_BUILD_DIR
from . import version as build_version

CATALOG_NAME = "TyvoFirmware.xml"


def catalog(images, version=None):
    """A catalog of (deviceId, major, minor, pcb, stem, sha256) images; the version is the one the
    program compares with its own to offer a self-update, by default the tests' build's own, so that
    none is offered."""
    if version is None:
        version = build_version(TEST_BUILD_DIR)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<TyvoFirmware Version="%s">' % version]
    for device_id, hi, lo, pcb, stem, digest in images:
        lines.append('  <Firmware SHA256="%s" URL="%s.zip" Date="Jan 02, 2026" Filename="%s.bin" PCBRev="%d" '
                     'FWRevLO="%d" FWRevHI="%d" DeviceID="%d"/>' % (digest, stem, stem, pcb, lo, hi, device_id))
    lines.append("</TyvoFirmware>")
    return "\r\n".join(lines) + "\r\n"


def write_image(folder, stem, content, archive=False):
    """Writes stem.bin (and with archive its Info-ZIP archive stem.zip) into folder; returns the
    image's SHA-256 as the catalog writes it."""
    binary = os.path.join(folder, stem + ".bin")
    with open(binary, "wb") as f:
        f.write(content)
    if archive:
        subprocess.run(["zip", "-q", "-j", os.path.join(folder, stem + ".zip"), binary], check=True)
    return hashlib.sha256(content).hexdigest()
