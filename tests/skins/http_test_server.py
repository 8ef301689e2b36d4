#!/usr/bin/env python3
"""A scripted HTTP server for the web-image tests.

Listens on 127.0.0.1 at a port the system picks and prints that port on its
first line. Each request rereads the script (a JSON file named on the command
line) that maps a path to an answer:
  status   the HTTP status (200)
  headers  extra header lines, a name-to-value map
  png      [width, height, r, g, b]: a PNG of one colour
  damaged  true: that PNG cut short after its header
  size     a body of this many bytes
  body     a body text
  delay    seconds to wait before answering
  stall    true: send the headers and half the body, then go silent
A path not in the script answers 404. Every request line's target (an
absolute address when the server is asked as a proxy) is counted;
GET /__count?<target> answers the count of that target.
"""
import ctypes
import json
import signal
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT = sys.argv[1]
COUNTS = {}
COUNTS_LOCK = threading.Lock()


PNGS = {}


def png(width, height, r, g, b):
    key = (width, height, r, g, b)
    if key in PNGS:
        return PNGS[key]
    # Row by row, so that a large picture costs no memory of its size here.
    row = b"\0" + bytes([r, g, b, 255]) * width
    packer = zlib.compressobj()
    packed = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    PNGS[key] = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", packed) +
                 chunk(b"IEND", b""))
    return PNGS[key]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = self.path
        if target.startswith("/__count?"):
            asked = urllib.parse.unquote(target[len("/__count?"):])
            with COUNTS_LOCK:
                count = COUNTS.get(asked, 0)
            self.answer(200, str(count).encode())
            return
        with COUNTS_LOCK:
            COUNTS[target] = COUNTS.get(target, 0) + 1
        with open(SCRIPT, encoding="utf-8") as f:
            script = json.load(f)
        route = script.get(urllib.parse.urlsplit(target).path)
        if route is None:
            self.answer(404, b"no such picture")
            return
        time.sleep(route.get("delay", 0))
        body = b""
        if "png" in route:
            body = png(*route["png"])
            if route.get("damaged"):
                body = body[:40]
        elif "size" in route:
            body = b"\0" * route["size"]
        elif "body" in route:
            body = route["body"].encode()
        if route.get("stall"):
            self.send_response(route.get("status", 200))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        self.answer(route.get("status", 200), body, route.get("headers"))


def main():
    # Goes with the test that started it, however that ends.
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
