"""A private network for a test: a network and mount namespace of its own with only loopback up, and
on request a system D-Bus and DNS-SD daemon (avahi-daemon) of its own inside it, so that the test
needs no real network and touches nothing of the machine's. Needs root (unshare).

In a test script, first thing:
    private_network.reexec_inside()      # runs this script again inside its own namespaces
and per test:
    with private_network.DnsSdDaemon():  # a private bus and daemon, ended by their ids

As a wrapper for a test program (pytools/ on PYTHONPATH):
    python3 -m tyvo_harness.private_network [--dns-sd] -- PROGRAM [ARGS...]
"""

import os
import subprocess
import sys
import time

INSIDE = "TYVO_PRIVATE_NETWORK"
BUS_SOCKET = "/run/dbus/system_bus_socket"
# avahi-daemon's server state "running": its host name is established and it publishes.
DAEMON_RUNNING = "int32 2"


def _run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def reexec_inside(argv=None):
    """Runs argv (default: this Python process's own command line) again under `unshare -n -m`, unless
    this process is inside already; there it sets up loopback and a private /run."""
    if os.environ.get(INSIDE) != "1":
        # The command line as given keeps `-m MODULE` and the interpreter's options; the environment,
        # PYTHONPATH with it, goes along, so the process inside finds this package as this one did.
        argv = argv or [sys.executable] + sys.orig_argv[1:]
        env = dict(os.environ, **{INSIDE: "1"})
        os.execvpe("unshare", ["unshare", "-n", "-m", "--"] + argv, env)
    _run("mount", "--make-rprivate", "/")
    _run("ip", "link", "set", "lo", "up")
    # A /run of our own: the bus and the daemon keep their sockets and pid files there.
    _run("mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/run")
    for folder, mode in (("/run/dbus", 0o755), ("/run/avahi-daemon", 0o755), ("/run/lock", 0o1777)):
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, mode)


def _wait(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not start within {timeout} s")


class DnsSdDaemon:
    """A system bus and avahi-daemon in this namespace, for the time of a with-block."""

    def __enter__(self):
        if os.environ.get(INSIDE) != "1":
            raise RuntimeError("DnsSdDaemon needs reexec_inside() first")
        self.processes = []
        try:
            self._start(["dbus-daemon", "--system", "--nofork", "--nopidfile"])
            _wait(lambda: os.path.exists(BUS_SOCKET), 10, "dbus-daemon")
            self._start(["avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits"])
            _wait(self._daemon_running, 15, "avahi-daemon")
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self, argv):
        self.processes.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    @staticmethod
    def _daemon_running():
        out = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                              "org.freedesktop.Avahi.Server.GetState"], capture_output=True, text=True).stdout
        return DAEMON_RUNNING in out

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        if os.path.exists(BUS_SOCKET):
            os.unlink(BUS_SOCKET)
        return False


def main(args):
    dns_sd = "--dns-sd" in args[: args.index("--")] if "--" in args else False
    if "--" not in args or args.index("--") == len(args) - 1:
        print("usage: python3 -m tyvo_harness.private_network [--dns-sd] -- PROGRAM [ARGS...]", file=sys.stderr)
        return 2
    reexec_inside()
    command = args[args.index("--") + 1:]
    if not dns_sd:
        return subprocess.run(command).returncode
    with DnsSdDaemon():
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
