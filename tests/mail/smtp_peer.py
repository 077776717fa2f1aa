#!/usr/bin/python3
"""A scripted SMTP peer for the client's tests.

Listens on 127.0.0.1, takes one connection and plays the script given as a
Python literal: a list of steps. Every line the client sends is recorded in
the log file, one record a line: "L <line>" (ended by CR LF), "N <line>"
(ended by a bare LF), "E <seconds>" when the client closed the connection
(seconds since the script started), "T" when a wait ran out, "D" at the end.

Steps: ("say", text) sends text + CR LF; ("raw", text) sends text as it is;
("long", n, prefix, end) sends prefix filled up to n bytes with "2", then end; ("read",) records one line;
("data",) records lines up to and including "."; ("sleep", s);
("close",) closes the connection; ("eof", s) waits up to s seconds for the
client to close, recording what it still sends.
"""
import ast
import socket
import sys
import time

port, log_path, script = int(sys.argv[1]), sys.argv[2], ast.literal_eval(sys.argv[3])
log = open(log_path, "wb", buffering=0)
started = time.monotonic()
pending = b""


def record(kind, payload=b""):
    log.write(kind + b" " + payload + b"\n")


def read_line(conn):
    global pending
    while b"\n" not in pending:
        try:
            chunk = conn.recv(65536)
        except ConnectionResetError:  # an abortive close is a close too
            chunk = b""
        if not chunk:
            return None
        pending += chunk
    line, _, pending = pending.partition(b"\n")
    if line.endswith(b"\r"):
        return b"L", line[:-1]
    return b"N", line


def record_lines(conn, last):
    """Records the client's lines up to the one that last accepts; False
    when the client closed the connection first."""
    while True:
        got = read_line(conn)
        if got is None:
            record(b"E", b"%.2f" % (time.monotonic() - started))
            return False
        record(*got)
        if last(got[1]):
            return True


def play(conn):
    for step in script:
        op = step[0]
        if op == "say":
            conn.sendall(step[1].encode("latin-1") + b"\r\n")
        elif op == "raw":
            conn.sendall(step[1].encode("latin-1"))
        elif op == "long":
            prefix = step[2].encode("latin-1")
            conn.sendall(prefix + b"2" * (step[1] - len(prefix)) + step[3].encode("latin-1"))
        elif op == "sleep":
            time.sleep(step[1])
        elif op == "close":
            conn.close()
            return
        elif op == "read":
            if not record_lines(conn, lambda line: True):
                return
        elif op == "data":
            if not record_lines(conn, lambda line: line == b"."):
                return
        elif op == "eof":
            conn.settimeout(step[1])
            record_lines(conn, lambda line: False)
            return
    conn.close()


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
print("READY", server.getsockname()[1], flush=True)
server.settimeout(60)
try:
    connection, _ = server.accept()
    connection.settimeout(30)
    play(connection)
except (socket.timeout, ConnectionError):
    record(b"T")
record(b"D")
