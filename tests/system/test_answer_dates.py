"""Every answer dates itself: a Date line just before "Connection: close",
its value an HTTP date within a minute of the clock, and Content-Length
still the length of the body that follows. Answers are read as they arrive
(no dates marked), over HTTP and HTTPS."""

import email.utils
import os
import shutil
import socket
import ssl
import tempfile
import unittest

from certificates import self_signed
from lantana import Lantana, http_date_is_now

TLS_PORT = 8443
FORM = "/cgi-bin/cgifrm.exe"


def raw_exchange(port, data, tls=False):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as plain:
        s = plain
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            s = context.wrap_socket(plain, server_hostname="localhost")
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, ssl.SSLEOFError):
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def final_answer(raw):
    """The head lines and body of the last answer (after any 100 Continue)."""
    while raw.startswith(b"HTTP/1.1 100 "):
        raw = raw.partition(b"\r\n\r\n")[2]
    head, sep, body = raw.partition(b"\r\n\r\n")
    assert sep, raw[:300]
    return head.decode("latin-1").split("\r\n"), body


class AnswerDates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="lantana-dates-")
        cls.cert, cls.key = self_signed(cls.folder, "localhost")
        cls.server = Lantana({"tlsport": str(TLS_PORT), "tlscert": cls.cert, "tlskey": cls.key})
        site = cls.server.dist
        with open(os.path.join(site, "digits.txt"), "wb") as f:
            f.write(b"0123456789" * 10)
        os.utime(os.path.join(site, "digits.txt"), (1015337229, 1015337229))
        cls.file_date = email.utils.formatdate(1015337229, usegmt=True)
        cls.server.start()
        cls.server.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def assert_dated(self, head, body, status, body_sent=True):
        self.assertEqual(head[0].split(" ", 2)[1], status, head)
        dates = [line for line in head if line.lower().startswith("date:")]
        self.assertEqual(len(dates), 1, head)
        self.assertTrue(http_date_is_now(dates[0][len("Date: "):]), dates[0])
        lengths = [line for line in head if line.startswith("Content-Length: ")]
        if lengths:
            self.assertEqual(int(lengths[0].split(": ")[1]), len(body) if body_sent else 100, head)
        if not body_sent:
            self.assertEqual(body, b"")
        return head.index(dates[0])

    def test_every_kind_of_answer_carries_the_date_before_its_connection_line(self):
        post = f"POST {FORM} HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\n"
        cases = [
            ("file", b"GET /digits.txt HTTP/1.0\r\n\r\n", "200"),
            ("file head", b"HEAD /digits.txt HTTP/1.1\r\nHost: x\r\n\r\n", "200"),
            ("part", b"GET /digits.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n", "206"),
            ("unsatisfiable part", b"GET /digits.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=500-\r\n\r\n", "416"),
            ("not modified",
             f"GET /digits.txt HTTP/1.1\r\nHost: x\r\nIf-Modified-Since: {self.file_date}\r\n\r\n".encode(), "304"),
            ("not found", b"GET /none.html HTTP/1.0\r\n\r\n", "404"),
            ("other method", b"PUT /digits.txt HTTP/1.0\r\n\r\n", "404"),
            ("post elsewhere", b"POST /other HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "404"),
            ("time page", b"GET /time.htm HTTP/1.1\r\nHost: x\r\n\r\n", "200"),
            ("confirmation", post.encode() + b"name=Date", "200"),
            ("confirmation after 100 Continue",
             post.replace("HTTP/1.0", "HTTP/1.1").replace("\r\n\r\n", "\r\nHost: x\r\nExpect: 100-continue\r\n\r\n")
             .encode() + b"name=Date", "200"),
            ("too large", f"POST {FORM} HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n".encode(), "413"),
        ]
        for what, request, status in cases:
            for tls in (False, True):
                with self.subTest(what, tls=tls):
                    # The HTTPS port keeps an HTTP/1.1 connection open unless asked not to.
                    sent = request.replace(b"Host: x\r\n", b"Host: x\r\nConnection: close\r\n") if tls else request
                    head, body = final_answer(raw_exchange(TLS_PORT if tls else self.server.port, sent, tls))
                    at = self.assert_dated(head, body, status, body_sent=not request.startswith(b"HEAD"))
                    if not tls:
                        self.assertEqual(head[at + 1:], ["Connection: close"], head)
        with open(os.path.join(self.server.dist, "digits.txt"), "rb") as f:
            self.assertEqual(final_answer(raw_exchange(self.server.port, b"GET /digits.txt HTTP/1.0\r\n\r\n"))[1],
                             f.read())


if __name__ == "__main__":
    unittest.main()
