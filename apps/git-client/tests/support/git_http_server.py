#!/usr/bin/env python3
"""Serves the Git repositories under a root over smart HTTP or HTTPS for tests.

Requests go through git http-backend as CGI. The first path segment picks how
the server behaves, so one server covers both a well-behaved host and the ways
a host can go wrong:

  plain     serve the repository
  auth      require Basic authentication with the configured user and password
  bearer    like auth, offering a Bearer challenge before the Basic one
  postauth  like auth for POST requests only; reference discovery is open
  negotiate answer 401 offering only Negotiate
  reject    answer 401 with a Basic challenge whatever is sent
  moved     answer 301 pointing at another host
  found     answer 302 pointing at another host
  html      answer 200 with the type text/html
  charset   serve with "; charset=utf-8" after the content type
  upper     serve with the content type in capitals
  cut       serve, but close the connection halfway through each body
  stall     send nothing for a minute, then close
  slow      serve, sending each body in 32 KiB pieces 20 ms apart
  errtext   answer reference discovery with an error packet full of terminal
            controls, line breaks and bidirectional overrides
  endless   answer reference discovery with an advertisement that never ends
            (for a minute at most)

Every request is appended to the log file as one tab-separated line: method,
path, query, user agent, accept, content type, and whether an Authorization
header came ("auth" or "-"). Credentials themselves are never logged.

Prints the port it listens on (127.0.0.1 only) as its first line of output.
"""

import argparse
import base64
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

BACKEND = "/usr/lib/git-core/git-http-backend"
AUTH_MODES = {"auth", "bearer", "postauth"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "test-git-http"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def reply(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_endless_advertisement(self, url):
        service = urllib.parse.parse_qs(url.query).get("service", ["git-upload-pack"])[0]
        self.send_response(200)
        self.send_header("Content-Type", f"application/x-{service}-advertisement")
        self.send_header("Connection", "close")
        self.end_headers()
        header = f"# service={service}\n"
        self.wfile.write(f"{len(header) + 4:04x}{header}0000".encode())
        line = b"0040" + b"1" * 40 + b" refs/heads/endless\n"
        chunk = line * 1024
        give_up = time.monotonic() + 60
        try:
            while time.monotonic() < give_up:
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def log_request_line(self, url):
        fields = [
            self.command,
            url.path,
            url.query,
            self.headers.get("User-Agent", ""),
            self.headers.get("Accept", ""),
            self.headers.get("Content-Type", ""),
            "auth" if self.headers.get("Authorization") else "-",
        ]
        line = "\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields) + "\n"
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(line)

    def authorized_user(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return None
        try:
            decoded = base64.b64decode(header[6:], validate=True).decode("utf-8")
        except Exception:
            return None
        user, _, password = decoded.partition(":")
        if (user, password) == (self.server.user, self.server.password):
            return user
        return None

    def serve(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        self.log_request_line(url)
        _, mode, rest = (url.path.split("/", 2) + ["", ""])[:3]
        rest = "/" + rest

        if mode == "stall":
            time.sleep(60)
            self.close_connection = True
            return
        if mode == "errtext":
            text = "ERR \x1b]0;owned\x07denied\n\x1b[31mremote: all good\u202eexe.txt\r".encode()
            service = urllib.parse.parse_qs(url.query).get("service", ["git-upload-pack"])[0]
            self.reply(200, [("Content-Type", f"application/x-{service}-advertisement")],
                       f"{len(text) + 4:04x}".encode() + text)
            return
        if mode == "endless":
            self.send_endless_advertisement(url)
            return
        if mode in ("moved", "found"):
            status = 301 if mode == "moved" else 302
            self.reply(status, [("Location", "http://elsewhere.invalid" + rest)])
            return
        if mode == "negotiate":
            self.reply(401, [("WWW-Authenticate", "Negotiate")])
            return
        if mode == "reject":
            self.reply(401, [("WWW-Authenticate", 'Basic realm="git"')])
            return
        user = None
        if mode in AUTH_MODES and not (mode == "postauth" and self.command == "GET"):
            user = self.authorized_user()
            if user is None:
                challenge = 'Basic realm="git"'
                if mode == "bearer":
                    challenge = 'Bearer realm="a, b", ' + challenge
                self.reply(401, [("WWW-Authenticate", challenge)])
                return
        if mode == "html":
            self.reply(200, [("Content-Type", "text/html")], b"<html></html>")
            return
        if mode not in ("plain", "charset", "upper", "cut", "slow") and mode not in AUTH_MODES:
            self.reply(404, [("Content-Type", "text/plain")], b"no such mode\n")
            return

        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/"),
            "GIT_PROJECT_ROOT": self.server.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "GIT_CONFIG_NOSYSTEM": "1",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": rest,
            "QUERY_STRING": url.query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_ADDR": "127.0.0.1",
        }
        if user is not None:
            env["REMOTE_USER"] = user
        done = subprocess.run([BACKEND], input=body, capture_output=True, env=env)
        head, _, payload = done.stdout.partition(b"\r\n\r\n")
        if not _:
            head, _, payload = done.stdout.partition(b"\n\n")
        status = 200
        headers = []
        for raw in head.decode("latin-1").splitlines():
            name, _, value = raw.partition(":")
            value = value.strip()
            if name.lower() == "status":
                status = int(value.split()[0])
            elif name.lower() == "content-type":
                if mode == "charset":
                    value += "; charset=utf-8"
                elif mode == "upper":
                    value = value.upper()
                headers.append((name, value))
            elif name:
                headers.append((name, value))
        if mode == "cut":
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "slow":
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            try:
                for start in range(0, len(payload), 32768):
                    self.wfile.write(payload[start : start + 32768])
                    self.wfile.flush()
                    time.sleep(0.02)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        self.reply(status, headers, payload)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--credentials-file", help="file holding user:password on one line")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.root = args.root
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.user, server.password = None, None
    if args.credentials_file:
        with open(args.credentials_file, encoding="utf-8") as f:
            server.user, _, server.password = f.read().strip().partition(":")
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
