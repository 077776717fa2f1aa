"""HTTP/2 on the HTTPS port, chosen by ALPN: every request of a stream gets
the answer, the conditions and the log lines HTTP/1.1 gives it; the form's
record and mail copy; many streams at once (h2load, nghttp)."""

import hashlib
import os
import re
import socket
import ssl
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import uuid

from lantana import Lantana
from mailpeers import CountingController, Mailbox, link_up, start_dnsmasq, wait_until
from test_access_log import parse, read_lines
from test_https_port import TLS_PORT, Certificates

BASE = f"https://localhost:{TLS_PORT}"
FORM = "/cgi-bin/cgifrm.exe"


def vm_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(field)


class Http2(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = Certificates()
        cert, key = cls.certs.pair("localhost")
        cls.run_ = Lantana({"tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key, "accesslog": "access.log"})
        cls.run_.start()
        cls.run_.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
        cls.log = os.path.join(cls.run_.state, "lantana", "access.log")

    @classmethod
    def tearDownClass(cls):
        cls.run_.cleanup()
        cls.certs.cleanup()

    def curl(self, *args):
        out = subprocess.run(["curl", "-s", "--cacert", self.certs.ca, "--resolve", f"localhost:{TLS_PORT}:127.0.0.1",
                              "-m", "30", *args], capture_output=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr.decode(errors="replace"))
        return out.stdout

    def setUp(self):
        # The log lines of this test are those of its own agent.
        self.agent = "lantana-test-" + uuid.uuid4().hex

    def fetch(self, version, path, *args):
        """The status, the header fields but Date and Connection (names in
        lower case) and the body."""
        with tempfile.TemporaryDirectory() as folder:
            head, body = os.path.join(folder, "head"), os.path.join(folder, "body")
            self.curl(version, "-A", self.agent, "-e", BASE + "/from", "-D", head, "-o", body, *args, BASE + path)
            with open(head, "rb") as f:
                lines = f.read().decode("latin-1").split("\r\n")
            content = b""
            if os.path.exists(body) and "-I" not in args:  # -I writes the head there
                with open(body, "rb") as f:
                    content = f.read()
        status = lines[0].split()[1]
        fields = sorted((name.lower(), value.strip()) for name, _, value in (line.partition(":") for line in lines[1:] if line)
                        if name.lower() not in ("date", "connection"))
        return status, fields, content

    def own_log_entries(self, count):
        """This test's access-log lines, once there are count of them."""
        own = lambda: [e for e in parse(read_lines(self.log)) if e["agent"] == self.agent]
        self.run_.wait_for(lambda: len(own()) >= count, 20, f"{count} access-log lines")
        return own()

    def test_http2_and_http11_give_the_same_answers_and_log_lines(self):
        page = os.path.join(self.run_.dist, "page.css")
        with open(page, "w") as f:
            f.write("body { color: black; }\n" * 200)
        self.addCleanup(os.remove, page)
        stamp = os.stat(os.path.join(self.run_.dist, "index.html")).st_mtime
        since = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(stamp))
        cases = [
            ("/", ()),
            ("/order.html", ()),
            ("/no-such-page.html", ()),
            ("/a%20b/../../index.html", ("--path-as-is",)),
            ("/index.html", ("-r", "5-20")),
            ("/index.html", ("-r", "9999-")),
            ("/index.html", ("-H", "If-Modified-Since: " + since)),
            ("/index.html", ("-I",)),
            ("/index.html?x=1", ("-H", "Cookie: a=1", "-H", "Accept-Language: zh-CN")),
            ("/page.css", ("--compressed",)),
            ("/page.css", ("-H", "Accept-Encoding: gzip", "-r", "0-99")),
        ]
        for path, args in cases:
            with self.subTest(path=path, args=args):
                one = self.fetch("--http1.1", path, *args)
                two = self.fetch("--http2", path, *args)
                self.assertEqual(two, one)
        entries = self.own_log_entries(2 * len(cases))
        self.assertEqual(len(entries), 2 * len(cases))
        for one, two in zip(entries[0::2], entries[1::2]):
            with self.subTest(request=one["request"]):
                self.assertTrue(one["request"].endswith(" HTTP/1.1"), one["request"])
                self.assertEqual(two["request"], one["request"][:-len("HTTP/1.1")] + "HTTP/2.0")
                for field in ("client", "status", "bytes", "referer", "agent"):
                    self.assertEqual(two[field], one[field], field)
        self.assertEqual([e["status"] for e in entries[1::2]],
                         ["200", "200", "404", "404", "206", "416", "304", "200", "200", "200", "206"])
        self.assertEqual(entries[1]["referer"], BASE + "/from")
        self.assertEqual(entries[1]["client"], "127.0.0.1")

    def test_ranges_and_conditions_on_http2(self):
        with open(os.path.join(self.run_.dist, "index.html"), "rb") as f:
            index = f.read()
        stamp = os.stat(os.path.join(self.run_.dist, "index.html")).st_mtime
        modified = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(stamp))
        earlier = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(stamp - 3600))
        cases = [
            # (extra curl arguments, status, body, a field that must be there)
            (("-r", "0-9"), "206", index[:10], ("content-range", f"bytes 0-9/{len(index)}")),
            (("-r", "-5"), "206", index[-5:], ("content-range", f"bytes {len(index) - 5}-{len(index) - 1}/{len(index)}")),
            (("-H", "If-Modified-Since: " + modified), "304", b"", ("last-modified", modified)),
            (("-H", "If-Modified-Since: " + earlier), "200", index, ("content-length", str(len(index)))),
            (("-r", "0-9", "-H", "If-Range: " + earlier), "200", index, ("content-length", str(len(index)))),
            (("-r", "0-9", "-H", "If-Range: " + modified), "206", index[:10], ("content-length", "10")),
        ]
        for args, status, body, field in cases:
            with self.subTest(args=args):
                got_status, fields, got_body = self.fetch("--http2", "/index.html", *args)
                self.assertEqual((got_status, got_body), (status, body))
                self.assertIn(field, fields)

    def test_the_time_page_and_the_form_over_http2(self):
        status, fields, page = self.fetch("--http2", "/time.htm")
        self.assertEqual(status, "200")
        _, _, page_one = self.fetch("--http1.1", "/time.htm")
        digits = re.compile(rb"\d")
        self.assertEqual(digits.sub(b"0", page), digits.sub(b"0", page_one))

        records = lambda: sorted(n for n in os.listdir(self.run_.dist) if re.match(r"^\d{14}\.txt$", n))
        before = records()
        body = urllib.parse.urlencode([("company", "兰花".encode("gb2312")), ("name", "Li Lei")])
        answer = self.curl("--http2", "-A", self.agent, "-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", body,
                           BASE + FORM)
        self.assertIn("信息提交成功".encode("gb2312"), answer)
        wait_until(lambda: len(records()) == len(before) + 1, 10, "the record")
        new = [n for n in records() if n not in before]
        with open(os.path.join(self.run_.dist, new[0]), "rb") as f:
            record = f.read()
        self.assertIn("兰花".encode("gb2312") + b"\r\n", record)
        self.assertIn(b"Li Lei\r\n", record)
        self.assertEqual([(e["request"], e["status"]) for e in self.own_log_entries(3)],
                         [("GET /time.htm HTTP/2.0", "200"), ("GET /time.htm HTTP/1.1", "200"),
                          (f"POST {FORM} HTTP/2.0", "200")])

    def test_ten_thousand_requests_on_ten_connections_without_an_error(self):
        out = subprocess.run(["h2load", "-n", "10000", "-c", "10", "-m", "10", BASE + "/index.html"],
                             capture_output=True, text=True, timeout=240)
        self.assertIn("Application protocol: h2", out.stdout)
        self.assertRegex(out.stdout, r"requests: 10000 total, 10000 started, 10000 done, 10000 succeeded, "
                                     r"0 failed, 0 errored, 0 timeout")
        self.assertRegex(out.stdout, r"status codes: 10000 2xx, 0 3xx, 0 4xx, 0 5xx")

    def test_at_most_a_hundred_streams_at_once(self):
        out = subprocess.run(["nghttp", "-nv", BASE + "/index.html"], capture_output=True, text=True, timeout=60)
        self.assertIn("[SETTINGS_MAX_CONCURRENT_STREAMS(0x03):100]", out.stdout)
        # A client that asks for more at once is held to the hundred, and served.
        out = subprocess.run(["h2load", "-n", "600", "-c", "1", "-m", "300", BASE + "/index.html"],
                             capture_output=True, text=True, timeout=120)
        self.assertRegex(out.stdout, r"requests: 600 total, 600 started, 600 done, 600 succeeded")

    def test_bodies_nobody_reads_do_not_use_up_the_connections_window(self):
        # Each 404 ends its stream's connection before its 100 KB body is
        # read: thirty of them pass far more than the connection's window.
        with tempfile.NamedTemporaryFile() as body:
            body.write(b"x" * 100_000)
            body.flush()
            out = subprocess.run(["h2load", "-n", "30", "-c", "1", "-m", "1", "-d", body.name,
                                  BASE + "/no-such-form"], capture_output=True, text=True, timeout=60)
        self.assertRegex(out.stdout, r"requests: 30 total, 30 started, 30 done, 0 succeeded, 30 failed, 0 errored, 0 timeout")
        self.assertRegex(out.stdout, r"status codes: 0 2xx, 0 3xx, 30 4xx")

    def test_a_large_file_comes_whole_without_being_held_in_memory(self):
        size = 96 * 1024 * 1024
        path = os.path.join(self.run_.dist, "large.bin")
        with open(path, "wb") as f:
            for i in range(size // (1024 * 1024)):
                f.write(hashlib.sha256(str(i).encode()).digest() * 32768)
        self.addCleanup(os.remove, path)
        with open(path, "rb") as f:
            expected = hashlib.sha256(f.read()).hexdigest()
        pid = self.run_.process.pid
        before = vm_kb(pid, "VmRSS")
        got = hashlib.sha256(self.curl("--http2", BASE + "/large.bin")).hexdigest()
        self.assertEqual(got, expected)
        # The file passes in pieces: the program grows by far less than it.
        self.assertLess(vm_kb(pid, "VmHWM") - before, size // 1024 // 3)


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal_fields(fields):
    """A header block of literal fields without indexing, new names."""
    block = b""
    for name, value in fields:
        block += b"\x00" + bytes([len(name)]) + name.encode() + bytes([len(value)]) + value.encode()
    return block


DATA, HEADERS, RST_STREAM, SETTINGS, GOAWAY, WINDOW_UPDATE = 0, 1, 3, 4, 7, 8


class RawHttp2:
    """Frames written by hand on a TLS connection that chose h2."""

    def __init__(self, ca):
        context = ssl.create_default_context(cafile=ca)
        context.set_alpn_protocols(["h2"])
        self.sock = context.wrap_socket(socket.create_connection(("127.0.0.1", TLS_PORT), timeout=20),
                                        server_hostname="localhost")
        assert self.sock.selected_alpn_protocol() == "h2"
        self.sock.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + frame(SETTINGS, 0, 0))
        self.pending = b""

    def _take(self, count):
        while len(self.pending) < count:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.pending += data
        taken, self.pending = self.pending[:count], self.pending[count:]
        return taken

    def next_frame(self):
        """(type, flags, stream, payload); the server's settings are acknowledged
        and the connection's window given back for what came."""
        head = self._take(9)
        length = int.from_bytes(head[:3], "big")
        kind, flags, stream = head[3], head[4], int.from_bytes(head[5:9], "big") & 0x7FFFFFFF
        payload = self._take(length)
        if kind == SETTINGS and not flags & 1:
            self.sock.sendall(frame(SETTINGS, 1, 0))
        if kind == DATA and length:
            self.sock.sendall(frame(WINDOW_UPDATE, 0, 0, struct.pack(">I", length)))
        return kind, flags, stream, payload

    def frames_until(self, kind):
        seen = []
        while not seen or seen[-1][0] != kind:
            seen.append(self.next_frame())
        return seen


class Http2Frames(unittest.TestCase):
    def setUp(self):
        self.certs = Certificates()
        self.addCleanup(self.certs.cleanup)
        cert, key = self.certs.pair("localhost")
        self.run_ = Lantana({"tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key, "timeout": "1"})
        self.addCleanup(self.run_.cleanup)
        self.run_.start()
        self.run_.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")

    def test_an_idle_connection_ends_in_good_order_after_the_time_limit(self):
        client = RawHttp2(self.certs.ca)
        self.addCleanup(client.sock.close)
        started = time.monotonic()
        goaway = client.frames_until(GOAWAY)[-1]
        self.assertGreater(time.monotonic() - started, 0.5)
        self.assertEqual(goaway[3][4:8], b"\0\0\0\0")  # NO_ERROR
        self.assertRaises(EOFError, client.next_frame)
        self.assertFalse([line for line in self.run_.lines if line.startswith("Time limit passed")])

    def test_a_stream_whose_body_stops_meets_the_time_limit_and_only_it_ends(self):
        client = RawHttp2(self.certs.ca)
        self.addCleanup(client.sock.close)
        fields = [(":method", "POST"), (":scheme", "https"), (":authority", "localhost"), (":path", FORM),
                  ("content-type", "application/x-www-form-urlencoded"), ("content-length", "100")]
        client.sock.sendall(frame(HEADERS, 0x4, 1, literal_fields(fields)) + frame(DATA, 0, 1, b"company=AC"))
        reset = client.frames_until(RST_STREAM)[-1]
        self.assertEqual(reset[2], 1)
        self.run_.wait_for_line("Time limit passed, connection aborted: 127.0.0.1")
        # The connection goes on: a request on a new stream is answered.
        fields = [(":method", "GET"), (":scheme", "https"), (":authority", "localhost"), (":path", "/index.html")]
        client.sock.sendall(frame(HEADERS, 0x5, 3, literal_fields(fields)))
        answer = [f for f in client.frames_until(DATA) if f[2] == 3]
        self.assertEqual(answer[0][0], HEADERS)
        self.assertEqual(self.run_.lines.count("Time limit passed, connection aborted: 127.0.0.1"), 1)


    def test_a_stream_reset_or_a_connection_dropped_mid_answer_ends_only_its_own(self):
        path = os.path.join(self.run_.dist, "large.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(32 * 1024 * 1024))
        get = lambda file: literal_fields([(":method", "GET"), (":scheme", "https"), (":authority", "localhost"),
                                           (":path", file)])
        client = RawHttp2(self.certs.ca)
        self.addCleanup(client.sock.close)
        client.sock.sendall(frame(HEADERS, 0x5, 1, get("/large.bin")))
        self.assertIn((DATA, 1), [(f[0], f[2]) for f in client.frames_until(DATA)])
        client.sock.sendall(frame(RST_STREAM, 0, 1, b"\0\0\0\x08") + frame(HEADERS, 0x5, 3, get("/index.html")))
        while True:
            kind, flags, stream, _ = client.next_frame()
            if stream == 3 and kind == DATA and flags & 1:
                break
        # A client gone in the middle of a large answer takes its streams with it.
        dropped = RawHttp2(self.certs.ca)
        dropped.sock.sendall(frame(HEADERS, 0x5, 1, get("/large.bin")) + frame(HEADERS, 0x5, 3, get("/large.bin")))
        dropped.frames_until(DATA)
        dropped.sock.close()
        done = subprocess.run(["curl", "-s", "--http2", "--cacert", self.certs.ca, "--resolve",
                               f"localhost:{TLS_PORT}:127.0.0.1", "-o", "/dev/null", "-w", "%{http_code}",
                               BASE + "/index.html"], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.stdout, "200")
        self.assertIsNone(self.run_.process.poll())


class Http2MailCopy(unittest.TestCase):
    def test_a_form_posted_over_http2_is_stored_and_mailed(self):
        folder = tempfile.mkdtemp()
        dnsmasq = start_dnsmasq(os.path.join(folder, "dns.log"))
        self.addCleanup(dnsmasq.wait)
        self.addCleanup(dnsmasq.terminate)
        mailbox = Mailbox()
        smtp = CountingController(mailbox, mailbox, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(smtp.stop)
        certs = Certificates()
        self.addCleanup(certs.cleanup)
        cert, key = certs.pair("localhost")
        run = Lantana({"email": "Owner@Lantana-Owner.TEST", "dns": "127.0.0.1", "tlsport": str(TLS_PORT),
                       "tlscert": cert, "tlskey": key})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
        link_up(self, run)
        body = urllib.parse.urlencode([("company", "ACME 公司".encode("gb2312")), ("email", "visitor@example.test"),
                                       ("order", "two\r\nlines".encode("gb2312"))])
        out = subprocess.run(["curl", "-s", "--http2", "--cacert", certs.ca, "--resolve",
                              f"localhost:{TLS_PORT}:127.0.0.1", "-w", "%{http_version}", "-o", "/dev/null",
                              "--data-binary", body, BASE + FORM], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.stdout, "2")
        wait_until(lambda: len(mailbox.messages) == 1, 30, "the mail copy")
        message = mailbox.messages[0]
        self.assertEqual(message.mail_from, "visitor@example.test")
        self.assertIn(b"two\r\n\tlines\r\n", message.original_content)
        stored = [n for n in os.listdir(run.dist) if re.match(r"^\d{14}\.txt$", n)]
        self.assertEqual(len(stored), 1)
        with open(os.path.join(run.dist, stored[0]), "rb") as f:
            self.assertIn("ACME 公司".encode("gb2312") + b"\r\n", f.read())


if __name__ == "__main__":
    unittest.main()
