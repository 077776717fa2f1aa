"""Fewer bytes and fewer requests where the head may change (the HTTPS port,
the plain port with keepalive=1): text files in gzip form as curl decodes
them, a gzip file beside sent as it is, weak tags and 304 for them, ranges
of the file as it is. The plain port with keepalive=0 answers as before."""

import email.utils
import gzip
import os
import random
import subprocess
import tempfile
import time
import unittest

from lantana import DATE_NOW, Lantana, mark_dates
from test_access_log import parse, read_lines
from test_https_port import TLS_PORT, Certificates

TYPES = {"html": "text/html", "css": "text/css", "js": "text/javascript", "mjs": "text/javascript",
         "json": "application/json", "svg": "image/svg+xml", "txt": "text/plain", "xml": "application/xml",
         "wasm": "application/wasm"}


def page_text(size, seed):
    """Bytes that compress about as a page does."""
    words = [b"<p>", b"order ", b"lantana ", b"</p>\n", b'class="field" ', b"name ", b"42 "]
    rng = random.Random(seed)
    text = b""
    while len(text) < size:
        text += rng.choice(words)
    return text[:size]


def header(head, name):
    """The value of the head's line of that name, None without one."""
    for line in head[1:]:
        key, _, value = line.partition(":")
        if key.lower() == name.lower():
            return value.strip()
    return None


class CompressedAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = Certificates()
        cert, key = cls.certs.pair("localhost")
        cls.run_ = Lantana({"keepalive": "1", "tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key,
                            "accesslog": "access.log"})
        cls.run_.start()
        cls.run_.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
        cls.bases = {"plain": f"http://127.0.0.1:{cls.run_.port}", "https": f"https://localhost:{TLS_PORT}"}

    @classmethod
    def tearDownClass(cls):
        cls.run_.cleanup()
        cls.certs.cleanup()

    def write(self, name, content, stamp=None):
        path = os.path.join(self.run_.dist, name)
        with open(path, "wb") as f:
            f.write(content)
        if stamp is not None:
            os.utime(path, (stamp, stamp))
        return path

    def curl(self, url, *args):
        """The answer's head lines (status line first) and its body as it came."""
        with tempfile.TemporaryDirectory() as folder:
            head_file, body_file = os.path.join(folder, "head"), os.path.join(folder, "body")
            # HTTP/1.1's head lines; test_http2 compares HTTP/2's with them.
            done = subprocess.run(["curl", "-sS", "--max-time", "20", "--cacert", self.certs.ca, "--http1.1",
                                   "-D", head_file, "-o", body_file, *args, url], capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(head_file, "rb") as f:
                head = [line for line in f.read().decode("latin-1").split("\r\n") if line]
            body = b""
            if os.path.exists(body_file):
                with open(body_file, "rb") as f:
                    body = f.read()
            return head, body

    def each_port(self):
        for port, base in self.bases.items():
            with self.subTest(port=port):
                yield base

    def test_text_files_from_1kb_come_in_gzip_form_that_curl_decodes_to_the_file(self):
        files = {ext: page_text(5000 + i, i) for i, ext in enumerate(TYPES)}
        for ext, content in files.items():
            self.write("page." + ext, content)
        for base in self.each_port():
            for ext, content in files.items():
                with self.subTest(ext=ext):
                    head, body = self.curl(base + "/page." + ext, "--compressed")
                    self.assertEqual(head[0], "HTTP/1.1 200 OK")
                    self.assertEqual(header(head, "Content-Type"), TYPES[ext])
                    self.assertEqual(header(head, "Content-Encoding"), "gzip")
                    self.assertEqual(header(head, "Vary"), "Accept-Encoding")
                    self.assertTrue(body == content, "decoded body differs from the file")
                    raw_head, raw = self.curl(base + "/page." + ext, "-H", "Accept-Encoding: gzip")
                    self.assertEqual(int(header(raw_head, "Content-Length")), len(raw))
                    self.assertLess(len(raw), len(content) // 2)
                    self.assertTrue(gzip.decompress(raw) == content)
                    # HEAD tells what GET sends.
                    head_only, _ = self.curl(base + "/page." + ext, "-I", "-H", "Accept-Encoding: gzip")
                    self.assertEqual(mark_dates(("\r\n".join(head_only) + "\r\n").encode()),
                                     mark_dates(("\r\n".join(raw_head) + "\r\n").encode()))

    def test_which_requests_and_files_get_the_file_as_it_is(self):
        big, small = page_text(4000, 1), page_text(1023, 2)
        self.write("form.html", big)
        self.write("small.css", small)
        self.write("edge.js", page_text(1024, 3))
        self.write("picture.png", page_text(4000, 4))
        cases = [
            # path, Accept-Encoding (None: no header), Content-Encoding, Vary
            ("/form.html", None, None, "Accept-Encoding"),
            ("/form.html", "gzip;q=0", None, "Accept-Encoding"),
            ("/form.html", "deflate, br", None, "Accept-Encoding"),
            ("/form.html", "gzip;q=0, *", None, "Accept-Encoding"),
            ("/form.html", "*", "gzip", "Accept-Encoding"),
            ("/form.html", "br;q=1.0, GZIP;q=0.5", "gzip", "Accept-Encoding"),
            ("/small.css", "gzip", None, "Accept-Encoding"),
            ("/edge.js", "gzip", "gzip", "Accept-Encoding"),
            ("/picture.png", "gzip", None, None),
        ]
        for base in self.each_port():
            for path, accepted, coding, vary in cases:
                with self.subTest(path=path, accepted=accepted):
                    args = ["-H", f"Accept-Encoding: {accepted}"] if accepted is not None else []
                    head, body = self.curl(base + path, *args)
                    self.assertEqual(head[0], "HTTP/1.1 200 OK")
                    self.assertEqual(header(head, "Content-Encoding"), coding)
                    self.assertEqual(header(head, "Vary"), vary)
                    with open(os.path.join(self.run_.dist, path[1:]), "rb") as f:
                        content = f.read()
                    self.assertTrue((gzip.decompress(body) if coding else body) == content)
                    self.assertEqual(int(header(head, "Content-Length")), len(body))

    def test_a_range_is_of_the_file_as_it_is(self):
        content = page_text(6000, 5)
        self.write("ranged.txt", content)
        for base in self.each_port():
            whole_head, _ = self.curl(base + "/ranged.txt")
            head, body = self.curl(base + "/ranged.txt", "-H", "Accept-Encoding: gzip", "-r", "100-1099")
            self.assertEqual(head[0], "HTTP/1.1 206 Partial Content")
            self.assertEqual(header(head, "Content-Encoding"), None)
            self.assertEqual(header(head, "Content-Range"), "bytes 100-1099/6000")
            self.assertEqual(header(head, "Vary"), "Accept-Encoding")
            self.assertEqual(header(head, "ETag"), header(whole_head, "ETag"))
            self.assertTrue(body == content[100:1100])
            # A range that is not one part still gets the file as it is.
            head, body = self.curl(base + "/ranged.txt", "-H", "Accept-Encoding: gzip", "-r", "0-1,5-6")
            self.assertEqual((head[0], header(head, "Content-Encoding")), ("HTTP/1.1 200 OK", None))
            self.assertTrue(body == content)

    def test_a_tag_held_by_if_none_match_is_not_modified(self):
        path = self.write("tagged.html", page_text(3000, 6), stamp=1015337229)
        later = "Wed, 01 Jan 2031 00:00:00 GMT"
        for base in self.each_port():
            url = base + "/tagged.html"
            plain_head, _ = self.curl(url)
            gzip_head, _ = self.curl(url, "-H", "Accept-Encoding: gzip")
            plain_tag, gzip_tag = header(plain_head, "ETag"), header(gzip_head, "ETag")
            stat = os.stat(path)
            self.assertEqual(plain_tag, 'W/"%x-%x"' % (stat.st_size, stat.st_mtime_ns))
            self.assertEqual(gzip_tag, 'W/"%x-%x-gzip"' % (stat.st_size, stat.st_mtime_ns))
            cases = [
                # request header lines, status
                ([f"If-None-Match: {plain_tag}"], 304),
                ([f"If-None-Match: {gzip_tag}", "Accept-Encoding: gzip"], 304),
                ([f"If-None-Match: {plain_tag}", "Accept-Encoding: gzip"], 200),
                ([f'If-None-Match: W/"old", {plain_tag}'], 304),
                ([f"If-None-Match: {plain_tag[2:]}"], 304),
                (["If-None-Match: *"], 304),
                # If-None-Match overrules If-Modified-Since either way.
                (['If-None-Match: W/"old"', f"If-Modified-Since: {later}"], 200),
                ([f"If-None-Match: {plain_tag}", "If-Modified-Since: Tue, 05 Mar 2002 14:07:08 GMT"], 304),
                ([f"If-Modified-Since: {later}"], 304),
            ]
            for lines, status in cases:
                with self.subTest(lines=lines):
                    args = [arg for line in lines for arg in ("-H", line)]
                    head, body = self.curl(url, *args)
                    self.assertEqual(int(head[0].split()[1]), status)
                    coded = any(line.startswith("Accept-Encoding") for line in lines)
                    self.assertEqual(header(head, "ETag"), gzip_tag if coded else plain_tag)
                    self.assertEqual(header(head, "Vary"), "Accept-Encoding")
                    self.assertEqual(header(head, "Last-Modified"), "Tue, 05 Mar 2002 14:07:09 GMT")
                    if status == 304:
                        self.assertEqual((header(head, "Content-Length"), body), (None, b""))
                        head_only, _ = self.curl(url, "-I", *args)
                        self.assertEqual(head_only[0], "HTTP/1.1 304 Not Modified")
        # A new version has a new tag and a new form: the old tag no longer holds.
        newer = page_text(3000, 7)
        self.write("tagged.html", newer, stamp=1015337230)
        for base in self.each_port():
            head, body = self.curl(base + "/tagged.html", "--compressed", "-H", f"If-None-Match: {gzip_tag}")
            self.assertEqual(head[0], "HTTP/1.1 200 OK")
            self.assertNotEqual(header(head, "ETag"), gzip_tag)
            self.assertTrue(body == newer)

    def test_one_connection_carries_a_304_then_gzip_forms_then_the_file(self):
        content = page_text(20000, 11)
        self.write("reused.html", content)
        for base in self.each_port():
            with tempfile.TemporaryDirectory() as folder:
                bodies = [os.path.join(folder, str(i)) for i in range(3)]
                url = base + "/reused.html"
                # Each part after --next starts from no option at all.
                ca = ["--cacert", self.certs.ca, "--http1.1"]
                done = subprocess.run(
                    ["curl", "-sSv", "--max-time", "20", *ca, "-H", "If-None-Match: *", "-o", bodies[0], url,
                     "--next", *ca, "--compressed", "-o", bodies[1], url,
                     "--next", *ca, "--compressed", "-o", bodies[2], url + "?again",
                     "--next", *ca, "-o", os.path.join(folder, "plain"), url], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                statuses = [line[2:].strip() for line in done.stderr.splitlines() if line.startswith("< HTTP/")]
                self.assertEqual(statuses, ["HTTP/1.1 304 Not Modified"] + ["HTTP/1.1 200 OK"] * 3)
                self.assertEqual(done.stderr.count("Re-using existing connection"), 3, done.stderr)
                self.assertFalse(os.path.exists(bodies[0]) and os.path.getsize(bodies[0]))
                for body in bodies[1:] + [os.path.join(folder, "plain")]:
                    with open(body, "rb") as f:
                        self.assertTrue(f.read() == content)

    def test_the_heads_line_by_line(self):
        content = page_text(3000, 12)
        path = self.write("exact.css", content, stamp=1015337229)
        stat = os.stat(path)
        tag = 'W/"%x-%x' % (stat.st_size, stat.st_mtime_ns)
        cases = [
            ("GET", ["Accept-Encoding: gzip"], "200 OK\r\nContent-Type: text/css\r\nContent-Encoding: gzip\r\n"
             "Content-Length: {length}\r\nLast-Modified: Tue, 05 Mar 2002 14:07:09 GMT\r\n"
             f'ETag: {tag}-gzip"\r\nVary: Accept-Encoding\r\n'),
            ("GET", [], "200 OK\r\nContent-Type: text/css\r\nContent-Length: 3000\r\n"
             f'Last-Modified: Tue, 05 Mar 2002 14:07:09 GMT\r\nETag: {tag}"\r\nVary: Accept-Encoding\r\n'),
            ("GET", ["If-None-Match: *"], "304 Not Modified\r\nLast-Modified: Tue, 05 Mar 2002 14:07:09 GMT\r\n"
             f'ETag: {tag}"\r\nVary: Accept-Encoding\r\n'),
            ("GET", ["Range: bytes=10-19", "Accept-Encoding: gzip"],
             "206 Partial Content\r\nContent-Type: text/css\r\nContent-Length: 10\r\n"
             "Content-Range: bytes 10-19/3000\r\nAccept-Ranges: bytes\r\n"
             f'Last-Modified: Tue, 05 Mar 2002 14:07:09 GMT\r\nETag: {tag}"\r\nVary: Accept-Encoding\r\n'),
            ("GET", ["Range: bytes=5000-"], "416 Range Not Satisfiable\r\nContent-Range: bytes */3000\r\n"
             "Accept-Ranges: bytes\r\nContent-Length: 0\r\nVary: Accept-Encoding\r\n"),
        ]
        for method, lines, expected in cases:
            with self.subTest(lines=lines):
                request = f"{method} /exact.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                answer = self.run_.request((request + "".join(l + "\r\n" for l in lines) + "\r\n").encode())
                head, _, body = answer.partition(b"\r\n\r\n")
                expected = expected.format(length=len(body))
                self.assertEqual(head.decode() + "\r\n\r\n",
                                 f"HTTP/1.1 {expected}{DATE_NOW}\r\nConnection: close\r\n\r\n")
                if "Content-Encoding: gzip" in expected:
                    self.assertTrue(gzip.decompress(body) == content)

    def test_a_gzip_file_beside_is_sent_as_it_is_while_it_is_newer(self):
        content = page_text(4000, 8)
        path = self.write("app.js", content, stamp=1015337229)
        beside_text = content + b"// compressed by the owner\n"
        beside = gzip.compress(beside_text, mtime=0)
        beside_path = self.write("app.js.gz", beside, stamp=1015337300)
        small_path = self.write("tiny.css", b"p{}", stamp=1015337229)
        self.write("tiny.css.gz", gzip.compress(b"p{margin:0}", mtime=0), stamp=1015337300)
        for base in self.each_port():
            head, body = self.curl(base + "/app.js", "-H", "Accept-Encoding: gzip")
            self.assertEqual(header(head, "Content-Type"), "text/javascript")
            self.assertEqual(header(head, "Content-Encoding"), "gzip")
            self.assertEqual(header(head, "Last-Modified"), "Tue, 05 Mar 2002 14:08:20 GMT")
            stat = os.stat(beside_path)
            self.assertEqual(header(head, "ETag"), 'W/"%x-%x-gzip"' % (stat.st_size, stat.st_mtime_ns))
            self.assertTrue(body == beside, "the gzip file is not sent as it is")
            self.assertTrue(self.curl(base + "/app.js", "--compressed")[1] == beside_text)
            self.assertTrue(self.curl(base + "/app.js")[1] == content)
            self.assertTrue(self.curl(base + "/app.js", "--compressed", "-r", "0-99")[1] == content[:100])
            self.assertEqual(self.curl(base + "/tiny.css", "--compressed")[1], b"p{margin:0}")
            self.assertEqual(self.curl(base + "/tiny.css")[1], b"p{}")
        # Older than the file, it is not what the file holds now.
        os.utime(beside_path, (1015337000, 1015337000))
        os.utime(small_path, (1015337400, 1015337400))
        for base in self.each_port():
            head, body = self.curl(base + "/app.js", "--compressed")
            self.assertEqual(header(head, "Content-Encoding"), "gzip")
            self.assertTrue(body == content)
            head, body = self.curl(base + "/tiny.css", "--compressed")
            self.assertEqual((header(head, "Content-Encoding"), body), (None, b"p{}"))

    def test_the_access_log_counts_the_bytes_sent(self):
        content = page_text(8000, 9)
        self.write("logged.html", content)
        base = self.bases["https"]
        head, raw = self.curl(base + "/logged.html", "-H", "Accept-Encoding: gzip", "-A", "gz")
        self.curl(base + "/logged.html", "-A", "plain")
        self.curl(base + "/logged.html", "-I", "-H", "Accept-Encoding: gzip", "-A", "head")
        self.curl(base + "/logged.html", "-H", f"If-None-Match: {header(head, 'ETag')}", "-H",
                  "Accept-Encoding: gzip", "-A", "again")
        log = os.path.join(self.run_.state, "lantana", "access.log")
        mine = lambda: [e for e in parse(read_lines(log)) if e["request"].startswith(("GET /logged", "HEAD /logged"))]
        self.run_.wait_for(lambda: len(mine()) >= 4, what="four access-log lines")
        self.assertEqual([(e["agent"], e["status"], e["bytes"]) for e in mine()],
                         [("gz", "200", str(len(raw))), ("plain", "200", str(len(content))), ("head", "200", "-"),
                          ("again", "304", "-")])


class PlainPortWithoutKeepAlive(unittest.TestCase):
    def test_the_head_is_as_before_byte_for_byte_whatever_the_request_asks(self):
        certs = Certificates()
        self.addCleanup(certs.cleanup)
        cert, key = certs.pair("localhost")
        run = Lantana({"keepalive": "0", "tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
        content = page_text(5000, 10)
        path = os.path.join(run.dist, "page.html")
        with open(path, "wb") as f:
            f.write(content)
        with open(path + ".gz", "wb") as f:
            f.write(gzip.compress(content))
        later = time.time() + 5
        os.utime(path + ".gz", (later, later))
        # The HTTPS port of the same run gives the tag a client would send back.
        tagged = subprocess.run(["curl", "-sS", "-I", "--http1.1", "--cacert", certs.ca,
                                 f"https://localhost:{TLS_PORT}/page.html"],
                                capture_output=True, check=True).stdout.decode()
        tag = [line.split(":", 1)[1].strip() for line in tagged.split("\r\n") if line.startswith("ETag:")][0]
        expected = ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\nLast-Modified: %s\r\n"
                    "%s\r\nConnection: close\r\n\r\n"
                    % (len(content), email.utils.formatdate(os.stat(path).st_mtime, usegmt=True), DATE_NOW)).encode()
        for lines in ([], ["Accept-Encoding: gzip, deflate, br"], [f"If-None-Match: {tag}"],
                      [f"If-None-Match: {tag}", "Accept-Encoding: gzip"], ["If-None-Match: *"]):
            with self.subTest(lines=lines):
                request = "GET /page.html HTTP/1.1\r\nHost: localhost\r\n" + "".join(l + "\r\n" for l in lines)
                self.assertEqual(run.request((request + "\r\n").encode()), expected + content)
        head = run.request(b"HEAD /page.html HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n")
        self.assertEqual(head, expected)


if __name__ == "__main__":
    unittest.main()
