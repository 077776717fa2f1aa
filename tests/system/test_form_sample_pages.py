"""The sample site shipped beside the executable: GB2312 pages, and an order
form that posts the ten fields the form action stores."""

import html.parser
import os
import unittest

from lantana import DIST_DIR

FIELDS = ["paid", "company", "post", "address", "email", "name", "site", "bakmail", "phone", "order"]


class PageParts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.charsets = []
        self.forms = []
        self.controls = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "meta" and "charset" in attrs:
            self.charsets.append(attrs["charset"].lower())
        elif tag == "meta" and attrs.get("http-equiv", "").lower() == "content-type":
            self.charsets.append(attrs.get("content", "").lower().partition("charset=")[2].strip())
        elif tag == "form":
            self.forms.append(attrs)
        elif tag in ("input", "textarea", "select") and "name" in attrs:
            self.controls.append(attrs)


def parse(name):
    with open(os.path.join(DIST_DIR, name), "rb") as f:
        data = f.read()
    parts = PageParts()
    parts.feed(data.decode("gb2312"))  # strict: a byte that is not GB2312 fails
    return parts


class SamplePages(unittest.TestCase):
    def test_pages_declare_gb2312_once_near_their_start(self):
        for name in ("index.html", "order.html"):
            with self.subTest(page=name):
                self.assertEqual(parse(name).charsets, ["gb2312"])
                with open(os.path.join(DIST_DIR, name), "rb") as f:
                    # A browser looks for the declaration in the first 1024 bytes.
                    self.assertIn(b'<meta charset="gb2312">', f.read(1024))

    def test_order_page_posts_the_ten_fields_to_the_form_action(self):
        parts = parse("order.html")
        self.assertEqual(len(parts.forms), 1)
        self.assertEqual(parts.forms[0].get("method", "").lower(), "post")
        self.assertEqual(parts.forms[0].get("action"), "/cgi-bin/cgifrm.exe")
        self.assertEqual([c["name"] for c in parts.controls], FIELDS)
        self.assertEqual([c.get("id") for c in parts.controls], FIELDS)


if __name__ == "__main__":
    unittest.main()
