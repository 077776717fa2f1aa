"""A POST that waits for "100 Continue" is told at once: curl's large posts
go without its one-second wait, an oversized one is refused before its body."""

import os
import socket
import subprocess
import tempfile
import time
import unittest

from lantana import Lantana

FORM = "/cgi-bin/cgifrm.exe"
CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"


class ExpectContinue(unittest.TestCase):
    def setUp(self):
        self.run = Lantana()
        self.addCleanup(self.run.cleanup)
        self.run.start()
        self.url = f"http://127.0.0.1:{self.run.port}{FORM}"

    def curl_post(self, size, *headers):
        """Posts `size` bytes of form data with curl's default headers (and
        `headers`): its status, its time, and its trace."""
        with tempfile.NamedTemporaryFile() as body:
            body.write(b"name=" + b"x" * (size - 5))
            body.flush()
            started = time.monotonic()
            done = subprocess.run(["curl", "-sS", "-v", "--max-time", "10", "-o", os.devnull, "-w", "%{http_code}",
                                   *headers,
                                   "--data-binary", "@" + body.name, self.url], capture_output=True, text=True)
            took = time.monotonic() - started
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout, took, done.stderr

    def test_curl_posts_finish_without_waiting_a_second(self):
        # curl expects by itself above 1 MiB, where the form refuses: the
        # refusal comes before the body. Below, asked to expect, it is
        # given the go-ahead (a small body: the activity log shows each piece).
        for size, headers, status, continued in [(2 * 1024 * 1024, [], "413", False),
                                                 (20 * 1024, ["-H", "Expect: 100-continue"], "200", True)]:
            with self.subTest(size=size):
                code, took, trace = self.curl_post(size, *headers)
                self.assertIn("> Expect: 100-continue", trace)
                self.assertEqual(code, status)
                self.assertEqual("< HTTP/1.1 100 Continue" in trace, continued, trace)
                self.assertLess(took, 0.5)

    def raw_post(self, version, length, expect=True):
        """Sends only the head of a POST and returns what comes back within a
        while, before any body byte was sent."""
        with socket.create_connection(("127.0.0.1", self.run.port), timeout=10) as s:
            s.sendall((f"POST {FORM} {version}\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       f"Content-Length: {length}\r\n" + ("Expect: 100-continue\r\n" if expect else "") +
                       "\r\n").encode())
            s.settimeout(0.5)
            got = b""
            try:
                while len(got) < len(CONTINUE):
                    data = s.recv(4096)
                    if not data:
                        break
                    got += data
            except socket.timeout:
                pass
            return got

    def test_only_an_http_1_1_post_that_expects_it_and_is_taken_gets_100_continue(self):
        self.assertEqual(self.raw_post("HTTP/1.1", 10), CONTINUE)
        self.assertEqual(self.raw_post("HTTP/1.1", 10, expect=False), b"")
        self.assertEqual(self.raw_post("HTTP/1.0", 10), b"")
        self.assertTrue(self.raw_post("HTTP/1.1", 2 * 1024 * 1024).startswith(b"HTTP/1.1 413 "))


if __name__ == "__main__":
    unittest.main()
