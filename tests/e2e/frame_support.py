"""What the end-to-end tests share: where the binaries are and how to run TyvoFirmware privately."""

import os
import subprocess
import sys

SOURCE_DIR = os.environ.get("TYVO_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD_DIR = os.environ.get("TYVO_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))

import tyvo_x  # noqa: E402

APP = os.path.join(BUILD_DIR, "TyvoFirmware")
TITLE = "TyvoFirmware 1.0.7"


def start_app(env, *args):
    return subprocess.Popen([APP, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_log_entries(path):
    """The log as a list of lines, split at CR LF only (banner lines carry a bare LF)."""
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace").split("\r\n")


def last_run(entries):
    """The lines of the last run, from its row of asterisks on."""
    starts = [i for i, line in enumerate(entries) if line == "*" * 58]
    return entries[starts[-1]:] if starts else []
