"""The home network of tests/support/home_network (this namespace is the
PC, "rtr" the router, "vis" a visitor on its WAN side, whose public-range
address exists only in here) with Debian's miniupnpd as the router's
daemon: UPnP IGD, NAT-PMP and PCP."""

import ipaddress
import os
import re
import subprocess
import tempfile
import time

from lantana import own_mount_namespace

PC, ROUTER_LAN = "192.168.1.10", "192.168.1.1"
PC6 = "2001:db8:1::10"


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def in_router(*args, check=True):
    return run("ip", "netns", "exec", "rtr", *args, check=check)


HOME_NETWORK = os.path.join(os.path.dirname(__file__), "..", "support", "home_network")


class HomeNetwork:
    def __init__(self, wan="11.0.0.1", visitor="11.0.0.2", ipv6=False):
        if not own_mount_namespace():
            raise SystemExit("refusing to make namespaces: run through tests/support/in_namespace")
        self.wan, self.visitor = wan, visitor
        self.folder = tempfile.mkdtemp(prefix="lantana-router-")
        self.router = None
        run(HOME_NETWORK, "up", wan, visitor, *(["ipv6"] if ipv6 else []))

    def start_router(self, upnp=True, natpmp=True, secure=True, rules=()):
        """miniupnpd with a config file of the test's own; rules go before
        the usual allow lines (miniupnpd takes the first that matches).
        In secure mode a host maps and deletes only its own mappings."""
        self.stop_router()
        config = os.path.join(self.folder, "miniupnpd.conf")
        self.router_log = os.path.join(self.folder, "miniupnpd.log")
        lines = ["ext_ifname=wan0", "listening_ip=lan0", "http_port=5000",
                 f"enable_natpmp={'yes' if natpmp else 'no'}", f"enable_upnp={'yes' if upnp else 'no'}",
                 f"secure_mode={'yes' if secure else 'no'}", "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b", *rules,
                 "allow 1024-65535 192.168.1.0/24 1024-65535", "allow 80 192.168.1.0/24 1024-65535",
                 "allow 443 192.168.1.0/24 1024-65535", "deny 0-65535 0.0.0.0/0 0-65535"]
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        log = open(self.router_log, "w")
        # A pid file of its own: other tests run their routers meanwhile.
        self.router = subprocess.Popen(["ip", "netns", "exec", "rtr", "miniupnpd", "-f", config, "-P",
                                        config + ".pid", "-d"],
                                       stdout=log, stderr=subprocess.STDOUT)
        log.close()
        ready = "HTTP listening on port" if upnp else "Listening for NAT-PMP"
        deadline = time.monotonic() + 10
        while ready not in self.router_output():
            if time.monotonic() > deadline or self.router.poll() is not None:
                raise AssertionError("miniupnpd did not start: " + self.router_output())
            time.sleep(0.05)

    def router_output(self):
        with open(self.router_log) as f:
            return f.read()

    def wait_for_router(self, done, timeout=15):
        """Until done(miniupnpd's output so far) is true."""
        deadline = time.monotonic() + timeout
        while not done(self.router_output()):
            if time.monotonic() > deadline:
                raise AssertionError("miniupnpd did not get there: " + self.router_output()[-3000:])
            time.sleep(0.1)

    def stop_router(self):
        if self.router and self.router.poll() is None:
            self.router.terminate()
            try:
                self.router.wait(10)
            except subprocess.TimeoutExpired:
                # A router slow to leave on a loaded machine must not keep the network up for the next test.
                self.router.kill()
                self.router.wait(10)
        self.router = None

    def pinholes(self):
        """The router's IPv6 pinholes as miniupnpd set them in nftables:
        {"[address]:port"}."""
        out = in_router("nft", "list", "chain", "inet", "filter", "miniupnpd").stdout
        return {f"[{ipaddress.IPv6Address(int(address, 16))}]:{port}"
                for port, address in re.findall(r"th dport (\d+) @nh,192,128 (0x[0-9a-f]+)", out)}

    def drop_pcp6(self):
        """The router takes no PCP request over IPv6."""
        in_router("nft", "add chain inet filter input { type filter hook input priority 0; }")
        in_router("nft", "add rule inet filter input meta nfproto ipv6 udp dport 5351 drop")

    def forwards(self):
        """The router's forwards as miniupnpd set them in nftables:
        {public port: "address:port"}."""
        out = in_router("nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd").stdout
        return {int(port): target for port, target in re.findall(r"dport (\d+) dnat ip to ([\d.]+:\d+)", out)}

    def upnp_list(self):
        """miniupnpd's own list of mappings, as upnpc prints it."""
        out = run("upnpc", "-l", check=False).stdout
        return [line for line in out.splitlines() if re.match(r"\s*\d+ TCP", line)]

    def visit(self, url):
        """The HTTP status a visitor on the WAN side gets, "000" when it
        cannot connect."""
        out = run("ip", "netns", "exec", "vis", "curl", "-s", "-k", "-m", "5", "-o", "/dev/null",
                  "-w", "%{http_code}", url, check=False)
        return out.stdout

    def in_visitor(self, args, **kwargs):
        return subprocess.Popen(["ip", "netns", "exec", "vis", *args], **kwargs)

    def close(self):
        self.stop_router()
        run(HOME_NETWORK, "down")
