#!/usr/bin/env python3
"""Measures TyvoFirmware under a private Xvfb: the time from start to a mapped window, and the CPU
time the idle program uses over 10 s (the 16 ms timer must not keep a core busy).

usage: idle_and_startup.py [BUILD_DIR] [--starts N] [--idle-seconds S]
BUILD_DIR defaults to $TYVO_BUILD_DIR, else build-release, else build."""

import argparse
import os
import statistics
import subprocess
import sys
import time

from tyvo_harness import default_build_dir, title, tyvo_x

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def start(app, env):
    began = time.monotonic()
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = tyvo_x.wait_for_window(env, title(os.path.dirname(app)), timeout=30)
    return process, window, time.monotonic() - began


def stop(env, process, window):
    if window is not None and tyvo_x.close_with_keys(env, window, process) is not None:
        return
    process.kill()
    process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default=default_build_dir())
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    options = parser.parse_args()
    if options.build_dir is None:
        parser.error("no build folder with TyvoFirmware found")
    app = os.path.join(options.build_dir, "TyvoFirmware")

    with tyvo_x.XvfbDisplay() as xvfb, tyvo_x.PrivateHome() as home:
        env = home.env(xvfb.display)

        times = []
        for _ in range(options.starts):
            process, window, elapsed = start(app, env)
            if window is None:
                print("no window appeared", file=sys.stderr)
                stop(env, process, None)
                return 1
            times.append(elapsed)
            stop(env, process, window)

        process, window, _ = start(app, env)
        time.sleep(1.0)  # let the start-up work finish
        before = cpu_seconds(process.pid)
        time.sleep(options.idle_seconds)
        used = cpu_seconds(process.pid) - before
        stop(env, process, window)

    print("program: %s" % app)
    print("start to mapped window: median %.0f ms, min %.0f ms, max %.0f ms over %d starts"
          % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, len(times)))
    print("idle CPU time: %.3f s over %.0f s (%.2f%% of one core)"
          % (used, options.idle_seconds, 100.0 * used / options.idle_seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
