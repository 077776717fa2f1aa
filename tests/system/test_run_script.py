"""scripts/run as an ordinary user meets it, from a fresh copy of the
sources: it builds, passes its options on, and where the user cannot
listen on port 80 and chose no port it serves on 8080 and says so."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest
import urllib.request

from lantana import add_user, isolate_name_service, require_private_network

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
USER, UID = "lantana-newcomer", 47321
NOTICE = ("scripts/run: port 80 needs a privilege that this user does not have; "
          "serving on port 8080 for this run (--port N chooses another)")


class Run:
    """One scripts/run of the user, in folder `cwd`, until its start lines."""

    def __init__(self, test, args, cwd):
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": test.home, "LANG": "C.UTF-8",
               "XDG_CONFIG_HOME": test.config, "XDG_RUNTIME_DIR": test.runtime, "XDG_STATE_HOME": test.state}
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--init-groups",
             "bash", os.path.join(test.source, "scripts", "run"), *args],
            cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.started = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # A first run builds everything in Release.
        if not self.started.wait(900):
            self.process.kill()
            raise AssertionError("no start lines:\n" + "\n".join(self.lines[-40:]))

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
            if self.lines[-1].startswith("Submissions are stored in "):
                self.started.set()
        self.started.set()

    def program_lines(self):
        """What follows the build's output."""
        first = next((i for i, line in enumerate(self.lines)
                      if line.startswith("scripts/run:") or line == "Server is waiting for connections"), None)
        if first is None:
            raise AssertionError("no start lines:\n" + "\n".join(self.lines[-40:]))
        return self.lines[first:]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(30)
        self.reader.join(10)
        self.process.stdout.close()
        return code


class RunScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()
        isolate_name_service()
        cls.root = tempfile.mkdtemp(prefix="lantana-run-script-")
        os.chmod(cls.root, 0o755)
        cls.home = os.path.join(cls.root, "home")
        cls.source = os.path.join(cls.home, "lantana")
        shutil.copytree(SOURCE, cls.source, symlinks=True,
                        ignore=shutil.ignore_patterns(".git", "build", "build-*", "dist", "__pycache__"))
        cls.config = os.path.join(cls.home, ".config")
        cls.state = os.path.join(cls.home, ".local", "state")
        cls.runtime = os.path.join(cls.root, "run")
        for folder in (cls.config, cls.state, cls.runtime, os.path.join(cls.home, "www")):
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(cls.home, "www", "index.html"), "w") as f:
            f.write("the user's own site\n")
        subprocess.run(["chown", "-R", f"{UID}:{UID}", cls.home, cls.runtime], check=True)
        os.chmod(cls.runtime, 0o700)
        add_user(USER, UID, cls.home, "/bin/bash")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def fetch(self, port):
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10) as answer:
            return answer.status, answer.read()

    def test_a_first_run_serves_on_8080_and_says_so_then_options_pass_on(self):
        run = Run(self, [], self.source)
        lines = run.program_lines()
        self.assertEqual(lines[:3], [NOTICE, "Server is waiting for connections", "http://127.0.0.1:8080/"],
                         "\n".join(run.lines[-40:]))
        self.assertEqual(lines[-1], f"Submissions are stored in {self.source}/dist/")
        status, body = self.fetch(8080)
        self.assertEqual(status, 200)
        with open(os.path.join(self.source, "site", "index.html"), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertEqual(run.stop(), 0)
        with open(os.path.join(self.config, "lantaini")) as f:
            saved = f.read()
        self.assertNotIn("Port=", saved, "a port chosen for one run is not saved")

        # Options pass on, relative ones from the caller's folder; a port of
        # the user's choice needs no notice.
        run = Run(self, ["--port", "8181", "--root", "www"], self.home)
        self.assertEqual(run.program_lines()[:2], ["Server is waiting for connections", "http://127.0.0.1:8181/"],
                         "\n".join(run.lines[-40:]))
        self.assertEqual(self.fetch(8181), (200, b"the user's own site\n"))
        self.assertEqual(run.stop(), 0)

        # A port of 1024 or more in the settings is the user's own choice too.
        with open(os.path.join(self.config, "lantaini"), "a") as f:
            f.write("Port=8282\n")
        run = Run(self, ["--headless"], self.home)
        self.assertEqual(run.program_lines()[:2], ["Server is waiting for connections", "http://127.0.0.1:8282/"])
        self.assertEqual(run.stop(), 0)


if __name__ == "__main__":
    unittest.main()
