"""Running the built TyvoFirmware and tyvo-devsim from Python: a private X server, a private network,
the simulator, firmware catalogs and the demo's data folder. Shared by the end-to-end tests
(tests/e2e/), the benchmark scripts (bench/*.py) and ./run.sh's scripts/run_app.py; each of those
entry points puts this package's folder (pytools/) on PYTHONPATH. Python 3 standard library only."""

import os

# The source tree this package belongs to: the scenarios, the test support and the build folders
# are found from here.
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The build the end-to-end tests run: $TYVO_BUILD_DIR, else build/.
TEST_BUILD_DIR = os.environ.get("TYVO_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))


def version(build_dir):
    """The program's version in the build folder build_dir: the project's version, from the header
    the build writes it into."""
    header = os.path.join(build_dir, "generated", "app", "AppVersion.h")
    with open(header, encoding="utf-8") as text:
        for line in text:
            words = line.split()
            if len(words) == 3 and words[:2] == ["#define", "TYVO_APP_VERSION"]:
                return words[2].strip('"')
    raise RuntimeError(header + " names no version")


def title(build_dir):
    """The main window's title of the program in the build folder build_dir."""
    return "TyvoFirmware " + version(build_dir)


def __getattr__(name):
    # TITLE, VERSION: those of the tests' build, read when first asked for, so that importing the
    # package needs no build.
    if name == "VERSION":
        return version(TEST_BUILD_DIR)
    if name == "TITLE":
        return title(TEST_BUILD_DIR)
    raise AttributeError(name)


def default_build_dir():
    """The build folder a benchmark measures: $TYVO_BUILD_DIR, else build-release, else build, the
    first that holds TyvoFirmware; None when none does."""
    for candidate in (os.environ.get("TYVO_BUILD_DIR"), os.path.join(SOURCE_DIR, "build-release"),
                      os.path.join(SOURCE_DIR, "build")):
        if candidate and os.path.exists(os.path.join(candidate, "TyvoFirmware")):
            return candidate
    return None
