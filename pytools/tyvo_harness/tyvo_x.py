"""Running TyvoFirmware under a private X server: shared by scripts/run_app.py, the end-to-end
tests and the benchmark scripts. Python 3 standard library plus Xvfb, xdotool and ImageMagick."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time


def stop_process(process, timeout=10):
    """Ends a process this program started: terminate, and kill when it does not end in time."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream is not None:
            stream.close()


class XvfbDisplay:
    """A private Xvfb; the server picks a free display number, so runs can go in parallel."""

    # Servers started side by side now and then fail at start: each compiles its keymap into a file
    # named after its display number in a folder they all share. Such a start is tried again.
    STARTS = 3

    def __init__(self, size="1280x1024x24"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        errors = b""
        for _ in range(self.STARTS):
            number, errors = self._start()
            if number is not None:
                self.display = ":" + number
                return self
        raise RuntimeError("Xvfb did not start: " + errors.decode("utf-8", "replace").strip())

    def _start(self):
        """(display number, b"") once the server is up; (None, its error output) when it ended first."""
        read_end, write_end = os.pipe()
        with tempfile.TemporaryFile() as errors:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=errors,
                preexec_fn=_die_with_parent(os.getpid()))
            os.close(write_end)
            number = b""
            with os.fdopen(read_end, "rb") as pipe:
                while not number.endswith(b"\n"):
                    chunk = pipe.read(1)
                    if not chunk:
                        self.process.kill()
                        self.process.wait()
                        errors.seek(0)
                        return None, errors.read()
                    number += chunk
        return number.decode().strip(), b""

    def __exit__(self, *exc):
        if self.process is not None:
            stop_process(self.process)


def _die_with_parent(parent):
    """For Popen's preexec_fn: the child gets SIGTERM when the Python thread that started it ends, so
    that a test killed at its time-out does not leave its X server behind."""
    pr_set_pdeathsig = 1
    libc = ctypes.CDLL(None, use_errno=True)

    def setup():
        if libc.prctl(pr_set_pdeathsig, signal.SIGTERM, 0, 0, 0) != 0 or os.getppid() != parent:
            os._exit(127)
    return setup


class PrivateHome:
    """A temporary HOME with its own XDG folders, removed afterwards unless keep is set."""

    def __init__(self, keep=False, prefix="tyvo-"):
        self.keep = keep
        self.prefix = prefix
        self.root = None

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix=self.prefix)
        for sub in (".config", ".local/share", ".cache", "runtime", "Downloads"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        return self

    def __exit__(self, *exc):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def env(self, display=None, base=None):
        env = dict(os.environ if base is None else base)
        env.update({
            "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, ".config"),
            "XDG_DATA_HOME": os.path.join(self.root, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.root, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "XDG_DOWNLOAD_DIR": os.path.join(self.root, "Downloads"),
        })
        if display is not None:
            env["DISPLAY"] = display
        return env

    @property
    def log_path(self):
        return os.path.join(self.root, ".config", "Tyvo", "TyvoFirmware.log")


def find_windows(env, title):
    """Ids of the windows whose title is exactly this text."""
    result = subprocess.run(["xdotool", "search", "--name", "^" + _regex_escape(title) + "$"],
                            env=env, capture_output=True, text=True)
    return [int(line) for line in result.stdout.split()]


def wait_for_window(env, title, timeout=20.0, visible=True):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in find_windows(env, title):
            if not visible or is_viewable(env, window):
                return window
        time.sleep(0.05)
    return None


def is_viewable(env, window):
    result = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True)
    return "IsViewable" in result.stdout


def wait_for_exit(process, timeout):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def press_keys(env, window, keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=env, check=True)


def wait_for(condition, timeout=20.0):
    """Polls condition until it holds or timeout passes; its last result."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    return condition()


def wait_until(env, window, condition, timeout=15.0):
    """Waits for condition() about the program on this display and window. True when it came."""
    return bool(wait_for(condition, timeout))


def _run_started(run):
    """When a run of the log started, from its "Log started:" line, in seconds since the epoch."""
    match = re.search(r"\r\nLog started: ([^\r\n]+)", run)
    try:
        return time.mktime(time.strptime(match.group(1).strip(), "%d %b %Y %I:%M:%S%p")) if match else None
    except ValueError:
        return None


def wait_for_startup_download(env, timeout=20.0, since=None):
    """Waits until the program's catalog request made at start has ended (its "Download of
    [TyvoFirmware.xml]" line in the last run of the log): while a download runs, the program drops a
    close request without a word. Without a network the request ends at once. With since (a
    time.time() taken before the start) only a run that started then or later counts, for a log
    that holds earlier runs."""
    log = os.path.join(env["HOME"], ".config", "Tyvo", "TyvoFirmware.log")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log, "rb") as f:
                run = f.read().decode("utf-8", "replace").split("*" * 58)[-1]
            if "\r\nDownload of [TyvoFirmware.xml]" in run and (
                    since is None or (_run_started(run) or 0) >= int(since)):
                return True
        time.sleep(0.05)
    return False


def close_with_keys(env, window, process, keys="alt+F4", timeout=15.0):
    """Presses the keys once, after the start-up download, and waits for the process to end. Returns
    the exit code, or None when it is still running."""
    wait_for_startup_download(env)
    press_keys(env, window, keys)
    wait_until(env, window, lambda: process.poll() is not None, timeout)
    return process.poll()


def _regex_escape(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in text)
