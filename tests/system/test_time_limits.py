"""Time limits of the real program (timeout=2): slow clients by the hundred
are closed at the limit while others are served, a form post whose body
can never complete ends, and a client that takes nothing of a large
answer is aborted; each is logged with the peer's address."""

import errno
import os
import selectors
import socket
import threading
import time
import unittest

from lantana import Lantana, parse_answer

TIMEOUT = 2
LOG_LINE = "Time limit passed, connection aborted: 127.0.0.1"


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def closed_by_server(sock):
    """True once the server has closed or reset the connection (data that
    arrived before is read and dropped)."""
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


class Prober(threading.Thread):
    """GETs "/" every 0.2 s on a fresh connection and keeps the slowest answer time."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.slowest = 0.0
        self.answers = 0
        self.failures = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            start = time.monotonic()
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                    raw = b""
                    while chunk := s.recv(65536):
                        raw += chunk
                head, _ = parse_answer(raw)
                if head[0] != "HTTP/1.0 200 OK":
                    self.failures.append(head[0])
                self.answers += 1
            except (OSError, AssertionError) as e:
                self.failures.append(repr(e))
            self.slowest = max(self.slowest, time.monotonic() - start)
            self.stopping.wait(0.2)

    def stop(self):
        self.stopping.set()
        self.join(10)


class TimeLimits(unittest.TestCase):
    def start_program(self):
        run = Lantana({"timeout": str(TIMEOUT)})
        self.addCleanup(run.cleanup)
        return run.start()

    def test_300_slow_clients_are_closed_at_the_limit_while_a_get_is_answered(self):
        run = self.start_program()
        pid = run.process.pid
        # Settle the descriptors of the start-up before counting.
        parse_answer(run.get("/"))
        before = open_descriptors(pid)
        prober = Prober(run.port)
        prober.start()
        self.addCleanup(prober.stop)

        selector = selectors.DefaultSelector()
        opened = {}
        lifetimes = []
        request = b"GET / HTTP/1.0\r\nX-Slow: " + b"a" * 100
        for _ in range(300):
            s = socket.create_connection(("127.0.0.1", run.port))
            s.setblocking(False)
            opened[s] = [time.monotonic(), 0]
            selector.register(s, selectors.EVENT_READ)
        next_byte = time.monotonic()
        deadline = time.monotonic() + 30
        while opened and time.monotonic() < deadline:
            now = time.monotonic()
            if now >= next_byte:
                for s, state in opened.items():
                    try:
                        s.send(request[state[1]:state[1] + 1])
                        state[1] += 1
                    except OSError:
                        pass  # closed meanwhile: the selector tells
                next_byte = now + 1.0
            for key, _ in selector.select(timeout=0.05):
                s = key.fileobj
                if closed_by_server(s):
                    lifetimes.append(time.monotonic() - opened.pop(s)[0])
                    selector.unregister(s)
                    s.close()
        self.assertEqual(opened, {}, f"{len(opened)} slow clients still open")
        self.assertLessEqual(max(lifetimes), TIMEOUT + 2)
        self.assertGreaterEqual(min(lifetimes), TIMEOUT - 0.5, "closed before the limit")

        time.sleep(0.5)
        prober.stop()
        self.assertEqual(prober.failures, [])
        self.assertGreater(prober.answers, 10)
        self.assertLess(prober.slowest, 1.0)
        run.wait_for(lambda: run.lines.count(LOG_LINE) == 300, 5, "300 time-limit lines")
        run.wait_for(lambda: open_descriptors(pid) <= before, 5, "the descriptors back to their number")

    def test_a_post_without_content_length_is_closed_after_the_limit(self):
        run = self.start_program()
        with socket.create_connection(("127.0.0.1", run.port), timeout=10) as s:
            start = time.monotonic()
            s.sendall(b"POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      b"\r\nname=slow")
            try:
                received = s.recv(65536)
            except ConnectionResetError:
                received = b""
            elapsed = time.monotonic() - start
        self.assertEqual(received, b"", "an answer was sent")
        self.assertGreaterEqual(elapsed, TIMEOUT - 0.5)
        self.assertLessEqual(elapsed, TIMEOUT + 2)
        run.wait_for_line(LOG_LINE)

    def test_a_client_that_reads_nothing_of_a_100_mb_answer_is_aborted(self):
        run = self.start_program()
        with open(os.path.join(run.dist, "big.bin"), "wb") as f:
            f.truncate(100 * 1024 * 1024)
        with socket.create_connection(("127.0.0.1", run.port)) as s:
            s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
            start = time.monotonic()
            run.wait_for_line(LOG_LINE, TIMEOUT + 10)
            elapsed = time.monotonic() - start
            self.assertGreaterEqual(elapsed, TIMEOUT - 0.5)
            # Reset: the bytes already here are dropped, and the end is an error.
            time.sleep(0.2)
            self.assertEqual(s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), errno.ECONNRESET)
        parse_answer(run.get("/"))


if __name__ == "__main__":
    unittest.main()
