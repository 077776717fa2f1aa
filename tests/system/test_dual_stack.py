"""The default address serves both families on one socket: curl and wget
over [::1] and 127.0.0.1, and the visitor's address as the record keeps it."""

import os
import re
import subprocess
import tempfile
import unittest

from lantana import Lantana

LABEL = "IP地址：".encode("gb2312")
RECORD_NAME = re.compile(r"^\d{14}\.txt$")


class DualStack(unittest.TestCase):
    def setUp(self):
        self.run = Lantana()
        self.addCleanup(self.run.cleanup)
        self.run.start()
        with open(os.path.join(self.run.dist, "index.html"), "rb") as f:
            self.index = f.read()

    def url(self, host, path="/index.html"):
        return f"http://{host}:{self.run.port}{path}"

    def test_curl_and_wget_reach_the_same_site_over_both_families(self):
        for host in ("[::1]", "127.0.0.1"):
            with self.subTest(client="curl", host=host):
                out = subprocess.run(["curl", "-sS", "--max-time", "10", self.url(host)],
                                     capture_output=True, check=True).stdout
                self.assertEqual(out, self.index)
            with self.subTest(client="wget", host=host), tempfile.TemporaryDirectory() as folder:
                target = os.path.join(folder, "page")
                subprocess.run(["wget", "-q", "-T", "10", "-t", "1", "-O", target, self.url(host)], check=True)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), self.index)

    def test_the_record_shows_an_ipv6_visitor_as_such_and_an_ipv4_one_dotted(self):
        for host, shown in (("[::1]", b"::1"), ("127.0.0.1", b"127.0.0.1")):
            with self.subTest(host=host):
                before = set(self.records())
                subprocess.run(["curl", "-sS", "--max-time", "10", "-o", "/dev/null", "--data", "name=Li&email=a@b",
                                self.url(host, "/cgi-bin/cgifrm.exe")], check=True)
                self.run.wait_for(lambda: any(b"\r\n" in r for r in self.new_records(before)), what="a record")
                record = self.new_records(before)[0]
                self.assertRegex(record, rb"^\d{8}-\d{6}-" + re.escape(LABEL) + re.escape(shown) + rb"\r\n")
                # Several submissions in one second share a file: start the next in a new one.
                for name in self.records():
                    os.remove(os.path.join(self.run.dist, name))

    def records(self):
        return [name for name in os.listdir(self.run.dist) if RECORD_NAME.match(name)]

    def new_records(self, before):
        contents = []
        for name in self.records():
            if name not in before:
                with open(os.path.join(self.run.dist, name), "rb") as f:
                    contents.append(f.read())
        return contents


if __name__ == "__main__":
    unittest.main()
