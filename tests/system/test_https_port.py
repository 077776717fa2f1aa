"""The HTTPS port: the same site and answers over TLS with a certificate the
test makes, a renewed certificate served without a restart, and a pair that
cannot be used told at start while the plain port serves on."""

import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from lantana import Lantana, mark_dates, parse_answer

TLS_PORT = 8443


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class Certificates:
    """A CA of the test's own and server pairs it signs for localhost."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="lantana-certs-")
        self.ca = os.path.join(self.folder, "ca.pem")
        self.ca_key = os.path.join(self.folder, "ca.key")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=Lantana test CA", "-keyout", self.ca_key, "-out", self.ca)
        with open(os.path.join(self.folder, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")

    def pair(self, name):
        """A new certificate and key for CommonName `name`, as files in the folder."""
        cert = os.path.join(self.folder, name + ".pem")
        key = os.path.join(self.folder, name + ".key")
        csr = os.path.join(self.folder, name + ".csr")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + name,
                "-keyout", key, "-out", csr)
        openssl("x509", "-req", "-days", "2", "-in", csr, "-CA", self.ca, "-CAkey", self.ca_key, "-CAcreateserial",
                "-extfile", os.path.join(self.folder, "server.ext"), "-out", cert)
        return cert, key

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def install(source, target):
    """Puts a file in place the way renewal tools do: written beside, then renamed."""
    shutil.copyfile(source, target + ".new")
    os.replace(target + ".new", target)


class HttpsPort(unittest.TestCase):
    def setUp(self):
        self.certs = Certificates()
        self.addCleanup(self.certs.cleanup)
        self.live_cert = os.path.join(self.certs.folder, "live.pem")
        self.live_key = os.path.join(self.certs.folder, "live.key")

    def start(self, cert, key, wait_https=True, **more):
        run = Lantana({"tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key, **more})
        self.addCleanup(run.cleanup)
        run.start()
        if wait_https:
            run.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")
            run.wait_for_line(f"https://127.0.0.1:{TLS_PORT}/")
        return run

    def start_with_live_pair(self, name, **more):
        cert, key = self.certs.pair(name)
        install(cert, self.live_cert)
        install(key, self.live_key)
        return self.start(self.live_cert, self.live_key, **more)

    def curl(self, url, *args):
        return subprocess.run(["curl", "-sS", "--max-time", "10", "--cacert", self.certs.ca, *args, url],
                              capture_output=True)

    def served_subject(self):
        out = self.curl(f"https://localhost:{TLS_PORT}/index.html", "-v", "-o", os.devnull)
        self.assertEqual(out.returncode, 0, out.stderr)
        return re.search(r"subject: CN\s*=\s*(\S+)", out.stderr.decode()).group(1)

    def test_the_same_site_and_answers_over_tls_verified_by_curl(self):
        run = self.start_with_live_pair("localhost")
        https_lines = run.lines[run.lines.index(f"HTTPS is waiting for connections on port {TLS_PORT}"):]
        self.assertEqual(https_lines, [f"HTTPS is waiting for connections on port {TLS_PORT}",
                                       f"https://127.0.0.1:{TLS_PORT}/"])
        plain = f"http://127.0.0.1:{run.port}"
        secure = f"https://localhost:{TLS_PORT}"
        # The HTTPS port keeps a connection open unless the client says not to;
        # its file answers tell their tag and that they vary with Accept-Encoding.
        # HTTP/2's answers are compared in test_http2.
        tag_lines = re.compile(rb'ETag: W/"[0-9a-f]+-[0-9a-f]+"\r\nVary: Accept-Encoding\r\n')
        for path, tagged in (("/index.html", 1), ("/", 1), ("/no-such-page.html", 0)):
            with self.subTest(path=path):
                over_tcp = self.curl(plain + path, "-i")
                over_tls = self.curl(secure + path, "-i", "--http1.1", "-H", "Connection: close")
                self.assertEqual(over_tls.returncode, 0, over_tls.stderr)
                untagged, count = tag_lines.subn(b"", over_tls.stdout, count=1)
                self.assertEqual(count, tagged)
                self.assertEqual(mark_dates(untagged), mark_dates(over_tcp.stdout))
        posted = ["--data", "name=Li&email=li@example.invalid", "-i"]
        confirmation = self.curl(secure + "/cgi-bin/cgifrm.exe", "--http1.1", *posted)
        self.assertEqual(confirmation.returncode, 0, confirmation.stderr)
        self.assertEqual(mark_dates(confirmation.stdout),
                         mark_dates(self.curl(plain + "/cgi-bin/cgifrm.exe", *posted).stdout))
        # A client that does not trust the test's CA is refused by curl itself.
        untrusted = subprocess.run(["curl", "-sS", "--max-time", "10", secure + "/"], capture_output=True)
        self.assertEqual(untrusted.returncode, 60, untrusted.stderr)
        self.assertEqual(run.stop(), 0)
        keys = list(run.saved_settings())
        self.assertEqual(keys[keys.index("tlsport"):keys.index("tlsport") + 3], ["tlsport", "tlscert", "tlskey"])
        self.assertEqual(run.saved_settings()["tlsport"], str(TLS_PORT))
        self.assertEqual(run.saved_settings()["tlscert"], self.live_cert)
        self.assertEqual(run.saved_settings()["tlskey"], self.live_key)

    def test_a_renewed_certificate_serves_new_connections_without_a_restart(self):
        run = self.start_with_live_pair("first")
        self.assertEqual(self.served_subject(), "first")
        # A connection opened before the renewal finishes on its own certificate.
        context = ssl.create_default_context(cafile=self.certs.ca)
        early = context.wrap_socket(socket.create_connection(("127.0.0.1", TLS_PORT), timeout=10),
                                    server_hostname="localhost")
        self.addCleanup(early.close)
        early.sendall(b"GET /index.html HTTP/1.0\r\n")

        cert, key = self.certs.pair("second")
        install(cert, self.live_cert)
        install(key, self.live_key)
        run.wait_for_line(f"HTTPS certificate read again from {self.live_cert}")
        self.assertEqual(self.served_subject(), "second")

        early.sendall(b"Host: localhost\r\n\r\n")
        answer = b""
        while chunk := early.recv(65536):
            answer += chunk
        head, body = parse_answer(answer)
        self.assertEqual(head[0], "HTTP/1.0 200 OK")
        with open(os.path.join(run.dist, "index.html"), "rb") as f:
            self.assertEqual(body, f.read())

        # A replacement that cannot be used leaves the one in use serving.
        with open(self.live_cert, "w") as f:
            f.write("half written\n")
        run.wait_for_line("HTTPS certificate not read again, the one in use stays: Unable to read the TLS certificate "
                          f"{self.live_cert}: no start line")
        self.assertEqual(self.served_subject(), "second")

        # SIGHUP reads the pair again at once, changed or not.
        install(cert, self.live_cert)
        run.wait_for(lambda: run.lines.count(f"HTTPS certificate read again from {self.live_cert}") == 2,
                     what="the second reading")
        run.process.send_signal(signal.SIGHUP)
        run.wait_for(lambda: run.lines.count(f"HTTPS certificate read again from {self.live_cert}") == 3,
                     what="the reading on SIGHUP")
        self.assertEqual(self.served_subject(), "second")

    def test_a_handshake_that_starts_late_and_in_pieces_is_served(self):
        self.start_with_live_pair("localhost")
        context = ssl.create_default_context(cafile=self.certs.ca)
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(incoming, outgoing, server_hostname="localhost")
        with socket.create_connection(("127.0.0.1", TLS_PORT), timeout=10) as raw:
            time.sleep(0.3)  # the connection waits with nothing sent
            with self.assertRaises(ssl.SSLWantReadError):
                tls.do_handshake()
            hello = outgoing.read()
            raw.sendall(hello[:3])
            time.sleep(0.3)
            raw.sendall(hello[3:])
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    raw.sendall(outgoing.read())
                    data = raw.recv(65536)
                    self.assertTrue(data, "the server ended the handshake")
                    incoming.write(data)
            tls.write(b"GET /index.html HTTP/1.0\r\n\r\n")
            raw.sendall(outgoing.read())
            answer = b""
            while True:
                try:
                    piece = tls.read(65536)
                    if not piece:
                        break
                    answer += piece
                except ssl.SSLWantReadError:
                    data = raw.recv(65536)
                    if not data:
                        break
                    incoming.write(data)
                except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                    break
        head, _ = parse_answer(answer)
        self.assertEqual(head[0], "HTTP/1.0 200 OK")

    def test_a_client_that_never_starts_the_handshake_meets_the_time_limit(self):
        run = self.start_with_live_pair("localhost", timeout="1")
        with socket.create_connection(("127.0.0.1", TLS_PORT), timeout=10) as silent:
            try:
                self.assertEqual(silent.recv(100), b"")
            except ConnectionResetError:
                pass
        run.wait_for_line("Time limit passed, connection aborted: 127.0.0.1")
        self.assertEqual(self.served_subject(), "localhost")

    def test_an_unusable_pair_is_told_at_start_and_the_plain_port_serves(self):
        cert, key = self.certs.pair("localhost")
        _, other_key = self.certs.pair("other")
        missing = os.path.join(self.certs.folder, "absent.pem")
        cases = [
            (missing, key, f"HTTPS not started: Unable to read the TLS certificate {missing}: No such file or directory"),
            (cert, missing, f"HTTPS not started: Unable to read the TLS key {missing}: No such file or directory"),
            (cert, other_key, f"HTTPS not started: The TLS key {other_key} does not belong to the certificate {cert}"),
        ]
        for cert_file, key_file, told in cases:
            with self.subTest(told=told):
                run = self.start(cert_file, key_file, wait_https=False)
                run.wait_for_line(told)
                self.assertIn("Server is waiting for connections", run.lines)
                self.assertFalse(any(line.startswith("HTTPS is waiting") for line in run.lines))
                over_tcp = self.curl(f"http://127.0.0.1:{run.port}/index.html", "-o", os.devnull, "-w", "%{http_code}")
                self.assertEqual(over_tcp.stdout, b"200")
                refused = self.curl(f"https://localhost:{TLS_PORT}/index.html")
                self.assertEqual(refused.returncode, 7, refused.stderr)
                run.stop()

    def test_an_https_port_that_cannot_be_opened_is_told_and_the_plain_port_serves(self):
        cert, key = self.certs.pair("localhost")
        run = Lantana({"tlsport": "8080", "tlscert": cert, "tlskey": key})
        self.addCleanup(run.cleanup)
        run.start()
        run.wait_for_line("HTTPS not started: Error 98 in function Bind")
        self.assertIn("Address already in use", run.lines)
        over_tcp = self.curl(f"http://127.0.0.1:{run.port}/index.html", "-o", os.devnull, "-w", "%{http_code}")
        self.assertEqual(over_tcp.stdout, b"200")
        self.assertEqual(run.stop(), 0)

    def test_no_https_port_by_default(self):
        run = Lantana()
        self.addCleanup(run.cleanup)
        run.start()
        self.assertEqual(run.stop(), 0)
        self.assertFalse(any("HTTPS" in line for line in run.lines))
        self.assertEqual(run.saved_settings()["tlsport"], "")


if __name__ == "__main__":
    unittest.main()
