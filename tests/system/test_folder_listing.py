"""Folders listed with `listing=on`: a browser's or wget's way through a site
without default documents, off until the setting and a hangup turn it on,
and never showing what the program does not serve."""

import html.parser
import os
import signal
import subprocess
import time
import unittest
import urllib.parse

from lantana import Lantana, parse_answer, write_settings

RECORD = "20270101120000.txt"
# Name: bytes; folders end in "/".
SITE = {
    "order.html": None,  # the sample site's own
    "a b&c.txt": b"spaces and an ampersand",
    "<tag>.html": b"<p>angle brackets</p>",
    "q?#.txt": b"a question mark and a hash",
    "%41.txt": b"a percent sign",
    "\u00e9t\u00e9.txt": b"a name in UTF-8",
    "docs/": None,
    "docs/empty.txt": b"",
    "docs/deep er/": None,
    "docs/deep er/last.bin": bytes(range(256)) * 40,
}


class ListingRows(html.parser.HTMLParser):
    """The rows of a listing page: [link, name, size, date] each."""

    def __init__(self):
        super().__init__()
        self.rows, self.title, self._cell, self._where = [], None, None, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "a":
            self.rows[-1].append(dict(attrs)["href"])
        elif tag in ("td", "th", "title"):
            self._where, self._cell = tag, ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self._cell)
        elif tag == "title":
            self.title = self._cell
        if tag in ("td", "th", "title"):
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def listing_of(answer):
    head, body = parse_answer(answer)
    assert head[0] == "HTTP/1.0 200 OK", head
    assert "Content-Type: text/html; charset=utf-8" in head, head
    parser = ListingRows()
    parser.feed(body.decode("utf-8"))
    return parser.title, [row for row in parser.rows if len(row) == 4]


def utc_minute(path):
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(os.stat(path).st_mtime))


class FolderListing(unittest.TestCase):
    def site(self, run):
        """The site of SITE in the program's folder, with a record and the
        program beside it and no default document."""
        os.remove(os.path.join(run.dist, "index.html"))
        for name, content in SITE.items():
            path = os.path.join(run.dist, name)
            if name.endswith("/"):
                os.makedirs(path, exist_ok=True)
            elif content is not None:
                with open(path, "wb") as f:
                    f.write(content)
        with open(os.path.join(run.dist, RECORD), "w") as f:
            f.write("a visitor's order")

    def test_off_the_spec_answers_stay_until_a_hangup_turns_the_listing_on(self):
        with Lantana() as run:
            self.site(run)
            run.start()
            for path in ("/", "/docs/", "/docs"):
                with self.subTest(path=path):
                    self.assertEqual(parse_answer(run.get(path))[0][0], "HTTP/1.0 404 Not Found")
            values = run.saved_settings()
            values["listing"] = "on"
            write_settings(run.settings_file, values)
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line(f"Settings read again from {run.settings_file}: listing")
            title, rows = listing_of(run.get("/docs/"))
            self.assertEqual(title, "Index of /docs/")
            self.assertEqual([row[0] for row in rows], ["../", "deep%20er/", "empty.txt"])
            head, body = parse_answer(run.get("/docs/deep%20er"))
            self.assertEqual((head[0], head[1]), ("HTTP/1.0 301 Moved Permanently", "Location: /docs/deep%20er/"))
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertIn("listing=on", run.read_settings())

    def test_wget_follows_the_links_of_every_listing_and_gets_the_whole_site(self):
        with Lantana({"listing": "on"}) as run:
            self.site(run)
            run.start()
            title, rows = listing_of(run.get("/"))
            self.assertEqual(title, "Index of /")
            # Folders first, then files, each by name; neither the program nor the record.
            files = sorted(name for name in os.listdir(run.dist) if name not in ("lantanad", RECORD, "docs"))
            self.assertEqual([row[1] for row in rows], ["docs/"] + files)
            for link, name, size, date in rows:
                with self.subTest(name=name):
                    path = os.path.join(run.dist, name)
                    self.assertEqual(size, "-" if name.endswith("/") else str(os.path.getsize(path)))
                    self.assertEqual(date, utc_minute(path))
                    self.assertNotIn("%2F", link)
                    self.assertTrue(all(c.isascii() and c not in " ?#<>&\"" for c in link), link)
            for hidden in ("/lantanad", "/" + RECORD):
                self.assertEqual(parse_answer(run.get(hidden))[0][0], "HTTP/1.0 404 Not Found")

            mirror = os.path.join(run.root, "mirror")
            result = subprocess.run(["wget", "-r", "-np", "-nH", "-q", "--no-proxy", "-e", "robots=off",
                                     "--restrict-file-names=nocontrol", "-P", mirror,
                                     f"http://127.0.0.1:{run.port}/"], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            got = sorted(os.path.relpath(os.path.join(folder, name), mirror)
                         for folder, _, names in os.walk(mirror) for name in names)
            pages = ["index.html", "docs/index.html", "docs/deep er/index.html"]
            expected = [name for name in SITE if not name.endswith("/")]
            # wget decodes the address once more for its own file name: "%41.txt" lands as "A.txt",
            # though it asked for the file by its encoded link.
            self.assertEqual(got, sorted([urllib.parse.unquote(name) for name in expected] + pages))
            self.assertTrue(any(line.endswith(": GET /%2541.txt") for line in run.lines), run.lines)
            for name in expected:
                with self.subTest(file=name):
                    with open(os.path.join(mirror, urllib.parse.unquote(name)), "rb") as a, \
                            open(os.path.join(run.dist, name), "rb") as b:
                        self.assertEqual(a.read(), b.read())
            self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_the_records_folder_of_an_installed_copy_is_not_listed(self):
        with Lantana({"listing": "on"}) as run:
            data_home = os.path.join(run.root, "data")
            site = os.path.join(data_home, "lantana")
            os.makedirs(os.path.join(site, "pages"))
            run.extra_env["XDG_DATA_HOME"] = data_home
            # The program's folder read-only, as an installed copy's is: records go to the data folder.
            subprocess.run(["mount", "--bind", run.dist, run.dist], check=True)
            self.addCleanup(subprocess.run, ["umount", run.dist])
            subprocess.run(["mount", "-o", "remount,bind,ro", run.dist], check=True)
            records = os.path.join(site, "records")
            os.makedirs(records, mode=0o700)
            run.args = ["--root", site]
            run.start()
            self.assertIn(f"Submissions are stored in {records}/", run.lines)
            _, rows = listing_of(run.get("/"))
            self.assertEqual([row[1] for row in rows], ["pages/"])
            for path in ("/records/", "/records"):
                with self.subTest(path=path):
                    self.assertEqual(parse_answer(run.get(path))[0][0], "HTTP/1.0 404 Not Found")
            self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
