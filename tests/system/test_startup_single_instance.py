"""One instance per executable name, and the start-up entry kept in step
with its check box at close."""

import os
import shutil
import signal
import subprocess
import unittest

from lantana import Lantana, parse_answer, write_settings


def exec_line(entry_path):
    with open(entry_path, encoding="utf-8") as f:
        return [line for line in f.read().splitlines() if line.startswith("Exec=")]


class SingleInstance(unittest.TestCase):
    def test_a_second_instance_ends_by_itself_and_writes_nothing(self):
        with Lantana({"autorun": "1"}) as run:
            run.start()
            before = os.stat(run.settings_file)
            with open(run.settings_file, "rb") as f:
                content = f.read()

            # The same executable name in another folder is the same program.
            elsewhere = os.path.join(run.root, "elsewhere")
            shutil.copytree(run.dist, elsewhere)
            for exe in (run.exe, os.path.join(elsewhere, "lantanad")):
                with self.subTest(exe=exe):
                    second = subprocess.run([exe], env=run.env(), capture_output=True, timeout=20)
                    self.assertEqual(second.returncode, 0)
                    self.assertEqual((second.stdout, second.stderr), (b"", b""))
                    with open(run.settings_file, "rb") as f:
                        self.assertEqual(f.read(), content)
                    self.assertEqual(os.stat(run.settings_file).st_mtime_ns, before.st_mtime_ns)
                    self.assertFalse(os.path.exists(run.autostart_entry))

            # The first instance goes on serving and closes as usual.
            self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 200 OK")
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(exec_line(run.autostart_entry), [f'Exec="{os.path.realpath(run.exe)}"'])

    def test_another_executable_name_runs_beside_it_with_its_own_settings(self):
        with Lantana() as run:
            run.start()
            other = os.path.join(run.dist, "otherd")
            shutil.copy(run.exe, other)
            write_settings(os.path.join(run.config, "othini"), {"Port": "8081", "dns": "127.0.0.1"})
            process = subprocess.Popen([other], env=run.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                self.assertEqual(process.stdout.readline(), b"Server is waiting for connections\n")
                process.send_signal(signal.SIGTERM)
                out, err = process.communicate(timeout=20)
                self.assertEqual((process.returncode, err), (0, b""))
            finally:
                if process.poll() is None:
                    process.kill()
                    process.communicate()
            with open(os.path.join(run.config, "othini"), "rb") as f:
                self.assertIn(b"Port=8081", f.read().splitlines())
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertIn("Port=8080", run.read_settings())


class AutostartEntry(unittest.TestCase):
    def test_the_entry_follows_the_check_box_at_close(self):
        with Lantana({"autorun": "1"}) as run:
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(exec_line(run.autostart_entry), [f'Exec="{os.path.realpath(run.exe)}"'])

            write_settings(run.settings_file, {"Port": "8080", "autorun": "0", "dns": "127.0.0.1"})
            for entry_there in (True, False):
                with self.subTest(entry_there=entry_there):
                    self.assertEqual(os.path.exists(run.autostart_entry), entry_there)
                    run.start()
                    self.assertEqual(run.stop(signal.SIGTERM), 0)
                    self.assertFalse(os.path.exists(run.autostart_entry))
                    self.assertEqual(run.stderr_text, "")


if __name__ == "__main__":
    unittest.main()
