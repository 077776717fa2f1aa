"""Headless Chromium, trusting the test's own authority, loads the order
page from the HTTPS port over HTTP/2 and submits it there."""

import os
import re
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from browser import open_browser
from lantana import Lantana
from test_access_log import parse, read_lines
from test_https_port import TLS_PORT, Certificates
from test_form_browser import FIELDS, TYPED


class OrderOverHttp2(unittest.TestCase):
    def test_the_order_page_is_loaded_and_submitted_over_http2(self):
        certs = Certificates()
        self.addCleanup(certs.cleanup)
        cert, key = certs.pair("localhost")
        run = Lantana({"tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key, "accesslog": "access.log"})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
        browser = open_browser(self, trusted_root=certs.ca)

        site = f"https://localhost:{TLS_PORT}"
        browser.get(site + "/order.html")
        self.assertEqual(browser.title, "订购与留言")
        self.assertEqual(browser.execute_script("return performance.getEntriesByType('navigation')[0].nextHopProtocol"),
                         "h2")
        for field in FIELDS:
            browser.find_element(By.ID, field).send_keys(TYPED[field])
        browser.find_element(By.ID, "submit").click()
        WebDriverWait(browser, 15).until(lambda b: b.title == "信息提交成功")
        self.assertEqual(browser.find_element(By.TAG_NAME, "h2").text, "恭喜您，订购信息递交成功，谢谢！")
        self.assertEqual(browser.execute_script("return performance.getEntriesByType('navigation')[0].nextHopProtocol"),
                         "h2")

        records = [n for n in os.listdir(run.dist) if re.match(r"^\d{14}\.txt$", n)]
        self.assertEqual(len(records), 1)
        with open(os.path.join(run.dist, records[0]), "rb") as f:
            _, _, values = f.read().partition(b"\r\n")
        self.assertEqual(values, b"".join(TYPED[f].replace("\n", "\r\n\t").encode("gb2312") + b"\r\n" for f in FIELDS))
        log = os.path.join(run.state, "lantana", "access.log")
        run.wait_for(lambda: any(e["request"].startswith("POST ") for e in parse(read_lines(log))), 10, "the POST's line")
        requests = [(e["request"], e["status"]) for e in parse(read_lines(log))]
        self.assertIn(("GET /order.html HTTP/2.0", "200"), requests)
        self.assertIn(("POST /cgi-bin/cgifrm.exe HTTP/2.0", "200"), requests)
        self.assertFalse([r for r, _ in requests if not r.endswith(" HTTP/2.0")], requests)


if __name__ == "__main__":
    unittest.main()
