"""Content types as a visitor gets them: the site's own table first (the
original six entries and the common web types), then the system's
/etc/mime.types, then application/binary."""

import os
import unittest

from lantana import Lantana, parse_answer

OWN = {
    "htm": "text/html", "html": "text/html", "gif": "image/gif", "bmp": "image/bmp", "jpg": "image/jpeg",
    "jpeg": "image/jpeg", "txt": "text/plain", "css": "text/css", "js": "text/javascript",
    "mjs": "text/javascript", "json": "application/json", "png": "image/png", "svg": "image/svg+xml",
    "ico": "image/x-icon", "webp": "image/webp", "xml": "application/xml", "pdf": "application/pdf",
    "wasm": "application/wasm", "woff": "font/woff", "woff2": "font/woff2", "mp3": "audio/mpeg",
    "mp4": "video/mp4", "webm": "video/webm", "zip": "application/zip",
}
FROM_SYSTEM = ["avif", "ogg", "wav", "csv", "md", "ttf", "otf", "webmanifest", "tar", "gz", "bin", "docx", "flac"]


def system_types():
    """/etc/mime.types read as the file describes itself: a type, then its
    extensions; the first line that names an extension counts."""
    types = {}
    with open("/etc/mime.types") as f:
        for line in f:
            words = line.partition("#")[0].split()
            if words and "/" in words[0]:
                for extension in words[1:]:
                    types.setdefault(extension.lower(), words[0])
    return types


class ContentTypes(unittest.TestCase):
    def test_each_extension_gets_its_type(self):
        system = system_types()
        # The file names what the built-in table and the web types leave open.
        for extension in FROM_SYSTEM:
            self.assertIn(extension, system)
        self.assertNotEqual(system["ico"], OWN["ico"], "the site's own entry is the one that counts")
        cases = [(f"file.{e}", t) for e, t in OWN.items()]
        cases += [(f"file.{e}", system[e]) for e in FROM_SYSTEM]
        cases += [("SHOUT.CSV", system["csv"]), ("archive.tar.gz", system["gz"]), ("readme", "application/binary"),
                  ("notes.nosuchextension", "application/binary"), ("name.", "application/binary")]
        with Lantana() as run:
            for name, _ in cases:
                with open(os.path.join(run.dist, name), "wb") as f:
                    f.write(b"x")
            run.start()
            for name, expected in cases:
                for method in ("GET", "HEAD"):
                    with self.subTest(name=name, method=method):
                        head, _ = parse_answer(run.request(f"{method} /{name} HTTP/1.0\r\n\r\n".encode()))
                        self.assertEqual(head[0], "HTTP/1.0 200 OK")
                        self.assertEqual(head[1], "Content-Type: " + expected)


if __name__ == "__main__":
    unittest.main()
