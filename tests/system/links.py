"""A point-to-point tun link in the test's own network namespace. Its
descriptor is held open, so the link gets IFF_RUNNING once it is up; its
addresses exist only inside the namespace and nothing is sent to them."""

import fcntl
import os
import struct
import subprocess

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


class TunLink:
    def __init__(self, name="tun0", local="10.64.0.2", peer="10.64.0.1"):
        self.name, self.local, self.peer = name, local, peer
        self.fd = os.open("/dev/net/tun", os.O_RDWR)
        fcntl.ioctl(self.fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
        subprocess.run(["ip", "addr", "add", local, "peer", peer, "dev", name], check=True)

    def up(self):
        subprocess.run(["ip", "link", "set", self.name, "up"], check=True)

    def down(self):
        subprocess.run(["ip", "link", "set", self.name, "down"], check=True)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
