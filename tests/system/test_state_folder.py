"""What the program finds in its state and records folders is not trusted:
links in a file's or a folder's place, folders open to others, folders of
another user, a settings file that holds a sealed secret; and its own
executable is no page of the site."""

import os
import stat
import time
import unittest

from lantana import Lantana, add_user, parse_answer, write_settings

OTHER_USER, OTHER_UID = "lantana-other", 47322


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class StateFolder(unittest.TestCase):
    def make_run(self, settings=None):
        run = Lantana(settings)
        self.addCleanup(run.cleanup)
        self.folder = os.path.join(run.state, "lantana")
        return run

    def other_user(self):
        """A real second user, of this test's mount namespace only."""
        if not hasattr(StateFolder, "other_uid"):
            StateFolder.other_uid = add_user(OTHER_USER, OTHER_UID)
        return StateFolder.other_uid

    def test_a_link_in_the_access_logs_place_is_refused(self):
        run = self.make_run({"accesslog": "access.log"})
        os.makedirs(self.folder, mode=0o700)
        elsewhere = os.path.join(run.root, "elsewhere.txt")
        with open(elsewhere, "wb") as f:
            f.write(b"kept\n")
        os.symlink(elsewhere, os.path.join(self.folder, "access.log"))
        run.start()
        log = os.path.join(self.folder, "access.log")
        run.wait_for_line(f'Access log not written: Cannot open file "{log}". It is a symbolic link')
        self.assertEqual(parse_answer(run.get("/<script>"))[0][0], "HTTP/1.0 404 Not Found")
        self.assertEqual(run.stop(), 0)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"kept\n")

    def test_folders_open_to_others_are_made_0700(self):
        run = self.make_run()
        failed = os.path.join(self.folder, "outbox", "failed")
        os.makedirs(failed)
        for path in (self.folder, os.path.dirname(failed), failed):
            os.chmod(path, 0o777)
        os.chmod(failed, 0o720)
        run.start()
        for path in (self.folder, os.path.dirname(failed), failed):
            with self.subTest(path=path):
                self.assertIn(f"The state folder {path} was open to other users: it is now 0700", run.lines)
                self.assertEqual(mode_of(path), 0o700)
        self.assertEqual(run.stop(), 0)
        # A folder of the user's that only others may read is left as it is.
        os.chmod(failed, 0o755)
        run.start()
        self.assertFalse([line for line in run.lines if line.startswith("The state folder")])
        self.assertEqual(mode_of(failed), 0o755)

    def test_a_folder_another_user_owns_or_a_link_in_a_folders_place_is_refused(self):
        uid = self.other_user()
        cases = [
            ("the state folder of another user", lambda: os.chown(self.folder, uid, uid),
             lambda: f"The state folder {self.folder} belongs to another user (uid {uid}): it is not used"),
            ("an outbox of another user", lambda: os.chown(os.path.join(self.folder, "outbox"), uid, uid),
             lambda: f"The state folder {self.folder}/outbox belongs to another user (uid {uid}): it is not used"),
            ("a link in the failed folder's place",
             lambda: os.symlink(self.elsewhere, os.path.join(self.folder, "outbox", "failed")),
             lambda: f"The state folder {self.folder}/outbox/failed is a symbolic link: it is not used"),
            ("a link in the state folder's place",
             lambda: (os.rmdir(os.path.join(self.folder, "outbox")), os.rmdir(self.folder),
                      os.symlink(self.elsewhere, self.folder)),
             lambda: f"The state folder {self.folder} is a symbolic link: it is not used"),
        ]
        for what, prepare, line in cases:
            with self.subTest(what=what):
                run = self.make_run()
                self.elsewhere = os.path.join(run.root, "elsewhere")
                os.makedirs(self.elsewhere)
                os.makedirs(os.path.join(self.folder, "outbox"), mode=0o700)
                os.chmod(self.folder, 0o700)
                prepare()
                run.start(wait=False)
                self.assertEqual(run.process.wait(20), 1, "headless, a server that cannot start ends the program")
                run.wait_for_line(line())
                run.wait_for_stderr(line())
                self.assertNotIn("Server is waiting for connections", run.lines)
                self.assertEqual(os.listdir(self.elsewhere), [])

    def test_a_link_in_a_records_place_is_refused(self):
        run = self.make_run()
        elsewhere = os.path.join(run.root, "elsewhere.txt")
        with open(elsewhere, "wb") as f:
            f.write(b"kept\n")
        run.start()
        # Links in place of every dated file the next seconds could name.
        now = int(time.time())
        links = [os.path.join(run.dist, time.strftime("%Y%m%d%H%M%S", time.localtime(t)) + ".txt")
                 for t in range(now - 1, now + 30)]
        for path in links:
            os.symlink(elsewhere, path)
        answer = run.request(b"POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Length: 11\r\n\r\nname=Li+Lei")
        self.assertLess(time.time(), now + 29, "the posting took too long for the linked seconds")
        self.assertEqual(parse_answer(answer)[0][0], "HTTP/1.0 503 Service Unavailable", "no confirmation")
        run.wait_for(lambda: any(line.startswith('Submission not stored: Cannot open file "') and
                                 line.endswith('". It is a symbolic link') for line in run.lines),
                     10, "the refusal in the log")
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), b"kept\n")

    def test_a_settings_file_that_holds_a_sealed_secret_is_made_0600(self):
        run = self.make_run({"name": "owner", "pass": "plain-secret"})
        os.chmod(run.settings_file, 0o644)
        run.start()
        self.assertEqual(run.stop(), 0)
        saved = run.saved_settings()
        self.assertTrue(saved["pass"].startswith("{secretbox}"), saved)
        self.assertEqual(mode_of(run.settings_file), 0o600, "sealed when it was written")
        # A file that holds one already is made private at the start.
        os.chmod(run.settings_file, 0o644)
        run.start()
        self.assertEqual(mode_of(run.settings_file), 0o600)
        self.assertEqual(run.stop(), 0)


class ProgramFile(unittest.TestCase):
    def test_the_executable_is_not_served_from_the_default_site_folder(self):
        run = Lantana()
        self.addCleanup(run.cleanup)
        # No site folder set: the program's own folder is the site.
        write_settings(run.settings_file, {"Port": "8080", "dns": "127.0.0.1"})
        run.start()
        self.assertEqual(parse_answer(run.get("/index.html"))[0][0], "HTTP/1.0 200 OK")
        for method, path in [("GET", "/lantanad"), ("HEAD", "/lantanad"), ("GET", "/%6cantanad"),
                             ("GET", "//lantanad"), ("GET", "/./lantanad")]:
            with self.subTest(method=method, path=path):
                answer = run.request(f"{method} {path} HTTP/1.0\r\n\r\n".encode())
                self.assertEqual(parse_answer(answer)[0][0], "HTTP/1.0 404 Not Found")
                self.assertLess(len(answer), 4096)
        # Another file of that name elsewhere in the site is a page like any other.
        os.makedirs(os.path.join(run.dist, "docs"))
        with open(os.path.join(run.dist, "docs", "lantanad"), "wb") as f:
            f.write(b"a page about the program")
        head, body = parse_answer(run.get("/docs/lantanad"))
        self.assertEqual((head[0], body), ("HTTP/1.0 200 OK", b"a page about the program"))


if __name__ == "__main__":
    unittest.main()
