"""The start lines name every address where the site can be reached: the
loopback one, then each address of each interface that is up."""

import signal
import socket
import subprocess
import unittest

from certificates import self_signed
from lan import LanInterface
from lantana import Lantana, write_settings


def answers_on_ipv6_loopback(port):
    try:
        with socket.create_connection(("::1", port), timeout=2):
            return True
    except OSError:
        return False


class SiteAddresses(unittest.TestCase):
    def test_each_up_interfaces_addresses_follow_the_start_line_and_each_answers(self):
        with LanInterface("lan0", ["10.77.0.5/24", "10.77.1.9/16", "2001:db8::5/64", "fe80::5/64"]) as lan, \
                LanInterface("lan1", ["10.78.0.5/24"]):
            lan.up()
            with Lantana() as run:
                run.start()
                # Link-local and down interfaces are no use to a visitor; IPv6
                # is given where the server listens for it too.
                expected = ["http://127.0.0.1:8080/", "http://10.77.0.5:8080/", "http://10.77.1.9:8080/"]
                if answers_on_ipv6_loopback(8080):
                    expected.append("http://[2001:db8::5]:8080/")
                self.assertEqual(run.lines[0], "Server is waiting for connections")
                self.assertEqual(run.lines[1:1 + len(expected)], expected)
                self.assertEqual(run.lines[1 + len(expected)], f"Submissions are stored in {run.dist}/")
                for url in expected:
                    with self.subTest(url=url):
                        result = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
                                                 "--max-time", "10", url], capture_output=True, text=True)
                        self.assertEqual(result.stdout, "200", result.stderr)
                self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_the_https_ports_addresses_follow_its_start_line_and_each_answers(self):
        with LanInterface("lan0", ["10.77.0.5/24"]) as lan, Lantana() as run:
            lan.up()
            cert, key = self_signed(run.root, "lantana", "IP:127.0.0.1,IP:10.77.0.5")
            write_settings(run.settings_file, {"Port": "8080", "DocDir": run.dist + "/", "dns": "127.0.0.1",
                                               "tlsport": "8443", "tlscert": cert, "tlskey": key})
            run.start()
            run.wait_for_line("HTTPS is waiting for connections on port 8443")
            start = run.lines.index("HTTPS is waiting for connections on port 8443")
            run.wait_for(lambda: len(run.lines) >= start + 3, what="the HTTPS addresses")
            urls = run.lines[start + 1:start + 3]
            self.assertEqual(urls, ["https://127.0.0.1:8443/", "https://10.77.0.5:8443/"])
            for url in urls:
                with self.subTest(url=url):
                    result = subprocess.run(["curl", "-sS", "--cacert", cert, "-o", "/dev/null", "-w", "%{http_code}",
                                             "--max-time", "10", url], capture_output=True, text=True)
                    self.assertEqual(result.stdout, "200", result.stderr)
            self.assertEqual(run.stop(signal.SIGTERM), 0)

    def test_the_port_80_addresses_leave_the_port_out(self):
        with LanInterface("lan0", ["10.77.0.5/24"]) as lan:
            lan.up()
            with Lantana({"Port": "80"}) as run:
                run.start()
                self.assertEqual(run.lines[1:3], ["http://127.0.0.1/", "http://10.77.0.5/"])
                self.assertEqual(run.stop(signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main()
