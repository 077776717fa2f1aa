"""The settings window on a virtual display, in both languages: the first
tab's line for each road and its "Settings…" button, which opens the
window of the roads' settings on its mail relay page; their captions are
read back from pictures of the real windows."""

import collections
import os
import signal
import subprocess
import time
import unittest

from lantana import Lantana
from test_window_language import HERE, VirtualDisplay, click, picture_of_window, text_in, wait_for_port, window_origin

# The button's middle on the first tab, from the window's top left: in the
# status panel under the log, at its right end.
SETTINGS_BUTTON = (550, 358)
FIRST_TAB = ["Mail: no copy sent yet", "Address: no updates", "HTTPS: off", "Router: not asked to forward ports"]
ENGLISH = ["Mail relay", "Address updates", "HTTPS", "Router", "Connections", "Access log", "Server:", "Port:",
           "TLS:", "User:", "Password:", "CA file:", "Send a test copy", "Last copy:", "OK", "Cancel"]
CHINESE = ["发信服务器", "地址更新", "路由器", "访问日志", "加密方式", "信任证书", "发送测试邮件", "最近一次", "确定", "取消"]


def read_text(picture, threshold, languages="eng"):
    """The text of a picture of widgets: enlarged and made black on white,
    which the OCR reads far better than grey buttons and fields."""
    large = picture + ".large.png"
    subprocess.run(["convert", picture, "-colorspace", "Gray", "-resize", "400%", "-threshold", f"{threshold}%",
                    large], check=True)
    text = subprocess.run(["tesseract", large, "-", "-l", languages], capture_output=True, text=True,
                          check=True).stdout
    return text


def english_text_in(picture):
    return read_text(picture, 55)


def chinese_text_in(picture):
    # Full-width colons read as ASCII ones; blanks between characters are the OCR's.
    return "".join(read_text(picture, 70, "chi_sim+eng").split())


def shown(display, title):
    return subprocess.run(["xwininfo", "-display", display, "-name", title], capture_output=True).returncode == 0


# What each desktop's windows are read with, what they must show (the first
# tab's lines, and more lines to wait for), and captions of the other
# language the settings window must not show.
Desktop = collections.namedtuple("Desktop", ["lang", "read_first_tab", "first_tab", "first_tab_awaited", "title",
                                             "read_settings", "captions", "read_other_language", "not_shown"])
ENGLISH_DESKTOP = Desktop("en_US.UTF-8", text_in, FIRST_TAB, ["Settings"], "Settings", english_text_in, ENGLISH,
                          chinese_text_in, ["发信服务器", "发送测试邮件", "确定"])
# The OCR does not read 路由器 at this size; the rest of its line it does.
CHINESE_DESKTOP = Desktop("zh_CN.UTF-8", chinese_text_in, ["邮件:还没有发过副本", "地址:不更新", "HTTPS:未开", "不转发端口"], [],
                          "设置", chinese_text_in, CHINESE, english_text_in, ["Mail relay", "Send a test copy", "Cancel"])


class SettingsWindow(unittest.TestCase):
    def setUp(self):
        self.x = VirtualDisplay()
        self.addCleanup(self.x.close)

    def run_windowed(self, lang):
        run = Lantana({"email": "owner@localhost"})
        self.addCleanup(run.cleanup)
        run.extra_env.update({"DISPLAY": self.x.display, "LANG": lang, "LC_ALL": lang,
                              "LSAN_OPTIONS": "suppressions=" + os.path.join(HERE, "desktop_bus.supp")})
        run.start(wait=False)
        wait_for_port(run.port)
        return run

    def read_until(self, take, read, done, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            text = read(take())
            if done(text) or time.monotonic() > deadline:
                return text
            time.sleep(0.5)

    def open_settings(self, title, timeout=30):
        """Clicks the first tab's button until the settings window shows."""
        deadline = time.monotonic() + timeout
        while not shown(self.x.display, title):
            self.assertLess(time.monotonic(), deadline, "the settings window did not open")
            left, top = window_origin(self.x.display)
            click(self.x.display, left + SETTINGS_BUTTON[0], top + SETTINGS_BUTTON[1])
            time.sleep(0.5)

    def check_windows_in(self, desktop):
        run = self.run_windowed(desktop.lang)
        main = os.path.join(run.root, "window.png")

        def first_tab():
            picture_of_window(self.x.display, main, title="Lantana V1.0")
            return main

        awaited = desktop.first_tab + desktop.first_tab_awaited
        text = self.read_until(first_tab, desktop.read_first_tab, lambda text: all(line in text for line in awaited))
        for line in desktop.first_tab:
            self.assertIn(line, text)

        self.open_settings(desktop.title)
        settings = os.path.join(run.root, "settings.png")

        def settings_window():
            picture_of_window(self.x.display, settings, title=desktop.title)
            return settings

        text = self.read_until(settings_window, desktop.read_settings,
                               lambda text: all(caption in text for caption in desktop.captions))
        for caption in desktop.captions:
            self.assertIn(caption, text)
        other = desktop.read_other_language(settings)
        for caption in desktop.not_shown:
            self.assertNotIn(caption, other)
        self.assertEqual(run.stop(signal.SIGTERM), 0, run.stderr_text[-3000:])

    def test_an_english_desktop_gets_the_road_lines_and_the_settings_window_in_english(self):
        self.check_windows_in(ENGLISH_DESKTOP)

    def test_a_chinese_desktop_gets_the_road_lines_and_the_settings_window_in_chinese(self):
        self.check_windows_in(CHINESE_DESKTOP)


if __name__ == "__main__":
    unittest.main()
