"""Managed certificates against Debian's pebble: the http-01 challenge
answered on the plain port, the certificate served over HTTPS at once,
kept and reused across a restart, renewed while visitors are served,
orders that fail tried again while the old certificate serves on, a
refusal that stops the orders, and plain-HTTP visitors of the name sent
to HTTPS."""

import os
import signal
import ssl
import socket
import stat
import subprocess
import threading
import time
import unittest

from acmepeers import DIRECTORY, NameServer, Pebble, PebbleFront, renewal_info_name
from lantana import Lantana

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
        # A folder made open to others beforehand is closed before a key goes in.
        folder = os.path.join(run.state, "lantana", "acme")
        os.makedirs(folder, mode=0o755)
        os.chmod(folder, 0o755)
        run.start()
        self.wait_obtained(run)
        self.assertIn(f"Ordering a certificate for {NAME} from {DIRECTORY}", run.lines)
        self.assertTrue(any(line.startswith(f"Account at {DIRECTORY}: https://127.0.0.1:14000/") for line in run.lines))
        code, body, err = curl("--cacert", pebble.root, "--resolve", f"{NAME}:443:127.0.0.1", f"https://{NAME}/")
        self.assertEqual(code, 0, err)
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            self.assertEqual(body, f.read())
        serial = served_certificate(pebble.root)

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

    def test_short_certificates_are_renewed_while_visitors_are_served_and_failures_keep_the_old_one(self):
        # 45 s certificates: renewal 15 s before the end.
        pebble = self.pebble(validity=45)
        run = self.lantana(pebble)
        run.start()
        self.wait_obtained(run)
        first = served_certificate(pebble.root)
        failures = []
        serials = set()
        stop = threading.Event()

        def visit():
            while not stop.is_set():
                code, body, err = curl("--cacert", pebble.root, "--resolve", f"{NAME}:443:127.0.0.1",
                                       f"https://{NAME}/")
                if code != 0 or not body:
                    failures.append(err)
                try:
                    serials.add(served_certificate(pebble.root))
                except (OSError, ssl.SSLError) as e:
                    failures.append(repr(e))
                time.sleep(0.2)

        visitor = threading.Thread(target=visit)
        visitor.start()
        try:
            run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME} renewed, valid until ")
                                     for line in run.lines), 60, "the renewal")
            run.wait_for_line(f"HTTPS certificate read again from {run.state}/lantana/acme/{NAME}.crt", 5)
            time.sleep(1)
            second = served_certificate(pebble.root)
            self.assertNotEqual(second, first)

            # The name is gone from the DNS: the next renewal fails and is
            # tried again, and the renewed certificate serves on.
            del self.names.addresses[NAME]
            run.wait_for(lambda: sum(line.startswith(f"Certificate order for {NAME} failed: ") for line in run.lines)
                         >= 2, 60, "two failed orders")
            self.assertEqual(served_certificate(pebble.root), second)
        finally:
            stop.set()
            visitor.join()
        self.assertEqual(failures, [])
        self.assertTrue({first, second} <= serials, serials)
        failed = [line for line in run.lines if line.startswith(f"Certificate order for {NAME} failed: ")]
        self.assertRegex(failed[0], r"^Certificate order for home\.example\.net failed: "
                                    r"urn:ietf:params:acme:error:connection: .+; retry in 2 s$")

    def test_the_authoritys_renewal_window_decides_when_a_long_certificate_is_renewed(self):
        pebble = self.pebble()  # pebble's certificates last five years
        now = time.time()
        info = PebbleFront(pebble, window=(now + 30 * 86400, now + 31 * 86400))
        self.addCleanup(info.close)
        run = self.lantana(pebble, acmeurl=PebbleFront.DIRECTORY)
        run.start()
        self.wait_obtained(run)
        first = served_certificate(pebble.root)
        name = renewal_info_name(os.path.join(run.state, "lantana", "acme", NAME + ".crt"))
        self.assertEqual(run.stop(), 0)

        # A window a month ahead: asked at the start, nothing ordered.
        run.start()
        run.wait_for(lambda: name in info.asked, 10, "the renewal information asked for " + name)
        time.sleep(1)
        self.assertFalse(any(line.startswith("Ordering") for line in run.lines), run.lines)
        self.assertEqual(info.asked, [name])
        self.assertEqual(run.stop(), 0)

        # A window that has passed: renewed at once, years before a third is left.
        info.window = (now - 7200, now - 60)
        run.start()
        run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME} renewed, valid until ")
                                 for line in run.lines), 60, "the renewal")
        run.wait_for_line(f"HTTPS certificate read again from {run.state}/lantana/acme/{NAME}.crt", 5)
        self.assertNotEqual(served_certificate(pebble.root), first)
        self.assertEqual(info.asked, [name, name])

    def test_a_name_the_authority_refuses_stops_the_orders_until_the_settings_change(self):
        pebble = self.pebble(blocklist=["example.org"])
        run = self.lantana(pebble, hosts="shop.example.org")
        run.start()
        refused = "Certificate order for shop.example.org refused: urn:ietf:params:acme:error:rejectedIdentifier"
        run.wait_for(lambda: any(line.startswith(refused) for line in run.lines), 30, "the refusal")
        line = next(line for line in run.lines if line.startswith(refused))
        self.assertTrue(line.endswith("; no more orders until the settings change"), line)
        run.wait_for_line("HTTPS waits for its certificate", 5)
        time.sleep(3)  # longer than the retry delay: nothing is tried again
        self.assertEqual(sum(l.startswith("Ordering") for l in run.lines), 1, run.lines)
        self.assertEqual(run.stop(), 0)

        run.start()
        run.wait_for(lambda: any(l.startswith("Certificate orders for shop.example.org stay stopped: ")
                                 for l in run.lines), 10, "the stop kept")
        self.assertFalse(any(l.startswith("Ordering") for l in run.lines), run.lines)
        self.assertEqual(run.stop(), 0)

        # Other names are other settings: the orders start again, with the
        # same account, which is told the owner's new address.
        run.edit_settings(acmehosts=NAME, acmeemail="new.owner@example.net")
        run.start()
        self.wait_obtained(run)
        self.assertIn(f"Contact of the account at {DIRECTORY}: new.owner@example.net", run.lines)
        self.assertFalse(any(l.startswith("Account at") for l in run.lines), run.lines)

    def test_a_hangup_turns_certificates_on_moves_them_to_other_names_and_turns_them_off(self):
        pebble = self.pebble()
        run = self.lantana(pebble, acme="off")
        run.start()
        www = "www." + NAME
        resolve = [arg for host in (NAME, www) for port in (80, 443)
                   for arg in ("--resolve", f"{host}:{port}:127.0.0.1")]

        def status(url):
            code, head, err = curl("-o", "/dev/null", "-D", "-", "--cacert", pebble.root, *resolve, url)
            return head.decode("latin-1").split("\r\n")[0].split(" ")[1] if code == 0 else f"curl {code}"

        def edit(**changes):
            run.edit_settings(**changes)
            run.process.send_signal(signal.SIGHUP)
            run.wait_for_line(f"Settings read again from {run.settings_file}: {', '.join(changes)}")

        self.assertEqual(status(f"http://{NAME}/"), "200")
        self.assertFalse(any("HTTPS" in line for line in run.lines), run.lines)
        # No tlsport in the file: acme on brings the standard HTTPS port.
        self.assertNotIn("tlsport", run.saved_settings())
        edit(acme="on")
        self.wait_obtained(run)
        self.assertEqual(status(f"https://{NAME}/"), "200")
        self.assertEqual(status(f"http://{NAME}/"), "301")
        first = served_certificate(pebble.root)

        # Other names: a certificate of their own, served at once, and only
        # they are sent to HTTPS.
        edit(acmehosts=www)
        run.wait_for(lambda: any(line.startswith(f"Certificate for {www} obtained, valid until ")
                                 for line in run.lines), 60, "the certificate for the new name")
        run.wait_for(lambda: run.lines.count("HTTPS is waiting for connections on port 443") == 2, 10,
                     "HTTPS with the new certificate")
        self.assertNotEqual(served_certificate(pebble.root, name=www), first)
        self.assertEqual(status(f"http://{www}/"), "301")
        self.assertEqual(status(f"http://{NAME}/"), "200")
        self.assertEqual(status(f"https://{NAME}/"), "curl 60", "the certificate no longer names it")

        edit(acme="off")
        run.wait_for(lambda: run.lines.count("HTTPS stopped") == 2, 10, "HTTPS stopped")
        self.assertEqual(status(f"http://{www}/"), "200")
        self.assertEqual(status(f"https://{www}/"), "curl 7")
        self.assertEqual(run.stop(), 0)
        # The default is kept as the default, so acme on later brings HTTPS again.
        self.assertEqual(run.saved_settings()["tlsport"], "")
        self.assertEqual(run.saved_settings()["acme"], "off")

    def test_a_refused_account_stops_the_orders(self):
        # This authority takes accounts bound to one of its customers only.
        pebble = self.pebble(account_binding=True)
        run = self.lantana(pebble)
        run.start()
        refused = f"Certificate order for {NAME} refused: urn:ietf:params:acme:error:externalAccountRequired"
        run.wait_for(lambda: any(line.startswith(refused) for line in run.lines), 30, "the refusal")
        time.sleep(3)  # longer than the retry delay: nothing is tried again
        self.assertEqual(sum(line.startswith("Ordering") for line in run.lines), 1, run.lines)
        line = next(line for line in run.lines if line.startswith(refused))
        self.assertTrue(line.endswith("; no more orders until the settings change"), line)
        self.assertFalse(os.path.exists(os.path.join(run.state, "lantana", "acme", "accounts.json")))

    def test_a_name_out_of_reach_on_the_plain_port_is_proven_on_the_https_port(self):
        # pebble looks for the http-01 answer where nothing listens.
        pebble = self.pebble(http_port=5002)
        run = self.lantana(pebble)
        run.start()
        self.wait_obtained(run)
        failed = [line for line in run.lines if line.startswith(f"Certificate order for {NAME} failed: ")]
        self.assertEqual(len(failed), 1, run.lines)
        self.assertRegex(failed[0], r"urn:ietf:params:acme:error:connection: .*5002.*; retry in 2 s$")
        proving = run.lines.index(f"Proving {NAME} on the HTTPS port (tls-alpn-01)")
        self.assertLess(run.lines.index(failed[0]), proving)
        code, body, err = curl("--cacert", pebble.root, "--resolve", f"{NAME}:443:127.0.0.1", f"https://{NAME}/")
        self.assertEqual(code, 0, err)
        # The port that opened for the challenge takes the certificate.
        self.assertIn(f"HTTPS certificate read again from {run.state}/lantana/acme/{NAME}.crt", run.lines)

    def test_a_retry_waits_for_the_authoritys_retry_after(self):
        pebble = self.pebble()
        front = PebbleFront(pebble, rate_limit=6)
        self.addCleanup(front.close)
        run = self.lantana(pebble, acmeurl=PebbleFront.DIRECTORY)  # its own retries come after 2 s
        run.start()
        run.wait_for(lambda: len(front.refused) >= 2, 30, "the second order")
        failed = [line for line in run.lines if line.startswith(f"Certificate order for {NAME} failed: ")]
        self.assertEqual(failed[0], f"Certificate order for {NAME} failed: urn:ietf:params:acme:error:rateLimited: "
                                    "too many orders; retry in 6 s")
        self.assertGreaterEqual(front.refused[1] - front.refused[0], 5.5)

        # Once the authority takes orders again, the next retry gets the certificate.
        front.rate_limit = None
        self.wait_obtained(run)

    def test_nonces_always_refused_give_a_retry(self):
        pebble = self.pebble(env={"PEBBLE_WFE_NONCEREJECT": "100"})
        run = self.lantana(pebble)
        run.start()
        run.wait_for(lambda: sum(line.startswith(f"Certificate order for {NAME} failed: urn:ietf:params:acme:error:"
                                                 "badNonce: ") and line.endswith("; retry in 2 s")
                                 for line in run.lines) >= 2, 30, "two failed orders")
        run.wait_for_line("HTTPS waits for its certificate", 5)

    def test_plain_visitors_of_the_names_go_to_https_which_says_so(self):
        pebble = self.pebble()
        run = self.lantana(pebble, hosts=f"{NAME},www.{NAME}")
        run.start()
        run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME}, www.{NAME} obtained") for line in run.lines),
                     60, "the certificate")
        run.wait_for_line("HTTPS is waiting for connections on port 443", 10)
        resolve = ["--resolve", f"{NAME}:80:127.0.0.1", "--resolve", f"www.{NAME}:80:127.0.0.1",
                   "--resolve", f"{NAME}:443:127.0.0.1", "--resolve", f"www.{NAME}:443:127.0.0.1"]
        cases = [  # (method, url, status, location)
            ("GET", f"http://{NAME}/a/b.html?x=1", 301, f"https://{NAME}/a/b.html?x=1"),
            ("HEAD", f"http://www.{NAME}/", 301, f"https://www.{NAME}/"),
            ("GET", f"http://{NAME.upper()}./", 301, f"https://{NAME}/"),
            ("GET", f"http://{NAME}/time.htm", 200, None),
            ("GET", "http://127.0.0.1/", 200, None),
            ("GET", "http://other.example.net/", 200, None),
        ]
        for method, url, status, location in cases:
            args = ["-o", "/dev/null", "-D", "-", *resolve, url]
            if method == "HEAD":
                args.insert(0, "-I")
            if "other.example.net" in url:
                args = ["-o", "/dev/null", "-D", "-", "-H", "Host: other.example.net", "http://127.0.0.1/"]
            if NAME.upper() in url:
                args = ["-o", "/dev/null", "-D", "-", "-H", f"Host: {NAME.upper()}.", "http://127.0.0.1/"]
            code, head, err = curl(*args)
            self.assertEqual(code, 0, err)
            lines = head.decode("latin-1").split("\r\n")
            self.assertEqual(lines[0].split(" ")[1], str(status), (url, lines))
            self.assertEqual(next((l[10:] for l in lines if l.startswith("Location: ")), None), location, url)
            self.assertFalse(any(l.lower().startswith("strict-transport-security") for l in lines), url)

        # A visitor mid-order loses nothing: the form's post over plain HTTP is taken.
        code, head, err = curl("-D", "-", "-o", "/dev/null", *resolve, "--data", "company=A&name=B&phone=1",
                               f"http://{NAME}/cgi-bin/cgifrm.exe")
        self.assertEqual(code, 0, err)
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)

        # The challenge path is never a file of the site.
        os.makedirs(os.path.join(run.dist, ".well-known", "acme-challenge"))
        with open(os.path.join(run.dist, ".well-known", "acme-challenge", "token"), "w") as f:
            f.write("a file")
        code, head, err = curl("-D", "-", "-o", "/dev/null", "http://127.0.0.1/.well-known/acme-challenge/token")
        self.assertTrue(head.startswith(b"HTTP/1.1 404 "), head)

        # Every HTTPS answer carries HSTS: a file, a missing one, the time page.
        for path, status in (("/", 200), ("/missing.html", 404), ("/time.htm", 200)):
            # Asked to close, the answer ends with its Connection line after HSTS.
            code, head, err = curl("-o", "/dev/null", "-D", "-", "--cacert", pebble.root, *resolve, "--http1.1",
                                   "-H", "Connection: close", f"https://{NAME}{path}")
            self.assertEqual(code, 0, err)
            lines = head.decode("latin-1").split("\r\n")
            self.assertEqual(lines[0].split(" ")[1], str(status), path)
            self.assertIn("Strict-Transport-Security: max-age=31536000", lines, path)
            self.assertEqual([l for l in lines if l][-1], "Connection: close", path)
            code, head, err = curl("-o", "/dev/null", "-D", "-", "--cacert", pebble.root, *resolve, "--http2",
                                   f"https://{NAME}{path}")
            self.assertEqual(code, 0, err)
            lines = head.decode("latin-1").split("\r\n")
            self.assertEqual(lines[0], f"HTTP/2 {status} ", path)
            self.assertIn("strict-transport-security: max-age=31536000", lines, path)


if __name__ == "__main__":
    unittest.main()
