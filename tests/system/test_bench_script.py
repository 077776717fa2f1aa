"""The benchmark's script as a user meets it: its help comes at once."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class TestBenchmarkScript(unittest.TestCase):
    def test_help_is_printed_before_anything_is_installed_or_built(self):
        # Every package looks missing, and each tool that would install or
        # build leaves a mark.
        stubs = tempfile.mkdtemp(prefix="lantana-bench-stubs-")
        self.addCleanup(shutil.rmtree, stubs, True)
        marks = os.path.join(stubs, "marks")
        for tool, code in (("dpkg-query", 1), ("apt-get", 0), ("sudo", 0), ("cmake", 0)):
            path = os.path.join(stubs, tool)
            with open(path, "w") as script:
                script.write('#!/bin/sh\necho "%s $*" >> "%s"\nexit %d\n' % (tool, marks, code))
            os.chmod(path, 0o755)
        environment = dict(os.environ, PATH=stubs + os.pathsep + os.environ.get("PATH", ""))
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                result = subprocess.run(["bash", os.path.join(SOURCE, "bench", "run"), option],
                                        capture_output=True, text=True, timeout=60, env=environment)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("--rounds", result.stdout)
                self.assertIn("--variant", result.stdout)
                with open(marks, "a+") as ran:
                    ran.seek(0)
                    self.assertEqual(ran.read(), "")


if __name__ == "__main__":
    unittest.main()
