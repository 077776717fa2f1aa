"""The mail copy's MX lookup waits for its answer through the event loop:
with a DNS server that stays silent the site is served all the while, and
with one that answers late the copy still goes out."""

import signal
import socket
import struct
import threading
import time
import unittest

from aiosmtpd.controller import Controller

from lantana import Lantana, parse_answer
from links import TunLink
from test_mail_copy import FORM, Mailbox, post_form, wait_until

OWNER_DOMAIN = "lantana-owner.test"


def question_of(query):
    """The asked name and type of a query."""
    labels, position = [], 12
    while position < len(query) and query[position]:
        length = query[position]
        labels.append(query[position + 1:position + 1 + length].decode("latin-1"))
        position += 1 + length
    qtype = struct.unpack(">H", query[position + 1:position + 3])[0] if position + 3 <= len(query) else 0
    return ".".join(labels), qtype


class SlowDnsServer(threading.Thread):
    """Takes queries on 127.0.0.1:53 and answers the MX query of the owner's
    domain with one record after `delay` seconds, or never when `delay` is
    None; every other name does not exist, at once (the free-domain post's
    provider looks up its host here too). The exchanger is named by its
    dotted address, so no other lookup is needed."""

    def __init__(self, delay):
        super().__init__(daemon=True)
        self.delay = delay
        self.queries = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.sock.settimeout(0.2)
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            try:
                query, peer = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            if question_of(query) != (OWNER_DOMAIN, 15):
                self.sock.sendto(query[:2] + struct.pack(">HHHHH", 0x8183, 1, 0, 0, 0) + query[12:], peer)
                continue
            self.queries.append((time.monotonic(), query))
            if self.delay is not None:
                threading.Timer(self.delay, self.answer, (query, peer)).start()

    def answer(self, query, peer):
        exchange = b"".join(bytes([len(label)]) + label for label in b"127.0.0.1".split(b".")) + b"\0"
        rdata = struct.pack(">H", 10) + exchange
        record = b"\xc0\x0c" + struct.pack(">HHIH", 15, 1, 60, len(rdata)) + rdata
        header = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1, 0, 0)
        self.sock.sendto(header + query[12:] + record, peer)

    def stop(self):
        self.stopping.set()
        self.join(5)
        self.sock.close()


def timed_get(run):
    start = time.monotonic()
    head, _ = parse_answer(run.get("/"))
    return head[0], time.monotonic() - start


class MailCopyDnsWait(unittest.TestCase):
    def start(self, delay):
        dns = SlowDnsServer(delay)
        dns.start()
        self.addCleanup(dns.stop)
        run = Lantana({"email": f"owner@{OWNER_DOMAIN}", "dns": "127.0.0.1"})
        self.addCleanup(run.cleanup)
        run.start()
        link = TunLink()
        self.addCleanup(link.close)
        link.up()
        # Without a free-domain account the link's address is not posted, and
        # the log line that says so tells that the program has seen it.
        run.wait_for(lambda: any("not posted to the free-domain provider" in line for line in run.lines), 10,
                     "the address of the link")
        return dns, run

    def post_then_get(self, run):
        """Posts the form from a thread and GETs "/" 0.3 s later."""
        answers = []
        poster = threading.Thread(target=lambda: answers.append(post_form(run, FORM)))
        poster.start()
        time.sleep(0.3)
        status, seconds = timed_get(run)
        poster.join(10)
        self.assertEqual(len(answers), 1)
        self.assertIn(b" 200 OK\r\n", answers[0])
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertLess(seconds, 1.0)

    def test_the_site_is_served_while_the_dns_server_stays_silent(self):
        dns, run = self.start(None)
        self.post_then_get(run)
        wait_until(lambda: dns.queries, 5, "the MX query")
        asked = dns.queries[0][0]
        while time.monotonic() - asked < 12:
            status, seconds = timed_get(run)
            self.assertEqual(status, "HTTP/1.0 200 OK")
            self.assertLess(seconds, 1.0)
            time.sleep(1)
        self.assertEqual(len(dns.queries), 1, "one datagram per lookup")
        # The close is not held up by the wait either.
        start = time.monotonic()
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertLess(time.monotonic() - start, 5)

    def test_a_late_answer_in_time_still_sends_the_copy(self):
        mailbox = Mailbox()
        smtp = Controller(mailbox, hostname="127.0.0.1", port=25)
        smtp.start()
        self.addCleanup(smtp.stop)
        dns, run = self.start(2.0)
        self.post_then_get(run)
        wait_until(lambda: len(mailbox.messages) == 1, 20, "the mail copy")
        self.assertEqual(mailbox.messages[0].rcpt_tos, [f"owner@{OWNER_DOMAIN}"])
        self.assertEqual(len(dns.queries), 1)


if __name__ == "__main__":
    unittest.main()
