"""The activity log of requests as the headless run writes it to stdout, and
the submission files that the site never serves."""

import os
import signal
import unittest

from lantana import Lantana, parse_answer

RECORD = "20240101120000.txt"


class RequestLog(unittest.TestCase):
    def test_header_lines_follow_the_request_line_when_the_box_is_checked(self):
        with Lantana({"DisplayHeader": "1"}) as run:
            run.start()
            run.request(b"GET /index.html HTTP/1.0\r\nHost: localhost\r\nUser-Agent: probe/1\r\nAccept: */*\r\n\r\n")
            run.request(b"HEAD / HTTP/1.0\r\nHost: localhost\r\n\r\n")
            run.get("/time.htm")
            run.wait_for_line("HDR1) Host: localhost")
            run.wait_for(lambda: len(run.lines_after_start()) >= 7, what="seven lines")
            self.assertEqual(run.lines, run.start_lines() + [
                "1: GET /index.html", "HDR1) Host: localhost", "HDR2) User-Agent: probe/1", "HDR3) Accept: */*",
                "2: HEAD /",
                "3: GET /time.htm", "HDR1) Host: localhost",
            ])
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertIn("DisplayHeader=1", run.read_settings())

    def test_control_bytes_from_visitors_are_escaped_on_stdout(self):
        with Lantana({"DisplayHeader": "1"}) as run:
            run.start()
            run.request(b"GET /a\x1b[2Jb\x7fc\x00d\te HTTP/1.0\r\n"
                        b"X-One: left\rright\r\n"
                        b"X-Two: bell\x07\x1b]0;title\x07\r\n\r\n")
            expected = [
                r"1: GET /a\x1b[2Jb\x7fc\x00d\x09e",
                r"HDR1) X-One: left\x0dright",
                r"HDR2) X-Two: bell\x07\x1b]0;title\x07",
            ]
            run.wait_for(lambda: len(run.lines_after_start()) >= 3, what="the request's lines")
            self.assertEqual(run.lines_after_start(), expected)


class SubmissionFiles(unittest.TestCase):
    def setUp(self):
        self.run = Lantana()
        self.addCleanup(self.run.cleanup)
        dist = self.run.dist
        os.makedirs(os.path.join(dist, "sub"))
        for name, content in [(RECORD, b"visitor data"), ("sub/" + RECORD, b"a page of the site"),
                              ("2024010112000.txt", b"thirteen digits")]:
            with open(os.path.join(dist, name), "wb") as f:
                f.write(content)

    def status_and_body(self, request):
        head, body = parse_answer(self.run.request(request))
        return head[0], body

    def test_records_in_the_program_folder_are_not_found(self):
        self.run.start()
        hidden = [f"GET /{RECORD}", f"HEAD /{RECORD}", f"GET /%32%30{RECORD[2:]}", f"GET /./{RECORD}",
                  f"GET //{RECORD}", f"GET /sub/../{RECORD}", f"GET /{RECORD}?x=1"]
        for line in hidden:
            with self.subTest(line=line):
                status, body = self.status_and_body(f"{line} HTTP/1.0\r\n\r\n".encode())
                self.assertEqual(status, "HTTP/1.0 404 Not Found")
                self.assertNotIn(b"visitor data", body)
        served = [(f"GET /sub/{RECORD}", b"a page of the site"), ("GET /2024010112000.txt", b"thirteen digits")]
        for line, content in served:
            with self.subTest(line=line):
                self.assertEqual(self.status_and_body(f"{line} HTTP/1.0\r\n\r\n".encode()),
                                 ("HTTP/1.0 200 OK", content))

    def test_records_are_hidden_from_a_site_folder_above_the_program(self):
        run = self.run
        lines = [f"Port=8080", f"DocDir={run.root}/", "dns=127.0.0.1"]
        with open(run.settings_file, "w") as f:
            f.write("[Data]\n" + "\n".join(lines) + "\n")
        os.symlink(run.dist, os.path.join(run.root, "link"))
        run.start()
        for path in [f"/dist/{RECORD}", f"/link/{RECORD}"]:
            with self.subTest(path=path):
                status, body = self.status_and_body(f"GET {path} HTTP/1.0\r\n\r\n".encode())
                self.assertEqual(status, "HTTP/1.0 404 Not Found")
        self.assertEqual(self.status_and_body(f"GET /dist/sub/{RECORD} HTTP/1.0\r\n\r\n".encode()),
                         ("HTTP/1.0 200 OK", b"a page of the site"))


if __name__ == "__main__":
    unittest.main()
