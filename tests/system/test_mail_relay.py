"""The mail copy through a relay: aiosmtpd with STARTTLS and AUTH required
on the submission port, with TLS from the connect on another port, and with
a certificate for the wrong name; the certificates are made here and
trusted through cafile."""

import base64
import hashlib
import hmac
import os
import ssl
import subprocess
import tempfile
import time
import unittest

from aiosmtpd.smtp import AuthResult, LoginPassword

from lantana import Lantana
from mailpeers import (FORM, CountingController, Mailbox, link_up, outbox_files, post_form, start_dnsmasq,
                       submission_stamps, wait_until)

RELAY = "relay.lantana.test"
USER, PASSWORD = "owner-login", "s3cret pass"


def make_certificates(folder):
    """A CA, a certificate for RELAY and one for another name, both signed by it."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Lantana test CA")
    made = {}
    for label, name in (("right", RELAY), ("wrong", "other.lantana.test")):
        key, csr, cert = (os.path.join(folder, f"{label}.{ext}") for ext in ("key", "csr", "pem"))
        ext = os.path.join(folder, f"{label}.ext")
        with open(ext, "w") as f:
            f.write(f"subjectAltName=DNS:{name}\n")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", f"/CN={name}")
        run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", ext)
        made[label] = (cert, key)
    return ca, made


def server_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


class Relay(Mailbox):
    """Takes mail after AUTH (LOGIN or PLAIN); greylists the first data when
    asked. Records every login."""

    def __init__(self, greylist=False):
        super().__init__()
        self.greylist, self.logins, self.tries = greylist, [], 0

    async def handle_DATA(self, server, session, envelope):
        self.tries += 1
        if self.greylist and self.tries == 1:
            return "451 4.7.1 greylisted"
        self.messages.append(envelope)
        return "250 OK"

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER.encode() and \
            auth_data.password == PASSWORD.encode()
        self.logins.append((mechanism, auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?", ok))
        return AuthResult(success=ok, handled=False)


class CramRelay(Relay):
    """Offers CRAM-MD5 beside LOGIN and PLAIN."""

    async def auth_CRAM__MD5(self, server, args):  # "__" names "-"
        challenge = f"<{time.time()}@{RELAY}>".encode()
        answer = await server.challenge_auth(challenge)
        login, _, digest = answer.decode().rpartition(" ")
        ok = login == USER and hmac.compare_digest(
            digest, hmac.new(PASSWORD.encode(), challenge, hashlib.md5).hexdigest())
        self.logins.append(("CRAM-MD5", login, ok))
        return AuthResult(success=ok, handled=False)


def headers(message):
    head = message.original_content.partition(b"\r\n\r\n")[0]
    return head.decode("ascii").split("\r\n")


class RelayTestCase(unittest.TestCase):
    """The relay's certificates, made once for the class, and a DNS server
    that finds RELAY on loopback."""

    @classmethod
    def setUpClass(cls):
        cls.certs_dir = tempfile.mkdtemp()
        cls.ca, cls.certs = make_certificates(cls.certs_dir)

    def start_relay_dns(self, log_path):
        dnsmasq = start_dnsmasq(log_path, [f"--host-record={RELAY},127.0.0.1"])
        self.addCleanup(dnsmasq.wait)
        self.addCleanup(dnsmasq.terminate)


class MailRelay(RelayTestCase):
    def setUp(self):
        self.start_relay_dns(os.path.join(tempfile.mkdtemp(), "dns.log"))

    def program(self, **relay):
        settings = {"email": "owner@lantana-owner.test", "dns": "127.0.0.1", "smtphost": RELAY,
                    "smtpport": "587", "smtpuser": USER, "smtppass": PASSWORD, "cafile": self.ca}
        settings.update(relay)
        run = Lantana(settings)
        run.extra_env = {"LANTANA_RETRY_SECONDS": "1"}
        self.addCleanup(run.cleanup)
        run.start()
        link_up(self, run)
        return run

    def serve(self, handler, port=587, cert="right", implicit=False):
        context = server_context(*self.certs[cert])
        # aiosmtpd cannot tell that a session under TLS from the connect has
        # TLS; the program's own refusal to log in without TLS still holds.
        options = {"ssl_context": context, "auth_require_tls": False} if implicit else \
            {"tls_context": context, "require_starttls": True, "auth_require_tls": True}
        smtp = CountingController(handler, handler, hostname="127.0.0.1", port=port, server_hostname=RELAY,
                                  authenticator=handler.authenticator, auth_required=True, **options)
        smtp.start()
        self.addCleanup(smtp.stop)
        return smtp

    def submit(self, run):
        self.assertIn(b" 200 OK\r\n", post_form(run, FORM))
        return submission_stamps(run)[-1]

    def test_starttls_and_auth_relay_the_copy_as_the_owner_sent_on_the_retry_after_451(self):
        relay = Relay(greylist=True)
        self.serve(relay)
        run = self.program()
        stamp = self.submit(run)
        wait_until(lambda: relay.messages, 30, "the relayed copy")
        run.wait_for_line(f"Mail copy of {stamp}: sent")
        self.assertIn(f"Mail copy of {stamp}: will retry in 1 s: 451 4.7.1 greylisted", run.lines)
        self.assertEqual([login for login in relay.logins], [("LOGIN", USER, True)] * 2)
        message = relay.messages[0]
        self.assertEqual(message.mail_from, "owner@lantana-owner.test")
        self.assertIn("BODY=8BITMIME", message.mail_options)
        self.assertEqual(message.rcpt_tos, ["owner@lantana-owner.test"])
        shown = headers(message)
        print("\nHeaders as the relay received them:\n" + "\n".join(shown), flush=True)
        company = "=?GB18030?B?" + base64.b64encode("ACME 公司".encode("gb18030")).decode() + "?="
        self.assertIn(f"From: {company} <owner@lantana-owner.test>", shown)
        self.assertIn("To: owner@lantana-owner.test", shown)
        self.assertIn("Reply-To: visitor@example.test", shown)
        self.assertIn(f"Subject: {company}", shown)
        self.assertIn("Li Lei".encode(), message.original_content)
        self.assertEqual(outbox_files(run), [])
        self.assertEqual(run.stop(), 0)
        saved = run.saved_settings()
        self.assertEqual(sorted(key for key in saved if key.startswith("smtp") or key == "cafile"),
                         ["cafile", "smtphost", "smtppass", "smtpport", "smtptls", "smtpuser"])
        self.assertEqual(saved["smtptls"], "starttls")
        self.assertNotIn(PASSWORD, saved["smtppass"])
        self.assertNotIn(PASSWORD, "\n".join(run.read_settings()))

    def test_the_strongest_mechanism_both_offer_is_used(self):
        relay = CramRelay()
        self.serve(relay)
        run = self.program()
        stamp = self.submit(run)
        run.wait_for_line(f"Mail copy of {stamp}: sent", 30)
        self.assertEqual(relay.logins, [("CRAM-MD5", USER, True)])

    def test_implicit_tls_on_another_port_and_no_reply_to_for_an_address_that_is_not_plain(self):
        relay = Relay()
        self.serve(relay, port=465, implicit=True)
        run = self.program(smtpport="465", smtptls="tls")
        fields = [(k, "<a@b.test> SIZE=1" if k == "email" else v) for k, v in FORM]
        self.assertIn(b" 200 OK\r\n", post_form(run, fields))
        stamp = submission_stamps(run)[-1]
        run.wait_for_line(f"Mail copy of {stamp}: sent", 30)
        self.assertEqual(len(relay.messages), 1)
        self.assertEqual(relay.logins, [("LOGIN", USER, True)])
        self.assertEqual(relay.messages[0].mail_from, "owner@lantana-owner.test")
        self.assertFalse([line for line in headers(relay.messages[0]) if line.startswith("Reply-To:")])

    def test_a_certificate_for_another_name_is_refused_and_the_copy_held(self):
        relay = Relay()
        self.serve(relay, cert="wrong")
        run = self.program()
        stamp = self.submit(run)
        prefix = f"Mail copy of {stamp}: held until the relay settings change: 500 TLS with {RELAY} failed: "
        run.wait_for(lambda: any(line.startswith(prefix) for line in run.lines), 30, "the refused certificate")
        time.sleep(1.5)
        self.assertEqual(relay.logins, [])
        self.assertEqual(relay.messages, [])
        self.assertEqual(len(outbox_files(run)), 1)

    def test_a_final_refusal_by_the_relay_moves_the_copy_to_failed(self):
        class Refusing(Relay):
            async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
                return "550 5.1.1 no such user"
        self.serve(Refusing())
        run = self.program()
        stamp = self.submit(run)
        run.wait_for_line(f"Mail copy of {stamp}: failed: 550 5.1.1 no such user", 30)
        self.assertEqual(outbox_files(run), [])
        self.assertEqual(len(outbox_files(run, "failed")), 1)

    def test_no_password_goes_without_tls(self):
        relay = Relay()
        smtp = CountingController(relay, relay, hostname="127.0.0.1", port=587, authenticator=relay.authenticator,
                                  auth_require_tls=False)
        smtp.start()
        self.addCleanup(smtp.stop)
        probes = relay.connections
        run = self.program(smtptls="none")
        stamp = self.submit(run)
        run.wait_for_line(f"Mail copy of {stamp}: held until the relay settings change: not sent: smtptls=none "
                          "with smtpuser set "
                          "would send the password without TLS", 20)
        self.assertEqual(relay.connections, probes)
        self.assertEqual(relay.logins, [])


    def tls_mismatch(self, port, implicit, mode, expected):
        relay = Relay()
        self.serve(relay, port=port, implicit=implicit)
        run = self.program(smtpport=str(port), smtptls=mode)
        stamp = self.submit(run)
        prefix = f"Mail copy of {stamp}: {expected}"
        run.wait_for(lambda: any(line.startswith(prefix) for line in run.lines), 30, prefix)
        self.assertEqual(relay.messages, [])
        return next(line for line in run.lines if line.startswith(prefix))

    def test_starttls_on_the_port_of_tls_from_the_connect_names_the_setting_it_wants(self):
        # No greeting ever comes: the relay waits for a TLS handshake.
        self.tls_mismatch(465, True, "starttls", "will retry in 1 s: no greeting from relay.lantana.test:465 "
                                                 "within 15 s; port 465 usually wants smtptls=tls")

    def test_tls_on_the_submission_port_is_held_and_names_the_setting_it_wants(self):
        # The plain greeting breaks the handshake; only the owner can mend it.
        line = self.tls_mismatch(587, False, "tls", "held until the relay settings change: 500 TLS with "
                                                    "relay.lantana.test failed: ")
        self.assertTrue(line.endswith("; port 587 usually wants smtptls=starttls"), line)

if __name__ == "__main__":
    unittest.main()
