#!/usr/bin/env python3
"""The front end's token service for the local set-up of scripts/run.

The server asks the front end's REST service for a bearer token before it
deals any work. On a developer's machine no front end runs, so scripts/run
starts this small service on 127.0.0.1: it answers
POST /Auth/AuthTokens/TokenCreate with a fresh random token when the body's
TokenType is "SystemZureZaz" and its MasterPIN equals ZZZ_MASTER_PIN
(status 401 otherwise), and POST /Services/ServiceDebug/Log with "OK". Every
other request gets 404. It holds no data and serves loopback only.

usage: ZZZ_MASTER_PIN=... local_frontend.py PORT
"""
import json
import os
import secrets
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    pin = ""

    def _answer(self, status, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        try:
            body = json.loads(raw.decode("utf-8")) if raw else {}
        except ValueError:
            body = {}
        if self.path == "/Auth/AuthTokens/TokenCreate":
            if body.get("TokenType") == "SystemZureZaz" and body.get("MasterPIN") == self.pin:
                self._answer(200, {"value": secrets.token_hex(24)})
            else:
                self._answer(401, {"error": "the master PIN was refused"})
        elif self.path == "/Services/ServiceDebug/Log":
            self._answer(200, {"value": "OK"})
        else:
            self._answer(404, {"error": "no such service here"})

    def do_GET(self):
        self._answer(404, {"error": "no such service here"})

    def log_message(self, fmt, *args):
        pass


def main():
    if len(sys.argv) != 2 or not os.environ.get("ZZZ_MASTER_PIN"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    Handler.pin = os.environ["ZZZ_MASTER_PIN"]
    server = ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
