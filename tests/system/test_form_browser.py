"""A visitor's browser fills in the sample order page served by the real
program and submits it. Headless Chromium runs inside the test's own
network namespace, so it reaches nothing but loopback."""

import os
import re
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from browser import open_browser
from lantana import Lantana

FIELDS = ["paid", "company", "post", "address", "email", "name", "site", "bakmail", "phone", "order"]
TYPED = {
    "paid": "货到付款",
    "company": "兰花软件公司",
    "post": "100080",
    "address": "北京市海淀区中关村大街1号",
    "email": "li.lei@example.com",
    "name": "李雷",
    "site": "http://www.example.com/?a=1&b=2",
    "bakmail": "han+meimei@example.com",
    "phone": "010-12345678",
    "order": "《网页设计》两本\n100% 满意",
}


class OrderFormInABrowser(unittest.TestCase):
    def setUp(self):
        self.run = Lantana()
        self.addCleanup(self.run.cleanup)
        self.run.start()
        self.browser = open_browser(self)
        self.site = f"http://127.0.0.1:{self.run.port}"

    def records(self):
        names = sorted(n for n in os.listdir(self.run.dist) if re.match(r"^\d{14}\.txt$", n))
        contents = []
        for name in names:
            with open(os.path.join(self.run.dist, name), "rb") as f:
                contents.append(f.read())
        return contents

    def test_the_sample_page_posts_the_ten_fields_in_gb2312(self):
        browser = self.browser
        browser.get(self.site + "/order.html")
        self.assertEqual(browser.title, "订购与留言")
        self.assertEqual(browser.execute_script("return document.characterSet"), "GBK")
        form = browser.find_element(By.TAG_NAME, "form")
        self.assertEqual(form.get_attribute("method"), "post")
        self.assertEqual(form.get_attribute("action"), self.site + "/cgi-bin/cgifrm.exe")
        names = browser.execute_script(
            "return Array.from(document.forms[0].elements).filter(e => e.name).map(e => e.name)")
        self.assertEqual(names, FIELDS)

        for field in FIELDS:
            browser.find_element(By.ID, field).send_keys(TYPED[field])
        browser.find_element(By.ID, "submit").click()
        WebDriverWait(browser, 15).until(lambda b: b.title == "信息提交成功")
        self.assertEqual(browser.find_element(By.TAG_NAME, "h2").text, "恭喜您，订购信息递交成功，谢谢！")

        records = self.records()
        self.assertEqual(len(records), 1)
        stamp_line, _, values = records[0].partition(b"\r\n")
        self.assertRegex(stamp_line, rb"^\d{8}-\d{6}-" + re.escape("IP地址：".encode("gb2312")) + rb"127\.0\.0\.1$")
        # A text area's line break is sent as CR LF, and stored as a
        # continuation line (CR LF and a TAB).
        expected = b"".join(TYPED[f].replace("\n", "\r\n\t").encode("gb2312") + b"\r\n" for f in FIELDS)
        self.assertEqual(values, expected)
        self.run.wait_for(lambda: any(line.startswith("Data: 'paid=%BB%F5%B5%BD") for line in self.run.lines),
                          10, "the posted data in the log")

    def test_the_index_page_leads_to_the_order_page(self):
        browser = self.browser
        browser.get(self.site + "/")
        self.assertEqual(browser.execute_script("return document.characterSet"), "GBK")
        browser.find_element(By.LINK_TEXT, "订购与留言").click()
        WebDriverWait(browser, 15).until(lambda b: b.current_url == self.site + "/order.html")
        self.assertEqual(browser.title, "订购与留言")


if __name__ == "__main__":
    unittest.main()
