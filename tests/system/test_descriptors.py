"""Descriptors: the program raises its soft limit of open files to the hard
one, so a thousand idle visitors cannot refuse the site; and where the hard
limit itself is low, it keeps serving instead of spinning or stopping."""

import os
import resource
import socket
import time
import unittest

from lantana import Lantana, parse_answer

VISITORS = 1000
# Out of descriptors the sanitizer cannot open the pipe with which it reads
# an object's type, and takes the first exception thrown then for a corrupt
# object: its type check may report and go on (every other check halts).
OUT_OF_DESCRIPTORS_UBSAN = "print_stacktrace=1:halt_on_error=0"


def limits_of(pid):
    """Soft and hard limit of open files, as the process has them."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    raise AssertionError("no open-file limit listed")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def try_get(port):
    """The status line of GET /, or None when the connection was dropped."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            raw = b""
            while chunk := s.recv(65536):
                raw += chunk
        return parse_answer(raw)[0][0]
    except (OSError, AssertionError):
        return None


def dropped(sock):
    """True when the program has closed the connection without an answer."""
    sock.setblocking(False)
    try:
        return sock.recv(65536) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


class Descriptors(unittest.TestCase):
    def setUp(self):
        # This side holds the thousand connections.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < VISITORS + 100:
            self.skipTest(f"the test's own hard limit {hard} is too low")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        self.visitors = []
        self.addCleanup(self.close_visitors)

    def close_visitors(self):
        for s in self.visitors:
            s.close()
        self.visitors = []

    def start_program(self, soft, hard, settings=None, ubsan_options=None):
        run = Lantana(settings)
        if ubsan_options:
            run.extra_env["UBSAN_OPTIONS"] = ubsan_options
        run.prefix = ["prlimit", f"--nofile={soft}:{hard}", "--"]
        self.addCleanup(run.cleanup)
        return run.start()

    def open_idle_visitors(self, port):
        for _ in range(VISITORS):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET / HTTP/1.0\r\n")
            self.visitors.append(s)

    def test_the_soft_limit_is_raised_and_a_thousand_idle_visitors_refuse_nobody(self):
        run = self.start_program(256, 4096)
        pid = run.process.pid
        self.assertEqual(limits_of(pid), (4096, 4096))
        self.open_idle_visitors(run.port)
        run.wait_for(lambda: len(os.listdir(f"/proc/{pid}/fd")) > VISITORS, 20, "every visitor accepted")
        start = time.monotonic()
        self.assertEqual(try_get(run.port), "HTTP/1.0 200 OK")
        self.assertLess(time.monotonic() - start, 1.0)

    def test_at_a_low_hard_limit_the_program_keeps_serving(self):
        run = self.start_program(256, 256, {"timeout": "2"}, OUT_OF_DESCRIPTORS_UBSAN)
        pid = run.process.pid
        self.assertEqual(limits_of(pid), (256, 256))
        before = cpu_seconds(pid)
        self.open_idle_visitors(run.port)
        time.sleep(0.5)  # well within the time limit
        # A loaded machine may take longer than the time limit to open them
        # all, so some held ones may have ended already: a tenth is plenty.
        self.assertGreater(sum(map(dropped, self.visitors)), VISITORS // 10, "the descriptors never ran out")
        # Out of descriptors, the visitors beyond the limit are dropped, the
        # ones held end at the time limit, and the site answers again.
        deadline = time.monotonic() + 20
        status = None
        while status is None and time.monotonic() < deadline:
            status = try_get(run.port)
            if status is None:
                time.sleep(0.2)
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertTrue(run.running())
        self.assertLess(cpu_seconds(pid) - before, 10, "the loop spun")
        for line in run.stderr_text.splitlines():
            if "runtime error" in line:
                self.assertIn("which does not point to an object of type", line)
        self.close_visitors()
        self.assertEqual(try_get(run.port), "HTTP/1.0 200 OK")


if __name__ == "__main__":
    unittest.main()
