"""The certificate authority of the ACME tests: Debian's pebble on
127.0.0.1 with a listener certificate of the test's own CA, and the small
DNS server on 127.0.0.53 that tells pebble where each name lives."""

import base64
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request

DIRECTORY = "https://127.0.0.1:14000/dir"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class NameServerProcess:
    """A NameServer in another network namespace: this file run there."""

    def __init__(self, netns, host, addresses):
        self.process = subprocess.Popen(["ip", "netns", "exec", netns, "python3", os.path.abspath(__file__),
                                         host, *(f"{name}={address}" for name, address in addresses.items())],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the name server did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class NameServer:
    """Answers A queries for the names in `addresses` (changeable while it
    runs); every other question gets an empty answer."""

    def __init__(self, addresses, host="127.0.0.53", port=53):
        self.addresses = dict(addresses)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, port))
        self.sock.settimeout(0.2)
        self._stop = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self._stop:
            try:
                query, peer = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            answer = self.answer(query)
            if answer:
                self.sock.sendto(answer, peer)

    def answer(self, query):
        if len(query) < 12:
            return None
        ident, _flags, qdcount = struct.unpack(">HHH", query[:6])
        at, labels = 12, []
        while at < len(query) and query[at] != 0:
            length = query[at]
            labels.append(query[at + 1:at + 1 + length].decode("ascii", "replace").lower())
            at += 1 + length
        question = query[12:at + 5]
        qtype = struct.unpack(">H", query[at + 1:at + 3])[0] if at + 3 <= len(query) else 0
        name = ".".join(labels)
        address = self.addresses.get(name)
        records = b""
        count = 0
        if qtype == 1 and address:
            records = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 5, 4) + socket.inet_aton(address)
            count = 1
        header = struct.pack(">HHHHHH", ident, 0x8180, 1 if qdcount else 0, count, 0, 0)
        return header + question + records

    def close(self):
        self._stop = True
        self.thread.join(2)
        self.sock.close()


class Pebble:
    """One run of pebble; `root` is the file of the root its certificates
    chain to (made anew at each start), `ca` the file that makes its own
    listener trusted."""

    def __init__(self, validity=None, blocklist=(), env=None, account_binding=False, address="127.0.0.1",
                 netns=None, dns="127.0.0.53", http_port=80):
        """`address` is where it listens; `netns`, the network namespace it
        runs in (None: this one); `dns`, the address of the DNS server that
        it asks where a name lives; `http_port`, where it looks for the
        http-01 answer."""
        self.address = address
        self.directory = f"https://{address}:14000/dir"
        self.dns = dns
        self.inside = ["ip", "netns", "exec", netns] if netns else []
        self.folder = tempfile.mkdtemp(prefix="lantana-pebble-")
        self.ca = os.path.join(self.folder, "ca.pem")
        ca_key = os.path.join(self.folder, "ca.key")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=Pebble listener test CA", "-keyout", ca_key, "-out", self.ca)
        cert = self.listener_cert = os.path.join(self.folder, "listener.pem")
        key = self.listener_key = os.path.join(self.folder, "listener.key")
        csr = os.path.join(self.folder, "listener.csr")
        ext = os.path.join(self.folder, "listener.ext")
        with open(ext, "w") as f:
            f.write(f"subjectAltName=IP:{address}\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=pebble",
                "-keyout", key, "-out", csr)
        openssl("x509", "-req", "-days", "2", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
                "-extfile", ext, "-out", cert)
        config = {"listenAddress": f"{address}:14000", "managementListenAddress": f"{address}:15000",
                  "certificate": cert, "privateKey": key, "httpPort": http_port, "tlsPort": 443,
                  "ocspResponderURL": "", "externalAccountBindingRequired": account_binding,
                  "domainBlocklist": list(blocklist)}
        if validity:
            config["certificateValidityPeriod"] = validity
        self.config = os.path.join(self.folder, "pebble.json")
        with open(self.config, "w") as f:
            json.dump({"pebble": config}, f)
        self.env = {**os.environ, "PEBBLE_VA_NOSLEEP": "1", "PEBBLE_WFE_NONCEREJECT": "0",
                    "PEBBLE_AUTHZREUSE": "0", **(env or {})}
        self.log = open(os.path.join(self.folder, "pebble.log"), "wb")
        self.process = None
        self.root = os.path.join(self.folder, "root.pem")

    def start(self):
        self.process = subprocess.Popen([*self.inside, "pebble", "-config", self.config, "-dnsserver",
                                         f"{self.dns}:53"], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            done = subprocess.run([*self.inside, "curl", "-sf", "--cacert", self.ca, "-o", self.root,
                                   f"https://{self.address}:15000/roots/0"], capture_output=True)
            if done.returncode == 0:
                return self
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("pebble did not start: " + self.output())
            time.sleep(0.2)

    def output(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)

    def cleanup(self):
        self.stop()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def renewal_info_name(certificate):
    """A certificate's name at the renewal information service (RFC 9773),
    from what openssl reads in it: the authority key identifier and the
    serial number's DER content, each base64url without padding."""
    text = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-serial", "-ext",
                           "authorityKeyIdentifier"], check=True, capture_output=True, text=True).stdout
    serial = re.search(r"serial=([0-9A-F]+)", text).group(1)
    serial = bytes.fromhex(serial if len(serial) % 2 == 0 else "0" + serial)
    if serial[0] & 0x80:
        serial = b"\0" + serial
    key_id = bytes.fromhex(re.search(r"Authority Key Identifier:\s*(?:keyid:)?([0-9A-F:]+)", text).group(1)
                           .replace(":", ""))

    def b64(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
    return b64(key_id) + "." + b64(serial)


class PebbleFront:
    """What Debian's pebble does not do, in front of it: a directory on
    127.0.0.1:14443 that is pebble's own with a renewal information address
    (RFC 9773) added, which suggests `window` (start and end, seconds since
    the epoch) for every certificate and keeps the names it was asked for in
    `asked`; and, while `rate_limit` is a number of seconds, a new-order
    address that refuses every order as rate-limited with that Retry-After,
    keeping the times of the refusals in `refused`. Every other request goes
    to pebble itself."""

    DIRECTORY = "https://127.0.0.1:14443/dir"

    def __init__(self, pebble, window=None, rate_limit=None):
        self.window = window
        self.rate_limit = rate_limit
        self.asked = []
        self.refused = []
        upstream = ssl.create_default_context(cafile=pebble.ca)
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/dir":
                    with urllib.request.urlopen(DIRECTORY, context=upstream, timeout=10) as answer:
                        directory = json.load(answer)
                    if front.window:
                        directory["renewalInfo"] = "https://127.0.0.1:14443/renewal-info/"
                    if front.rate_limit is not None:
                        directory["newOrder"] = "https://127.0.0.1:14443/new-order"
                    self.send(200, directory)
                elif self.path.startswith("/renewal-info/") and front.window:
                    front.asked.append(self.path[len("/renewal-info/"):])
                    start, end = (time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t)) for t in front.window)
                    self.send(200, {"suggestedWindow": {"start": start, "end": end}}, ["Retry-After: 21600"])
                else:
                    self.send(404, {"type": "urn:ietf:params:acme:error:malformed", "detail": "no such page"})

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                if self.path == "/new-order" and front.rate_limit is not None:
                    front.refused.append(time.monotonic())
                    self.send(429, {"type": "urn:ietf:params:acme:error:rateLimited", "detail": "too many orders"},
                              [f"Retry-After: {front.rate_limit}"])
                else:
                    self.send(404, {"type": "urn:ietf:params:acme:error:malformed", "detail": "no such page"})

            def send(self, status, value, lines=()):
                body = json.dumps(value).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/problem+json" if status >= 400 else "application/json")
                self.send_header("Content-Length", str(len(body)))
                for line in lines:
                    name, _, text = line.partition(": ")
                    self.send_header(name, text)
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 14443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pebble.listener_cert, pebble.listener_key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)


if __name__ == "__main__":
    import sys
    server = NameServer(dict(pair.split("=", 1) for pair in sys.argv[2:]), host=sys.argv[1])
    print("ready", flush=True)
    server.thread.join()
