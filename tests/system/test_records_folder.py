"""Where submission records go: beside the executable when its folder can
be written, else in the user's data folder, which is then kept from the
site like the program's folder."""

import os
import re
import signal
import stat
import subprocess
import unittest

from lantana import Lantana, parse_answer

RECORD_NAME = re.compile(r"\A\d{14}\.txt\Z")


def submit(run, data):
    return subprocess.run(["curl", "-sS", "--max-time", "10", "--data", data,
                           f"http://127.0.0.1:{run.port}/cgi-bin/cgifrm.exe"], capture_output=True, check=True).stdout


def records_in(folder):
    return sorted(name for name in os.listdir(folder) if RECORD_NAME.match(name))


class RecordsFolder(unittest.TestCase):
    def test_a_program_folder_that_cannot_be_written_sends_records_to_the_data_folder(self):
        with Lantana() as run:
            data_home = os.path.join(run.root, "data")
            records = os.path.join(data_home, "lantana", "records")
            run.extra_env["XDG_DATA_HOME"] = data_home
            # The program's folder read-only, as an installed copy's is.
            subprocess.run(["mount", "--bind", run.dist, run.dist], check=True)
            self.addCleanup(subprocess.run, ["umount", run.dist])
            subprocess.run(["mount", "-o", "remount,bind,ro", run.dist], check=True)

            run.args = ["--root", records]
            run.start()
            self.assertIn(f"Submissions are stored in {records}/", run.lines)
            self.assertIn(b"</HTML>", submit(run, "name=Li+Lei&email=li%40example.com").upper())
            names = records_in(records)
            self.assertEqual(len(names), 1)
            self.assertEqual(stat.S_IMODE(os.stat(records).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(records, names[0])).st_mode), 0o600)
            with open(os.path.join(records, names[0]), "rb") as f:
                self.assertIn(b"Li Lei", f.read())
            self.assertEqual(records_in(run.dist), [])

            # Served from that folder, a record is not found; another file is.
            with open(os.path.join(records, "page.html"), "w") as f:
                f.write("a page")
            self.assertEqual(parse_answer(run.get("/" + names[0]))[0][0], "HTTP/1.0 404 Not Found")
            head, body = parse_answer(run.get("/page.html"))
            self.assertEqual((head[0], body), ("HTTP/1.0 200 OK", b"a page"))
            self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_a_copy_in_a_folder_it_can_write_keeps_records_beside_the_executable(self):
        with Lantana() as run:
            run.extra_env["XDG_DATA_HOME"] = os.path.join(run.root, "data")
            run.start()
            self.assertIn(f"Submissions are stored in {run.dist}/", run.lines)
            submit(run, "name=Han")
            self.assertEqual(len(records_in(run.dist)), 1)
            self.assertFalse(os.path.exists(os.path.join(run.root, "data")))
            self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
