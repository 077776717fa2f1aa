"""Settings edited by hand while the program runs: SIGHUP puts the keys
after the eleven into effect without a restart, and the close keeps every
such key that the program did not change as the file holds it then."""

import os
import signal
import socket
import subprocess
import unittest

from lantana import Lantana, write_settings
from test_https_port import Certificates

UPDATE_REFUSED = ("The update address http://updates.invalid/nic/update is refused: it must begin with https://, "
                  "or the password would travel in the clear")


class LiveSettings(unittest.TestCase):
    def test_a_hangup_applies_the_edited_keys_and_the_close_keeps_them(self):
        with Lantana({"timeout": "60", "smtptls": "TLS", "ddnshost": "home.example.net"}) as run:
            log = os.path.join(run.root, "site.log")
            run.start()
            run.edit_settings(timeout="0x2", accesslog=log, ddnsurl="http://updates.invalid/nic/update",
                              smtppass="hand-typed", Port="8090")
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line(f"Settings read again from {run.settings_file}: "
                              "timeout, smtppass, ddnsurl, accesslog")
            # Each took effect in this run.
            run.wait_for_line(UPDATE_REFUSED)
            run.get("/index.html")
            run.wait_for(lambda: os.path.exists(log) and b"GET /index.html" in open(log, "rb").read(),
                         what="the access log named after the start")
            idle = socket.create_connection(("127.0.0.1", run.port))
            self.addCleanup(idle.close)
            run.wait_for_line("Time limit passed, connection aborted: 127.0.0.1", timeout=10)
            # The eleven keep their controls as their store: still the first port.
            self.assertTrue(run.get("/").startswith(b"HTTP/1.0 200 OK"))

            # A second signal with nothing new takes nothing.
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line(f"Settings read again from {run.settings_file}: nothing changed")

            # Edited after the signal and never read: kept all the same.
            run.edit_settings(ddnshost="www.example.net, home.example.net", ipcheckurl="https://check.invalid/")
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            saved = run.saved_settings()
            self.assertEqual({key: saved[key] for key in ("timeout", "smtptls", "accesslog", "ddnsurl", "ddnshost",
                                                          "ipcheckurl")},
                             {"timeout": "0x2", "smtptls": "TLS", "accesslog": log,
                              "ddnsurl": "http://updates.invalid/nic/update",
                              "ddnshost": "www.example.net, home.example.net", "ipcheckurl": "https://check.invalid/"})
            # A secret typed in the clear is sealed at the close; the site's port is the one served.
            self.assertTrue(saved["smtppass"].startswith("{secretbox}"), saved["smtppass"])
            self.assertNotIn(b"hand-typed", open(run.settings_file, "rb").read())
            self.assertEqual(saved["Port"], str(run.port))

    def test_a_key_removed_by_hand_stays_removed_and_a_missing_one_is_written(self):
        with Lantana({"tlskey": "/etc/site.key", "cafile": "/etc/extra.pem"}) as run:
            run.start()
            values = run.saved_settings()
            del values["cafile"]
            write_settings(run.settings_file, values)
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            saved = run.saved_settings()
            self.assertNotIn("cafile", saved)
            self.assertEqual((saved["tlskey"], saved["tlsport"], saved["accesslog"]), ("/etc/site.key", "", ""))

    def test_a_hangup_turns_the_https_port_on_moves_it_and_turns_it_off(self):
        certs = Certificates()
        self.addCleanup(certs.cleanup)
        cert, key = certs.pair("localhost")
        with Lantana() as run:
            run.start()

            def https(port):
                return subprocess.run(["curl", "-sS", "-o", os.devnull, "-w", "%{http_code}", "--cacert", certs.ca,
                                       f"https://127.0.0.1:{port}/"], capture_output=True, text=True)

            run.edit_settings(tlsport="8443", tlscert=cert, tlskey=key)
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line("HTTPS is waiting for connections on port 8443")
            self.assertEqual(https(8443).stdout, "200")

            run.edit_settings(tlsport="8444")
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line("HTTPS is waiting for connections on port 8444")
            self.assertEqual(https(8444).stdout, "200")
            self.assertNotEqual(https(8443).returncode, 0, "the old port is closed")

            run.edit_settings(tlsport="0")
            run.process.send_signal(signal.SIGHUP)
            run.wait_for(lambda: run.lines.count("HTTPS stopped") == 2, what="the second stop")
            self.assertNotEqual(https(8444).returncode, 0)
            self.assertTrue(run.get("/").startswith(b"HTTP/1.0 200 OK"), "the plain port serves on")
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(run.saved_settings()["tlsport"], "0")


if __name__ == "__main__":
    unittest.main()
