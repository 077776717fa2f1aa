"""A visitor's browser and a managed certificate: headless Chromium, which
trusts pebble's root through an NSS database of the test's own, opens the
order page by the site's name over plain HTTP, is sent to HTTPS, finds
the certificate good and submits the form. The name resolves to loopback
inside Chromium only; nothing leaves the test's namespace."""

import os
import re
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from acmepeers import DIRECTORY, NameServer, Pebble
from browser import open_browser
from lantana import Lantana

NAME = "home.example.net"


class OrderOverManagedHttps(unittest.TestCase):
    def test_the_order_page_by_name_is_sent_to_https_and_submitted_there(self):
        names = NameServer({NAME: "127.0.0.1"})
        self.addCleanup(names.close)
        pebble = Pebble()
        self.addCleanup(pebble.cleanup)
        pebble.start()
        run = Lantana({"Port": "80", "acme": "on", "acmeurl": DIRECTORY, "acmehosts": NAME, "cafile": pebble.ca})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME} obtained") for line in run.lines), 60,
                     "the certificate")
        run.wait_for_line("HTTPS is waiting for connections on port 443", 10)

        browser = open_browser(self, trusted_root=pebble.root, loopback_name=NAME)

        browser.get(f"http://{NAME}/order.html")
        self.assertEqual(browser.current_url, f"https://{NAME}/order.html")
        self.assertEqual(browser.title, "订购与留言")
        # A page whose certificate failed would be Chromium's error page, without the form.
        self.assertEqual(browser.find_element(By.TAG_NAME, "form").get_attribute("action"),
                         f"https://{NAME}/cgi-bin/cgifrm.exe")
        browser.find_element(By.ID, "company").send_keys("兰花软件公司")
        browser.find_element(By.ID, "name").send_keys("李雷")
        browser.find_element(By.ID, "phone").send_keys("010-12345678")
        browser.find_element(By.ID, "submit").click()
        WebDriverWait(browser, 15).until(lambda b: b.title == "信息提交成功")
        self.assertTrue(browser.current_url.startswith(f"https://{NAME}/"), browser.current_url)
        records = [n for n in os.listdir(run.dist) if re.match(r"^\d{14}\.txt$", n)]
        self.assertEqual(len(records), 1)
        with open(os.path.join(run.dist, records[0]), "rb") as f:
            self.assertIn("李雷".encode("gb2312"), f.read())


if __name__ == "__main__":
    unittest.main()
