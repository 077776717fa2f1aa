"""Mail copies through a real mail system on an ordinary network: Postfix
with Dovecot's SASL as the relay and as the owner's exchanger, delivering to
a Maildir; what arrives is read by python's parser and judged by
SpamAssassin. The PC has a wired default route and no point-to-point link,
or no route at all until the test gives it one."""

import os
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from lan import LanInterface
from lantana import Lantana
from mailpeers import OWNER_DOMAIN, outbox_files, submission_stamps, wait_until
from postfix_peer import MailSystem, parse_without_defects, spamassassin
from test_mail_relay import RELAY, RelayTestCase

OWNER = f"owner@{OWNER_DOMAIN}"
USER, PASSWORD = "owner-login", "s3cret pass"
# Names a browser sends as GBK for the GB2312 order page: 镕, 喆 and 堃 are
# beyond GB2312. The name field also carries a reference as a browser makes
# it for a character beyond GBK.
COMPANY = "镕喆堃科技有限公司"
NAME = "王堃&#128512;"
FIELDS = [("company", COMPANY), ("email", "visitor@example.test"), ("name", NAME), ("phone", "123"),
          ("order", "两台\r\n三台")]
RULES = ("MISSING_MID", "FROM_ILLEGAL_CHARS", "SUBJ_ILLEGAL_CHARS", "SUBJECT_NEEDS_ENCODING", "CTE_8BIT_MISMATCH")


def browser_body(fields):
    return urllib.parse.urlencode([(k, v.encode("gbk")) for k, v in fields]).encode("ascii")


def post(run, fields=FIELDS):
    body = browser_body(fields)
    head = (f"POST /cgi-bin/cgifrm.exe HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded"
            f"\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    return run.request(head + body)


def wired_default_route():
    lan = LanInterface(addresses=("10.77.0.5/24",)).up()
    subprocess.run(["ip", "link", "set", lan.name + "p", "up"], check=True)
    subprocess.run(["ip", "route", "add", "default", "via", "10.77.0.1", "dev", lan.name], check=True)
    return lan


class MailDelivery(RelayTestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.dns_log = os.path.join(self.tmp, "dns.log")
        self.start_relay_dns(self.dns_log)
        self.mail = MailSystem(RELAY, OWNER_DOMAIN, OWNER, USER, PASSWORD, *self.certs["right"])
        self.addCleanup(self.mail.cleanup)
        self.mail.start()

    def program(self, relay=True, **settings):
        values = {"email": OWNER, "dns": "127.0.0.1"}
        if relay:
            values.update({"smtphost": RELAY, "smtpport": "587", "smtpuser": USER, "smtppass": PASSWORD,
                           "cafile": self.ca})
        values.update(settings)
        run = Lantana(values)
        run.extra_env = {"LANTANA_RETRY_SECONDS": "1"}
        # A machine named as most are, without a domain.
        run.prefix = ["unshare", "--uts", "sh", "-c", 'hostname vm && exec "$@"', "sh"]
        self.addCleanup(run.cleanup)
        return run

    def delivered(self, count=1, timeout=30):
        wait_until(lambda: len(self.mail.delivered()) >= count, timeout, f"{count} delivered ({self.mail.logs()})")
        return self.mail.delivered()

    def test_a_relayed_copy_from_a_wired_pc_arrives_readable_and_not_spam(self):
        lan = wired_default_route()
        self.addCleanup(lan.close)
        run = self.program()
        run.start()
        self.assertIn(b" 200 OK\r\n", post(run))
        stamp = submission_stamps(run)[-1]
        [raw] = self.delivered()
        run.wait_for_line(f"Mail copy of {stamp}: sent", 10)

        message, defects = parse_without_defects(raw)
        self.assertEqual(defects, [])
        self.assertEqual(message["From"].addresses[0].display_name, COMPANY)
        self.assertEqual(message["From"].addresses[0].addr_spec, OWNER)
        self.assertEqual(str(message["Subject"]), COMPANY)
        self.assertEqual(str(message["Reply-To"]), "visitor@example.test")
        self.assertEqual(message.get_content_charset(), "gb18030")
        self.assertEqual(message["Content-Transfer-Encoding"], "8bit")
        text = message.get_content()
        self.assertIn(COMPANY + "\n", text)
        self.assertIn(NAME + "\n", text, "a reference stays as the browser sent it")
        self.assertRegex(text, "两台\n\\s*三台\n")
        # One Message-ID, the one Postfix logged.
        message_id = message["Message-ID"]
        self.assertRegex(message_id, r"^<[0-9]+\.[0-9a-f]{24}@lantana-owner\.test>$")
        self.assertIn(f"message-id={message_id}", self.mail.logs())
        # The record keeps the bytes as received.
        with open(os.path.join(run.dist, stamp + ".txt"), "rb") as f:
            self.assertIn(COMPANY.encode("gbk") + b"\r\n", f.read())

        score, rules, report = spamassassin(raw, self.tmp)
        print(f"\nSpamAssassin on the delivered relayed copy: score {score}, rules {rules}\n"
              + report.split("Content analysis details:")[-1], flush=True)
        self.assertIsNotNone(score, report)
        self.assertEqual([rule for rule in rules if rule in RULES], [], report)

    def test_a_direct_copy_waits_for_a_route_and_greets_the_exchanger_by_address(self):
        run = self.program(relay=False)
        run.start()
        self.assertIn(b" 200 OK\r\n", post(run))
        stamp = submission_stamps(run)[-1]
        self.assertEqual(len(outbox_files(run)), 1, "the copy is in the outbox before the confirmation")
        run.wait_for_line(f"Mail copy of {stamp}: waits for a network connection", 10)
        time.sleep(3)
        self.assertEqual([line for line in run.lines if line.startswith("Mail copy of")],
                         [f"Mail copy of {stamp}: waits for a network connection"], "said once")
        with open(self.dns_log, errors="replace") as f:
            self.assertNotIn("query[MX]", f.read())
        self.assertEqual(self.mail.delivered(), [])

        lan = wired_default_route()
        self.addCleanup(lan.close)
        [raw] = self.delivered()
        run.wait_for_line(f"Mail copy of {stamp}: sent", 10)
        # The exchanger wants a qualified HELO: the bare name "vm" would be
        # refused, the address literal is taken.
        message, defects = parse_without_defects(raw)
        self.assertEqual(defects, [])
        self.assertIn("from [127.0.0.1]", message["Received"])
        self.assertEqual(message["From"].addresses[0].display_name, COMPANY)
        self.assertEqual(message["From"].addresses[0].addr_spec, "visitor@example.test")
        self.assertEqual(outbox_files(run), [])
        self.assertEqual(outbox_files(run, "failed"), [])

    def held_copy(self, reason, quiet_seconds, **settings):
        """A running program whose one submission's copy the relay holds back
        for reason (the start of its answer), and the copy's stamp, once the
        copy has stayed held and untried again for quiet_seconds."""
        lan = wired_default_route()
        self.addCleanup(lan.close)
        run = self.program(**settings)
        run.start()
        self.assertIn(b" 200 OK\r\n", post(run))
        stamp = submission_stamps(run)[-1]
        held = f"Mail copy of {stamp}: held until the relay settings change: {reason}"
        run.wait_for(lambda: any(line.startswith(held) for line in run.lines), 30, "the held copy")
        time.sleep(quiet_seconds)
        self.assertEqual(len([line for line in run.lines if line.startswith("Mail copy of")]), 1,
                         "one attempt and one line while the settings stay")
        self.assertEqual(len(outbox_files(run)), 1)
        self.assertEqual(outbox_files(run, "failed"), [])
        return run, stamp

    def test_a_wrong_relay_password_holds_the_copy_until_it_is_corrected(self):
        run, stamp = self.held_copy("535 5.7.8 ", 4, smtppass="wrong password")
        self.assertEqual(run.stop(), 0)

        run.edit_settings(smtppass=PASSWORD)
        run.start()
        [raw] = self.delivered()
        run.wait_for_line(f"Mail copy of {stamp}: sent", 10)
        self.assertEqual(outbox_files(run), [])
        self.assertIn(COMPANY.encode("gb18030"), raw)

    def test_a_relay_that_wants_tls_holds_the_copy_until_the_settings_are_read_again(self):
        run, stamp = self.held_copy("530 ", 3, smtptls="none", smtpuser="", smtppass="")

        # Mended while the program runs: the held copy goes without a restart.
        run.edit_settings(smtptls="starttls", smtpuser=USER, smtppass=PASSWORD)
        run.process.send_signal(signal.SIGHUP)
        run.wait_for(lambda: any(line.startswith("Settings read again from ") for line in run.lines), 10,
                     "the settings read again")
        self.delivered()
        run.wait_for_line(f"Mail copy of {stamp}: sent", 10)
        self.assertEqual(outbox_files(run), [])

    def test_a_settings_file_from_another_account_holds_the_relay_and_keeps_its_seals(self):
        lan = wired_default_route()
        self.addCleanup(lan.close)
        # The key that sealed them is gone, or this account has a key of its own.
        for how in ("key gone", "another key"):
            with self.subTest(how=how):
                run = self.program()
                run.start()
                self.assertEqual(run.stop(), 0)
                sealed = run.saved_settings()
                self.assertNotEqual(sealed["smtppass"], PASSWORD)
                key_file = os.path.join(run.config, "lantana-protection.key")
                os.unlink(key_file)
                if how == "another key":
                    with open(os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
                        f.write(os.urandom(32))
                run.start()
                for key in ("pass", "smtppass", "ddnspass"):
                    self.assertIn(f"the saved {key} cannot be opened on this account: type it again", run.lines)
                self.assertIn(b" 200 OK\r\n", post(run))
                stamp = submission_stamps(run)[-1]
                run.wait_for_line(f"Mail copy of {stamp}: held until the relay settings change: the saved smtppass "
                                  "cannot be opened on this account: type it again", 20)
                time.sleep(2)
                self.assertNotIn("connect from", self.mail.logs(), "no password, no session")
                self.assertEqual(len(outbox_files(run)), 1)
                self.assertEqual(run.stop(), 0)
                saved = run.saved_settings()
                self.assertEqual([saved[key] for key in ("pass", "smtppass", "ddnspass")],
                                 [sealed[key] for key in ("pass", "smtppass", "ddnspass")])


if __name__ == "__main__":
    unittest.main()
