"""A local network interface in the test's own network namespace: a veth
pair whose both ends stay here, so its addresses exist only inside and
nothing sent to them can leave."""

import subprocess


def ip(*args):
    subprocess.run(["ip", *args], check=True)


class LanInterface:
    def __init__(self, name="lan0", addresses=("10.77.0.5/24",)):
        self.name = name
        ip("link", "add", name, "type", "veth", "peer", "name", name + "p")
        for address in addresses:
            if ":" in address:
                ip("-6", "addr", "add", address, "dev", name, "nodad")
            else:
                ip("addr", "add", address, "dev", name)

    def up(self):
        ip("link", "set", self.name, "up")
        return self

    def close(self):
        ip("link", "del", self.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
