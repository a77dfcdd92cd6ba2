#!/usr/bin/env python3
"""A scripted HTTP(S) download server for the tests.

Each request's path is looked up in a routes file (JSON, read again on every request, so a test
can change the script between steps): {"/firmware/x.zip": {"file": PATH, "mode": MODE, "status": N}}.
Modes: "normal" (Content-Length), "nolength" (no length, the end marked by closing), "truncate"
(announces the whole length, sends half, closes), "stall" (headers and a few bytes, then nothing
until the client gives up), "trickle" (the whole length announced, then 64 bytes every 50 ms: never
silent, never fast), "redirect" (the status given, 302 say, with the file's text as the Location).
A route's "delay" holds its answer back that many seconds (a slow server). A path not in the routes
gets 404. Each request is logged as one JSON
line: path, query, User-Agent and the names of the headers sent.

The server prints "port N" when it listens, and ends by itself after --lifetime seconds or when
the process that started it is gone.
"""

import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=300.0)
    return parser.parse_args()


ARGS = parse_args()
LOG_LOCK = threading.Lock()
STOP = threading.Event()


def load_routes():
    try:
        with open(ARGS.routes, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        with LOG_LOCK, open(ARGS.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": url.path, "query": urllib.parse.unquote(url.query),
                                  "user_agent": self.headers.get("User-Agent", ""),
                                  "headers": list(self.headers.keys())}) + "\n")

        route = load_routes().get(url.path)
        if route is None:
            self.reply(404, b"<html>not found</html>", "normal")
            return
        if STOP.wait(route.get("delay", 0)):
            return
        body = b""
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        self.reply(route.get("status", 200), body, route.get("mode", "normal"))

    def reply(self, status, body, mode):
        try:
            self.send_response(status)
            if mode == "redirect":
                self.send_header("Location", body.decode("utf-8").strip())
                body = b""
            if mode != "nolength":
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if mode == "truncate":
                self.wfile.write(body[:len(body) // 2])
            elif mode == "trickle":
                for start in range(0, len(body), 64):
                    if STOP.is_set():
                        break
                    self.wfile.write(body[start:start + 64])
                    self.wfile.flush()
                    time.sleep(0.05)
            elif mode == "stall":
                self.wfile.write(body[:16])
                self.wfile.flush()
                self.wait_for_hang_up()
            else:
                self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def wait_for_hang_up(self):
        while not STOP.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return
                except (OSError, ssl.SSLError):
                    return


def main():
    server = ThreadingHTTPServer((ARGS.bind, ARGS.port), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)

    parent = os.getppid()
    deadline = time.monotonic() + ARGS.lifetime

    def watchdog():
        while time.monotonic() < deadline and os.getppid() == parent:
            time.sleep(0.2)
        STOP.set()
        server.shutdown()

    threading.Thread(target=watchdog, daemon=True).start()
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    sys.exit(main())
