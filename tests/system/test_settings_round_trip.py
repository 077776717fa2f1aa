"""Settings read at start and written at close: the server's trimmed site
values are saved, integer keys read in decimal or hexadecimal, and the
password is stored protected whatever form it was read in."""

import os
import signal
import unittest

from lantana import Lantana, parse_answer, write_settings


class SettingsRoundTrip(unittest.TestCase):
    def test_blanks_around_the_site_settings_are_trimmed_and_not_saved(self):
        # Quotes keep the blanks through the profile reader, so they reach
        # the edits as typed.
        with Lantana({"Port": '" 8080 "'}) as run:
            dist = run.dist
            write_settings(run.settings_file, {"Port": '" 8080 "', "DocDir": f'"  {dist}/ "',
                                               "DefaultDoc": '"\tindex.html  "', "dns": "127.0.0.1"})
            run.start()
            head, body = parse_answer(run.get("/"))
            self.assertEqual(head[0], "HTTP/1.0 200 OK")
            with open(os.path.join(dist, "index.html"), "rb") as f:
                self.assertEqual(body, f.read())
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            saved = run.saved_settings()
            self.assertEqual((saved["DocDir"], saved["DefaultDoc"], saved["Port"]),
                             (dist + "/", "index.html", "8080"))

    def test_integer_keys_read_decimal_or_hexadecimal(self):
        cases = [("0x1", "1"), ("0X1", "1"), ("1", "1"), ("7", "1"), ("-1", "1"),
                 ("0", "0"), ("0x0", "0"), ("yes", "0"), ("", "0"), ("0x", "0"), ("1a", "0")]
        for stored, written in cases:
            with self.subTest(stored=stored), \
                    Lantana({"DisplayHeader": stored, "autorun": stored, "automin": stored}) as run:
                run.start()
                self.assertEqual(run.stop(signal.SIGTERM), 0)
                saved = run.saved_settings()
                self.assertEqual([saved["DisplayHeader"], saved["autorun"], saved["automin"]], [written] * 3)
                self.assertEqual(os.path.exists(run.autostart_entry), written == "1")

    def test_a_checked_header_box_read_as_hexadecimal_logs_header_lines(self):
        with Lantana({"DisplayHeader": "0x1"}) as run:
            run.start()
            run.get("/")
            run.wait_for_line("HDR1) Host: localhost")
            self.assertEqual(run.lines_after_start()[0:2], ["1: GET /", "HDR1) Host: localhost"])

    def test_a_plain_password_is_written_back_protected(self):
        values = {"name": "owner", "pass": "s3cret!", "email": "me@example.invalid",
                  "domain": "lantana-home.invalid", "dns": "127.0.0.1"}
        with Lantana(values) as run:
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            with open(run.settings_file, "rb") as f:
                content = f.read()
            self.assertNotIn(b"s3cret", content)
            saved = run.saved_settings()
            self.assertTrue(saved["pass"].startswith("{secretbox}"), saved["pass"])
            self.assertEqual({key: saved[key] for key in ("name", "email", "domain", "dns")},
                             {key: values[key] for key in ("name", "email", "domain", "dns")})
            protected = saved["pass"]

            # The protected form loads, and is protected afresh at the next close.
            run.start()
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            again = run.saved_settings()["pass"]
            self.assertTrue(again.startswith("{secretbox}"))
            self.assertNotEqual(again, protected)


if __name__ == "__main__":
    unittest.main()
