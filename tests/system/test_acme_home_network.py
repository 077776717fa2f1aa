"""A managed certificate for a PC behind a home router: the program, on
ports 8080 and 8443, has the router (Debian's miniupnpd, home_router.py)
forward public ports 80 and 443 to it; pebble, on the router's WAN side
with the test's DNS server beside it, finds the name at the router's
public address, proves it through the forward and issues the certificate.
A visitor out there is sent from plain HTTP to HTTPS on the public port and
trusts what it is served."""

import os
import subprocess
import tempfile
import unittest

from acmepeers import NameServerProcess, Pebble
from home_router import PC, HomeNetwork
from lantana import Lantana, require_private_network

NAME = "home.example.net"


class AcmeBehindTheRouter(unittest.TestCase):
    def test_the_name_is_proven_through_the_router_and_its_visitors_get_https(self):
        net = HomeNetwork()
        self.addCleanup(net.close)
        require_private_network()
        net.start_router()
        names = NameServerProcess("vis", net.visitor, {NAME: net.wan})
        self.addCleanup(names.close)
        pebble = Pebble(address=net.visitor, netns="vis", dns=net.visitor)
        self.addCleanup(pebble.cleanup)
        pebble.start()
        run = Lantana({"Port": "8080", "tlsport": "8443", "portmap": "on", "acme": "on", "acmeurl": pebble.directory,
                       "acmehosts": NAME, "cafile": pebble.ca})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for(lambda: any(line.startswith(f"Certificate for {NAME} obtained, valid until ")
                                 for line in run.lines), 60, "the certificate")
        run.wait_for_line("HTTPS is waiting for connections on port 8443", 10)
        self.assertEqual(net.forwards(), {80: f"{PC}:8080", 443: f"{PC}:8443"})

        folder = tempfile.mkdtemp(prefix="lantana-visitor-")
        head, body = os.path.join(folder, "head"), os.path.join(folder, "body")
        visit = subprocess.run(["ip", "netns", "exec", "vis", "curl", "-sS", "-m", "20", "-L", "--http1.1", "--cacert", pebble.root,
                                "--resolve", f"{NAME}:80:{net.wan}", "--resolve", f"{NAME}:443:{net.wan}",
                                "-D", head, "-o", body, "-w", "%{url_effective}", f"http://{NAME}/order.html"],
                               capture_output=True, text=True)
        self.assertEqual(visit.returncode, 0, visit.stderr)
        self.assertEqual(visit.stdout, f"https://{NAME}/order.html")
        with open(head, "rb") as f:
            answers = f.read().decode("latin-1").split("\r\n\r\n")
        moved, served = answers[0].split("\r\n"), answers[1].split("\r\n")
        self.assertEqual(moved[0], "HTTP/1.1 301 Moved Permanently")
        self.assertIn(f"Location: https://{NAME}/order.html", moved)
        self.assertEqual(served[0], "HTTP/1.1 200 OK")
        self.assertIn("Strict-Transport-Security: max-age=31536000", served)
        with open(body, "rb") as got, open(os.path.join(run.dist, "order.html"), "rb") as page:
            self.assertEqual(got.read(), page.read())
        self.assertEqual(run.stop(), 0)


if __name__ == "__main__":
    unittest.main()
