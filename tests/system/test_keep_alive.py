"""Persistent connections: on the plain port when the owner sets keepalive=1,
always on the HTTPS port; the classic one answer per connection otherwise,
byte for byte. Every request keeps its own log lines."""

import contextlib
import email.utils
import os
import socket
import ssl
import time
import unittest

from lantana import DATE_NOW, Lantana, mark_dates, parse_answer
from test_access_log import parse, read_lines
from test_https_port import TLS_PORT, Certificates


class AnswerReader:
    """Reads answers one by one off one connection, each by its length."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.pending += data

    def answer(self, head_only=False):
        while b"\r\n\r\n" not in self.pending:
            self._fill()
        end = self.pending.index(b"\r\n\r\n") + 4
        head, _ = parse_answer(self.pending[:end])
        length = 0
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.lower() == "content-length":
                length = int(value)
        if head_only or head[0].split()[1] == "304":
            length = 0
        while len(self.pending) < end + length:
            self._fill()
        body = self.pending[end:end + length]
        self.pending = self.pending[end + length:]
        return head, body

    def ended(self):
        """True when the server ends the connection with nothing more sent."""
        try:
            self._fill()
        except (EOFError, ConnectionResetError):
            return self.pending == b""
        return False


def connection_line(head):
    lines = [line for line in head if line.lower().startswith("connection:")]
    return lines[0] if lines else None


class KeepAlive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = Certificates()
        cls.cert, cls.key = cls.certs.pair("localhost")

    @classmethod
    def tearDownClass(cls):
        cls.certs.cleanup()

    @contextlib.contextmanager
    def started(self, **settings):
        with Lantana({"tlsport": str(TLS_PORT), "tlscert": self.cert, "tlskey": self.key,
                      "accesslog": "access.log", **settings}) as run:
            run.start()
            run.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
            yield run

    def start(self, **settings):
        return self.enterContext(self.started(**settings))

    def connect(self, run, secure):
        if not secure:
            sock = socket.create_connection(("127.0.0.1", run.port), timeout=10)
        else:
            context = ssl.create_default_context(cafile=self.certs.ca)
            sock = context.wrap_socket(socket.create_connection(("127.0.0.1", TLS_PORT), timeout=10),
                                       server_hostname="localhost")
        self.addCleanup(sock.close)
        return sock, AnswerReader(sock)

    def index(self, run):
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            return f.read()

    def test_five_requests_on_one_connection_two_of_them_pipelined(self):
        for secure, settings in ((False, {"keepalive": "1"}), (True, {})):
            with self.subTest(secure=secure), self.started(**settings) as run:
                sock, reader = self.connect(run, secure)
                sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nUser-Agent: one\r\n\r\n")
                first = reader.answer()
                sock.sendall(b"HEAD /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n"
                             b"GET /no-such-page.html HTTP/1.1\r\nHost: localhost\r\n\r\n")
                second = reader.answer(head_only=True)
                third = reader.answer()
                sock.sendall(b"GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
                fourth = reader.answer()
                sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                fifth = reader.answer()
                self.assertTrue(reader.ended())
                answers = [first, second, third, fourth, fifth]
                self.assertEqual([head[0] for head, _ in answers],
                                 ["HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found", "HTTP/1.0 200 OK",
                                  "HTTP/1.1 200 OK"])
                self.assertEqual([connection_line(head) for head, _ in answers],
                                 [None, None, None, "Connection: keep-alive", "Connection: close"])
                index = self.index(run)
                self.assertEqual([body for _, body in answers], [index, b"", third[1], index, index])
                self.assertIn(b"/no-such-page.html was not found", third[1])
                # One activity-log entry and one access-log line per request, in order.
                run.wait_for(lambda: "5: GET /index.html" in run.lines, what="the fifth request's line")
                self.assertEqual([line for line in run.lines if line[:1].isdigit()],
                                 ["1: GET /index.html", "2: HEAD /index.html", "3: GET /no-such-page.html",
                                  "4: GET /index.html", "5: GET /index.html"])
                log = os.path.join(run.state, "lantana", "access.log")
                run.wait_for(lambda: len(read_lines(log)) >= 5, what="five access-log lines")
                entries = parse(read_lines(log))
                self.assertEqual([(e["request"], e["status"], e["bytes"]) for e in entries], [
                    ("GET /index.html HTTP/1.1", "200", str(len(index))),
                    ("HEAD /index.html HTTP/1.1", "200", "-"),
                    ("GET /no-such-page.html HTTP/1.1", "404", str(len(third[1]))),
                    ("GET /index.html HTTP/1.0", "200", str(len(index))),
                    ("GET /index.html HTTP/1.1", "200", str(len(index))),
                ])
                self.assertEqual(entries[0]["agent"], "one")

    def test_without_keepalive_the_plain_port_answers_as_before_byte_for_byte(self):
        for settings in ({}, {"keepalive": "0"}):
            with self.subTest(settings=settings), self.started(**settings) as run:
                stamp = os.stat(os.path.join(run.dist, "index.html")).st_mtime
                size = len(self.index(run))
                index_head = ("200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
                              "Last-Modified: %s\r\n%s\r\nConnection: close\r\n\r\n"
                              % (size, email.utils.formatdate(stamp, usegmt=True), DATE_NOW)).encode()
                requests = [b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                            b"GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n",
                            b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n",
                            b"GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"]
                for request in requests:
                    answer = run.request(request)  # read until the server closes
                    version = request.split(b"\r\n")[0].split()[-1]
                    self.assertEqual(mark_dates(answer), version + b" " + index_head + self.index(run))
                self.assertEqual(run.stop(), 0)
                if not settings:
                    saved = list(run.saved_settings())
                    self.assertEqual(saved[saved.index("portmap") + 1], "keepalive")
                self.assertEqual(run.saved_settings()["keepalive"], "0")

    def test_requests_whose_answer_ends_the_connection(self):
        run = self.start(keepalive="1")
        cases = [
            (b"GET /index.html HTTP/1.0\r\n\r\n", "Connection: close"),
            (b"GET /index.html HTTP/1.1\r\nConnection: Upgrade, close\r\n\r\n", "Connection: close"),
            (b"GET /index.html HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "Connection: close"),
            (b"GET /time.htm HTTP/1.1\r\nHost: localhost\r\n\r\n", "Connection: close"),
            (b"POST /cgi-bin/cgifrm.exe HTTP/1.1\r\nContent-Length: 7\r\n\r\nname=Li", "Connection: close"),
            (b"DELETE /index.html HTTP/1.1\r\n\r\n", "Connection: close"),
        ]
        for request, told in cases:
            with self.subTest(request=request):
                sock, reader = self.connect(run, False)
                sock.sendall(request + b"GET /index.html HTTP/1.1\r\n\r\n")
                head, _ = reader.answer()
                self.assertEqual(connection_line(head), told)
                self.assertTrue(reader.ended(), "a second answer came")

    def test_an_idle_connection_ends_after_the_time_limit_without_a_fault(self):
        run = self.start(keepalive="1", timeout="1")
        for secure in (False, True):
            with self.subTest(secure=secure):
                sock, reader = self.connect(run, secure)
                sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n")
                reader.answer()
                started = time.monotonic()
                self.assertTrue(reader.ended())
                self.assertGreater(time.monotonic() - started, 0.5)
        # A request begun and left unfinished is still a fault of the client.
        sock, reader = self.connect(run, False)
        sock.sendall(b"GET /index.html HTTP/1.1\r\n\r\nGET /index.html HTTP/1.1\r\n")
        reader.answer()
        self.assertTrue(reader.ended())
        run.wait_for_line("Time limit passed, connection aborted: 127.0.0.1")
        self.assertEqual(run.lines.count("Time limit passed, connection aborted: 127.0.0.1"), 1)

    def test_a_connection_serves_at_most_a_thousand_requests(self):
        run = self.start(keepalive="1")
        sock, reader = self.connect(run, False)
        lines = []
        for batch in range(10):
            sock.sendall(b"HEAD /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n" * 100)
            for _ in range(100):
                head, _ = reader.answer(head_only=True)
                self.assertEqual(head[0], "HTTP/1.1 200 OK")
                lines.append(connection_line(head))
        self.assertEqual(lines, [None] * 999 + ["Connection: close"])
        self.assertTrue(reader.ended())
        run.wait_for_line("1000: HEAD /index.html")


if __name__ == "__main__":
    unittest.main()
