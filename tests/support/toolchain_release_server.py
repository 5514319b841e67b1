#!/usr/bin/env python3
"""A toolchain release service on 127.0.0.1 for tests: prints "PORT <n>" once
listening (port 0 is chosen by the system), appends "<METHOD> <path>" for every
request to the log file, and serves under /api and /web:

  GET  /api/repos/<repo>/releases/latest          {"tag_name": TAG}
  GET|HEAD /web/<repo>/releases/latest            302 to /web/<repo>/releases/tag/<TAG>
  GET|HEAD /web/<repo>/releases/tag/<TAG>         a page
  GET  /web/<repo>/releases/latest/download/<A>   the asset file
  GET  /web/<repo>/releases/latest/download/<A>.sha256
                                                  "<64 hex>  <A>"

  toolchain_release_server.py --asset FILE --tag TAG --log FILE [--repo R]
      [--asset-name A] [--api-status N] [--web-status N] [--asset-status N]
      [--digest ok|wrong|missing|malformed] [--truncate] [--hold FILE]
      [--host ADDRESS] [--asset-redirect URL] [--flood PART] [--slow PART]

--hold keeps the asset's answer waiting until the named file exists;
--truncate sends half of the asset under the whole length; --host listens on
another address than 127.0.0.1; --asset-redirect answers the asset with a 302
to URL, and /mirror/<A> serves the asset; --flood answers PART (asset, digest
or api) with 64 MiB of junk of no stated length, --slow with a byte every
100 ms for 20 s.
"""
import argparse
import hashlib
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def log_request_line(self):
        with LOG_LOCK, open(ARGS.log, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def answer(self, status, body=b"", headers=None, send_body=True):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body and self.command != "HEAD":
            self.wfile.write(body)

    def flood(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"f" * 65536
        try:
            for _ in range(64 * 1024 * 1024 // len(chunk)):
                self.wfile.write(chunk)
        except OSError:
            pass
        self.close_connection = True

    def trickle(self):
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        try:
            for _ in range(200):
                self.wfile.write(b"s")
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass
        self.close_connection = True

    def special(self, part):
        if ARGS.flood == part:
            self.flood()
            return True
        if ARGS.slow == part:
            self.trickle()
            return True
        return False

    def route(self):
        self.log_request_line()
        repo = ARGS.repo
        api = "/api/repos/%s/releases/latest" % repo
        web = "/web/%s/releases" % repo
        asset = "%s/latest/download/%s" % (web, ARGS.asset_name)
        path = self.path.split("?")[0]
        if path == api:
            if self.special("api"):
                return None
            if ARGS.api_status != 200:
                return self.answer(ARGS.api_status, b"{}")
            body = json.dumps({"tag_name": ARGS.tag, "name": "cmake-clang-v1 " + ARGS.tag}).encode()
            return self.answer(200, body, {"Content-Type": "application/json"})
        if path == web + "/latest":
            if ARGS.web_status != 200:
                return self.answer(ARGS.web_status)
            return self.answer(302, b"", {"Location": "%s/tag/%s" % (web, ARGS.tag)})
        if path == "%s/tag/%s" % (web, ARGS.tag):
            return self.answer(200, b"<html>release</html>", {"Content-Type": "text/html"})
        if path == "/mirror/" + ARGS.asset_name:
            return self.answer(200, open(ARGS.asset, "rb").read(), {"Content-Type": "application/zip"})
        if path == asset and ARGS.asset_redirect:
            return self.answer(302, b"", {"Location": ARGS.asset_redirect})
        if path == asset:
            if self.special("asset"):
                return None
            if ARGS.hold:
                while not os.path.exists(ARGS.hold):
                    time.sleep(0.02)
            if ARGS.asset_status != 200:
                return self.answer(ARGS.asset_status)
            data = open(ARGS.asset, "rb").read()
            if ARGS.truncate:
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return None
            return self.answer(200, data, {"Content-Type": "application/zip"})
        if path == asset + ".sha256":
            if self.special("digest"):
                return None
            if ARGS.digest == "missing":
                return self.answer(404)
            digest = hashlib.sha256(open(ARGS.asset, "rb").read()).hexdigest()
            if ARGS.digest == "wrong":
                digest = hashlib.sha256(b"another pack").hexdigest()
            text = "%s  %s\n" % (digest, ARGS.asset_name)
            if ARGS.digest == "malformed":
                text = "not a digest\n"
            return self.answer(200, text.encode(), {"Content-Type": "text/plain"})
        return self.answer(404)

    do_GET = route
    do_HEAD = route


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--asset", required=True)
    p.add_argument("--tag", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--repo", default="vornik/cmake-clang")
    p.add_argument("--asset-name", default="cmake-clang-v1-linux-x64.zip")
    p.add_argument("--api-status", type=int, default=200)
    p.add_argument("--web-status", type=int, default=200)
    p.add_argument("--asset-status", type=int, default=200)
    p.add_argument("--digest", default="ok", choices=["ok", "wrong", "missing", "malformed"])
    p.add_argument("--truncate", action="store_true")
    p.add_argument("--hold")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--asset-redirect")
    p.add_argument("--flood", choices=["asset", "digest", "api"])
    p.add_argument("--slow", choices=["asset", "digest", "api"])
    ARGS = p.parse_args()
    open(ARGS.log, "a").close()
    server = ThreadingHTTPServer((ARGS.host, 0), Handler)
    server.daemon_threads = True
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
