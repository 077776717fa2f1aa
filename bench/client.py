#!/usr/bin/python3
"""Load helpers of the benchmark, each run as a process of its own on the
load-generator cores:

  hold HOST PORT COUNT MAXSECONDS   open COUNT idle connections, print
                                    "ready N" and hold them until stdin
                                    closes or MAXSECONDS pass
  holdtls HOST PORT COUNT MAXSECONDS  the same over TLS, each held once its
                                    handshake is done
  probe HOST PORT PATH SECONDS GAPMS  small requests one after another,
                                    prints each latency in ms, one a line
  pull HOST PORT PATH SECONDS       downloads PATH again and again at full
                                    speed until SECONDS pass
"""
import os
import resource
import select
import selectors
import socket
import ssl
import sys
import time


def raise_fd_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def hold(host, port, count, max_seconds):
    raise_fd_limit(count + 64)
    deadline = time.monotonic() + 20
    sel = selectors.DefaultSelector()
    held, pending, started = [], 0, 0
    # A few connects in flight at a time: a server with a short accept
    # queue would otherwise drop SYNs and stall the run for seconds.
    while len(held) < count and time.monotonic() < deadline:
        while pending < 32 and started < count:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex((host, port))
            sel.register(s, selectors.EVENT_WRITE)
            pending += 1
            started += 1
        if pending == 0:
            break
        for key, _ in sel.select(timeout=0.5):
            s = key.fileobj
            sel.unregister(s)
            pending -= 1
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                held.append(s)
            else:
                s.close()
                started -= 1
    wait_and_close(held, max_seconds)


def hold_tls(host, port, count, max_seconds):
    raise_fd_limit(count + 64)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    deadline = time.monotonic() + 30
    held = []
    while len(held) < count and time.monotonic() < deadline:
        try:
            s = socket.create_connection((host, port), timeout=5)
            held.append(context.wrap_socket(s))
        except OSError:
            time.sleep(0.05)
    wait_and_close(held, max_seconds)


def wait_and_close(held, max_seconds):
    print("ready", len(held), flush=True)
    end = time.monotonic() + max_seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([sys.stdin], [], [], max(0.0, min(1.0, end - time.monotonic())))
        if ready and not sys.stdin.readline():
            break
    for s in held:
        s.close()


def request(host, port, path):
    return ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n" % (path, host, port)).encode()


def fetch(host, port, data, buffer):
    """One request on a new connection; returns (status line, bytes read)."""
    with socket.create_connection((host, port), timeout=10) as s:
        s.sendall(data)
        view = memoryview(buffer)
        first = b""
        total = 0
        while True:
            n = s.recv_into(view)
            if n == 0:
                break
            if not first:
                first = bytes(view[:min(n, 16)])
            total += n
    return first, total


def probe_once(host, port, data, buffer):
    """One small request on a new connection: its time in ms, or "error"."""
    t0 = time.perf_counter()
    try:
        first, _ = fetch(host, port, data, buffer)
        ok = first.startswith(b"HTTP/1.") and b" 200" in first
    except OSError:
        ok = False
    t1 = time.perf_counter()
    return "%.4f" % ((t1 - t0) * 1000) if ok else "error"


def probe(host, port, path, seconds, gap_ms):
    data = request(host, port, path)
    buffer = bytearray(65536)
    end = time.monotonic() + seconds
    out = []
    while time.monotonic() < end:
        out.append(probe_once(host, port, data, buffer))
        time.sleep(gap_ms / 1000)
    print("\n".join(out))


def probes(host, port, path, count, gap_ms):
    """count small requests one after another, each on a new connection."""
    data = request(host, port, path)
    buffer = bytearray(65536)
    out = []
    for _ in range(count):
        out.append(probe_once(host, port, data, buffer))
        time.sleep(gap_ms / 1000)
    print("\n".join(out))


def pull(host, port, path, seconds):
    data = request(host, port, path)
    buffer = bytearray(1 << 20)
    end = time.monotonic() + seconds
    transfers = 0
    while time.monotonic() < end:
        try:
            fetch(host, port, data, buffer)
            transfers += 1
        except OSError:
            time.sleep(0.05)
    print("transfers", transfers)


def main(argv):
    command = argv[1]
    if command == "hold":
        hold(argv[2], int(argv[3]), int(argv[4]), float(argv[5]))
    elif command == "holdtls":
        hold_tls(argv[2], int(argv[3]), int(argv[4]), float(argv[5]))
    elif command == "probe":
        probe(argv[2], int(argv[3]), argv[4], float(argv[5]), float(argv[6]))
    elif command == "probes":
        probes(argv[2], int(argv[3]), argv[4], int(argv[5]), float(argv[6]))
    elif command == "pull":
        pull(argv[2], int(argv[3]), argv[4], float(argv[5]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
