"""Failures the program reports and outlives: a port held by another
program, and a settings file that cannot be written at close."""

import os
import signal
import socket
import time
import unittest

from lantana import Lantana, parse_answer


class PortInUse(unittest.TestCase):
    def test_the_bind_error_is_reported_and_the_program_keeps_running(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 8080))
        holder.listen(1)
        with Lantana() as run:
            run.start(wait=False)
            run.wait_for_stderr("\n")
            self.assertRegex(run.stderr_text, r"\ALantana V1\.0: Error 98 in function Bind\n[^\n]*in use[^\n]*\n\Z")
            time.sleep(0.5)
            self.assertTrue(run.running())
            self.assertNotIn("Server is waiting for connections", run.lines)
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertIn("Port=8080", run.read_settings())


class UnwritableSettings(unittest.TestCase):
    def test_the_write_error_is_reported_and_the_window_stays_open(self):
        with Lantana() as run:
            run.start()
            os.remove(run.settings_file)
            os.mkdir(run.settings_file)
            run.process.send_signal(signal.SIGTERM)
            run.wait_for_stderr("\n")
            self.assertEqual(run.stderr_text, f"Lantana V1.0: Unable to write to {run.settings_file}\n")
            time.sleep(0.5)
            self.assertTrue(run.running())
            self.assertEqual(parse_answer(run.get("/"))[0][0], "HTTP/1.0 200 OK")
            run.wait_for_line("1: GET /")

            # Once the file can be written, the next close succeeds.
            os.rmdir(run.settings_file)
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(run.read_settings()[0:4],
                             ["[Data]", f"DocDir={run.dist}/", "DefaultDoc=index.html", "Port=8080"])

    def test_a_program_that_cannot_save_can_still_be_killed(self):
        with Lantana() as run:
            run.start()
            os.remove(run.settings_file)
            os.mkdir(run.settings_file)
            run.process.send_signal(signal.SIGINT)
            run.wait_for_stderr("Unable to write to")
            self.assertEqual(run.stop(signal.SIGKILL), -signal.SIGKILL)
            self.assertTrue(os.path.isdir(run.settings_file))


if __name__ == "__main__":
    unittest.main()
