#!/usr/bin/env python3
"""A scripted, sometimes misbehaving HTTP server for the marks client's tests.

  scripted_server.py start DIR   start in the background; DIR/scripted_server.url gets the
                                 base address (http://127.0.0.1:PORT), DIR/scripted_server_tls.url
                                 the same over TLS with a self-signed certificate,
                                 DIR/scripted_server.pid the process id
  scripted_server.py stop DIR    stop it

The first path segment chooses the behaviour: its part before the first "-" names the
scenario, the whole segment is a tag under which every request is logged, so
http://127.0.0.1:PORT/echo-t1 is a base address whose requests are answered by "echo" and
can be read back with GET /log/echo-t1 (a JSON list of {method, target, headers, body}).
Scenarios are listed in SCENARIOS below. Every log entry also carries "t", the time the
request arrived in seconds.

The scenario "writes.<mark>.<unmark>" answers the writes by their path, each with one of
"ok", "fail" ({"ok":false,"error":"不接受"}), "slowok" and "slowfail" (the same after one
second); any other request gets 404.
"""
import json
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time

MARK = {"ident": "i1", "name": "画图", "publisher": "P", "at": 1700000000}


def js(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


# Simple scenarios: (status, body). The same reply for every path below the tag.
SIMPLE = {
    "okmarks": (200, js({"ok": True, "marks": [MARK], "token": "tok-ok"})),
    "okempty": (200, js({"ok": True, "marks": []})),
    "s500json": (500, js({"ok": True, "marks": [MARK]})),
    "notjson": (200, b"<html>not json</html>"),
    "fraction": (200, js({"ok": True, "marks": [{"name": "n", "at": 1.5}], "token": 7})),
    "okfalse": (200, js({"ok": False})),
    "okfalseerr": (200, js({"ok": False, "error": "签名无效", "marks": [MARK], "token": "t"})),
    "emptytoken": (200, js({"ok": True, "token": ""})),
    "keycase": (200, js({"OK": True, "Token": " Tk-1 ", "Marks": [{"IDENT": "ic", "Name": "nc", "PUBLISHER": "pc", "At": 3}],
                         "Extra": {"x": [1, 2]}})),
}

log_lock = threading.Lock()
request_log = {}


def reply(wfile, status, body, extra_headers=(), length=None):
    reason = {200: "OK", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}.get(status, "Status")
    head = "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n" % (
        status, reason, len(body) if length is None else length)
    for name, value in extra_headers:
        head += "%s: %s\r\n" % (name, value)
    wfile.write(head.encode("latin-1") + b"\r\n" + body)
    wfile.flush()


class Handler(socketserver.StreamRequestHandler):
    timeout = 30

    def read_request(self):
        if self.rfile.peek(1)[:1] == b"\x16":  # a TLS hello on the plain port: hang up at once
            return None
        line = self.rfile.readline(65536)
        if not line:
            return None
        parts = line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            return None
        method, target, _ = parts
        headers = []
        while True:
            h = self.rfile.readline(65536)
            if not h or h in (b"\r\n", b"\n"):
                break
            name, _, value = h.decode("latin-1").rstrip("\r\n").partition(":")
            headers.append([name, value.strip()])
        length = 0
        for name, value in headers:
            if name.lower() == "content-length":
                length = int(value)
        body = self.rfile.read(length) if length else b""
        return method, target, headers, body

    def handle(self):
        try:
            req = self.read_request()
        except (OSError, ValueError):
            return
        if req is None:
            return
        method, target, headers, body = req
        path = target
        if path.startswith("http://"):  # a request meant for a proxy: log it as it came
            path = "/" + path.split("/", 3)[-1]
        segments = path.split("?")[0].split("/")
        tag = segments[1] if len(segments) > 1 else ""
        rest = "/" + "/".join(segments[2:])
        if tag == "log":
            with log_lock:
                entries = list(request_log.get(rest.strip("/"), []))
            return reply(self.wfile, 200, js(entries))
        with log_lock:
            request_log.setdefault(tag, []).append({
                "method": method, "target": target, "headers": headers,
                "body": body.hex(), "t": time.time()})
        scenario = tag.split("-")[0]
        try:
            self.answer(scenario, tag, rest, method, target, headers, body)
        except OSError:
            pass  # the client went away

    def answer(self, scenario, tag, rest, method, target, headers, body):
        w = self.wfile
        if scenario in SIMPLE:
            status, payload = SIMPLE[scenario]
            return reply(w, status, payload)
        if scenario.startswith("writes."):
            parts = scenario.split(".")
            how = {"/qlmr/mark": parts[1], "/qlmr/unmark": parts[2]}.get(rest) if len(parts) == 3 else None
            if method != "POST" or how is None:
                return reply(w, 404, js({"ok": False, "error": "no such path"}))
            if how.startswith("slow"):
                time.sleep(1)
            if how.endswith("fail"):
                return reply(w, 200, js({"ok": False, "error": "不接受"}))
            return reply(w, 200, js({"ok": True}))
        if scenario == "echo":
            # Decodes as a success for all three operations; the details are in the log.
            return reply(w, 200, js({"ok": True, "marks": [], "token": "echo-token", "method": method,
                                     "target": target}))
        if scenario == "redirect":
            # /redirect-x/<target tag>/<rest...> -> /<target tag>/<rest...>
            return reply(w, 302, b"", [("Location", rest)])
        if scenario == "cut":
            # Declares more than it sends, then closes.
            payload = js({"ok": True, "marks": [], "token": "cut-token"})
            return reply(w, 200, payload, length=len(payload) + 100)
        if scenario == "cut500":
            return reply(w, 500, b"partial bo", length=200)
        if scenario == "silent":
            time.sleep(12)
            return None
        if scenario == "dribblebody":
            payload = js({"ok": True, "marks": [], "token": "late"})
            head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(payload)).encode()
            w.write(head)
            w.flush()
            for b in payload[:12]:
                time.sleep(1)
                w.write(bytes([b]))
                w.flush()
            return None
        if scenario == "dribblehead":
            for b in b"HTTP/1.1 200 OK\r\nX-Slow: ":
                w.write(bytes([b]))
                w.flush()
                time.sleep(1)
            return None
        return reply(w, 404, js({"ok": False, "error": "unknown scenario " + scenario}))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def write_atomic(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def serve(folder):
    # The same scenarios over TLS with a self-signed certificate that no client should trust.
    cert = os.path.join(folder, "scripted_server_cert.pem")
    key = os.path.join(folder, "scripted_server_key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tls = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    tls.socket = ctx.wrap_socket(tls.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=tls.serve_forever, daemon=True).start()
    write_atomic(os.path.join(folder, "scripted_server_tls.url"), "https://127.0.0.1:%d\n" % tls.server_address[1])

    server = Server(("127.0.0.1", 0), Handler)
    write_atomic(os.path.join(folder, "scripted_server.url"), "http://127.0.0.1:%d\n" % server.server_address[1])
    server.serve_forever()


def start(folder):
    stop(folder)
    url_file = os.path.join(folder, "scripted_server.url")
    log = open(os.path.join(folder, "scripted_server.log"), "w")
    # Detached from the test runner's pipes and session, so the runner does not wait for it.
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", folder], stdin=subprocess.DEVNULL,
                            stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(folder, "scripted_server.pid"), "w") as f:
        f.write(str(proc.pid))
    deadline = time.time() + 15
    while time.time() < deadline:
        if os.path.exists(url_file):
            with open(url_file) as f:
                print("scripted server at", f.read().strip())
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    print("scripted server did not start", file=sys.stderr)
    return 1


def stop(folder):
    pid_file = os.path.join(folder, "scripted_server.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
        # Only our own server: a stale file may name a process id that is now another's.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
        if os.path.abspath(__file__).encode() in argv and b"serve" in argv:
            os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("scripted_server.pid", "scripted_server.url", "scripted_server_tls.url"):
        try:
            os.remove(os.path.join(folder, name))
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    command, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    if command == "serve":
        serve(folder)
    else:
        sys.exit(start(folder) if command == "start" else stop(folder))
