"""The release program's own download server for end-to-end tests: its built-in HTTPS address,
served on 127.0.0.1:443 inside the test's private network and mount namespace
(private_network.reexec_inside() first). A test CA replaces the system CA bundle and a hosts file
maps the server's name to 127.0.0.1, both bind-mounted inside the namespace only, so nothing of the
machine changes (Debian's libcurl reads that bundle and ignores SSL_CERT_FILE).

    with TrustedHost() as trust:                 # hosts file and CA bundle for the built-in host
        with DownloadServer(trust.certificate) as server:
            server.serve("TyvoFirmware.xml", path)
            ... server.requests()
    # trust.untrusted_certificate: the same name signed by a CA that nobody trusts.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from . import SOURCE_DIR, tyvo_x
from .frame_support import BUILD_DIR

SERVER_SCRIPT = os.path.join(SOURCE_DIR, "tests", "support", "download_server.py")
HOSTS = "/etc/hosts"
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def built_in_base_url():
    """The download address the build put into the program (the CMake cache variable)."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("TYVO_DOWNLOAD_BASE_URL:"):
                return line.split("=", 1)[1].strip()
    raise RuntimeError("TYVO_DOWNLOAD_BASE_URL is not in the build's cache")


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _make_ca(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".crt")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def _make_server_certificate(folder, name, host, ca_key, ca_cert):
    key, csr, cert = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".crt"))
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w", encoding="utf-8") as f:
        f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n" % host)
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", csr, "-subj", "/CN=" + host)
    _openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
             "-out", cert, "-days", "2", "-extfile", extensions)
    return cert, key


class TrustedHost:
    """The built-in host mapped to 127.0.0.1 and a test CA as the only trusted one, for the life of
    the with-block (bind mounts in this mount namespace)."""

    def __init__(self):
        self.host = urllib.parse.urlsplit(built_in_base_url()).hostname
        self.folder = None
        self.mounted = []

    def __enter__(self):
        if os.environ.get("TYVO_PRIVATE_NETWORK") != "1":
            raise RuntimeError("TrustedHost needs private_network.reexec_inside() first")
        self.folder = tempfile.mkdtemp(prefix="tyvo-tls-")
        ca_key, ca_cert = _make_ca(self.folder, "Tyvo Test CA")
        self.certificate = _make_server_certificate(self.folder, "server", self.host, ca_key, ca_cert)
        other_key, other_cert = _make_ca(self.folder, "Untrusted CA")
        self.untrusted_certificate = _make_server_certificate(self.folder, "untrusted", self.host, other_key, other_cert)

        hosts = os.path.join(self.folder, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % self.host)
        self._bind(hosts, HOSTS)
        self._bind(ca_cert, CA_BUNDLE)
        return self

    def _bind(self, source, target):
        subprocess.run(["mount", "--bind", source, target], check=True)
        self.mounted.append(target)

    def __exit__(self, *exc):
        for target in reversed(self.mounted):
            subprocess.run(["umount", target], check=False)
        shutil.rmtree(self.folder, ignore_errors=True)


class DownloadServer:
    """download_server.py with TLS on 127.0.0.1:443; scripted routes under /firmware/."""

    def __init__(self, certificate, port=443):
        self.cert, self.key = certificate
        self.port = port
        self.folder = None
        self.process = None
        self.routes = {}

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="tyvo-srv-")
        self._write_routes()
        self.process = subprocess.Popen(
            [sys.executable, SERVER_SCRIPT, "--routes", self.routes_path, "--log", self.log_path,
             "--bind", "127.0.0.1", "--port", str(self.port), "--cert", self.cert, "--key", self.key,
             "--lifetime", "600"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("port "):
            self.__exit__()
            raise RuntimeError("the download server did not start")
        return self

    def __exit__(self, *exc):
        if self.process is not None:
            tyvo_x.stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)

    @property
    def routes_path(self):
        return os.path.join(self.folder, "routes.json")

    @property
    def log_path(self):
        return os.path.join(self.folder, "requests.log")

    def serve(self, name, path, mode="normal", status=200, delay=0):
        self.routes["/firmware/" + name] = {"file": path, "mode": mode, "status": status, "delay": delay}
        self._write_routes()

    def _write_routes(self):
        temporary = self.routes_path + ".new"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(self.routes, f)
        os.replace(temporary, self.routes_path)

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for_request(self, path, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [r for r in self.requests() if r["path"] == path]
            if found:
                return found[-1]
            time.sleep(0.05)
        return None
