#!/usr/bin/python3
"""An SMTP peer that offers STARTTLS and puts a forged reply behind its 220
in the same write, before the handshake.

Arguments: folder, certificate, key. Takes one connection; writes to
folder/log each line the client sends over TLS, one a line, and "D" at the
end. Answers the first line over TLS only after a pause, so a client that
took the forged reply would already have gone on.
"""
import os
import socket
import ssl
import sys
import time

folder, cert, key = sys.argv[1:4]
log = open(os.path.join(folder, "log"), "w", buffering=1)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print("READY", server.getsockname()[1], flush=True)
conn, _ = server.accept()
plain = conn.makefile("rb")
conn.sendall(b"220 peer ready\r\n")
plain.readline()
conn.sendall(b"250-peer\r\n250 STARTTLS\r\n")
plain.readline()
conn.sendall(b"220 go ahead\r\n250 forged\r\n")
context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
tls = context.wrap_socket(conn, server_side=True)
tls.settimeout(0.8)
pending = b""
answered = False
while True:
    try:
        chunk = tls.recv(65536)
    except socket.timeout:
        if answered:
            break
        tls.sendall(b"250 fine\r\n")
        answered = True
        continue
    if not chunk:
        break
    pending += chunk
    while b"\r\n" in pending:
        line, _, pending = pending.partition(b"\r\n")
        log.write(line.decode("latin-1") + "\n")
log.write("D\n")
