"""The demo that ./run.sh starts: the scenario tyvo-devsim serves and the data folder that gives each
of its rows an image newer than the device runs, with the catalog that lists them as the last good
one, so that an update runs without a network. scripts/run_app.py runs it; test_run_demo checks it."""

import os
import shutil

from . import SOURCE_DIR, firmware_catalog

DEMO_SCENARIO = os.path.join(SOURCE_DIR, "sim", "scenarios", "run-demo.scenario")

# One image per row of run-demo.scenario, newer than what the device runs: (deviceId, major, minor,
# pcb, file stem, size). The stems are names the program reads the device and version from, so it
# finds the images in its folder as well as in the catalog.
DEMO_IMAGES = [
    (40, 6, 6, 2, "X16E0606B", 70001),  # the DX16e, on 6.5
    (97, 2, 4, 1, "TALU0204A", 33333),  # the Talun, on 2.3
    (20, 6, 8, 3, "VCTB0608C", 40000),  # the Orelle 8's Thunderbolt host card, on 6.7
    (39, 28, 0, 2, "OL8028B", 5000),    # the Orelle 8 behind the host card's MIDI port, on 27
    (19, 6, 1, 1, "VCMA0601A", 6000),   # its VC-MADI module, on 6.0
]


def demo_image(stem, size):
    """The content of a demo image: a pattern of its own per image, so that a mix-up shows."""
    seed = sum(stem.encode())
    return bytes((i * 7 + seed) % 251 for i in range(size))


def seed_data_folder(data_home, version):
    """Makes data_home afresh with Tyvo/ holding the demo images and, as the last good catalog, the
    catalog that lists them with the program's own version (that of the build it runs); returns the
    path of Tyvo/."""
    shutil.rmtree(data_home, ignore_errors=True)
    folder = os.path.join(data_home, "Tyvo")
    os.makedirs(folder)
    entries = [(device_id, hi, lo, pcb, stem, firmware_catalog.write_image(folder, stem, demo_image(stem, size)))
               for device_id, hi, lo, pcb, stem, size in DEMO_IMAGES]
    with open(os.path.join(folder, firmware_catalog.CATALOG_NAME), "w", encoding="utf-8", newline="") as f:
        f.write(firmware_catalog.catalog(entries, version))
    return folder
