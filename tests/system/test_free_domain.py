"""The free domain follows the PC: a point-to-point link coming up makes the
program post its address to the provider's "modify" form. The provider is
python's http.server on loopback, reached through a private /etc/hosts."""

import fcntl
import http.server
import os
import signal
import socket
import struct
import threading
import time
import unittest
import urllib.parse

from lantana import Lantana, PrivateHosts, curl_message, ip, require_private_network

FIRST_SUFFIX, FIRST_HOST, FIRST_ADDRESS = "lantana-free.invalid", "admin.lantana-free.invalid", "127.0.0.1"
SECOND_SUFFIX, SECOND_HOST, SECOND_ADDRESS = "lantana-home.invalid", "admin.lantana-home.invalid", "127.0.0.2"
LOCAL, PEER = "10.64.0.2", "10.64.0.1"

TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
IFF_RUNNING = 0x40
SIOCGIFFLAGS = 0x8913

OWNER = {"name": "owner", "pass": "p&ss=w rd%+"}


class TunLink:
    """tun0 held open by this process, so that it gets a carrier and runs
    once it is up; it vanishes when the descriptor is closed."""

    NAME = "tun0"

    def __init__(self):
        self.fd = os.open("/dev/net/tun", os.O_RDWR | os.O_CLOEXEC)
        fcntl.ioctl(self.fd, TUNSETIFF, struct.pack("16sH", self.NAME.encode(), IFF_TUN | IFF_NO_PI))
        ip("addr", "add", LOCAL, "peer", PEER, "dev", self.NAME)

    def flags(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            answer = fcntl.ioctl(s.fileno(), SIOCGIFFLAGS, struct.pack("16sH", self.NAME.encode(), 0))
        return struct.unpack("16sH", answer[:18])[1]

    def up(self):
        ip("link", "set", self.NAME, "up")
        deadline = time.monotonic() + 10
        while not self.flags() & IFF_RUNNING:
            if time.monotonic() > deadline:
                raise AssertionError("tun0 never ran")
            time.sleep(0.01)

    def down(self):
        ip("link", "set", self.NAME, "down")

    def close(self):
        os.close(self.fd)


class Provider:
    """The providers' administration servers, one per address, each
    recording every request with the address it arrived at."""

    def __init__(self, addresses):
        self.requests = []
        self.cond = threading.Condition()
        provider = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with provider.cond:
                    provider.requests.append({
                        "time": time.monotonic(), "address": self.server.server_address[0],
                        "path": self.path, "host": self.headers.get("Host"),
                        "type": self.headers.get("Content-Type"), "agent": self.headers.get("User-Agent"),
                        "body": body})
                    provider.cond.notify_all()
                answer = b"<html><body>modified</body></html>"
                self.send_response(200)
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass

        self.servers = [http.server.HTTPServer((address, 80), Handler) for address in addresses]
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def wait_for_requests(self, count, timeout=15):
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"{len(self.requests)} of {count} posts arrived")
                self.cond.wait(left)
            return list(self.requests)

    def count(self):
        with self.cond:
            return len(self.requests)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class FreeDomainTest(unittest.TestCase):
    def setUp(self):
        require_private_network()
        self.hosts = PrivateHosts({FIRST_HOST: FIRST_ADDRESS, SECOND_HOST: SECOND_ADDRESS})
        self.addCleanup(self.hosts.close)
        self.link = TunLink()
        self.addCleanup(self.link.close)

    def start_provider(self):
        provider = Provider([FIRST_ADDRESS, SECOND_ADDRESS])
        self.addCleanup(provider.close)
        return provider

    def run_program(self, settings):
        run = Lantana(settings)
        self.addCleanup(run.cleanup)
        return run

    def assert_update(self, request, address, host, suffix):
        self.assertEqual(request["address"], address)
        self.assertEqual(request["host"], host)
        self.assertEqual(request["path"], "/cgi-bin/modify")
        self.assertEqual(request["type"], "application/x-www-form-urlencoded")
        self.assertEqual(request["agent"], "TWebPost")
        self.assertEqual(urllib.parse.parse_qsl(request["body"].decode("ascii"), keep_blank_values=True),
                         [("username", "owner"), ("domain", suffix), ("password", "p&ss=w rd%+"),
                          ("url", "http://" + LOCAL)])

    def test_each_connection_posts_its_address_once(self):
        provider = self.start_provider()
        run = self.run_program(OWNER).start()
        time.sleep(2.5)
        self.assertEqual(provider.count(), 0, "nothing is posted before a connection comes up")

        self.link.up()
        first = provider.wait_for_requests(1)[0]
        self.assert_update(first, FIRST_ADDRESS, FIRST_HOST, FIRST_SUFFIX)
        self.assertEqual(first["body"], b"username=owner&domain=lantana%2Dfree%2Einvalid&password=p%26ss%3Dw+rd%25%2B"
                                        b"&url=http%3A%2F%2F10%2E64%2E0%2E2")
        time.sleep(3.5)
        self.assertEqual(provider.count(), 1, "nothing more is posted while the connection stays up")

        self.link.down()
        time.sleep(3.5)
        self.assertEqual(provider.count(), 1, "a hang-up posts nothing")

        self.link.up()
        second = provider.wait_for_requests(2)[1]
        self.assertEqual(second["body"], first["body"], "the same address is posted again")
        self.assertEqual(second["address"], FIRST_ADDRESS)
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertEqual(run.stderr_text, "")

    def test_the_second_suffix_posts_to_its_own_host(self):
        provider = self.start_provider()
        self.run_program(dict(OWNER, domain=SECOND_SUFFIX)).start()
        self.link.up()
        request = provider.wait_for_requests(1)[0]
        self.assert_update(request, SECOND_ADDRESS, SECOND_HOST, SECOND_SUFFIX)

    def test_a_program_started_while_connected_posts_after_its_first_poll(self):
        provider = self.start_provider()
        self.link.up()
        run = self.run_program(OWNER)
        started = time.monotonic()
        run.start()
        request = provider.wait_for_requests(1)[0]
        self.assert_update(request, FIRST_ADDRESS, FIRST_HOST, FIRST_SUFFIX)
        # The monitor's first tick comes one poll interval after enabling.
        self.assertGreaterEqual(request["time"] - started, 0.9)
        time.sleep(2.5)
        self.assertEqual(provider.count(), 1)

    def test_a_link_without_an_account_posts_nothing_and_says_so_once(self):
        provider = self.start_provider()
        run = self.run_program({}).start()
        self.link.up()
        line = f"Address {LOCAL} not posted to the free-domain provider: the user name is empty"
        run.wait_for_line(line)
        time.sleep(2.5)
        self.assertEqual(run.lines.count(line), 1, "one line for the one connection")
        self.assertEqual(provider.count(), 0)
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertEqual(run.stderr_text, "", "no error report")

    def test_a_failed_post_is_reported_on_stderr_and_the_program_goes_on(self):
        run = self.run_program(OWNER).start()
        self.link.up()
        report = f"Lantana V1.0: {curl_message(7)}\n"
        run.wait_for(lambda: report in run.stderr_text, 15, repr(report))
        self.assertEqual(run.stderr_text, report)
        self.assertIn(b"200 OK", run.get("/time.htm").split(b"\r\n", 1)[0])

        provider = self.start_provider()
        time.sleep(2.5)
        self.assertEqual(provider.count(), 0, "a failed post is not retried")
        self.link.down()
        time.sleep(2.5)
        self.link.up()
        self.assert_update(provider.wait_for_requests(1)[0], FIRST_ADDRESS, FIRST_HOST, FIRST_SUFFIX)
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertEqual(run.stderr_text, report)

    def test_a_saved_password_this_account_cannot_open_is_never_posted(self):
        provider = self.start_provider()
        run = self.run_program(OWNER).start()
        self.assertEqual(run.stop(), 0)
        sealed = run.saved_settings()["pass"]
        self.assertNotIn(OWNER["pass"], sealed)
        # The key that sealed it is not this account's.
        os.unlink(os.path.join(run.config, "lantana-protection.key"))
        run.start()
        self.assertIn("the saved pass cannot be opened on this account: type it again", run.lines)
        self.link.up()
        time.sleep(3.5)
        self.assertEqual(provider.count(), 0, "no post with an empty password")
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.saved_settings()["pass"], sealed, "the seal is kept")

        # Typed again (here: written in clear), the same link is posted.
        run.edit_settings(**{"pass": OWNER["pass"]})
        run.start()
        self.assert_update(provider.wait_for_requests(1)[0], FIRST_ADDRESS, FIRST_HOST, FIRST_SUFFIX)

    def test_a_provider_that_never_answers_holds_nothing_up(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((FIRST_ADDRESS, 80))
        listener.listen()
        run = self.run_program(OWNER).start()
        self.link.up()
        listener.settimeout(15)
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        connection.settimeout(15)
        request = b""
        while b"url=" not in request:
            request += connection.recv(65536)
        self.assertTrue(request.startswith(b"POST /cgi-bin/modify "))

        for _ in range(3):
            started = time.monotonic()
            answer = run.get("/time.htm")
            self.assertLess(time.monotonic() - started, 1.0)
            self.assertIn(b"200 OK", answer.split(b"\r\n", 1)[0])
        started = time.monotonic()
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(run.stderr_text, "", "a post given up at the end is not reported")


if __name__ == "__main__":
    unittest.main()
