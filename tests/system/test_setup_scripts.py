"""The set-up scripts as a user meets them: the test command refuses a
non-root user at once, and setup refuses what it does not know."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class TestCommand(unittest.TestCase):
    def test_a_user_who_is_not_root_is_told_at_once_that_the_tests_need_root(self):
        copy = tempfile.mkdtemp(prefix="lantana-scripts-")
        self.addCleanup(shutil.rmtree, copy, True)
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(copy, "scripts"))
        os.chmod(copy, 0o755)
        started = time.monotonic()
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "bash", os.path.join(copy, "scripts", "test")],
                                capture_output=True, text=True, timeout=60)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn("the tests need root", result.stderr)
        self.assertEqual(sorted(os.listdir(copy)), ["scripts"])

    def test_setup_refuses_an_unknown_option_before_installing_anything(self):
        result = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "setup"), "--test"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (2, "", "usage: scripts/setup [--tests] [--bench]\n"))


if __name__ == "__main__":
    unittest.main()
