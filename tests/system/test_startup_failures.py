"""Failures the program reports headless, where nobody could press Start
again or close a window: a port it cannot open, a settings file it cannot
write at close, and a site folder it cannot serve."""

import os
import signal
import socket
import subprocess
import unittest

from lantana import Lantana, parse_answer


class PortThatCannotBeOpened(unittest.TestCase):
    def test_a_port_in_use_is_named_and_the_program_ends_with_status_1(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 8181))
        holder.listen(1)
        for args in ([], ["--port", "8181"]):
            with self.subTest(args=args), Lantana({"Port": "8181" if not args else "8080"}) as run:
                before = run.read_settings()
                run.args = args
                self.assertEqual(run.run_to_end(), 1)
                self.assertEqual(run.stderr_text,
                                 "Lantana V1.0: Error 98 in function Bind\nAddress already in use\n"
                                 "Port 8181 cannot be opened: another program uses it. "
                                 "Stop that program or choose another port.\n")
                self.assertEqual(run.lines, [])
                # Nothing was run, so nothing is saved.
                self.assertEqual(run.read_settings(), before)

    def test_a_low_port_refused_to_an_ordinary_user_tells_both_ways_out(self):
        with Lantana({"Port": "80"}) as run:
            run.run_as_nobody()
            self.assertEqual(run.run_to_end(), 1)
            self.assertEqual(run.stderr_text,
                             "Lantana V1.0: Error 13 in function Bind\nPermission denied\n"
                             "Port 80 cannot be opened: ports below 1024 need a privilege. Choose a port of 1024 "
                             "or more (such as 8080), or give the program that privilege once:\n"
                             f"sudo setcap cap_net_bind_service=+ep {run.exe}\n")


class UnwritableSettings(unittest.TestCase):
    def test_a_close_on_a_signal_that_cannot_save_is_reported_and_ends_with_status_1(self):
        def folder_in_the_way(run):
            os.remove(run.settings_file)
            os.mkdir(run.settings_file)

        def read_only_folder(run):
            subprocess.run(["mount", "--bind", run.config, run.config], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", run.config], check=True)

        cases = [(signal.SIGTERM, folder_in_the_way), (signal.SIGINT, folder_in_the_way),
                 (signal.SIGTERM, read_only_folder)]
        for sig, make_unwritable in cases:
            with self.subTest(signal=sig.name, how=make_unwritable.__name__), Lantana() as run:
                run.start()
                self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 200 OK")
                before = os.listdir(run.config)
                make_unwritable(run)
                try:
                    self.assertEqual(run.stop(sig), 1)
                    self.assertEqual(run.stderr_text, f"Lantana V1.0: Unable to write to {run.settings_file}\n")
                    self.assertEqual(os.listdir(run.config), before)
                finally:
                    if make_unwritable is read_only_folder:
                        subprocess.run(["umount", run.config], check=True)


class SiteFolderThatCannotBeServed(unittest.TestCase):
    def test_a_missing_or_wrong_site_folder_is_reported_at_start_and_the_server_runs(self):
        cases = [
            ("missing", lambda run: os.path.join(run.root, "gone") + "/", "does not exist"),
            ("a file", lambda run: run.exe + "/", "is not a folder"),
        ]
        for name, folder_of, reason in cases:
            with self.subTest(name), Lantana() as run:
                folder = folder_of(run)
                run.args = ["--root", folder.rstrip("/")]
                run.start()
                run.wait_for_line(f"The site folder {folder} {reason}: every page is answered as not found")
                self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 404 Not Found")
                self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_an_unreadable_site_folder_is_reported_at_start(self):
        with Lantana() as run:
            site = os.path.join(run.root, "closed")
            os.mkdir(site)
            run.args = ["--root", site]
            run.run_as_nobody()
            os.chmod(site, 0)
            run.start()
            run.wait_for_line(f"The site folder {site}/ cannot be read (Permission denied): "
                              "every page is answered as not found")
            self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
