"""A first run as a new user would make it: no settings, the sample site."""

import signal
import unittest

from lantana import Lantana


class FirstRun(unittest.TestCase):
    def test_serves_the_sample_site_and_saves_its_settings(self):
        with Lantana({"Port": "8080"}) as run:
            run.start()
            answer = run.get("/")
            self.assertTrue(answer.startswith(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"), answer[:200])
            self.assertIn(b"/time.htm", answer)
            run.wait_for_line("1: GET /")
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            with open(run.settings_file, "rb") as f:
                saved = f.read()
            self.assertIn(b"Port=8080", saved)
            self.assertNotIn(b"pass=\r\n", saved)


if __name__ == "__main__":
    unittest.main()
