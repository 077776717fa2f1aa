"""Parts of files and conditional answers, as curl asks for them: a cut
download resumed byte for byte, ranges, 416, 304; and a request that asks
for none of this still gets the plain answer."""

import email.utils
import os
import random
import subprocess
import tempfile
import unittest

from lantana import DATE_NOW, Lantana, parse_answer

DIGITS = b"0123456789" * 10  # 100 bytes
FILE_TIME = 1015337229  # Tue, 05 Mar 2002 14:07:09 GMT
FILE_DATE = "Tue, 05 Mar 2002 14:07:09 GMT"


class Ranges(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Lantana()
        cls.server.start()
        cls.write("digits.txt", DIGITS)
        cls.big = random.Random(16).randbytes(10 * 1024 * 1024)
        cls.write("big.bin", cls.big)
        cls.base = f"http://127.0.0.1:{cls.server.port}"

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    @classmethod
    def write(cls, name, content):
        path = os.path.join(cls.server.dist, name)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (FILE_TIME, FILE_TIME))

    def curl(self, *args, ok=(0,)):
        """curl's head (as -D writes it) and body."""
        with tempfile.TemporaryDirectory() as folder:
            head_file, body_file = os.path.join(folder, "head"), os.path.join(folder, "body")
            done = subprocess.run(["curl", "-sS", "--max-time", "20", "-D", head_file, "-o", body_file, *args],
                                  capture_output=True)
            self.assertIn(done.returncode, ok, done.stderr)
            with open(head_file, "rb") as f:
                head = f.read().decode("latin-1").split("\r\n")
            if not os.path.exists(body_file):
                return head, b""
            with open(body_file, "rb") as f:
                return head, f.read()

    def test_a_cut_download_resumed_by_curl_is_byte_for_byte_the_file(self):
        url = self.base + "/big.bin"
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "big.bin")
            # Slow and cut off after a second: curl keeps what it had.
            cut = subprocess.run(["curl", "-sS", "--limit-rate", "200K", "--max-time", "1", "-o", target, url],
                                 capture_output=True)
            self.assertEqual(cut.returncode, 28, cut.stderr)
            kept = os.path.getsize(target)
            self.assertTrue(0 < kept < len(self.big), kept)
            resumed = subprocess.run(["curl", "-sS", "--max-time", "30", "-C", "-", "-o", target,
                                      "-w", "%{http_code} %{size_download}", url],
                                     capture_output=True, text=True, check=True)
            self.assertEqual(resumed.stdout, f"206 {len(self.big) - kept}")
            with open(target, "rb") as f:
                self.assertTrue(f.read() == self.big, "the resumed file differs from the served one")

    def test_wget_continues_a_partial_file_to_the_whole_one(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "big.bin")
            with open(target, "wb") as f:
                f.write(self.big[:3333333])
            done = subprocess.run(["wget", "-c", "-T", "20", "-t", "1", "-S", self.base + "/big.bin"], cwd=folder,
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("HTTP/1.1 206 Partial Content", done.stderr)
            with open(target, "rb") as f:
                self.assertTrue(f.read() == self.big, "the continued file differs from the served one")

    def test_curl_ranges_get_their_part_or_416_or_the_whole_file(self):
        cases = [
            ("0-9", "206", DIGITS[0:10], "bytes 0-9/100"),
            ("10-19", "206", DIGITS[10:20], "bytes 10-19/100"),
            ("95-", "206", DIGITS[95:], "bytes 95-99/100"),
            ("-7", "206", DIGITS[93:], "bytes 93-99/100"),
            ("50-5000", "206", DIGITS[50:], "bytes 50-99/100"),
            ("99-99", "206", DIGITS[99:], "bytes 99-99/100"),
            ("100-", "416", b"", "bytes */100"),
            ("200-300", "416", b"", "bytes */100"),
            ("0-1,5-6", "200", DIGITS, None),
            ("9-5", "200", DIGITS, None),
        ]
        for ranges, status, body, content_range in cases:
            with self.subTest(range=ranges):
                head, got = self.curl("--range", ranges, self.base + "/digits.txt")
                self.assertEqual(head[0], f"HTTP/1.1 {status} " +
                                 {"206": "Partial Content", "416": "Range Not Satisfiable", "200": "OK"}[status])
                self.assertEqual(got, body)
                fields = dict(line.split(": ", 1) for line in head[1:] if line)
                self.assertEqual(fields.get("Content-Length"), str(len(body)))
                self.assertEqual(fields.get("Content-Range"), content_range)
                self.assertEqual(fields.get("Accept-Ranges"), "bytes" if content_range else None)
                self.assertEqual(fields["Connection"], "close")

    def test_the_exact_answers_of_206_416_and_304(self):
        cases = [
            ("Range: bytes=0-9",
             ["HTTP/1.1 206 Partial Content", "Content-Type: text/plain", "Content-Length: 10",
              "Content-Range: bytes 0-9/100", "Accept-Ranges: bytes", f"Last-Modified: {FILE_DATE}",
              DATE_NOW, "Connection: close"], DIGITS[:10]),
            ("Range: bytes=100-",
             ["HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */100", "Accept-Ranges: bytes",
              "Content-Length: 0", DATE_NOW, "Connection: close"], b""),
            (f"If-Modified-Since: {FILE_DATE}",
             ["HTTP/1.1 304 Not Modified", f"Last-Modified: {FILE_DATE}", DATE_NOW, "Connection: close"], b""),
        ]
        for header, head, body in cases:
            with self.subTest(header=header):
                answer = self.server.request(f"GET /digits.txt HTTP/1.1\r\nHost: x\r\n{header}\r\n\r\n".encode())
                self.assertEqual(answer, ("\r\n".join(head) + "\r\n\r\n").encode() + body)

    def test_if_range_with_another_date_gets_the_whole_file(self):
        older = "Mon, 04 Mar 2002 14:07:09 GMT"
        head, body = self.curl("--range", "0-9", "-H", f"If-Range: {older}", self.base + "/digits.txt")
        self.assertEqual((head[0], body), ("HTTP/1.1 200 OK", DIGITS))
        head, body = self.curl("--range", "0-9", "-H", f"If-Range: {FILE_DATE}", self.base + "/digits.txt")
        self.assertEqual((head[0], body), ("HTTP/1.1 206 Partial Content", DIGITS[:10]))

    def test_curl_z_gets_304_for_the_files_time_or_later_and_the_file_for_an_earlier_one(self):
        url = self.base + "/digits.txt"
        for date, status, body in [(FILE_DATE, "304 Not Modified", b""),
                                   (email.utils.formatdate(FILE_TIME + 3600, usegmt=True), "304 Not Modified", b""),
                                   (email.utils.formatdate(FILE_TIME - 1, usegmt=True), "200 OK", DIGITS)]:
            with self.subTest(date=date):
                head, got = self.curl("-z", date, url)
                self.assertEqual(head[0], "HTTP/1.1 " + status)
                self.assertEqual(got, body)
                self.assertIn(f"Last-Modified: {FILE_DATE}", head)
                self.assertIn("Connection: close", head)
        # A local file's time, as curl -z also takes it.
        with tempfile.NamedTemporaryFile() as local:
            os.utime(local.name, (FILE_TIME, FILE_TIME))
            head, got = self.curl("-z", local.name, url)
            self.assertEqual((head[0], got), ("HTTP/1.1 304 Not Modified", b""))

    def test_requests_without_these_headers_or_with_unreadable_ones_keep_the_plain_answer(self):
        plain = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n"
                 b"Last-Modified: " + FILE_DATE.encode() + b"\r\n" + DATE_NOW.encode() + b"\r\nConnection: close\r\n\r\n" + DIGITS)
        for header in [b"", b"If-Modified-Since: yesterday\r\n", b"If-Modified-Since: 2002-03-05T14:07:09Z\r\n",
                       b"Range: lines=1-2\r\n", b"Range: bytes=0-1,4-5\r\n", b"If-Range: Tue, 05 Mar 2002\r\n"]:
            with self.subTest(header=header):
                self.assertEqual(self.server.request(b"GET /digits.txt HTTP/1.1\r\nHost: x\r\n" + header + b"\r\n"),
                                 plain)
        head = self.server.request(b"HEAD /digits.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n")
        self.assertEqual(head, plain[:-len(DIGITS)], "HEAD answers as GET would without the range")


if __name__ == "__main__":
    unittest.main()
