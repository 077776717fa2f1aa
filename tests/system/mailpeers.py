"""Peers of the mail-copy tests: dnsmasq answering the owner's MX, aiosmtpd
taking the mail, the form post that makes a copy, and the tun link whose
address switches copies on."""

import os
import subprocess
import time
import urllib.parse

from aiosmtpd.controller import Controller

from links import TunLink

OWNER_DOMAIN = "lantana-owner.test"
FORM = [("company", "ACME 公司"), ("email", "visitor@example.test"), ("name", "Li Lei"),
        ("order", "two\r\nlines"), ("phone", "123")]


class Mailbox:
    """Takes every message; `messages` holds the envelopes in order."""

    def __init__(self):
        self.messages = []
        self.connections = 0

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope)
        return "250 OK"


class CountingController(Controller):
    """aiosmtpd that also counts the connections it is offered."""

    def __init__(self, handler, counter, **kw):
        super().__init__(handler, **kw)
        self.counter = counter

    def factory(self):
        self.counter.connections += 1
        return super().factory()


def start_dnsmasq(log_path, extra=()):
    process = subprocess.Popen(
        ["/usr/sbin/dnsmasq", "--keep-in-foreground", "--port=53", "--listen-address=127.0.0.1",
         "--bind-interfaces", "--no-resolv", "--no-hosts", "--conf-file=/dev/null", "--log-queries",
         f"--log-facility={log_path}", f"--mx-host={OWNER_DOMAIN},mx.{OWNER_DOMAIN},10",
         f"--host-record=mx.{OWNER_DOMAIN},127.0.0.1", *extra],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if subprocess.run(["ss", "-Hlun", "sport = :53"], capture_output=True, text=True).stdout.strip():
            return process
        time.sleep(0.05)
    raise AssertionError("dnsmasq did not start")


def form_body(fields):
    return urllib.parse.urlencode([(k, v.encode("gb2312")) for k, v in fields]).encode("ascii")


def post_form(run, fields):
    body = form_body(fields)
    head = (f"POST /cgi-bin/cgifrm.exe HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    return run.request(head + body)


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def link_up(test, run):
    """Brings a tun link up and waits until the program has its address."""
    link = TunLink()
    test.addCleanup(link.close)
    link.up()
    # Without a free-domain account the link's address is not posted, and
    # the log line that says so tells that the program has seen it.
    run.wait_for(lambda: any("not posted to the free-domain provider" in line for line in run.lines), 10,
                 "the address of the link")
    return link


def submission_stamps(run):
    """The time stamps of the submission records in the program's folder."""
    return sorted(name[:-4] for name in os.listdir(run.dist) if name.endswith(".txt") and name[:-4].isdigit())


def outbox_files(run, folder=""):
    path = os.path.join(run.outbox, folder)
    if not os.path.isdir(path):
        return []
    return sorted(name for name in os.listdir(path) if name.endswith(".mail"))
