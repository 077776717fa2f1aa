"""The form action of the real program, posted to by curl and by a raw
socket: the records beside the executable, the answers and the log."""

import os
import re
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from lantana import DATE_NOW, Lantana, mark_dates, parse_answer

FORM = "/cgi-bin/cgifrm.exe"
RECORD_NAME = re.compile(r"^\d{14}\.txt$")
LABEL = "IP地址：".encode("gb2312")
PAGE = ("<HTML><HEAD><TITLE>信息提交成功</TITLE></HEAD>\r\n"
        "<BODY><H2>恭喜您，订购信息递交成功，谢谢！</H2>\r\n</BODY></HTML>\r\n").encode("gb2312")
TOO_LARGE_BODY = (b"<HTML><HEAD><TITLE>413 Request Entity Too Large</TITLE></HEAD><BODY>"
                  b"<H1>413 Request Entity Too Large</H1></BODY></HTML>\r\n")


def confirmation(version):
    return (version + " 200 OK\r\nContent-Type: text/html\r\nContent-Length: 113\r\n"
            f"{DATE_NOW}\r\nConnection: close\r\n\r\n").encode() + PAGE


def too_large(version):
    return (f"{version} 413 Request Entity Too Large\r\nContent-Type: text/html\r\n"
            f"Content-Length: {len(TOO_LARGE_BODY)}\r\n{DATE_NOW}\r\nConnection: close\r\n\r\n").encode() + TOO_LARGE_BODY


def not_found(version, path):
    body = (f"<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
            f"The requested URL {path} was not found on this server.<P></BODY></HTML>\r\n").encode()
    return (f"{version} 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: {len(body)}\r\n"
            f"{DATE_NOW}\r\nConnection: close\r\n\r\n").encode() + body


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def post_head(length_line, path=FORM):
    return (f"POST {path} HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"{length_line}\r\n").encode()


class FormSubmissions(unittest.TestCase):
    def setUp(self):
        self.run = Lantana()
        self.addCleanup(self.run.cleanup)
        self.run.start()
        self.url = f"http://127.0.0.1:{self.run.port}"

    # -- what the program leaves beside itself

    def record_files(self):
        return {name: read_bytes(os.path.join(self.run.dist, name))
                for name in sorted(os.listdir(self.run.dist)) if RECORD_NAME.match(name)}

    def appended_since(self, before):
        """The bytes added to record files since `before`, as (file name, bytes)."""
        added = []
        for name, content in self.record_files().items():
            old = before.get(name, b"")
            self.assertTrue(content.startswith(old), name)
            if len(content) > len(old):
                added.append((name, content[len(old):]))
        return added

    def assert_one_record(self, before, values, started, ended):
        """Exactly one record was added since `before`: stamped between the
        two clock readings, from 127.0.0.1, holding `values` line by line."""
        added = self.appended_since(before)
        self.assertEqual(len(added), 1, added)
        name, record = added[0]
        match = re.match(rb"(\d{8})-(\d{6})-" + re.escape(LABEL) + rb"127\.0\.0\.1\r\n", record)
        self.assertIsNotNone(match, record[:80])
        self.assertEqual(record[match.end():], b"".join(v + b"\r\n" for v in values))
        stamp = time.mktime(time.strptime((match.group(1) + match.group(2)).decode(), "%Y%m%d%H%M%S"))
        # The program's clock is the system's coarse one, which may lag the
        # test's reading by a tick: a stamp may fall in the second before.
        self.assertTrue(int(started) - 1 <= stamp <= ended, (stamp, started, ended))
        named = time.mktime(time.strptime(name[:14], "%Y%m%d%H%M%S"))
        self.assertIn(named - stamp, (0, 1), "the file is named by the second clock reading")
        return name

    def assert_data_lines(self, expected):
        """The "Data: '" lines of the log, once the reader has taken them."""
        self.run.wait_for(lambda: self.data_lines() == expected, 10, f"the data lines {expected!r}")

    def data_lines(self):
        return [line for line in self.run.lines if line.startswith("Data: '")]

    def curl(self, *args):
        """curl's exit code and the answer as it arrived (head and body), dates marked."""
        with tempfile.NamedTemporaryFile() as out:
            code = subprocess.run(["curl", "-sS", "--max-time", "20", "-i", "-o", out.name, *args],
                                  stderr=subprocess.DEVNULL).returncode
            return code, mark_dates(read_bytes(out.name))

    def raw(self, data, pause_after=None, rest=b""):
        """Sends data (then rest, after waiting for pause_after()), and returns
        what came back until the server closed, dates marked."""
        with socket.create_connection(("127.0.0.1", self.run.port), timeout=10) as s:
            s.sendall(data)
            if pause_after:
                pause_after()
                time.sleep(0.3)
                s.sendall(rest)
            chunks = []
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return mark_dates(b"".join(chunks))

    # -- the tests

    def test_curl_posts_store_the_ten_fields_and_get_the_113_byte_page(self):
        cases = [
            ("paid=cash&company=Lantana&post=100080&address=Haidian&email=li%40example.com&name=Li+Lei"
             "&site=www.example.com&bakmail=b%40example.com&phone=010-1234&order=two+books",
             [b"cash", b"Lantana", b"100080", b"Haidian", b"li@example.com", b"Li Lei", b"www.example.com",
              b"b@example.com", b"010-1234", b"two books"], "HTTP/1.1"),
            ("ORDER=o&Phone=1&extra=no&BakMail=b&SITE=s&Name=n&eMail=e&ADDRESS=a&Post=p&x=y&Company=c&PAID=z",
             [b"z", b"c", b"p", b"a", b"e", b"n", b"s", b"b", b"1", b"o"], "HTTP/1.0"),
            ("order=a+b%0D%0Ac&company=%D6%D0%CE%C4",
             [b"", "中文".encode("gb2312"), b"", b"", b"", b"", b"", b"", b"", b"a b\r\n\tc"], "HTTP/1.1"),
            ("nothing=here", [b""] * 10, "HTTP/1.1"),
        ]
        for data, values, version in cases:
            with self.subTest(data=data):
                before = self.record_files()
                started = time.time()
                code, answer = self.curl("--http1.0" if version == "HTTP/1.0" else "--http1.1",
                                         "--data-binary", data, self.url + FORM)
                ended = time.time()
                self.assertEqual(code, 0)
                self.assertEqual(answer, confirmation(version))
                self.assertEqual(len(parse_answer(answer)[1]), 113)
                self.assert_one_record(before, values, started, ended)
                self.run.wait_for_line(f"Data: '{data}'")

    def test_form_path_in_capitals_or_with_a_query_is_taken(self):
        for target, logged in [("/CGI-BIN/CGIFRM.EXE", "/CGI-BIN/CGIFRM.EXE"),
                               (FORM + "?from=order&lang=zh", FORM)]:
            with self.subTest(target=target):
                before = self.record_files()
                started = time.time()
                code, answer = self.curl("--data-binary", "name=capital", self.url + target)
                self.assertEqual((code, answer), (0, confirmation("HTTP/1.1")))
                self.assert_one_record(before, [b""] * 5 + [b"capital"] + [b""] * 4, started, time.time())
                self.run.wait_for(lambda: any(line.endswith(": POST " + logged) for line in self.run.lines))

    def test_post_to_another_path_gets_404_and_its_body_is_not_logged(self):
        code, answer = self.curl("--data-binary", "secret=visitor-body", self.url + "/cgi-bin/other.exe")
        self.assertEqual((code, answer), (0, not_found("HTTP/1.1", "/cgi-bin/other.exe")))
        self.run.wait_for_line("1: POST /cgi-bin/other.exe")
        self.run.get("/time.htm")
        self.run.wait_for_line("2: GET /time.htm")
        self.assertFalse([line for line in self.run.lines if "visitor-body" in line])
        self.assertEqual(self.record_files(), {})

    def test_body_written_in_two_pieces_is_logged_once_whole_and_stored_once(self):
        body = b"name=0123456789&order=abcdefgh"
        self.assertEqual(len(body), 30)
        started = time.time()
        answer = self.raw(post_head("Content-Length: 30\r\n") + body[:10],
                          pause_after=lambda: self.run.wait_for_line("1: POST /cgi-bin/cgifrm.exe"), rest=body[10:])
        self.assertEqual(answer, confirmation("HTTP/1.0"))
        self.assert_data_lines(["Data: '" + body.decode() + "'"])
        self.assert_one_record({}, [b""] * 5 + [b"0123456789"] + [b""] * 3 + [b"abcdefgh"], started, time.time())

    def test_bytes_beyond_the_announced_length_are_dropped(self):
        started = time.time()
        answer = self.raw(post_head("Content-Length: 20\r\n") + b"name=abcdefghijklmnopqrstuvwxy&order=late")
        self.assertEqual(answer, confirmation("HTTP/1.0"))
        self.assert_data_lines(["Data: 'name=abcdefghijklmno'"])
        self.assert_one_record({}, [b""] * 5 + [b"abcdefghijklmno"] + [b""] * 4, started, time.time())

    def test_an_unfinished_or_unannounced_body_is_never_processed(self):
        for head, body in [(post_head("Content-Length: 30\r\n"), b"name=01234"),
                           (post_head("Content-Length: 0\r\n"), b"name=Li+Lei"),
                           (post_head(""), b"name=Li+Lei")]:
            with self.subTest(head=head):
                with socket.create_connection(("127.0.0.1", self.run.port), timeout=10) as s:
                    s.sendall(head + body)
                    s.settimeout(0.5)
                    with self.assertRaises(socket.timeout, msg="no answer and no close"):
                        s.recv(100)
                    s.shutdown(socket.SHUT_WR)
                    s.settimeout(10)
                    self.assertEqual(s.recv(100), b"")
        self.assert_data_lines(["Data: 'name=01234'"])
        self.assertEqual(self.record_files(), {})

    def test_oversized_or_negative_announcements_are_refused(self):
        with tempfile.NamedTemporaryFile() as big:
            big.write(b"order=" + b"x" * (2 * 1024 * 1024))
            big.flush()
            code, answer = self.curl("--data-binary", "@" + big.name, self.url + FORM)
        self.assertEqual((code, answer), (0, too_large("HTTP/1.1")))
        self.assertEqual(self.raw(post_head("Content-Length: 2147483647\r\n") + b"order=x" * 1000),
                         too_large("HTTP/1.0"))
        self.assertEqual(self.raw(post_head("Content-Length: -5\r\n") + b"name=x"), b"")
        self.run.get("/time.htm")
        self.run.wait_for_line("4: GET /time.htm")
        with open(f"/proc/{self.run.process.pid}/status") as f:
            peak = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
        self.assertLess(peak, 1024 * 1024, "kB at the peak: no buffer was sized from the announcement")
        self.assertEqual(self.data_lines(), [])
        self.assertEqual(self.record_files(), {})

    def test_record_file_is_private_and_never_served(self):
        started = time.time()
        self.assertEqual(self.curl("--data-binary", "name=Li+Lei&phone=010-1234", self.url + FORM),
                         (0, confirmation("HTTP/1.1")))
        name = self.assert_one_record({}, [b""] * 5 + [b"Li Lei", b"", b"", b"010-1234", b""], started, time.time())
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.run.dist, name)).st_mode), 0o600)
        for method in ("GET", "HEAD"):
            with self.subTest(method=method):
                answer = self.run.request(f"{method} /{name} HTTP/1.0\r\n\r\n".encode())
                self.assertEqual(answer, not_found("HTTP/1.0", "/" + name))

    def test_a_record_that_cannot_be_written_gets_a_503_and_no_confirmation(self):
        # Folders in place of every dated file the next seconds could name.
        now = int(time.time())
        blocked = [os.path.join(self.run.dist, time.strftime("%Y%m%d%H%M%S", time.localtime(t)) + ".txt")
                   for t in range(now - 1, now + 30)]
        for path in blocked:
            os.mkdir(path)
        code, answer = self.curl("--data-binary", "name=Li+Lei", self.url + FORM)
        self.assertLess(time.time(), now + 29, "the posting took too long for the blocked seconds")
        self.assertEqual(code, 0)
        # The shape of the 413 page.
        self.assertEqual(answer, too_large("HTTP/1.1").replace(b"413 Request Entity Too Large", b"503 Service Unavailable")
                         .replace(f"Content-Length: {len(TOO_LARGE_BODY)}".encode(), b"Content-Length: 111"))
        self.run.wait_for_line("Data: 'name=Li+Lei'")
        self.run.wait_for(lambda: any(line.startswith("Submission not stored: Cannot open file ")
                                      for line in self.run.lines), 5, "the log line")
        self.assertTrue(all(os.path.isdir(p) and not os.listdir(p) for p in blocked))


if __name__ == "__main__":
    unittest.main()
