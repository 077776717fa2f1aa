"""What the HTTPS port offers, whatever the machine's OpenSSL configuration
says: testssl.sh finds nothing to object to, the key-exchange group is the
server's choice, and a session ticket resumes a session."""

import os
import re
import subprocess
import tempfile
import unittest

from lantana import Lantana
from test_https_port import TLS_PORT, Certificates


class TlsSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = Certificates()
        # testssl objects to a certificate that names no revocation service;
        # nothing here asks it.
        with open(os.path.join(cls.certs.folder, "server.ext"), "a") as f:
            f.write("authorityInfoAccess=OCSP;URI:http://127.0.0.1:9/\n")
        cert, key = cls.certs.pair("localhost")
        cls.run_ = Lantana({"tlsport": str(TLS_PORT), "tlscert": cert, "tlskey": key})
        cls.run_.start()
        cls.run_.wait_for_line(f"HTTPS is waiting for connections on port {TLS_PORT}")

    @classmethod
    def tearDownClass(cls):
        cls.run_.cleanup()
        cls.certs.cleanup()

    def openssl_reading_tickets(self):
        """openssl for testssl, whose s_client, when it is to keep the session,
        stays a second before it ends: given no input it would end as soon as
        its handshake does, often before a TLS 1.3 ticket (sent after the
        handshake) has come, and then report no resumption by chance."""
        path = os.path.join(self.certs.folder, "openssl")
        with open(path, "w") as f:
            f.write('#!/bin/sh\ncase " $* " in\n'
                    '  *" -sess_out "*) sleep 1 | exec /usr/bin/openssl "$@" ;;\n'
                    '  *) exec /usr/bin/openssl "$@" ;;\nesac\n')
        os.chmod(path, 0o755)
        return path

    def s_client(self, *args, request=b""):
        return subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{TLS_PORT}", "-CAfile", self.certs.ca,
                               "-servername", "localhost", *args],
                              input=request, capture_output=True, timeout=30)

    def test_testssl_finds_no_fault(self):
        out = subprocess.run(["testssl", "--color", "0", "--nodns", "none", "--warnings", "off", "--add-ca",
                              self.certs.ca, "--openssl", self.openssl_reading_tickets(), f"127.0.0.1:{TLS_PORT}"],
                             capture_output=True, text=True, timeout=500)
        report = out.stdout
        self.assertIn("Done", report, out.stderr)
        findings = [line.strip() for line in report.splitlines()
                    if "NOT ok" in line or "VULNERABLE" in line or "vulnerable (NOT ok)" in line]
        self.assertEqual(findings, [])
        expected = [
            r"TLS 1\s+not offered",
            r"TLS 1\.1\s+not offered",
            r"TLS 1\.2\s+offered \(OK\)",
            r"TLS 1\.3\s+offered \(OK\)",
            r"Obsolete CBC ciphers \(AES, ARIA etc\.\)\s+not offered",
            r"Triple DES Ciphers / IDEA\s+not offered",
            r"Strong encryption \(AEAD ciphers\)\s+offered \(OK\)",
            r"PFS is offered \(OK\)",
            r"Has server cipher order\?\s+yes \(OK\)",
            r"Negotiated cipher\s+\S+, 253 bit ECDH \(X25519\)",
            r"ALPN/HTTP2\s+h2, http/1\.1 \(offered\)",
            r"Session Resumption\s+Tickets: yes",
            r"session tickets keys seems to be rotated < daily",
            r"LUCKY13 \(CVE-2013-0169\), experimental\s+not vulnerable \(OK\)",
            r"ROBOT\s+Server does not support any cipher suites that use RSA key transport",
        ]
        for pattern in expected:
            with self.subTest(pattern=pattern):
                self.assertRegex(report, pattern)
        # Every suite of TLS 1.2 is an ECDHE one with an AEAD cipher.
        tls12 = re.search(r"TLSv1\.2:\s+(.*?)\n\s+TLSv1\.3:", report, re.S).group(1).split()
        self.assertTrue(tls12)
        for suite in tls12:
            self.assertRegex(suite, r"^ECDHE-(ECDSA|RSA)-(AES\d+-GCM-SHA\d+|CHACHA20-POLY1305)$")

    def test_the_group_is_the_servers_choice(self):
        cases = [
            # (protocol, groups the client offers, group used or None when refused)
            ("-tls1_2", "P-384:P-256:X25519", "X25519"),
            ("-tls1_2", "P-384:P-256", "P-256"),
            ("-tls1_3", "P-384", "P-384"),
            ("-tls1_3", "X25519:P-384", "X25519"),
            ("-tls1_3", "P-256", "P-256"),
            ("-tls1_2", "P-521", None),
            ("-tls1_3", "ffdhe2048", None),
        ]
        for protocol, groups, used in cases:
            with self.subTest(protocol=protocol, groups=groups):
                out = self.s_client(protocol, "-groups", groups, request=b"Q\n")
                temp = re.search(r"(?:Server|Peer) Temp Key: (\S+?),", out.stdout.decode())
                if used is None:
                    self.assertIsNone(temp, out.stdout.decode())
                    self.assertNotEqual(out.returncode, 0)
                else:
                    self.assertEqual(out.returncode, 0, out.stderr.decode())
                    named = {"X25519": "X25519", "P-256": "prime256v1", "P-384": "secp384r1"}[used]
                    self.assertIn(temp.group(1), (used, named, "ECDH"), out.stdout.decode())
                    if temp.group(1) == "ECDH":
                        self.assertRegex(out.stdout.decode(), rf"Temp Key: ECDH, ({used}|{named})")

    def test_a_session_ticket_resumes_the_session(self):
        for protocol in ("-tls1_2", "-tls1_3"):
            with self.subTest(protocol=protocol), tempfile.TemporaryDirectory() as folder:
                session = os.path.join(folder, "session.pem")
                request = b"GET /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                first = self.s_client(protocol, "-sess_out", session, "-ign_eof", request=request)
                self.assertEqual(first.returncode, 0, first.stderr.decode())
                self.assertIn(b"New, ", first.stdout)
                self.assertIn(b"HTTP/1.1 200 OK", first.stdout)
                again = self.s_client(protocol, "-sess_in", session, "-ign_eof", request=request)
                self.assertEqual(again.returncode, 0, again.stderr.decode())
                self.assertIn(b"Reused, ", again.stdout)
                self.assertIn(b"HTTP/1.1 200 OK", again.stdout)


if __name__ == "__main__":
    unittest.main()
