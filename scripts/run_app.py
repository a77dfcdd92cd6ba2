#!/usr/bin/env python3
"""Starts TyvoFirmware from a build folder. With a usable display it runs there until closed.
Without one it runs under a private Xvfb, waits until the window settles, saves a screenshot,
prints its path and closes the program.

With the simulator (TYVO_SCENARIO, default sim/scenarios/run-demo.scenario; "none" for the real
driver folder) the program gets a private data folder, BUILD_DIR/run-data/Tyvo/, made afresh each
run with a catalog and images newer than the demo scenario's devices run, so that an update runs
without a network.

usage: run_app.py BUILD_DIR [program arguments...]    (pytools/ on PYTHONPATH: ./run.sh sets it)"""

import hashlib
import os
import subprocess
import shutil
import sys
import tempfile
import time

from tyvo_harness import title, tyvo_x, version
from tyvo_harness.demo import DEMO_SCENARIO, seed_data_folder


def display_usable():
    if not os.environ.get("DISPLAY"):
        return False
    result = subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def screen_hash(env):
    raw = subprocess.run(["import", "-window", "root", "rgb:-"], env=env, capture_output=True, check=True).stdout
    return hashlib.sha256(raw).hexdigest()


def wait_until_settled(env, timeout=15.0, interval=0.5):
    """Waits until two screen captures in a row are the same."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        current = screen_hash(env)
        if current == last:
            return True
        last = current
        time.sleep(interval)
    return False


def run_headless(app, args, build_dir):
    shots = os.path.join(os.path.abspath(build_dir), "screenshots")
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, "TyvoFirmware-%s.png" % time.strftime("%Y%m%d-%H%M%S"))

    with tyvo_x.XvfbDisplay() as xvfb:
        env = dict(os.environ, DISPLAY=xvfb.display)
        started = time.time()
        process = subprocess.Popen([app, *args], env=env)
        try:
            window = tyvo_x.wait_for_window(env, title(build_dir), timeout=30)
            if window is None:
                print("TyvoFirmware did not open its window", file=sys.stderr)
                return 1
            # The rows get their images once the catalog request has ended; the window may rest before.
            if not tyvo_x.wait_for_startup_download(env, since=started):
                print("The catalog request did not end; taking the screenshot anyway", file=sys.stderr)
            if not wait_until_settled(env):
                print("The window did not settle; taking the screenshot anyway", file=sys.stderr)
            tyvo_x.screenshot(env, path)
            print("Screenshot: " + path)

            code = tyvo_x.close_with_keys(env, window, process)
            if code is None:
                print("TyvoFirmware did not close on Alt+F4; stopping it", file=sys.stderr)
                process.terminate()
                code = tyvo_x.wait_for_exit(process, 10)
            return 0 if code == 0 else 1
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


def start_simulated_cards(build_dir):
    """Serves simulated devices to the program through a private driver folder: the scenario named by
    TYVO_SCENARIO (default run-demo.scenario; "none" for no simulator)."""
    devsim = os.path.join(build_dir, "tyvo-devsim")
    scenario = os.environ.get("TYVO_SCENARIO", DEMO_SCENARIO)
    if scenario == "none" or not os.access(devsim, os.X_OK):
        return None
    folder = tempfile.mkdtemp(prefix="tyvo-drv-")
    process = subprocess.Popen([devsim, scenario, "--driver-dir", folder], stdout=subprocess.PIPE, text=True)
    if process.stdout.readline().strip() != "ready":
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)
        print("tyvo-devsim did not start; running without simulated cards", file=sys.stderr)
        return None
    os.environ["TYVO_DRIVER_DIR"] = folder
    print("Simulated cards from " + scenario)
    return process, folder


def stop_simulated_cards(simulator):
    if simulator is None:
        return
    process, folder = simulator
    process.terminate()
    process.wait()
    shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, args = sys.argv[1], sys.argv[2:]
    app = os.path.join(build_dir, "TyvoFirmware")
    if not os.access(app, os.X_OK):
        print("No program at " + app, file=sys.stderr)
        return 1

    simulator = start_simulated_cards(build_dir)
    if simulator is not None:
        # For the programs started from here: the user's own data folder is left alone.
        data_home = os.path.join(os.path.abspath(build_dir), "run-data")
        print("Firmware data folder with demo images: " + seed_data_folder(data_home, version(build_dir)))
        os.environ["XDG_DATA_HOME"] = data_home
    try:
        if display_usable():
            return subprocess.call([app, *args])
        return run_headless(app, args, build_dir)
    finally:
        stop_simulated_cards(simulator)


if __name__ == "__main__":
    sys.exit(main())
