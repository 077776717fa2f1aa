"""A home network of network namespaces, all made by the test inside its
own: this namespace is the PC (lan0, 192.168.1.10/24, default route via
the router); "rtr" is the router, NAT by nftables with the chains that
miniupnpd fills (UPnP IGD, NAT-PMP, PCP), LAN 192.168.1.1/24 and a WAN side
in a public range that exists only in here; "vis" is a visitor on the WAN
side. The namespaces' names live on a tmpfs of the test's mount namespace,
so no other test sees them, and no link leads out."""

import os
import re
import subprocess
import tempfile
import time

from lantana import own_mount_namespace

PC, ROUTER_LAN = "192.168.1.10", "192.168.1.1"


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def in_router(*args, check=True):
    return run("ip", "netns", "exec", "rtr", *args, check=check)


ROUTER_CHAINS = """
add table inet filter
add chain inet filter forward { type filter hook forward priority 0; policy accept; }
add chain inet filter miniupnpd
add rule inet filter forward jump miniupnpd
add chain inet filter prerouting_miniupnpd
add chain inet filter postrouting_miniupnpd
add chain inet filter pre { type nat hook prerouting priority -100; }
add rule inet filter pre jump prerouting_miniupnpd
add chain inet filter post { type nat hook postrouting priority 100; }
add rule inet filter post jump postrouting_miniupnpd
add rule inet filter post oifname "wan0" masquerade
"""


class HomeNetwork:
    def __init__(self, wan="11.0.0.1", visitor="11.0.0.2"):
        if not own_mount_namespace():
            raise SystemExit("refusing to make namespaces: run through tests/support/in_namespace")
        self.wan, self.visitor = wan, visitor
        self.folder = tempfile.mkdtemp(prefix="lantana-router-")
        self.router = None
        if not os.path.ismount("/run/netns"):
            os.makedirs("/run/netns", exist_ok=True)
            run("mount", "-t", "tmpfs", "lantana-netns", "/run/netns")
        run("ip", "netns", "add", "rtr")
        run("ip", "netns", "add", "vis")
        run("ip", "link", "add", "lan0", "type", "veth", "peer", "name", "rlan0")
        run("ip", "link", "set", "rlan0", "netns", "rtr")
        run("sysctl", "-qw", "net.ipv4.conf.all.promote_secondaries=1")
        run("ip", "addr", "add", PC + "/24", "dev", "lan0")
        run("ip", "link", "set", "lan0", "up")
        run("ip", "route", "add", "default", "via", ROUTER_LAN)
        r = ("ip", "-n", "rtr")
        run(*r, "link", "set", "lo", "up")
        run(*r, "link", "set", "rlan0", "name", "lan0")
        run(*r, "addr", "add", ROUTER_LAN + "/24", "dev", "lan0")
        run(*r, "link", "set", "lan0", "up")
        run(*r, "link", "add", "wan0", "type", "veth", "peer", "name", "vwan0")
        run(*r, "link", "set", "vwan0", "netns", "vis")
        run(*r, "addr", "add", wan + "/24", "dev", "wan0")
        run(*r, "link", "set", "wan0", "up")
        v = ("ip", "-n", "vis")
        run(*v, "link", "set", "lo", "up")
        run(*v, "addr", "add", visitor + "/24", "dev", "vwan0")
        run(*v, "link", "set", "vwan0", "up")
        in_router("sysctl", "-qw", "net.ipv4.ip_forward=1")
        subprocess.run(["ip", "netns", "exec", "rtr", "nft", "-f", "-"], input=ROUTER_CHAINS, text=True,
                       check=True, capture_output=True)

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
        self.router = subprocess.Popen(["ip", "netns", "exec", "rtr", "miniupnpd", "-f", config, "-d"],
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

    def stop_router(self):
        if self.router and self.router.poll() is None:
            self.router.terminate()
            self.router.wait(10)
        self.router = None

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
        run("ip", "link", "del", "lan0", check=False)
        run("ip", "netns", "del", "rtr", check=False)
        run("ip", "netns", "del", "vis", check=False)
