#!/usr/bin/env python3
"""Starts TyvoFirmware from a build folder. With a usable display it runs there until closed.
Without one it runs under a private Xvfb, waits until the window settles, saves a screenshot,
prints its path and closes the program.

usage: run_app.py BUILD_DIR [program arguments...]"""

import hashlib
import os
import subprocess
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tyvo_x  # noqa: E402

TITLE = "TyvoFirmware 1.0.7"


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
        process = subprocess.Popen([app, *args], env=env)
        try:
            window = tyvo_x.wait_for_window(env, TITLE, timeout=30)
            if window is None:
                print("TyvoFirmware did not open its window", file=sys.stderr)
                return 1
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
    """Serves simulated cards to the program through a private driver folder: the scenario named by
    TYVO_SCENARIO (default sim/scenarios/three-cards.scenario; "none" for no simulator)."""
    devsim = os.path.join(build_dir, "tyvo-devsim")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    scenario = os.environ.get("TYVO_SCENARIO", os.path.join(source, "sim", "scenarios", "three-cards.scenario"))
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
    try:
        if display_usable():
            return subprocess.call([app, *args])
        return run_headless(app, args, build_dir)
    finally:
        stop_simulated_cards(simulator)


if __name__ == "__main__":
    sys.exit(main())
