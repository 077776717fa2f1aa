"""A new user's first run: no settings file at all, so the program listens
on port 80, serves the sample site beside it and answers the time page
itself; closing writes every setting."""

import os
import re
import signal
import time
import unittest

from lantana import DATE_NOW, Lantana, parse_answer

# The keys added after the eleven, in the order in which they follow them.
NEWER_KEYS = ["timeout", "smtphost", "smtpport", "smtptls", "smtpuser", "smtppass", "cafile", "ddnsurl",
              "ddnshost", "ddnsuser", "ddnspass", "ipcheckurl", "tlsport", "tlscert", "tlskey", "accesslog",
              "listing", "acme", "acmeurl", "acmeemail", "acmehosts", "portmap", "keepalive"]

TIME_BODY = re.compile(
    rb"<HTML><HEAD><TITLE>Quillon</TITLE></HEAD>\r\n<BODY><H2>Time at server side:</H2>\r\n"
    rb"<P>([^<]*)</P>\r\n</BODY></HTML>\r\n\Z")


def utc_texts(start, end):
    """The C locale's date-time texts of every second from start to end (and
    the second before: the program's coarse clock may lag by a tick)."""
    texts = set()
    for second in range(int(start) - 1, int(end) + 1):
        stamp = time.gmtime(second)
        at_midnight = stamp.tm_hour == 0 and stamp.tm_min == 0 and stamp.tm_sec == 0
        texts.add(time.strftime("%m/%d/%y" if at_midnight else "%m/%d/%y %H:%M:%S", stamp))
    return texts


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.run = Lantana(write=False)
        self.addCleanup(self.run.cleanup)
        self.run.extra_env = {"LC_ALL": "C", "TZ": "UTC"}
        self.assertEqual(os.listdir(self.run.config), [])
        # The default site is the program's folder as it is named, capitals kept.
        folder = os.path.join(self.run.root, "My Site")
        os.rename(self.run.dist, folder)
        self.run.dist, self.run.exe = folder, os.path.join(folder, "lantanad")
        self.run.start()

    def assert_time_page(self, raw, version, start, end):
        head, body = parse_answer(raw)
        self.assertEqual(head, [f"{version} 200 OK", "Content-Type: text/html",
                                f"Content-Length: {len(body)}", DATE_NOW, "Connection: close"])
        match = TIME_BODY.match(body)
        self.assertIsNotNone(match, body)
        text = match.group(1).decode("latin-1")
        self.assertEqual(len(body), 105 + len(text))
        self.assertIn(text, utc_texts(start, end))

    def test_serves_the_sample_site_and_the_time_page_on_port_80(self):
        run = self.run
        self.assertEqual(run.port, 80)
        head, body = parse_answer(run.get("/"))
        self.assertEqual(head[:2], ["HTTP/1.0 200 OK", "Content-Type: text/html"])
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            self.assertEqual(body, f.read())

        start = time.time()
        pages = [
            (run.get("/time.htm"), "HTTP/1.0"),
            (run.get("/TIME.HTM"), "HTTP/1.0"),
            (run.get("/time.htm?x=1"), "HTTP/1.0"),
            (run.get("/time.htm", "HTTP/1.1"), "HTTP/1.1"),
            (run.request(b"GET /time.htm\r\n\r\n"), "HTTP/1.0"),
        ]
        end = time.time()
        for raw, version in pages:
            with self.subTest(version=version, raw=raw[:40]):
                self.assert_time_page(raw, version, start, end)

        head, body = parse_answer(run.get("/time.html"))
        self.assertEqual(head[0], "HTTP/1.0 404 Not Found")
        self.assertIn(b"/time.html was not found", body)
        head, body = parse_answer(run.request(b"HEAD /time.htm HTTP/1.0\r\n\r\n"))
        self.assertEqual(head[0], "HTTP/1.0 404 Not Found")
        self.assertNotIn(b"Quillon", body)

        expected = run.start_lines() + ["1: GET /", "2: GET /time.htm", "3: GET /TIME.HTM",
                    "4: GET /time.htm", "5: GET /time.htm", "6: GET /time.htm", "7: GET /time.html",
                    "8: HEAD /time.htm"]
        run.wait_for(lambda: len(run.lines) >= len(expected), what="eight request lines")
        self.assertEqual(run.lines, expected)
        self.assertEqual(run.stderr_text, "")

    def test_closing_writes_the_eleven_keys_in_order_then_the_newer_ones(self):
        run = self.run
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        lines = run.read_settings()
        self.assertEqual(lines[0], "[Data]")
        keys = [line.partition("=")[0] for line in lines[1:]]
        self.assertEqual(keys[:11], ["DocDir", "DefaultDoc", "Port", "DisplayHeader", "autorun", "automin",
                                     "dns", "email", "name", "pass", "domain"])
        newer = keys[11:]
        self.assertEqual(newer, [key for key in NEWER_KEYS if key in newer])
        self.assertIn("accesslog", newer)
        for key in ("cafile", "ddnsurl", "ddnshost", "ddnsuser", "ddnspass", "ipcheckurl"):
            self.assertIn(key, newer)
        saved = run.saved_settings()
        self.assertEqual(saved["DocDir"], os.path.realpath(run.dist) + "/")
        expected = {"DefaultDoc": "index.html", "Port": "80", "DisplayHeader": "0", "autorun": "0",
                    "automin": "0", "name": "", "domain": "lantana-free.invalid", "timeout": "60", "accesslog": "",
                    "listing": "off", "portmap": "off", "keepalive": "0"}
        self.assertEqual({key: saved[key] for key in expected}, expected)
        self.assertRegex(saved["dns"], r"^\d+\.\d+\.\d+\.\d+$")
        self.assertIn("@", saved["email"])
        # Even an empty password is stored in protected form.
        self.assertTrue(saved["pass"].startswith("{secretbox}"), saved["pass"])
        self.assertTrue(saved["ddnspass"].startswith("{secretbox}"), saved["ddnspass"])
        self.assertEqual(saved["ddnsurl"], "", "the address updates stay off until set")
        self.assertFalse(os.path.exists(run.autostart_entry))
        self.assertEqual(run.stderr_text, "")


if __name__ == "__main__":
    unittest.main()
