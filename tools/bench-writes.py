#!/usr/bin/env python3
"""Signed mark writes against one or more marks server instances, for the benchmark.

usage: bench-writes.py PASSWORD SECONDS WORKERS URL [URL...]

Logs in once (on the first URL), then WORKERS threads each mark and unmark programs of
their own, one request at a time over a keep-alive connection, spreading the requests over
the URLs in turn, for SECONDS. Each pair leaves the list as it was, so its size stays put.
Prints the writes per second; fails when a write is answered with anything but 200.
"""
import hashlib
import hmac
import http.client
import json
import sys
import threading
import time
import urllib.parse


def connect(url):
    u = urllib.parse.urlsplit(url)
    return http.client.HTTPConnection(u.hostname, u.port, timeout=10)


def main():
    password, seconds, workers, urls = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
    c = connect(urls[0])
    c.request("POST", "/qlmr/auth", json.dumps({"password": password}), {"Content-Type": "application/json"})
    r = c.getresponse()
    reply = json.loads(r.read())
    if r.status != 200:
        sys.exit(f"bench-writes: login refused: {r.status} {reply}")
    token = reply["token"]
    deadline = time.monotonic() + seconds
    counts = [0] * workers
    errors = []

    def work(w):
        conns = [connect(u) for u in urls]
        i = 0
        while time.monotonic() < deadline and not errors:
            suffix = "/mark" if i % 2 == 0 else "/unmark"
            ts = str(int(time.time()))
            sig = hmac.new(token.encode(), f"{ts}|{suffix}".encode(), hashlib.sha256).hexdigest()
            body = json.dumps({"name": f"bench writer {w} program {i // 2}", "publisher": "Bench"})
            conn = conns[i % len(conns)]
            conn.request("POST", "/qlmr" + suffix, body,
                         {"Content-Type": "application/json", "X-Admin-Token": token,
                          "X-Timestamp": ts, "X-Signature": sig})
            r = conn.getresponse()
            text = r.read()
            if r.status != 200:
                errors.append(f"{r.status} {text[:200]!r}")
                return
            counts[w] += 1
            i += 1

    threads = [threading.Thread(target=work, args=(w,)) for w in range(workers)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        sys.exit(f"bench-writes: a write failed: {errors[0]}")
    print(f"{sum(counts) / (time.monotonic() - start):.1f}")


if __name__ == "__main__":
    main()
