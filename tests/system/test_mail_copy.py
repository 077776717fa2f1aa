"""The mail copy of a submission, on the whole road: dnsmasq answers the MX
of the owner's domain, aiosmtpd takes the mail on port 25, and a tun link
gives the program the address that switches the copy on."""

import base64
import os
import socket
import tempfile
import time
import unittest

from lantana import Lantana
from mailpeers import (FORM, OWNER_DOMAIN, CountingController, Mailbox, link_up, post_form, start_dnsmasq,
                       wait_until)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class MailCopy(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.dns_log = os.path.join(self.tmp, "dns.log")
        self.dnsmasq = start_dnsmasq(self.dns_log)

    def tearDown(self):
        self.dnsmasq.terminate()
        self.dnsmasq.wait()

    def dns_queries(self):
        with open(self.dns_log, errors="replace") as f:
            return [line for line in f if "query[MX]" in line]

    def start_program(self):
        run = Lantana({"email": "Owner@Lantana-Owner.TEST", "dns": "127.0.0.1"})
        self.addCleanup(run.cleanup)
        return run.start()

    def test_each_submission_is_mailed_to_the_owner(self):
        mailbox = Mailbox()
        smtp = CountingController(mailbox, mailbox, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(smtp.stop)
        run = self.start_program()
        link_up(self, run)

        answer = post_form(run, FORM)
        self.assertIn(b" 200 OK\r\n", answer)
        second = post_form(run, [("company", "Second"), ("email", "b@example.test")])
        self.assertIn(b" 200 OK\r\n", second)
        wait_until(lambda: len(mailbox.messages) == 2, 30, "two messages")

        first = mailbox.messages[0]
        self.assertEqual(first.mail_from, "visitor@example.test")
        self.assertEqual(first.rcpt_tos, ["owner@lantana-owner.test"])
        content = first.original_content
        head, _, body = content.partition(b"\r\n\r\n")
        # The company as encoded words of the body's charset.
        company = b"=?GB18030?B?" + base64.b64encode("ACME 公司".encode("gb18030")) + b"?="
        self.assertIn(b"From: " + company + b" <visitor@example.test>\r\n", head + b"\r\n")
        self.assertIn(b"To: Owner@Lantana-Owner.TEST\r\n", head + b"\r\n")
        self.assertIn(b"Subject: " + company + b"\r\n", head + b"\r\n")
        stored = b"".join(open(os.path.join(run.dist, name), "rb").read()
                          for name in sorted(os.listdir(run.dist)) if name.endswith(".txt"))
        # The body is the record as stored, then one empty line.
        self.assertTrue(body.endswith(b"\r\n\r\n"), body[-20:])
        self.assertTrue(stored.startswith(body[:-2]), (body, stored))
        self.assertIn("ACME 公司".encode("gb2312") + b"\r\n", body)
        self.assertIn(b"two\r\n\tlines\r\n", body)
        self.assertEqual(mailbox.messages[1].mail_from, "b@example.test")
        self.assertEqual([q.split("query[MX] ")[1].split()[0] for q in self.dns_queries()],
                         [OWNER_DOMAIN, OWNER_DOMAIN])

    def start_mailbox(self):
        mailbox = Mailbox()
        smtp = CountingController(mailbox, mailbox, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(smtp.stop)
        return mailbox

    def test_the_envelope_sender_is_the_visitors_plain_address_or_none(self):
        mailbox = self.start_mailbox()
        run = self.start_program()
        link_up(self, run)
        cases = [("plain@example.test", "plain@example.test"),
                 ("<a@b.test> SIZE=1 BODY=8BITMIME", "<>"),
                 ("a@b.test SIZE=1", "<>"),
                 ("a b@example.test", "<>"),
                 ("<a@b.test>", "<>"),
                 ("a@b@example.test", "<>"),
                 ("a\x01@example.test", "<>"),
                 ("a\x00@example.test", "<>")]
        for email, _ in cases:
            self.assertIn(b" 200 OK\r\n", post_form(run, [("company", "Co"), ("email", email)]))
        wait_until(lambda: len(mailbox.messages) == len(cases), 30, "every message")
        for (email, sender), message in zip(cases, mailbox.messages):
            with self.subTest(email=email):
                self.assertEqual(message.mail_from, sender)
                self.assertEqual(message.rcpt_tos, ["owner@lantana-owner.test"])
        # The From header keeps the text as typed (a NUL ends it).
        head = mailbox.messages[1].original_content.partition(b"\r\n\r\n")[0] + b"\r\n"
        self.assertIn(b'From: "Co" <<a@b.test> SIZE=1 BODY=8BITMIME>\r\n', head)

    def test_no_nul_byte_reaches_the_message(self):
        mailbox = self.start_mailbox()
        run = self.start_program()
        link_up(self, run)
        fields = [("company", "A\x00B"), ("email", "v@example.test"), ("name", "Li\x00Lei"), ("phone", "1\x002")]
        self.assertIn(b" 200 OK\r\n", post_form(run, fields))
        wait_until(lambda: len(mailbox.messages) == 1, 30, "the message")
        content = mailbox.messages[0].original_content
        self.assertNotIn(b"\x00", content)
        head, _, body = content.partition(b"\r\n\r\n")
        head += b"\r\n"
        self.assertIn(b'\r\nFrom: "A" <v@example.test>\r\n', b"\r\n" + head)
        self.assertIn(b"\r\nSubject: A\r\n", b"\r\n" + head)
        self.assertIn(b"To: Owner@Lantana-Owner.TEST\r\n", head)
        # Each body line of the record ends where its NUL stood.
        stored = b"".join(open(os.path.join(run.dist, name), "rb").read()
                          for name in os.listdir(run.dist) if name.endswith(".txt"))
        self.assertIn(b"\x00", stored)  # the record keeps what was posted
        expected = b"".join(line.split(b"\x00")[0] + b"\r\n" for line in stored.split(b"\r\n")[:-1])
        self.assertTrue(body.startswith(expected), (body, expected))

    def silent_exchanger(self):
        """A mail exchanger on port 25 that takes connections and never greets."""
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.1", 25))
        silent.listen(8)
        self.addCleanup(silent.close)
        return silent

    def test_closing_starts_no_waiting_copy_and_names_the_ones_not_sent(self):
        # The first copy waits for a greeting that never comes, two more
        # wait behind it: closing ends at once and starts neither.
        silent = self.silent_exchanger()
        run = self.start_program()
        link_up(self, run)
        self.assertIn(b" 200 OK\r\n", post_form(run, [("company", "First"), ("email", "first@example.test")]))
        accepted, _ = silent.accept()
        self.addCleanup(accepted.close)
        for email in ("second@example.test", "third@example.test"):
            self.assertIn(b" 200 OK\r\n", post_form(run, [("company", "Next"), ("email", email)]))
        records = sorted(name for name in os.listdir(run.dist) if name.endswith(".txt"))
        started = time.monotonic()
        self.assertEqual(run.stop(), 0)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(len(self.dns_queries()), 1, "a waiting copy was started")
        silent.settimeout(0)
        with self.assertRaises(BlockingIOError):
            silent.accept()
        not_sent = [l for l in run.lines if l.endswith(": not sent; it waits in the outbox for the next start")]
        self.assertGreaterEqual(len(not_sent), 2, run.lines)
        for name in records:
            self.assertIn(f"Mail copy of {name[:-4]}: not sent; it waits in the outbox for the next start",
                          not_sent)

    def test_no_address_no_lookup_and_no_connection(self):
        mailbox = Mailbox()
        smtp = CountingController(mailbox, mailbox, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(smtp.stop)
        probes = mailbox.connections  # the controller's own check that it is up
        run = self.start_program()
        answer = post_form(run, FORM)
        self.assertIn(b" 200 OK\r\n", answer)
        time.sleep(2)
        self.assertEqual(self.dns_queries(), [])
        self.assertEqual(mailbox.connections, probes)
        self.assertEqual(mailbox.messages, [])

    def test_a_silent_exchanger_blocks_neither_the_site_nor_a_core(self):
        silent = self.silent_exchanger()
        run = self.start_program()
        link_up(self, run)
        answer = post_form(run, FORM)
        self.assertIn(b" 200 OK\r\n", answer)
        accepted, _ = silent.accept()  # the copy is now waiting for a greeting
        self.addCleanup(accepted.close)
        before = cpu_seconds(run.process.pid)
        started = time.monotonic()
        while time.monotonic() - started < 10:
            self.assertIn(b" 200 OK\r\n", run.get("/"))
            time.sleep(0.5)
        self.assertLess(cpu_seconds(run.process.pid) - before, 1.0)
        # 15 s without a word: the attempt is dropped and the copy waits for its retry.
        run.wait_for(lambda: any(line.startswith("Mail copy of ") and line.endswith(": will retry in 1 min: no greeting from "
                                 f"mx.{OWNER_DOMAIN}:25 within 15 s")
                                 for line in run.lines), 15, "the attempt's time-out")
        accepted.settimeout(5)
        try:
            self.assertEqual(accepted.recv(100), b"", "the session is closed")
        except ConnectionResetError:
            pass  # dropped at once, as an abort does


if __name__ == "__main__":
    unittest.main()
