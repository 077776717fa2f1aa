"""The access log in the Combined Log Format: written only where the
settings name a file, what its lines hold for real clients of both
families, and a rotation that loses no line."""

import os
import re
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from lantana import Lantana

LINE = re.compile(r'^(?P<client>\S+) (?P<ident>\S+) (?P<user>\S+) \[(?P<time>\d{2}/[A-Z][a-z]{2}/\d{4}:\d{2}:\d{2}:\d{2} '
                  r'[+-]\d{4})\] "(?P<request>(?:[^"\\]|\\.)*)" (?P<status>\d{3}) (?P<bytes>\d+|-) '
                  r'"(?P<referer>(?:[^"\\]|\\.)*)" "(?P<agent>(?:[^"\\]|\\.)*)"$')


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return f.read().decode("latin-1").splitlines()


def parse(lines):
    entries = []
    for line in lines:
        match = LINE.match(line)
        if not match:
            raise AssertionError(f"not a Combined Log Format line: {line!r}")
        entries.append(match.groupdict())
    return entries


class AccessLog(unittest.TestCase):
    def start(self, settings=None):
        run = Lantana(settings)
        self.addCleanup(run.cleanup)
        run.start()
        return run

    def state_log(self, run):
        """Where the bare name "access.log" puts the log."""
        return os.path.join(run.state, "lantana", "access.log")

    def wait_lines(self, run, path, count, timeout=10):
        """The file's lines once it has `count`, while the program runs: they come without a stop."""
        run.wait_for(lambda: len(read_lines(path)) >= count, timeout, f"{count} lines in {path}")
        return read_lines(path)

    def test_real_clients_of_both_families_are_logged_with_what_they_got(self):
        run = self.start({"accesslog": "access.log"})
        base = f"http://127.0.0.1:{run.port}"
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            index_size = len(f.read())
        subprocess.run(["curl", "-sS", "-o", os.devnull, "-e", "http://ref.invalid/page", "-A", "probe/1.0",
                        f"http://[::1]:{run.port}/index.html"], check=True)
        subprocess.run(["wget", "-q", "-O", os.devnull, "-U", "getter/2", base + "/index.html?x=1"], check=True)
        subprocess.run(["curl", "-sS", "-o", os.devnull, "--range", "0-9", "-A", 'say "hi"\\now', base + "/"],
                       check=True)
        subprocess.run(["curl", "-sS", "-o", os.devnull, "-A", "", base + "/missing.htm"], check=True)
        subprocess.run(["curl", "-sS", "-o", os.devnull, "-I", base + "/index.html"], check=True)
        subprocess.run(["curl", "-sS", "-o", os.devnull, "--data", "name=Li", base + "/cgi-bin/cgifrm.exe"], check=True)
        with socket.create_connection(("::1", run.port)) as s:
            s.sendall(b"get /index.html\r\nUser-Agent: tab\there\x1b[31m\r\n\r\n")
            while s.recv(65536):
                pass
        path = self.state_log(run)
        entries = parse(self.wait_lines(run, path, 7))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        seen = [(e["client"], e["request"], e["status"], e["bytes"], e["referer"], e["agent"]) for e in entries]
        self.assertEqual(seen[0], ("::1", "GET /index.html HTTP/1.1", "200", str(index_size),
                                   "http://ref.invalid/page", "probe/1.0"))
        self.assertEqual(seen[1][:4], ("127.0.0.1", "GET /index.html?x=1 HTTP/1.1", "200", str(index_size)))
        self.assertEqual(seen[1][5], "getter/2")
        self.assertEqual(seen[2], ("127.0.0.1", "GET / HTTP/1.1", "206", "10", "-", r'say \"hi\"\\now'))
        self.assertEqual(seen[3][:3], ("127.0.0.1", "GET /missing.htm HTTP/1.1", "404"))
        self.assertEqual(seen[4][:4], ("127.0.0.1", "HEAD /index.html HTTP/1.1", "200", "-"))
        self.assertEqual(seen[5][:4], ("127.0.0.1", "POST /cgi-bin/cgifrm.exe HTTP/1.1", "200", "113"))
        self.assertEqual(seen[6][:3], ("::1", "get /index.html", "200"))
        self.assertEqual(seen[6][5], r"tab\x09here\x1b[31m")
        for entry in entries:
            self.assertEqual((entry["ident"], entry["user"]), ("-", "-"))
            logged = time.mktime(time.strptime(entry["time"][:20], "%d/%b/%Y:%H:%M:%S"))
            self.assertLess(abs(logged - time.time()), 60)

    def test_nothing_is_written_unless_the_setting_names_a_file(self):
        for settings in ({}, {"accesslog": ""}, {"accesslog": "-"}):
            with self.subTest(settings=settings):
                run = self.start(settings)
                run.get("/index.html")
                run.get("/missing.htm")
                time.sleep(1.5)
                self.assertEqual(run.stop(), 0)
                written = [os.path.join(folder, name) for place in (run.state, run.root)
                           for folder, _, names in os.walk(place) for name in names if name.endswith(".log")]
                self.assertEqual(written, [])
                self.assertFalse(any("ccess log" in line for line in run.lines), run.lines)

    def test_the_setting_chooses_the_file(self):
        folder = tempfile.mkdtemp(prefix="lantana-logs-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        chosen = os.path.join(folder, "site.log")
        run = self.start({"accesslog": chosen})
        run.get("/index.html")
        self.assertEqual(len(parse(self.wait_lines(run, chosen, 1))), 1)
        self.assertEqual(run.stop(), 0)
        self.assertIn(f"accesslog={chosen}", run.read_settings())

    def test_a_log_that_cannot_be_opened_is_told_and_the_site_still_served(self):
        run = Lantana()
        self.addCleanup(run.cleanup)
        blocked = os.path.join(run.root, "a-folder")
        os.makedirs(blocked)
        run = Lantana({"accesslog": blocked})
        self.addCleanup(run.cleanup)
        run.start(wait=False)
        run.wait_for_line("Server is waiting for connections")
        self.assertTrue(any(line.startswith(f'Access log not written: Cannot open file "{blocked}"')
                            for line in run.lines), run.lines)
        self.assertTrue(run.get("/index.html").startswith(b"HTTP/1.0 200 OK"))

    def test_lines_are_written_at_the_close_and_a_rotation_loses_none(self):
        run = self.start({"accesslog": "access.log"})
        path = self.state_log(run)
        for i in range(10):
            run.get(f"/index.html?n={i}")
        # Moved away and told within the second the lines may still wait in memory.
        os.rename(path, path + ".1")
        run.process.send_signal(signal.SIGHUP)
        for i in range(10, 20):
            run.get(f"/index.html?n={i}")
        run.wait_for(lambda: os.path.exists(path), what="a new file after the signal")
        for i in range(20, 25):
            run.get(f"/index.html?n={i}")
        self.assertEqual(run.stop(), 0)
        old, new = parse(read_lines(path + ".1")), parse(read_lines(path))
        numbers = [int(e["request"].split("n=")[1].split()[0]) for e in old + new]
        self.assertEqual(sorted(numbers), list(range(25)))
        self.assertEqual([int(e["request"].split("n=")[1].split()[0]) for e in new][-5:], list(range(20, 25)),
                         "the lines after the signal go to the new file, the last ones written at the close")
        self.assertTrue(all(int(e["request"].split("n=")[1].split()[0]) < 20 for e in old))


if __name__ == "__main__":
    unittest.main()
