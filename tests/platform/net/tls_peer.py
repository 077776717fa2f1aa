"""A TLS line server for the socket's tests, one connection at a time.

Usage: tls_peer.py MODE PORT CERT KEY
MODE "implicit": TLS from the first byte; "starttls": the plain greeting
"220 ready", then the client's "STARTTLS" line, "220 go ahead", then TLS.
Over TLS it answers these lines:
  echo TEXT   -> TEXT
  send N      -> N bytes of a fixed pattern (then nothing more)
  sink N      -> reads N bytes, answers "sha256 HEX"
  late N      -> "first", and a moment later N bytes of the pattern
  bye         -> close_notify, then the connection ends
  reset       -> the connection is reset at once
It prints "ready" once listening, and for each connection how it ended:
"ended: close_notify" or "ended: eof without close_notify".
"""
import hashlib
import socket
import ssl
import struct
import sys
import time


def pattern(count):
    block = bytes(range(256)) * 64
    out = bytearray()
    while len(out) < count:
        out += block
    return bytes(out[:count])


def read_line(conn, pending):
    while b"\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    line, _, rest = pending.partition(b"\n")
    return line.rstrip(b"\r").decode(), rest


def serve(conn):
    pending = b""
    while True:
        line, pending = read_line(conn, pending)
        if line is None:
            return "close_notify"
        command, _, argument = line.partition(" ")
        if command == "echo":
            conn.sendall(argument.encode() + b"\n")
        elif command == "send":
            conn.sendall(pattern(int(argument)))
        elif command == "late":
            conn.sendall(b"first\n")
            time.sleep(0.2)
            conn.sendall(pattern(int(argument)))
        elif command == "sink":
            wanted = int(argument)
            while len(pending) < wanted:
                chunk = conn.recv(65536)
                if not chunk:
                    return "eof inside sink"
                pending += chunk
            digest = hashlib.sha256(pending[:wanted]).hexdigest()
            pending = pending[wanted:]
            conn.sendall(("sha256 " + digest + "\n").encode())
        elif command == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            return "reset"
        elif command == "bye":
            conn.unwrap()
            return "sent close_notify"


def main():
    mode, port, cert, key = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", int(port)))
    print("ready", flush=True)
    while True:
        plain, _ = listener.accept()
        try:
            if mode == "starttls":
                plain.sendall(b"220 ready\r\n")
                line, rest = read_line(plain, b"")
                if line != "STARTTLS" or rest:
                    print("ended: no STARTTLS", flush=True)
                    plain.close()
                    continue
                plain.sendall(b"220 go ahead\r\n")
            conn = context.wrap_socket(plain, server_side=True)
        except (ssl.SSLError, OSError) as error:
            print("handshake failed:", error, flush=True)
            plain.close()
            continue
        try:
            how = serve(conn)
        except ssl.SSLEOFError:
            how = "eof without close_notify"
        except (ssl.SSLError, OSError) as error:
            how = "error " + str(error)
        print("ended:", how, flush=True)
        conn.close()


main()
