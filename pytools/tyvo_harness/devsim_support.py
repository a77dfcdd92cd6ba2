"""tyvo-devsim for end-to-end tests: a simulator on a scenario, serving a private driver folder and
recording what it receives. Every test that runs it ends with check_no_malformed() or
stop_and_check(), the one place where an end-to-end test fails on a request the driver's formats
forbid."""

import os
import shutil
import subprocess
import tempfile

from . import SOURCE_DIR, tyvo_x
from .frame_support import BUILD_DIR

DEVSIM = os.path.join(BUILD_DIR, "tyvo-devsim")
SCENARIOS = os.path.join(SOURCE_DIR, "sim", "scenarios")
MALFORMED = "(malformed: "


def padded(image):
    """The image as a simulated unit records it: whole 128-byte messages, the last one filled up with zeros."""
    return image + bytes(-len(image) % 128)


class DevSim:
    """tyvo-devsim on a scenario (a name in sim/scenarios or a path)."""

    def __init__(self, scenario):
        self.folder = tempfile.mkdtemp(prefix="tyvo-drv-")
        self.record = os.path.join(self.folder, "record")
        path = scenario if os.path.isabs(scenario) else os.path.join(SCENARIOS, scenario)
        self.process = subprocess.Popen(
            [DEVSIM, path, "--driver-dir", self.folder, "--record", self.record],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            self.process.kill()
            errors = self.process.stderr.read()
            self.stop()
            raise RuntimeError("tyvo-devsim did not start: " + line + errors)

    @property
    def socket_path(self):
        return os.path.join(self.folder, "TDMixer0")

    def requests(self):
        path = os.path.join(self.record, "requests.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def malformed(self):
        return [line for line in self.requests() if MALFORMED in line]

    def check_no_malformed(self, test):
        test.assertEqual(self.malformed(), [], "the simulated driver refused malformed requests")

    def stop_and_check(self, test):
        """Stops the simulator, then fails the test on any malformed request it recorded."""
        malformed = self.malformed()
        self.stop()
        test.assertEqual(malformed, [], "the simulated driver refused malformed requests")

    def stop(self):
        tyvo_x.stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)
