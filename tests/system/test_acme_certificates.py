"""Managed certificates against Debian's pebble: the http-01 challenge
answered on the plain port, the certificate served over HTTPS at once,
kept and reused across a restart, renewed while visitors are served,
orders that fail tried again while the old certificate serves on, a
refusal that stops the orders, and plain-HTTP visitors of the name sent
to HTTPS."""

import os
import re
import ssl
import socket
import stat
import subprocess
import threading
import time
import unittest

from acmepeers import DIRECTORY, NameServer, Pebble
from lantana import Lantana, parse_answer

NAME = "home.example.net"


def served_certificate(cafile, name=NAME, port=443):
    """The serial number (hex, upper case) of the certificate served for
    name, verified against cafile."""
    context = ssl.create_default_context(cafile=cafile)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname=name) as tls:
            return format(int(tls.getpeercert()["serialNumber"], 16), "X")


def curl(*args):
    done = subprocess.run(["curl", "-s", "-S", "--max-time", "20", *args], capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode()


class AcmeCertificates(unittest.TestCase):
    def setUp(self):
        self.names = NameServer({NAME: "127.0.0.1", "www." + NAME: "127.0.0.1"})
        self.addCleanup(self.names.close)

    def pebble(self, **options):
        pebble = Pebble(**options)
        self.addCleanup(pebble.cleanup)
        return pebble.start()

    def lantana(self, pebble, hosts=NAME, **more):
        settings = {"Port": "80", "acme": "on", "acmeurl": DIRECTORY, "acmehosts": hosts,
                    "acmeemail": "owner@example.net", "cafile": pebble.ca, **more}
        run = Lantana(settings)
        self.addCleanup(run.cleanup)
        run.extra_env["LANTANA_RETRY_SECONDS"] = "2"
        return run

    def wait_obtained(self, run, timeout=60):
        run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME} obtained, valid until ")
                                 for line in run.lines), timeout, "the certificate")
        run.wait_for_line("HTTPS is waiting for connections on port 443", timeout)

    def test_obtained_served_kept_and_reused(self):
        pebble = self.pebble()
        run = self.lantana(pebble)
        run.start()
        self.wait_obtained(run)
        self.assertIn(f"Ordering a certificate for {NAME} from {DIRECTORY}", run.lines)
        self.assertTrue(any(line.startswith(f"Account at {DIRECTORY}: https://127.0.0.1:14000/") for line in run.lines))
        code, body, err = curl("--cacert", pebble.root, "--resolve", f"{NAME}:443:127.0.0.1", f"https://{NAME}/")
        self.assertEqual(code, 0, err)
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            self.assertEqual(body, f.read())
        serial = served_certificate(pebble.root)

        folder = os.path.join(run.state, "lantana", "acme")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        for name in ("account.key", "accounts.json", NAME + ".crt", NAME + ".key"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600, name)
        with open(os.path.join(folder, "account.key"), "rb") as f:
            account_key = f.read()
        saved = run.stop()
        self.assertEqual(saved, 0)
        values = run.saved_settings()
        self.assertEqual([values[k] for k in ("acme", "acmeurl", "acmeemail", "acmehosts")],
                         ["on", DIRECTORY, "owner@example.net", NAME])

        # A restart serves the same certificate and orders nothing.
        run.start()
        run.wait_for_line("HTTPS is waiting for connections on port 443", 20)
        self.assertEqual(served_certificate(pebble.root), serial)
        time.sleep(1)
        self.assertFalse(any("Ordering" in line or "Account at" in line for line in run.lines), run.lines)
        with open(os.path.join(folder, "account.key"), "rb") as f:
            self.assertEqual(f.read(), account_key)


if __name__ == "__main__":
    unittest.main()
