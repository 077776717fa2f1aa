"""The real window on a virtual display speaks the desktop's language:
English where the locale is not Chinese, the Chinese captions under
zh_CN; either way it lists the site's addresses with a QR code of the
first one a phone can reach."""

import os
import signal
import socket
import subprocess
import time
import unittest

from lan import LanInterface
from lantana import Lantana

HERE = os.path.dirname(os.path.abspath(__file__))
ENGLISH = ["Web site", "Folder:", "Port:", "Index page:", "Visitors:", "Log headers", "Clear log", "Free domain",
           "Suffix:", "Password:", "Current IP address:", "Start at login", "Start minimized", "Visit the site",
           "Relay", "Site addresses:", "Settings", "About", "Lantana Studio"]


class VirtualDisplay:
    """Xvfb on a display number it picks itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x560x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            # Written once the server takes clients.
            self.display = ":" + numbers.readline().strip()

    def close(self):
        self.server.terminate()
        self.server.wait(10)


def wait_for_port(port, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise AssertionError(f"nothing listens on {port}")


def picture_of_window(display, path, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        result = subprocess.run(["import", "-display", display, "-window", "Lantana V1.0", path],
                                capture_output=True, text=True)
        if result.returncode == 0:
            return
        if time.monotonic() > deadline:
            raise AssertionError(result.stderr)
        time.sleep(0.3)


def text_in(picture):
    large = picture + ".large.png"
    subprocess.run(["convert", picture, "-resize", "300%", large], check=True)
    text = subprocess.run(["tesseract", large, "-"], capture_output=True, text=True, check=True).stdout
    # The OCR reads the letter after the globe icon in either case.
    return text.replace("visit the site", "Visit the site")


class WindowLanguage(unittest.TestCase):
    def setUp(self):
        self.x = VirtualDisplay()
        self.addCleanup(self.x.close)
        self.lan = LanInterface("lan0", ["10.77.0.5/24"]).up()
        self.addCleanup(self.lan.close)

    def window_once_shown(self, lang, shown, timeout=30):
        """Starts the program with the window in lang and reads its picture
        until shown(text, code) holds: painting may lag on a loaded machine."""
        run = Lantana()
        self.addCleanup(run.cleanup)
        run.extra_env.update({"DISPLAY": self.x.display, "LANG": lang, "LC_ALL": lang,
                              "LSAN_OPTIONS": "suppressions=" + os.path.join(HERE, "desktop_bus.supp")})
        run.start(wait=False)
        wait_for_port(run.port)
        picture = os.path.join(run.root, "window.png")
        deadline = time.monotonic() + timeout
        while True:
            picture_of_window(self.x.display, picture)
            text = text_in(picture)
            code = subprocess.run(["zbarimg", "-q", "--raw", picture], capture_output=True, text=True).stdout
            if shown(text, code) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual(run.stop(signal.SIGTERM), 0, run.stderr_text[-3000:])
        return text, code

    def test_an_english_desktop_gets_the_english_window_with_the_sites_qr_code(self):
        text, code = self.window_once_shown(
            "en_US.UTF-8", lambda text, code: all(caption in text for caption in ENGLISH) and code)
        for caption in ENGLISH:
            self.assertIn(caption, text)
        self.assertIn("http://10.77.0.5:8080/", text)
        self.assertEqual(code, "http://10.77.0.5:8080/\n")

    def test_a_chinese_desktop_gets_the_captions_as_given(self):
        text, code = self.window_once_shown(
            "zh_CN.UTF-8", lambda text, code: "Server is waiting for connections" in text and code)
        self.assertIn("Server is waiting for connections", text)
        for caption in ["Folder:", "Visitors:", "Settings", "Site addresses:", "Visit the site"]:
            self.assertNotIn(caption, text)
        self.assertEqual(code, "http://10.77.0.5:8080/\n")


if __name__ == "__main__":
    unittest.main()
