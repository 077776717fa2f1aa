"""The outbox of the mail copies on the direct road: a copy is on disk
before its first attempt and goes only when the exchanger has taken it; a
greylisting exchanger gets it on the retry, a final refusal moves it to
failed/, and neither a restart nor kill -9 loses one. Every attempt's
outcome is one log line."""

import asyncio
import email
import os
import signal
import stat
import tempfile
import time
import unittest

from lantana import Lantana
from mailpeers import (FORM, CountingController, Mailbox, link_up, outbox_files, post_form, start_dnsmasq,
                       submission_stamps, wait_until)


class Greylisting(Mailbox):
    """Answers the first data of each sender with 451, then takes it; notes
    what the outbox held at each attempt."""

    def __init__(self, run):
        super().__init__()
        self.run = run
        self.tries = {}
        self.outbox_seen = []
        self.message_ids = []

    async def handle_DATA(self, server, session, envelope):
        self.message_ids.append(email.message_from_bytes(envelope.original_content)["Message-ID"])
        folder = self.run.outbox
        self.outbox_seen.append({name: stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode)
                                 for name in outbox_files(self.run)})
        self.tries[envelope.mail_from] = self.tries.get(envelope.mail_from, 0) + 1
        if self.tries[envelope.mail_from] == 1:
            return "451 4.7.1 greylisted"
        self.messages.append(envelope)
        return "250 OK"


class Refusing(Mailbox):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return "550 5.1.1 no such user"


class Stalling(Mailbox):
    """Takes the data, then never answers it."""

    def __init__(self):
        super().__init__()
        self.stalled = 0

    async def handle_DATA(self, server, session, envelope):
        self.stalled += 1
        await asyncio.sleep(3600)
        return "250 OK"


class Slow(Mailbox):
    """Takes each message after a pause; notes how many were in hand at once."""

    def __init__(self):
        super().__init__()
        self.in_hand = self.most_in_hand = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.in_hand += 1
        self.most_in_hand = max(self.most_in_hand, self.in_hand)
        envelope.mail_from = address
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        await asyncio.sleep(2)
        self.messages.append(envelope)
        self.in_hand -= 1
        return "250 OK"


class RefusingHelo(Mailbox):
    """Refuses every HELO as a strict exchanger would, yet takes the mail
    that follows; notes each greeting."""

    def __init__(self):
        super().__init__()
        self.greetings = []

    async def handle_HELO(self, server, session, envelope, hostname):
        self.greetings.append(hostname)
        session.host_name = hostname
        return "501 5.5.2 Helo command rejected: not today"


def log_lines(run, stamp):
    return [line for line in run.lines if line.startswith(f"Mail copy of {stamp}: ")]


class MailOutbox(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.mkdtemp()
        self.dnsmasq = start_dnsmasq(os.path.join(tmp, "dns.log"))
        self.addCleanup(self.dnsmasq.wait)
        self.addCleanup(self.dnsmasq.terminate)
        self.run = Lantana({"email": "owner@lantana-owner.test", "dns": "127.0.0.1"})
        self.run.extra_env = {"LANTANA_RETRY_SECONDS": "1"}
        self.addCleanup(self.run.cleanup)

    def serve(self, handler):
        smtp = CountingController(handler, handler, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(lambda: smtp._thread and smtp.stop())  # unless the test stopped it
        return smtp

    def submit(self):
        self.assertIn(b" 200 OK\r\n", post_form(self.run, FORM))
        return submission_stamps(self.run)[-1]

    def test_a_greylisting_exchanger_gets_the_copy_on_the_retry(self):
        mailbox = Greylisting(self.run)
        self.serve(mailbox)
        self.run.start()
        link_up(self, self.run)
        stamp = self.submit()
        wait_until(lambda: len(mailbox.messages) == 1, 30, "the copy on the retry")
        self.run.wait_for_line(f"Mail copy of {stamp}: sent")
        self.assertEqual(log_lines(self.run, stamp),
                         [f"Mail copy of {stamp}: will retry in 1 s: 451 4.7.1 greylisted",
                          f"Mail copy of {stamp}: sent"])
        # The copy was on disk, readable by the owner alone, at both attempts,
        # and went with the 250.
        self.assertEqual(len(mailbox.outbox_seen), 2)
        for seen in mailbox.outbox_seen:
            self.assertEqual(list(seen.values()), [0o600], seen)
        self.assertEqual(stat.S_IMODE(os.stat(self.run.outbox).st_mode), 0o700)
        self.assertEqual(outbox_files(self.run), [])
        self.assertEqual(mailbox.messages[0].mail_from, "visitor@example.test")
        # One Message-ID for both attempts, so that a copy delivered twice is told apart downstream.
        self.assertEqual(len(set(mailbox.message_ids)), 1, mailbox.message_ids)
        self.assertRegex(mailbox.message_ids[0], r"^<[0-9]+\.[0-9a-f]{24}@lantana-owner\.test>$")
        time.sleep(2.5)
        self.assertEqual(len(mailbox.messages), 1, "sent once only")

    def test_copies_due_together_go_one_after_the_other(self):
        mailbox = Slow()
        self.serve(mailbox)
        self.run.start()
        link_up(self, self.run)
        for company in ("First", "Second", "Third"):
            fields = [(k, company if k == "company" else v) for k, v in FORM]
            self.assertIn(b" 200 OK\r\n", post_form(self.run, fields))
        wait_until(lambda: len(mailbox.messages) == 3, 40, "three copies")
        self.assertEqual(mailbox.most_in_hand, 1)
        self.assertEqual([b"Subject: " + name in m.original_content for m, name in
                          zip(mailbox.messages, (b"First", b"Second", b"Third"))], [True] * 3)

    def test_a_final_refusal_moves_the_copy_to_failed_with_the_reply(self):
        self.serve(Refusing())
        self.run.start()
        link_up(self, self.run)
        stamp = self.submit()
        self.run.wait_for_line(f"Mail copy of {stamp}: failed: 550 5.1.1 no such user", 30)
        self.assertEqual(outbox_files(self.run), [])
        failed = outbox_files(self.run, "failed")
        self.assertEqual(len(failed), 1)
        self.assertTrue(failed[0].startswith(stamp + "-"), failed)
        with open(os.path.join(self.run.outbox, "failed", failed[0]), "rb") as f:
            kept = f.read()
        self.assertIn(b"Last-Reply 22\n550 5.1.1 no such user\n", kept)
        self.assertIn("ACME 公司".encode("gb2312"), kept)
        self.assertTrue(kept.endswith(b"End 0\n\n"), kept[-40:])
        time.sleep(2.5)
        self.assertEqual(len(log_lines(self.run, stamp)), 1, "a failed copy is not tried again")

    def test_a_copy_not_yet_sent_waits_for_the_next_start_and_gives_up_after_48_hours(self):
        self.run.start()
        link_up(self, self.run)
        first = self.submit()
        # Nothing listens on port 25: the connection is refused, which may pass.
        self.run.wait_for(lambda: any("will retry in 1 s: connection refused by mx.lantana-owner.test:25" in line
                                      for line in log_lines(self.run, first)),
                          20, "a deferred attempt")
        self.assertEqual(self.run.stop(), 0)
        self.assertIn(f"Mail copy of {first}: not sent; it waits in the outbox for the next start", self.run.lines)
        [name] = outbox_files(self.run)

        # Still waiting at the next start, where the exchanger answers now.
        mailbox = Mailbox()
        smtp = self.serve(mailbox)
        self.run.start()
        self.run.wait_for_line(f"Mail copy of {first}: sent", 20)
        self.assertEqual(len(mailbox.messages), 1)
        self.assertEqual(outbox_files(self.run), [])
        self.assertEqual(self.run.stop(), 0)
        smtp.stop()

        # A copy first written 48 hours ago that still cannot go is given up.
        path = os.path.join(self.run.outbox, name)
        with open(path, "wb") as f:
            f.write(self.stale_copy(first))
        os.chmod(path, 0o600)
        self.run.start()
        self.run.wait_for(lambda: any(line.endswith("(no success within 48 hours)") and ": failed: " in line
                                      for line in log_lines(self.run, "19990101000000")), 20, "the copy given up")
        self.assertEqual(outbox_files(self.run), [])
        self.assertEqual(outbox_files(self.run, "failed"), [name])
        self.assertEqual(len(mailbox.messages), 1)

    @staticmethod
    def stale_copy(stamp):
        created = int(time.time()) - 48 * 3600
        fields = [("Submission", "19990101000000"), ("Created", str(created)), ("Attempts", "30"),
                  ("Next-Attempt", "0"), ("Last-Reply", "451 4.3.0 try later"), ("Visitor-Email", "a@b.test"),
                  ("Company", "Old"), ("Body-Line", "old record")]
        text = b"lantana-mail-copy 1\n"  # as an earlier version wrote it
        for key, value in fields:
            data = value.encode()
            text += key.encode() + b" " + str(len(data)).encode() + b"\n" + data + b"\n"
        return text

    def test_a_copy_in_flight_when_the_program_is_killed_arrives_after_the_restart(self):
        stalling = Stalling()
        smtp = self.serve(stalling)
        self.run.start()
        link_up(self, self.run)
        stamp = self.submit()
        wait_until(lambda: stalling.stalled == 1, 20, "the copy in flight")
        self.run.process.send_signal(signal.SIGKILL)
        self.run.process.wait(10)
        self.run._finish()
        smtp.stop()
        self.assertEqual(len(outbox_files(self.run)), 1)

        mailbox = Mailbox()
        self.serve(mailbox)
        self.run.start()
        self.run.wait_for_line(f"Mail copy of {stamp}: sent", 20)
        self.assertGreaterEqual(len(mailbox.messages), 1)
        self.assertIn(b"ACME", mailbox.messages[0].original_content)
        self.assertEqual(outbox_files(self.run), [])


    def test_a_refused_helo_is_followed_by_the_transaction_and_its_outcome_counts(self):
        mailbox = RefusingHelo()
        self.serve(mailbox)
        link = None
        # A machine named as most are, without a domain, greets by its
        # address: a real exchanger refuses the bare name. A qualified name
        # is said as it is.
        for host, greeting in (("vm", "[127.0.0.1]"), ("pc.home.test", "pc.home.test")):
            with self.subTest(host=host):
                run = Lantana({"email": "owner@lantana-owner.test", "dns": "127.0.0.1"})
                self.addCleanup(run.cleanup)
                run.prefix = ["unshare", "--uts", "sh", "-c", f'hostname {host} && exec "$@"', "sh"]
                run.start()
                if link is None:
                    link = link_up(self, run)
                run.wait_for(lambda: any("not posted to the free-domain provider" in line for line in run.lines), 10,
                             "the address of the link")
                self.assertIn(b" 200 OK\r\n", post_form(run, FORM))
                stamp = submission_stamps(run)[-1]
                wait_until(lambda: len(mailbox.messages) == len(mailbox.greetings) == 1 + (host != "vm"), 30,
                           "the copy after the refused HELO")
                run.wait_for_line(f"Mail copy of {stamp}: sent")
                self.assertEqual(log_lines(run, stamp), [f"Mail copy of {stamp}: sent"])
                self.assertEqual(mailbox.greetings[-1], greeting)
                self.assertEqual(outbox_files(run), [])
                self.assertEqual(run.stop(), 0)

    def test_two_copies_of_one_second_are_told_apart(self):
        mailbox = Mailbox()
        self.serve(mailbox)
        self.run.start()
        link_up(self, self.run)
        for _ in range(5):
            first = self.submit()
            second = self.submit()
            if first == second:
                break
        self.assertEqual(first, second, "two posts within one second")
        self.run.wait_for_line(f"Mail copy of {first}-2: sent", 30)
        self.assertIn(f"Mail copy of {first}: sent", self.run.lines)

    @staticmethod
    def copy_file(stamp, company, marked=True):
        """A copy's file as the program writes it; without the end mark when asked."""
        fields = [("Submission", stamp), ("Created", str(int(time.time()))), ("Attempts", "0"),
                  ("Next-Attempt", "0"), ("Last-Reply", ""), ("Visitor-Email", "a@b.test"), ("Company", company),
                  ("Message-Id", f"<{stamp}.1@lantana-owner.test>"), ("Body-Line", f"record of {company}")]
        text = b"lantana-mail-copy 2\n"
        for key, value in fields + ([("End", "")] if marked else []):
            data = value.encode()
            text += key.encode() + b" " + str(len(data)).encode() + b"\n" + data + b"\n"
        return text

    def test_entries_that_are_no_copy_go_to_failed_and_the_others_are_sent(self):
        mailbox = Mailbox()
        self.serve(mailbox)
        os.makedirs(self.run.outbox, mode=0o700)
        def put(name, content):
            with open(os.path.join(self.run.outbox, name), "wb") as f:
                f.write(content)
        whole = self.copy_file("20270101000000", "Good")
        put("20270101000000-1.mail", whole)
        os.mkfifo(os.path.join(self.run.outbox, "fifo.mail"))
        os.symlink("/dev/zero", os.path.join(self.run.outbox, "zero.mail"))
        put("cut.mail", whole[:whole.index(b"Good") + 2])
        put("boundary.mail", self.copy_file("20270101000001", "Boundary", marked=False))
        put("large.mail", b"lantana-mail-copy 2\n" + b"x" * (33 * 1024 * 1024))
        self.run.start()
        link_up(self, self.run)
        wait_until(lambda: len(mailbox.messages) == 1, 30, "the good copy")
        self.run.wait_for_line("Mail copy of 20270101000000: sent")
        self.assertIn(b"Subject: Good\r\n", mailbox.messages[0].original_content)
        reasons = {"fifo.mail": "not a regular file", "zero.mail": "a symbolic link, not a copy",
                   "cut.mail": "cut short or not a mail copy", "boundary.mail": "cut short or not a mail copy",
                   "large.mail": "larger than any mail copy (34603028 bytes)"}
        for name, reason in reasons.items():
            self.assertIn(f"Outbox entry {name} moved to failed/: {reason}", self.run.lines)
        self.assertEqual(sorted(os.listdir(os.path.join(self.run.outbox, "failed"))), sorted(reasons))
        self.assertTrue(os.path.islink(os.path.join(self.run.outbox, "failed", "zero.mail")), "moved, not followed")
        self.assertEqual(outbox_files(self.run), [])
        time.sleep(2)
        self.assertEqual(len(mailbox.messages), 1, "no entry of failed/ is sent")

if __name__ == "__main__":
    unittest.main()
