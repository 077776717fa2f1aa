"""With portmap=on the program asks the home router to forward its public
ports 80 and 443 to this PC, and the update service is told the router's
public address. The router is Debian's miniupnpd in a home network of
namespaces (home_router.py); the visitor and the update service sit on its
WAN side."""

import os
import re
import subprocess
import tempfile
import threading
import time
import unittest

from certificates import self_signed
from home_router import PC, PC6, ROUTER_LAN, HomeNetwork, run
from lantana import Lantana, PrivateHosts, require_private_network

SERVICE = "updates.ddns.invalid"

# The update service on the visitor's side: prints every address it is told.
SERVICE_SCRIPT = r"""
import http.server, ssl, sys, urllib.parse

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        myip = query.get("myip", [""])[0]
        print("myip=" + myip, flush=True)
        body = ("good " + myip).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("0.0.0.0", 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
"""


def mapped_line(public, local):
    return re.compile(rf"Router {re.escape(ROUTER_LAN)} maps public port {public} to this PC's port {local} "
                      r"until \d\d:\d\d$")


def pinhole_line(port):
    return re.compile(rf"Router {re.escape(ROUTER_LAN)} lets IPv6 visitors in to \[{re.escape(PC6)}\]:{port} "
                      r"until \d\d:\d\d$")


class UpdateService:
    def __init__(self, net, cert, key, folder):
        script = os.path.join(folder, "service.py")
        with open(script, "w") as f:
            f.write(SERVICE_SCRIPT)
        self.addresses = []
        self.cond = threading.Condition()
        self.process = net.in_visitor(["python3", script, cert, key], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the update service did not start")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.addresses.append(line.strip().removeprefix("myip="))
                self.cond.notify_all()

    def wait_for(self, address, timeout=15):
        with self.cond:
            if not self.cond.wait_for(lambda: address in self.addresses, timeout):
                raise AssertionError(f"the service was not told {address}: {self.addresses}")

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class PortMappingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="lantana-portmap-")
        self.net = None
        self.service = None
        self.hosts = None
        self.program = None

    def tearDown(self):
        if self.program and self.program.running():
            self.program.stop()
        if self.service:
            self.service.close()
        if self.hosts:
            self.hosts.close()
        if self.net:
            self.net.close()
        self.net = self.service = self.hosts = self.program = None

    def home(self, **network):
        self.net = HomeNetwork(**network)
        require_private_network()
        return self.net

    def run_program(self, retry_seconds=None, **settings):
        """retry_seconds: the router is asked again that often instead of
        every 5 minutes."""
        values = {"portmap": "on"}
        values.update(settings)
        self.program = Lantana({key: value for key, value in values.items() if value is not None})
        if retry_seconds:
            self.program.extra_env["LANTANA_RETRY_SECONDS"] = str(retry_seconds)
        self.program.start()
        return self.program

    def wait_for_match(self, pattern, timeout=15, after=0):
        self.program.wait_for(lambda: any(pattern.match(line) for line in self.program.lines[after:]), timeout,
                              pattern.pattern)
        return next(i for i, line in enumerate(self.program.lines) if i >= after and pattern.match(line))

    def test_visitors_reach_the_pc_through_the_router_and_the_service_gets_its_address(self):
        net = self.home()
        net.start_router()
        service_cert, service_key = self_signed(self.folder, SERVICE)
        site_cert, site_key = self_signed(self.folder, "site")
        self.service = UpdateService(net, service_cert, service_key, self.folder)
        self.hosts = PrivateHosts({SERVICE: net.visitor})
        program = self.run_program(tlsport="8443", tlscert=site_cert, tlskey=site_key,
                                   ddnsurl=f"https://{SERVICE}/nic/update", ddnshost="home.example.net",
                                   ddnsuser="owner", ddnspass="secret", cafile=service_cert)
        self.wait_for_match(mapped_line(80, 8080))
        self.wait_for_match(mapped_line(443, 8443))
        self.assertIn(f"Router {ROUTER_LAN} answers port mapping requests (UPnP IGD); its public address is "
                      f"{net.wan}", [line.replace("(NAT-PMP)", "(UPnP IGD)") for line in program.lines])
        self.assertEqual(net.forwards(), {80: f"{PC}:8080", 443: f"{PC}:8443"})
        listed = net.upnp_list()
        print("\n".join(["miniupnpd's mappings:"] + listed))
        self.assertEqual({re.search(r"TCP +(\d+)->([\d.:]+) ", line).groups() for line in listed},
                         {("80", f"{PC}:8080"), ("443", f"{PC}:8443")})
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(net.visit(f"https://{net.wan}/"), "200")

        # The service hears of the router's address, never of the LAN's.
        self.service.wait_for(net.wan)
        program.wait_for_line(f"Address {net.wan} sent for home.example.net: good")
        self.assertEqual(set(self.service.addresses), {net.wan})

        # A new LAN address: the mappings follow it.
        moved = len(program.lines)
        run("ip", "addr", "add", "192.168.1.20/24", "dev", "lan0")
        run("ip", "route", "replace", "default", "via", ROUTER_LAN, "src", "192.168.1.20")
        program.wait_for_line("This PC's LAN address is now 192.168.1.20: the mappings move", 10)
        self.wait_for_match(mapped_line(80, 8080), after=moved)
        self.wait_for_match(mapped_line(443, 8443), after=moved)
        run("ip", "addr", "del", f"{PC}/24", "dev", "lan0")
        self.assertEqual(net.forwards(), {80: "192.168.1.20:8080", 443: "192.168.1.20:8443"})
        print("\n".join(["after the move:"] + net.upnp_list()))
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")

        # The close deletes the mappings: the visitor is refused.
        self.assertEqual(program.stop(), 0)
        self.assertIn(f"Router {ROUTER_LAN} no longer maps public port 80", program.lines)
        self.assertIn(f"Router {ROUTER_LAN} no longer maps public port 443", program.lines)
        self.assertEqual(net.forwards(), {})
        self.assertEqual(net.visit(f"http://{net.wan}/"), "000")
        self.assertEqual(set(self.service.addresses), {net.wan})
        print("\n".join(line for line in program.lines if "Router" in line or "router" in line or "LAN" in line))

    def test_a_new_public_address_of_the_router_reaches_the_update_service(self):
        net = self.home()
        net.start_router()
        service_cert, service_key = self_signed(self.folder, SERVICE)
        self.service = UpdateService(net, service_cert, service_key, self.folder)
        self.hosts = PrivateHosts({SERVICE: net.visitor})
        program = self.run_program(retry_seconds=1, ddnsurl=f"https://{SERVICE}/nic/update",
                                   ddnshost="home.example.net", ddnsuser="owner", ddnspass="secret",
                                   cafile=service_cert)
        self.wait_for_match(mapped_line(80, 8080))
        self.service.wait_for(net.wan)
        run("ip", "-n", "rtr", "addr", "add", "11.0.0.5/24", "dev", "wan0")
        run("ip", "-n", "rtr", "addr", "del", f"{net.wan}/24", "dev", "wan0")
        self.wait_for_match(re.compile(rf"Router {re.escape(ROUTER_LAN)} answers port mapping requests "
                                       r"\((UPnP IGD|NAT-PMP)\); its public address is 11\.0\.0\.5$"))
        self.service.wait_for("11.0.0.5")
        self.assertEqual(net.visit("http://11.0.0.5/"), "200")
        # Renewals that change nothing are not told again.
        self.assertEqual(sum(1 for line in program.lines if mapped_line(80, 8080).match(line)), 1, program.lines)
        self.assertEqual(program.stop(), 0)
        self.assertEqual(net.forwards(), {})
        print("\n".join(program.lines_after_start()))

    def test_a_taken_port_gives_the_next_and_a_refusal_is_told(self):
        net = self.home()
        # UPnP alone; another host of the LAN holds public port 80, and the
        # router will not forward 443.
        net.start_router(natpmp=False, secure=False,
                         rules=["deny 443 0.0.0.0/0 0-65535", "allow 81-99 192.168.1.0/24 1024-65535"])
        run("upnpc", "-a", "192.168.1.30", "9000", "80", "TCP")
        program = self.run_program(tlsport="8443")
        self.wait_for_match(re.compile(rf"Router {ROUTER_LAN} maps public port 81 to this PC's port 8080 "
                                       r"until \d\d:\d\d \(public port 80 is taken\)$"))
        self.assertIn(f"Router {ROUTER_LAN} answers port mapping requests (UPnP IGD); its public address is "
                      f"{net.wan}", program.lines)
        self.wait_for_match(re.compile(r"Router refused the mapping: 606 Action not authorized \(public port 443 to "
                                       r"this PC's port 8443\)$"))
        self.assertEqual(net.forwards(), {80: "192.168.1.30:9000", 81: f"{PC}:8080"})
        print("\n".join(["miniupnpd's mappings:"] + net.upnp_list() + program.lines_after_start()))
        self.assertEqual(net.visit(f"http://{net.wan}:81/"), "200")
        self.assertEqual(program.stop(), 0)
        self.assertEqual(net.forwards(), {80: "192.168.1.30:9000"})

    def test_ipv6_visitors_get_in_through_the_routers_firewall(self):
        net = self.home(ipv6=True)
        net.start_router()
        site = f"http://[{PC6}]:8080/"
        program = self.run_program(retry_seconds=1)
        self.wait_for_match(pinhole_line(8080))
        self.assertEqual(net.pinholes(), {f"[{PC6}]:8080"})
        self.assertEqual(net.visit(site), "200")
        # Asked again, the router renews the same pinhole, and nothing is told.
        net.wait_for_router(lambda out: out.count("UpdatePinhole: (inbound) updating lease") >= 2)
        self.assertEqual(net.router_output().count("AddPinhole: (inbound)"), 1)
        self.assertEqual(sum(1 for line in program.lines if pinhole_line(8080).match(line)), 1, program.lines)
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(program.stop(), 0)
        self.assertIn(f"Router {ROUTER_LAN} no longer lets IPv6 visitors in to [{PC6}]:8080", program.lines)
        self.assertEqual(net.pinholes(), set())
        print("\n".join(program.lines_after_start()))

    def test_a_router_without_upnp_answers_on_nat_pmp_and_pcp(self):
        net = self.home(ipv6=True)
        net.start_router(upnp=False)
        program = self.run_program()
        self.wait_for_match(mapped_line(80, 8080))
        self.assertIn(f"Router {ROUTER_LAN} answers port mapping requests (NAT-PMP); its public address is "
                      f"{net.wan}", program.lines)
        # IPv6 visitors get in through a PCP pinhole, closed at the stop.
        self.wait_for_match(pinhole_line(8080))
        self.assertEqual(net.pinholes(), {f"[{PC6}]:8080"})
        self.assertEqual(net.visit(f"http://[{PC6}]:8080/"), "200")
        self.assertEqual(net.forwards(), {80: f"{PC}:8080"})
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(program.stop(), 0)
        self.assertIn(f"Router {ROUTER_LAN} no longer lets IPv6 visitors in to [{PC6}]:8080", program.lines)
        self.assertEqual(net.forwards(), {})
        self.assertEqual(net.pinholes(), set())
        print("\n".join(program.lines_after_start()))

    def test_a_pcp_pinhole_is_renewed_in_place(self):
        net = self.home(ipv6=True)
        net.start_router(upnp=False)
        program = self.run_program(retry_seconds=1)
        self.wait_for_match(pinhole_line(8080))
        net.wait_for_router(lambda out: out.count(f"updating pinhole to {PC6}:8080 TCP") >= 2)
        self.assertEqual(net.pinholes(), {f"[{PC6}]:8080"})
        self.assertEqual(net.visit(f"http://[{PC6}]:8080/"), "200")
        self.assertEqual(sum(1 for line in program.lines if pinhole_line(8080).match(line)), 1, program.lines)
        self.assertEqual(program.stop(), 0)
        # This miniupnpd refuses to delete a pinhole it has renewed: the
        # lease ends it.
        closed = re.compile(rf"Router {re.escape(ROUTER_LAN)} (no longer lets IPv6 visitors in to \[{PC6}\]:8080|"
                            rf"did not close the way in for IPv6 visitors to \[{PC6}\]:8080: PCP: 2 NOT_AUTHORIZED; "
                            r"it ends by itself at \d\d:\d\d)$")
        print("\n".join(line for line in program.lines if closed.match(line)))
        self.assertTrue(any(closed.match(line) for line in program.lines), program.lines)

    def test_a_router_whose_firewall_cannot_be_opened_leaves_ipv6_visitors_to_it(self):
        net = self.home(ipv6=True)
        net.start_router(upnp=False)
        net.drop_pcp6()
        program = self.run_program()
        self.wait_for_match(mapped_line(80, 8080))
        line = self.wait_for_match(re.compile(rf"Router refused to let IPv6 visitors in to \[{PC6}\]:8080: PCP: the "
                                              r"router did not answer; they depend on the router's firewall$"))
        print(program.lines[line])
        self.assertEqual(net.visit(f"http://[{PC6}]:8080/"), "000")
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(program.stop(), 0)

    def test_a_router_restarted_without_upnp_is_found_again_on_nat_pmp(self):
        net = self.home()
        net.start_router(natpmp=False)
        program = self.run_program(retry_seconds=1)
        self.wait_for_match(mapped_line(80, 8080))
        self.assertIn(f"Router {ROUTER_LAN} answers port mapping requests (UPnP IGD); its public address is "
                      f"{net.wan}", program.lines)
        # The mapping stays in the router's rules; it is renewed through NAT-PMP.
        net.start_router(upnp=False)
        net.wait_for_router(lambda out: f"NAT-PMP port mapping request : 80->{PC}:8080 tcp" in out)
        # The router writes its rule just after it logs the request.
        deadline = time.monotonic() + 10
        while net.forwards() != {80: f"{PC}:8080"} and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(net.forwards(), {80: f"{PC}:8080"})
        print("\n".join(["the router's forwards after its restart:", str(net.forwards())] + program.lines_after_start()))
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(program.stop(), 0)
        self.assertEqual(net.forwards(), {})

    def test_no_router_daemon_asks_for_forwarding_by_hand_until_one_answers(self):
        net = self.home()
        program = self.run_program(retry_seconds=1, tlsport="8443")
        told = "No router answered port mapping requests: forward ports 80 and 443 by hand"
        program.wait_for_line(told, 15)
        print("\n".join(program.lines_after_start()))
        # The router is asked again: one that comes up later maps the ports.
        net.start_router()
        self.wait_for_match(mapped_line(80, 8080))
        self.assertEqual(program.lines.count(told), 1)
        self.assertEqual(net.visit(f"http://{net.wan}/"), "200")
        self.assertEqual(program.stop(), 0)

    def test_asking_again_and_again_holds_no_more_descriptors(self):
        self.home()
        program = self.run_program(retry_seconds=1)
        program.wait_for_line("No router answered port mapping requests: forward port 80 by hand", 15)

        def most_open_in_a_search():
            # A search of the routers lasts 5 s, and the next starts a second
            # later with requests of its own; those before are retired.
            most, end = 0, time.monotonic() + 7
            while time.monotonic() < end:
                most = max(most, len(os.listdir(f"/proc/{program.process.pid}/fd")))
                time.sleep(0.2)
            return most

        first = most_open_in_a_search()
        time.sleep(12)
        self.assertLessEqual(most_open_in_a_search(), first)
        self.assertEqual(program.stop(), 0)

    def test_a_router_behind_the_providers_nat_publishes_nothing(self):
        # The router's own WAN address is shared (100.64.0.0/10) or private.
        for wan, visitor in (("100.64.0.1", "100.64.0.2"), ("10.0.0.1", "10.0.0.2")):
            with self.subTest(wan=wan):
                net = self.home(wan=wan, visitor=visitor)
                net.start_router()
                service_cert, service_key = self_signed(self.folder, SERVICE)
                self.service = UpdateService(net, service_cert, service_key, self.folder)
                self.hosts = PrivateHosts({SERVICE: net.visitor})
                program = self.run_program(ddnsurl=f"https://{SERVICE}/nic/update", ddnshost="home.example.net",
                                           ddnsuser="owner", ddnspass="secret", cafile=service_cert)
                line = self.wait_for_match(re.compile(
                    rf"The router {ROUTER_LAN} has .* on the internet side \(a provider's NAT in front of it\): "
                    r"this line cannot take visitors without the provider's help or a relay$"))
                print(program.lines[line])
                # The update service hears nothing: the PC's own address is private too.
                with self.service.cond:
                    self.service.cond.wait_for(lambda: self.service.addresses, 3)
                self.assertEqual(self.service.addresses, [])
                self.assertEqual(net.forwards(), {})
                self.assertFalse(any(" maps public port " in line for line in program.lines), program.lines)
                self.assertEqual(program.stop(), 0)
                self.tearDown()

    def test_off_by_default_the_router_is_not_asked(self):
        net = self.home()
        net.start_router()
        program = self.run_program(portmap=None)
        program.wait_for_line("Server is waiting for connections")
        self.assertEqual(program.stop(), 0)
        for request in ("NAT-PMP request", "PCP request", "M-SEARCH", "HTTP REQUEST"):
            self.assertNotIn(request, net.router_output())
        self.assertEqual(net.forwards(), {})
        self.assertFalse(any("router" in line.lower() for line in program.lines), program.lines)
        self.assertEqual(program.saved_settings()["portmap"], "off")


if __name__ == "__main__":
    unittest.main()
