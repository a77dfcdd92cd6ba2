"""Running the built TyvoFirmware and tyvo-devsim from Python: a private X server, a private network,
the simulator, firmware catalogs and the demo's data folder. Shared by the end-to-end tests
(tests/e2e/), the benchmark scripts (bench/*.py) and ./run.sh's scripts/run_app.py; each of those
entry points puts this package's folder (pytools/) on PYTHONPATH. Python 3 standard library only."""

import os

# The source tree this package belongs to: the scenarios, the test support and the build folders
# are found from here.
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The program's main window's title.
TITLE = "TyvoFirmware 1.0.7"


def default_build_dir():
    """The build folder a benchmark measures: $TYVO_BUILD_DIR, else build-release, else build, the
    first that holds TyvoFirmware; None when none does."""
    for candidate in (os.environ.get("TYVO_BUILD_DIR"), os.path.join(SOURCE_DIR, "build-release"),
                      os.path.join(SOURCE_DIR, "build")):
        if candidate and os.path.exists(os.path.join(candidate, "TyvoFirmware")):
            return candidate
    return None
