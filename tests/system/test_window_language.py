"""The real window on a virtual display speaks the desktop's language:
English where the locale is not Chinese, the Chinese captions under
zh_CN, its own texts beyond the captions (the third tab, the log lines,
the port box) alike; either way it lists the site's addresses with a QR
code of the first one a phone can reach."""

import ctypes
import os
import re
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


def picture_of_window(display, path, timeout=20, title="Lantana V1.0"):
    deadline = time.monotonic() + timeout
    while True:
        # import waits for a click when it cannot take the window: that try is given up.
        try:
            result = subprocess.run(["import", "-display", display, "-window", title, path],
                                    capture_output=True, text=True, timeout=10)
            if result.returncode == 0:
                return
            error = result.stderr
        except subprocess.TimeoutExpired:
            error = f"import of the window {title!r} did not end"
        if time.monotonic() > deadline:
            raise AssertionError(error)
        time.sleep(0.3)


def text_in(picture):
    large = picture + ".large.png"
    subprocess.run(["convert", picture, "-resize", "300%", large], check=True)
    text = subprocess.run(["tesseract", large, "-"], capture_output=True, text=True, check=True).stdout
    # The OCR reads the letter after the globe icon in either case.
    return text.replace("visit the site", "Visit the site")


def click(display, x, y):
    """A left click at x, y of the screen, as the mouse would give it."""
    xlib, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for function in (xlib.XFlush, xlib.XCloseDisplay):
        function.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    connection = xlib.XOpenDisplay(display.encode())
    xtest.XTestFakeMotionEvent(connection, -1, x, y, 0)
    xtest.XTestFakeButtonEvent(connection, 1, 1, 0)
    xtest.XTestFakeButtonEvent(connection, 1, 0, 0)
    xlib.XFlush(connection)
    xlib.XCloseDisplay(connection)


def window_origin(display):
    out = subprocess.run(["xwininfo", "-display", display, "-name", "Lantana V1.0"],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def chinese_text_in(picture):
    large = picture + ".large.png"
    subprocess.run(["convert", picture, "-resize", "300%", large], check=True)
    text = subprocess.run(["tesseract", large, "-", "-l", "chi_sim+eng"], capture_output=True, text=True,
                          check=True).stdout
    return "".join(text.split())


class WindowLanguage(unittest.TestCase):
    def setUp(self):
        self.x = VirtualDisplay()
        self.addCleanup(self.x.close)
        self.lan = LanInterface("lan0", ["10.77.0.5/24"]).up()
        self.addCleanup(self.lan.close)

    def windowed(self, lang):
        run = Lantana()
        self.addCleanup(run.cleanup)
        run.extra_env.update({"DISPLAY": self.x.display, "LANG": lang, "LC_ALL": lang,
                              "LSAN_OPTIONS": "suppressions=" + os.path.join(HERE, "desktop_bus.supp")})
        return run

    def started(self, lang):
        """Starts the program with the window in lang; returns the run, once
        it listens, and where the pictures of its window go."""
        run = self.windowed(lang)
        run.start(wait=False)
        wait_for_port(run.port)
        return run, os.path.join(run.root, "window.png")

    def read_until(self, take, read, shown, timeout=90):
        """Takes a picture and reads it until shown(text) holds."""
        deadline = time.monotonic() + timeout
        while True:
            picture = take()
            text = read(picture)
            if shown(text) or time.monotonic() > deadline:
                return text
            time.sleep(0.5)

    def window_once_shown(self, lang, shown, timeout=90):
        """Starts the program with the window in lang and reads its picture
        until shown(text, code) holds: painting may lag on a loaded machine."""
        run, picture = self.started(lang)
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

    def test_the_window_class_is_the_one_the_menu_entry_names(self):
        run = self.windowed("en_US.UTF-8")
        # Whatever the executable is called (this name reads the same settings file).
        os.rename(run.exe, os.path.join(run.dist, "lantaweb"))
        run.exe = os.path.join(run.dist, "lantaweb")
        run.start(wait=False)
        wait_for_port(run.port)
        picture_of_window(self.x.display, os.path.join(run.root, "window.png"))
        out = subprocess.run(["xprop", "-display", self.x.display, "-name", "Lantana V1.0", "WM_CLASS"],
                             capture_output=True, text=True, check=True).stdout
        with open(os.path.join(HERE, "..", "..", "packaging", "lantana.desktop")) as f:
            wm_class = [line.split("=", 1)[1] for line in f.read().splitlines() if line.startswith("StartupWMClass=")]
        self.assertEqual(len(wm_class), 1)
        self.assertEqual(out.split("=", 1)[1].split(",")[1].strip(), f'"{wm_class[0]}"', out)
        self.assertEqual(run.stop(signal.SIGTERM), 0, run.stderr_text[-3000:])

    def test_a_chinese_desktop_gets_the_captions_as_given(self):
        text, code = self.window_once_shown(
            "zh_CN.UTF-8", lambda text, code: "Server is waiting for connections" in text and code)
        self.assertIn("Server is waiting for connections", text)
        for caption in ["Folder:", "Visitors:", "Settings", "Site addresses:", "Visit the site"]:
            self.assertNotIn(caption, text)
        self.assertEqual(code, "http://10.77.0.5:8080/\n")

    def test_an_english_desktop_gets_the_third_tab_in_english(self):
        run, picture = self.started("en_US.UTF-8")

        def third_tab():
            left, top = window_origin(self.x.display)
            click(self.x.display, left + 175, top + 419)  # the third tab, at the bottom
            picture_of_window(self.x.display, picture)
            return picture

        lines = ["Lantana Studio", "Lantana V1.0 personal web server", "Click to visit the home page"]
        text = self.read_until(third_tab, text_in, lambda text: all(line in text for line in lines))
        for line in lines:
            self.assertIn(line, text)
        chinese = chinese_text_in(picture)
        for line in ["工作室", "个人网站服务器", "访问软件主页"]:
            self.assertNotIn(line, chinese)
        self.assertEqual(run.stop(signal.SIGTERM), 0, run.stderr_text[-3000:])

    def test_a_chinese_desktop_gets_the_programs_own_log_lines_in_chinese(self):
        run, picture = self.started("zh_CN.UTF-8")

        def window():
            picture_of_window(self.x.display, picture)
            return picture

        # The run's folder ("lantana-" and a random part) may be misread ("lLantana-"); the words
        # and the path around it may not.
        folder = run.dist.index("lantana-")
        expected = re.compile(re.escape("提交的订单保存在" + run.dist[:folder]) + r"\S+" +
                              re.escape(run.dist[run.dist.index("/", folder):] + "/"))
        text = self.read_until(window, chinese_text_in, lambda text: expected.search(text) is not None)
        self.assertRegex(text, expected)
        self.assertIn("Serveriswaitingforconnections", text, "the log's own texts stay as they are")
        self.assertNotIn("Submissions", text)
        self.assertEqual(run.stop(signal.SIGTERM), 0, run.stderr_text[-3000:])

    def test_a_chinese_desktop_gets_the_port_box_in_chinese(self):
        taken = socket.socket(socket.AF_INET6)
        self.addCleanup(taken.close)
        taken.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        taken.bind(("::", 8080))
        taken.listen()
        run = self.windowed("zh_CN.UTF-8")
        run.start(wait=False)
        picture = os.path.join(run.root, "screen.png")

        def screen():
            picture_of_window(self.x.display, picture, title="root")
            return picture

        advice = "端口8080无法打开"
        text = self.read_until(screen, chinese_text_in, lambda text: advice in text)
        self.assertIn("Error98infunctionBind", text, "the classic error text stays as it is")
        self.assertIn(advice, text)
        self.assertIn("另一个程序正在使用它", text)
        self.assertNotIn("cannotbeopened", text)


if __name__ == "__main__":
    unittest.main()
