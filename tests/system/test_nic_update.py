"""The "nic/update" road: the address of the interface that holds the
default route, or what an HTTPS address check answers, goes to a
dynamic-DNS service over HTTPS whenever it changes. The service is python's
http.server with ssl on 127.0.0.1:443, reached by name through a private
/etc/hosts, its certificate made here and trusted through "cafile"; the
default route is held by one end of a veth pair inside the test's own
network namespace."""

import base64
import http.server
import os
import shutil
import signal
import socket
import ssl
import stat
import tempfile
import threading
import time
import unittest
import urllib.parse

from certificates import self_signed
from lantana import Lantana, PrivateHosts, curl_message, ip, require_private_network

SERVICE = "updates.ddns.invalid"
UPDATE_URL = f"https://{SERVICE}/nic/update"
CHECK_URL = f"https://{SERVICE}/ip"
LINK, PEER_END = "lanveth0", "lanveth1"
FIRST, SECOND, OTHER = "192.0.2.10", "198.51.100.20", "203.0.113.99"
GLOBAL6 = "2001:db8:1::20"
PRIVATE = "192.168.77.5"
PASSWORD = "s3cret:pa ss&x"


class Service:
    """The dynamic-DNS service: records every update request and answers
    each with the next scripted (status, body), "good <myip>" when the
    script is empty; /ip answers the text of `public`."""

    def __init__(self, cert, key, answers=()):
        self.requests = []
        self.checks = 0
        self.answers = list(answers)
        self.public = ""
        self.connections = 0
        self.cond = threading.Condition()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with service.cond:
                    if url.path == "/ip":
                        service.checks += 1
                        status, body = 200, service.public
                    else:
                        query = urllib.parse.parse_qs(url.query)
                        service.requests.append({
                            "time": time.monotonic(), "path": url.path, "query": url.query,
                            "hostname": query.get("hostname", [""])[0], "myip": query.get("myip", [""])[0],
                            "authorization": self.headers.get("Authorization"),
                            "agent": self.headers.get("User-Agent")})
                        status, body = (service.answers.pop(0) if service.answers
                                        else (200, "good " + query.get("myip", [""])[0]))
                    service.cond.notify_all()
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def get_request(self):
                connection, address = self.socket.accept()
                with service.cond:
                    service.connections += 1
                    service.cond.notify_all()
                connection.settimeout(5)
                try:
                    wrapped = context.wrap_socket(connection, server_side=True)
                except OSError:
                    connection.close()
                    raise
                wrapped.settimeout(None)
                return wrapped, address

        self.server = Server(("127.0.0.1", 443), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait_for(self, predicate, timeout=10, what="requests"):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}: {self.requests!r}")
                self.cond.wait(left)
            return list(self.requests)

    def wait_for_requests(self, count, timeout=10):
        return self.wait_for(lambda: len(self.requests) >= count, timeout, f"{count} requests")

    def count(self):
        with self.cond:
            return len(self.requests)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class NicUpdateTest(unittest.TestCase):
    def setUp(self):
        require_private_network()
        self.folder = tempfile.mkdtemp(prefix="lantana-nic-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.cert, self.key = self_signed(self.folder, SERVICE)
        self.hosts = PrivateHosts({SERVICE: "127.0.0.1"})
        self.addCleanup(self.hosts.close)
        ip("link", "add", LINK, "type", "veth", "peer", "name", PEER_END)
        self.addCleanup(ip, "link", "del", LINK)
        ip("link", "set", PEER_END, "up")
        ip("link", "set", LINK, "up")
        ip("addr", "add", FIRST + "/24", "dev", LINK)
        # A route through the device, not a gateway, outlives the re-addressing.
        ip("route", "add", "default", "dev", LINK)

    def start_service(self, answers=(), cert=None, key=None):
        service = Service(cert or self.cert, key or self.key, answers)
        self.addCleanup(service.close)
        return service

    def run_program(self, **settings):
        values = {"ddnsurl": UPDATE_URL, "ddnshost": "home.example.net", "ddnsuser": "owner",
                  "ddnspass": PASSWORD, "cafile": self.cert}
        values.update(settings)
        run = Lantana({key: value for key, value in values.items() if value is not None})
        run.extra_env = {"no_proxy": "*"}
        self.addCleanup(run.cleanup)
        return run

    def assert_request(self, request, myip, hostname="home.example.net"):
        self.assertEqual(request["path"], "/nic/update")
        self.assertEqual(request["hostname"], hostname)
        self.assertEqual(request["myip"], myip)
        self.assertEqual(request["authorization"],
                         "Basic " + base64.b64encode(f"owner:{PASSWORD}".encode()).decode())
        self.assertEqual(request["agent"], "Lantana/1.0")

    def test_a_saved_password_this_account_cannot_open_is_never_sent(self):
        service = self.start_service()
        run = self.run_program().start()
        run.wait_for_line(f"Address {FIRST} sent for home.example.net: good")
        self.assertEqual(run.stop(), 0)
        sealed = run.saved_settings()["ddnspass"]
        self.assertNotIn(PASSWORD, sealed)
        # The key that sealed it is not this account's, and no address is known as sent.
        os.unlink(os.path.join(run.config, "lantana-protection.key"))
        os.unlink(os.path.join(run.state, "lantana", "nic-update"))
        run.start()
        self.assertIn("the saved ddnspass cannot be opened on this account: type it again", run.lines)
        time.sleep(3)
        self.assertEqual(service.count(), 1, "no update with an empty password")
        self.assertEqual(run.stop(), 0)
        self.assertEqual(run.saved_settings()["ddnspass"], sealed, "the seal is kept")

        # Typed again (here: written in clear), the address goes.
        run.edit_settings(ddnspass=PASSWORD)
        run.start()
        self.assert_request(service.wait_for_requests(2)[1], FIRST)

    def test_the_update_follows_the_default_route_interface(self):
        service = self.start_service()
        run = self.run_program().start()
        first = service.wait_for_requests(1)[0]
        self.assert_request(first, FIRST)
        self.assertEqual(first["query"], f"hostname=home.example.net&myip={FIRST}")
        run.wait_for_line(f"Address {FIRST} sent for home.example.net: good")

        # A new address in place of the old one: one request, within 2 s.
        ip("addr", "add", SECOND + "/24", "dev", LINK)
        changed = time.monotonic()
        ip("addr", "del", FIRST + "/24", "dev", LINK)
        second = service.wait_for_requests(2, timeout=2)[1]
        self.assertLess(second["time"] - changed, 2.0)
        self.assert_request(second, SECOND)
        run.wait_for_line(f"Address {SECOND} sent for home.example.net: good")

        # Another address beside it leaves the one sent unchanged.
        ip("addr", "add", OTHER + "/24", "dev", LINK)
        time.sleep(2)
        self.assertEqual(service.count(), 2)

        # A global IPv6 address with its default route joins the IPv4 one.
        ip("-6", "addr", "add", GLOBAL6 + "/64", "dev", LINK, "nodad")
        ip("-6", "route", "add", "default", "dev", LINK)
        third = service.wait_for_requests(3, timeout=2)[2]
        self.assert_request(third, f"{SECOND},{GLOBAL6}")
        run.wait_for_line(f"Address {SECOND},{GLOBAL6} sent for home.example.net: good")
        time.sleep(2)
        self.assertEqual(service.count(), 3, "one request per change")
        self.assertEqual(run.stop(signal.SIGTERM), 0)

        # The acknowledged address outlives the run; the password is not in it.
        state = os.path.join(run.state, "lantana", "nic-update")
        self.assertEqual(stat.S_IMODE(os.stat(state).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(state)).st_mode), 0o700)
        with open(state, "rb") as f:
            self.assertNotIn(b"s3cret", f.read())
        self.assertTrue(run.saved_settings()["ddnspass"].startswith("{secretbox}"))
        with open(run.settings_file, "rb") as f:
            self.assertNotIn(b"s3cret", f.read())
        run.start()
        time.sleep(3)
        self.assertEqual(service.count(), 3, "an acknowledged address is not sent again after a restart")
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertEqual(run.stderr_text, "")

        # 25 days after the acknowledgment the same address is sent once more.
        with open(state) as f:
            kept = f.read().splitlines()
        acknowledged = next(int(line.partition("=")[2]) for line in kept if line.startswith("acknowledged="))
        self.assertLessEqual(abs(acknowledged - time.time()), 60)
        with open(state, "w") as f:
            f.write("\n".join(f"acknowledged={acknowledged - 25 * 24 * 3600}" if line.startswith("acknowledged=")
                              else line for line in kept) + "\n")
        run.start()
        self.assert_request(service.wait_for_requests(4)[3], f"{SECOND},{GLOBAL6}")
        time.sleep(2)
        self.assertEqual(service.count(), 4)

    def test_the_public_address_comes_from_the_address_check(self):
        service = self.start_service(answers=[(200, "good 203.0.113.7\ngood 203.0.113.7\n")])
        service.public = "<html><body>Current IP Address: 203.0.113.7</body></html>"
        run = self.run_program(ipcheckurl=CHECK_URL, ddnshost="home.example.net, www.example.net").start()
        request = service.wait_for_requests(1)[0]
        self.assert_request(request, "203.0.113.7", "home.example.net,www.example.net")
        run.wait_for_line("Address 203.0.113.7 sent for home.example.net,www.example.net: good")

        # A change of the local addresses asks again; the same answer sends nothing.
        checks = service.checks
        ip("addr", "add", SECOND + "/24", "dev", LINK)
        service.wait_for(lambda: service.checks > checks, 2, "a new check")
        time.sleep(1)
        self.assertEqual(service.count(), 1)

        with service.cond:
            service.public = "2001:db8::7 is your address"
        ip("addr", "del", SECOND + "/24", "dev", LINK)
        self.assert_request(service.wait_for_requests(2, timeout=2)[1], "2001:db8::7",
                            "home.example.net,www.example.net")

        with service.cond:
            service.public = "no address here"
        ip("addr", "add", OTHER + "/24", "dev", LINK)
        run.wait_for_line(f"Address check at {CHECK_URL} failed: its answer holds no address")
        self.assertEqual(service.count(), 2)

    def test_an_address_no_visitor_can_reach_is_never_sent(self):
        # Behind a home router: the default route's interface holds a private address.
        ip("addr", "add", PRIVATE + "/24", "dev", LINK)
        ip("addr", "del", FIRST + "/24", "dev", LINK)
        service = self.start_service()
        run = self.run_program().start()
        advice = ("and no visitor can reach it; set ipcheckurl to an HTTPS page that tells the public address,"
                  " or turn on the router's port mapping (portmap=on)")
        held = f"Address {PRIVATE} is not sent to the update service: it is private (192.168.0.0/16) {advice}"
        run.wait_for_line(held)
        # A shared and a link-local address in its place are held back the same way.
        previous = PRIVATE
        for address, range_text in [("100.72.1.5", "shared (100.64.0.0/10)"),
                                    ("169.254.7.7", "link-local (169.254.0.0/16)")]:
            ip("addr", "add", address + "/16", "dev", LINK)
            ip("addr", "del", previous + ("/24" if previous == PRIVATE else "/16"), "dev", LINK)
            run.wait_for_line(f"Address {address} is not sent to the update service: it is {range_text} {advice}")
            previous = address
        # Each is told once, however often the address is checked again.
        ip("addr", "add", "169.254.8.8/16", "dev", LINK)
        time.sleep(1.5)
        told = [line for line in run.lines if "is not sent to the update service" in line]
        self.assertEqual(len(told), 3, told)
        with service.cond:
            self.assertEqual((service.connections, service.requests), (0, []), "the service heard nothing")

        # A global IPv6 address beside it goes alone; then a public IPv4 address joins it.
        ip("-6", "addr", "add", GLOBAL6 + "/64", "dev", LINK, "nodad")
        ip("-6", "route", "add", "default", "dev", LINK)
        self.assert_request(service.wait_for_requests(1)[0], GLOBAL6)
        ip("addr", "add", FIRST + "/24", "dev", LINK)
        # The second link-local address goes with the first, of the same network.
        ip("addr", "del", previous + "/16", "dev", LINK)
        self.assert_request(service.wait_for_requests(2)[1], f"{FIRST},{GLOBAL6}")
        self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_a_private_address_from_the_address_check_is_not_sent_either(self):
        service = self.start_service()
        service.public = "You are 10.20.30.40"
        run = self.run_program(ipcheckurl=CHECK_URL).start()
        run.wait_for_line("Address 10.20.30.40 is not sent to the update service: it is private (10.0.0.0/8) and no"
                          " visitor can reach it; point ipcheckurl at an HTTPS page that tells the public address,"
                          " or turn on the router's port mapping (portmap=on)")
        time.sleep(1)
        self.assertEqual(service.count(), 0)
        with service.cond:
            service.public = "You are 203.0.113.7"
        ip("addr", "add", SECOND + "/24", "dev", LINK)
        self.assert_request(service.wait_for_requests(1)[0], "203.0.113.7")

    def test_badauth_stops_further_requests(self):
        service = self.start_service(answers=[(200, "badauth")])
        run = self.run_program().start()
        service.wait_for_requests(1)
        badauth = f"Address {FIRST} sent for home.example.net: badauth: check the user name and password"
        run.wait_for_line(badauth)
        ip("addr", "add", SECOND + "/24", "dev", LINK)
        ip("addr", "del", FIRST + "/24", "dev", LINK)
        time.sleep(3)
        self.assertEqual(service.count(), 1, "nothing more after badauth")
        self.assertEqual(run.stop(signal.SIGTERM), 0)

        # The same settings stay stopped after a restart ...
        run.start()
        run.wait_for_line("Address updates for home.example.net stay stopped: the service answered badauth"
                          " to these settings; change them to try again")
        time.sleep(2)
        self.assertEqual(service.count(), 1)
        self.assertEqual(run.stop(signal.SIGTERM), 0)

        # ... and another password tries again.
        run.edit_settings(ddnspass="other")
        run.start()
        request = service.wait_for_requests(2)[1]
        self.assertEqual(request["myip"], SECOND)
        self.assertEqual(request["authorization"], "Basic " + base64.b64encode(b"owner:other").decode())
        run.wait_for_line(f"Address {SECOND} sent for home.example.net: good")

    def test_trouble_at_the_service_is_retried(self):
        service = self.start_service(answers=[(200, "911"), (200, "dnserr"), (503, "busy")])
        run = self.run_program()
        run.extra_env["LANTANA_RETRY_SECONDS"] = "1"
        run.start()
        requests = service.wait_for_requests(4, timeout=20)
        for request in requests:
            self.assert_request(request, FIRST)
        for earlier, later in zip(requests, requests[1:]):
            self.assertGreaterEqual(later["time"] - earlier["time"], 0.9)
        sent = f"Address {FIRST} sent for home.example.net: "
        for line in ("911: the service has a problem; trying again in 1 s",
                     "dnserr: the service's name servers have a problem; trying again in 1 s",
                     "HTTP 503: the service has a problem; trying again in 1 s",
                     "good"):
            run.wait_for_line(sent + line)
        time.sleep(2)
        self.assertEqual(service.count(), 4)

    def test_a_service_that_cannot_be_reached_is_tried_again(self):
        run = self.run_program()
        run.extra_env["LANTANA_RETRY_SECONDS"] = "1"
        run.start()
        run.wait_for_line(f"Address {FIRST} could not be sent for home.example.net: {curl_message(7)};"
                          " trying again in 1 s")
        service = self.start_service()
        self.assert_request(service.wait_for_requests(1, timeout=5)[0], FIRST)

    def test_a_certificate_that_does_not_fit_is_refused_and_nothing_is_sent(self):
        other_cert, other_key = self_signed(self.folder, "other.ddns.invalid")
        cases = [("a certificate for another name", other_cert, other_key, other_cert),
                 ("a certificate nobody vouches for", self.cert, self.key, "")]
        for what, cert, key, cafile in cases:
            with self.subTest(what):
                service = Service(cert, key)
                run = self.run_program(cafile=cafile)
                try:
                    run.start()
                    run.wait_for_line(f"Address {FIRST} could not be sent for home.example.net: "
                                      f"{curl_message(60)}; trying again in 5 min")
                    service.wait_for(lambda: service.connections >= 1, 5, "a connection")
                    time.sleep(0.5)
                    self.assertEqual(service.count(), 0, "the connection was given up before a request")
                    self.assertEqual(run.stop(signal.SIGTERM), 0)
                finally:
                    run.cleanup()
                    service.close()

    def test_a_service_that_never_answers_holds_nothing_up(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 443))
        listener.listen()
        run = self.run_program().start()
        listener.settimeout(10)
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        for _ in range(3):
            started = time.monotonic()
            self.assertIn(b"200 OK", run.get("/time.htm").split(b"\r\n", 1)[0])
            self.assertLess(time.monotonic() - started, 1.0)
        started = time.monotonic()
        self.assertEqual(run.stop(signal.SIGTERM), 0)
        self.assertLess(time.monotonic() - started, 5.0)

    def test_addresses_that_are_not_https_are_refused(self):
        cases = [
            ({"ddnsurl": "http://updates.ddns.invalid/nic/update"},
             "The update address http://updates.ddns.invalid/nic/update is refused: it must begin with"
             " https://, or the password would travel in the clear"),
            ({"ipcheckurl": "http://updates.ddns.invalid/ip"},
             "The address check http://updates.ddns.invalid/ip is refused: it must begin with https://"),
        ]
        plain = socket.socket()
        self.addCleanup(plain.close)
        plain.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        plain.bind(("127.0.0.1", 80))
        plain.listen()
        plain.setblocking(False)
        service = self.start_service()
        for settings, line in cases:
            with self.subTest(line):
                run = self.run_program(**settings).start()
                run.wait_for_line(line)
                time.sleep(1.5)
                self.assertEqual(service.count(), 0)
                with self.assertRaises(BlockingIOError, msg="nothing went to plain HTTP"):
                    plain.accept()
                self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
