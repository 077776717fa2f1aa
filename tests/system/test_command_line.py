"""The command line: help and version, refused options and values, and the
options that override the settings for one run."""

import hashlib
import os
import signal
import subprocess
import unittest

from lan import LanInterface
from lantana import Lantana, parse_answer, write_settings

OPTIONS = ["-h, --help", "-v, --version", "--port <N>", "--root <DIR>", "--headless", "--config <FILE>", "--qr"]
# The text form's characters: the light modules of the top and bottom halves.
HALF_BLOCKS = {" ": (False, False), "\u2580": (True, False), "\u2584": (False, True), "\u2588": (True, True)}


def call(run, *args):
    return subprocess.run([run.exe, *args], env=run.env(), cwd=run.root, capture_output=True, text=True, timeout=30)


class InformationOptions(unittest.TestCase):
    def test_help_and_version_print_on_stdout_and_exit_0_without_starting(self):
        with Lantana() as run:
            before = run.read_settings()
            for args in (["--help"], ["-h"], ["--port", "8181", "--help"]):
                with self.subTest(args=args):
                    result = call(run, *args)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stderr, "")
                    self.assertTrue(result.stdout.startswith("Usage: lantanad [options]\n"), result.stdout)
                    for option in OPTIONS:
                        self.assertIn("  " + option, result.stdout)
            for args in (["--version"], ["-v"]):
                with self.subTest(args=args):
                    result = call(run, *args)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "lantanad 1.0\n", ""))
            self.assertEqual(run.read_settings(), before)
            self.assertFalse(os.path.exists(run.autostart_entry))


class RefusedCommandLines(unittest.TestCase):
    def test_a_wrong_option_or_value_gives_the_reason_and_the_usage_on_stderr_and_exit_2(self):
        cases = [
            (["--bogus"], "Unknown option 'bogus'."),
            (["-x"], "Unknown option 'x'."),
            (["--port"], "Missing value after '--port'."),
            (["--port", "abc"], "Invalid port 'abc': a number from 1 to 65535 is needed."),
            (["--port", "0"], "Invalid port '0': a number from 1 to 65535 is needed."),
            (["--port", "65536"], "Invalid port '65536': a number from 1 to 65535 is needed."),
            (["--port", "-1"], "Invalid port '-1': a number from 1 to 65535 is needed."),
            (["--port", " 80"], "Invalid port ' 80': a number from 1 to 65535 is needed."),
            (["--root", ""], "Empty value for '--root': a folder is needed."),
            (["--config", ""], "Empty value for '--config': a file is needed."),
            (["--headless=yes"], "Unexpected value after '--headless'."),
            (["site"], "Unexpected argument 'site'."),
        ]
        with Lantana() as run:
            before = run.read_settings()
            for args, reason in cases:
                with self.subTest(args=args):
                    result = call(run, *args)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stdout, "")
                    head, _, usage = result.stderr.partition("\n\n")
                    self.assertEqual(head, "lantanad: " + reason)
                    self.assertTrue(usage.startswith("Usage: lantanad [options]\n"), usage)
                    self.assertIn("  --config <FILE>", usage)
            self.assertEqual(run.read_settings(), before)


class OverridingOptions(unittest.TestCase):
    def test_port_and_root_serve_this_run_only(self):
        with Lantana() as run:
            before = run.saved_settings()
            other = os.path.join(run.root, "other site")
            os.mkdir(other)
            with open(os.path.join(other, "index.html"), "wb") as f:
                f.write(b"the other site")
            run.args = ["--port", "8181", "--root", other]
            run._port = 8181
            run.start()
            head, body = parse_answer(run.get("/"))
            self.assertEqual((head[0], body), ("HTTP/1.0 200 OK", b"the other site"))
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            saved = run.saved_settings()
            self.assertEqual((saved["Port"], saved["DocDir"]), (before["Port"], before["DocDir"]))
            # The next run without options serves the saved site again.
            run.args, run._port = [], int(before["Port"])
            run.start()
            with open(os.path.join(run.dist, "index.html"), "rb") as f:
                self.assertEqual(parse_answer(run.get("/"))[1], f.read())
            self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_a_first_run_with_options_leaves_the_port_and_folder_unsaved(self):
        with Lantana(write=False) as run:
            run.args, run._port = ["--port", "8181", "--root", run.dist], 8181
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            saved = run.saved_settings()
            self.assertNotIn("Port", saved)
            self.assertNotIn("DocDir", saved)
            self.assertEqual(saved["DefaultDoc"], "index.html")

    def test_a_relative_root_is_taken_from_the_working_folder(self):
        with Lantana() as run:
            os.mkdir(os.path.join(run.root, "www"))
            with open(os.path.join(run.root, "www", "index.html"), "wb") as f:
                f.write(b"relative")
            run.args = ["--root", "www"]
            run.start()
            self.assertEqual(parse_answer(run.get("/"))[1], b"relative")
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(run.saved_settings()["DocDir"], run.dist + "/")

    def test_runs_with_their_own_settings_files_run_side_by_side(self):
        with Lantana() as first, Lantana() as second:
            # Both copies share one runtime folder, as two runs of one user do.
            second.runtime = first.runtime
            site_a = os.path.join(first.root, "a.ini")
            site_b = os.path.join(first.root, "b.ini")
            write_settings(site_a, {"Port": "8281", "DocDir": first.dist + "/", "dns": "127.0.0.1"})
            write_settings(site_b, {"Port": "8282", "DocDir": first.dist + "/", "dns": "127.0.0.1"})
            default_settings = first.read_settings()
            first.args, first._port = ["--config", site_a], 8281
            second.args, second._port = ["--config", site_b], 8282
            second.dist, second.exe = first.dist, first.exe
            second.config = first.config
            first.start()
            second.start()
            for run in (first, second):
                self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 200 OK")

            # A third run with one of those files is a second instance.
            third = call(first, "--config", site_a)
            self.assertEqual((third.returncode, third.stdout, third.stderr), (0, "", ""))

            self.assertEqual(first.stop(signal.SIGTERM), 0)
            self.assertEqual(second.stop(signal.SIGTERM), 0)
            with open(site_b) as f:
                self.assertIn("Port=8282", f.read().splitlines())
            self.assertEqual(first.read_settings(), default_settings)

    def test_a_site_of_its_own_settings_file_gets_a_start_up_entry_of_its_own(self):
        with Lantana() as run:
            site = os.path.join(run.root, "shop settings.ini")
            write_settings(site, {"Port": "8383", "DocDir": run.dist + "/", "dns": "127.0.0.1", "autorun": "1"})
            run.args, run._port = ["--config", site], 8383
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            name = "lantanad." + hashlib.blake2b(site.encode(), digest_size=8).hexdigest()
            entry = os.path.join(run.config, "autostart", name + ".desktop")
            with open(entry) as f:
                self.assertIn(f'Exec="{run.exe}" "--config" "{site}"', f.read().splitlines())
            self.assertFalse(os.path.exists(run.autostart_entry))

            # Unchecked, that entry goes and the program's own is left alone.
            write_settings(run.autostart_entry, {"kept": "1"})
            write_settings(site, {"Port": "8383", "DocDir": run.dist + "/", "dns": "127.0.0.1", "autorun": "0"})
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertFalse(os.path.exists(entry))
            self.assertTrue(os.path.exists(run.autostart_entry))

    def test_headless_runs_without_a_window_where_a_display_is_set(self):
        with Lantana() as run:
            # A display that does not exist: a window could not open there.
            run.extra_env = {"DISPLAY": ":97"}
            run.args = ["--headless"]
            run.start()
            self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 200 OK")
            run.wait_for_line("1: GET /")
            self.assertEqual(run.stop(signal.SIGTERM), 0)


def picture_of_code(lines, path, scale=6, ground=6):
    """The half-block lines as a picture, light modules white, on the
    terminal's dark ground around them."""
    rows = []
    for line in lines:
        halves = [HALF_BLOCKS[c] for c in line]
        rows += [[top for top, _ in halves], [bottom for _, bottom in halves]]
    width = max(len(row) for row in rows) + 2 * ground
    rows = [[False] * width] * ground + [[False] * ground + row + [False] * (width - ground - len(row))
                                          for row in rows] + [[False] * width] * ground
    with open(path, "wb") as f:
        f.write(f"P5 {width * scale} {len(rows) * scale} 255\n".encode())
        for row in rows:
            line = b"".join((b"\xff" if light else b"\x00") * scale for light in row)
            f.write(line * scale)


class QrOption(unittest.TestCase):
    def test_qr_prints_the_first_address_a_phone_can_reach_as_a_code_that_reads_back(self):
        with LanInterface("lan0", ["10.77.0.5/24"]).up(), Lantana() as run:
            run.args = ["--headless", "--qr"]
            run.start()
            urls = [line for line in run.lines if line.startswith("http://")]
            self.assertEqual(urls, ["http://127.0.0.1:8080/", "http://10.77.0.5:8080/"])
            # Written as UTF-8; the harness reads bytes as Latin-1.
            lines = [line.encode("latin-1").decode("utf-8") for line in run.lines]
            code = [line for line in lines if line and set(line) <= set(HALF_BLOCKS)]
            start = lines.index(code[0])
            self.assertEqual(lines[start - 1], urls[-1])
            self.assertEqual(lines[start:start + len(code)], code, "one block of lines after the addresses")
            self.assertGreater(len(code), 10)
            picture = os.path.join(run.root, "code.pgm")
            picture_of_code(code, picture)
            read = subprocess.run(["zbarimg", "-q", "--raw", picture], capture_output=True, text=True)
            self.assertEqual(read.stdout, "http://10.77.0.5:8080/\n", read.stderr)
            self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_qr_without_an_address_but_loopback_says_so(self):
        with Lantana() as run:
            run.args = ["--headless", "--qr"]
            run.start()
            self.assertEqual(run.lines[1:3], ["http://127.0.0.1:8080/", "No address but loopback to show as a QR code"])
            self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
