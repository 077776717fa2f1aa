#!/usr/bin/python3
"""Real peers of the settings window's tests, on loopback of the test's
own namespace, built from the system tests' peers:

  road_peers.py nic CERT KEY REQUESTS PUBLIC
      the dynamic-DNS service on 127.0.0.1:443 (its /ip answers PUBLIC);
      each update request is written to REQUESTS as "hostname myip".
  road_peers.py acme FOLDER HTTP_PORT NAME
      pebble on 127.0.0.1:14000 validating http-01 on HTTP_PORT, with the
      name server that places NAME on 127.0.0.1; pebble's listener CA is
      copied to FOLDER/ca.pem.

Prints "READY" once the peers take requests, and runs until killed."""
import json
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "system"))

running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)


def nic(cert, key, requests, public):
    from test_nic_update import Service
    service = Service(cert, key)
    service.public = public
    print("READY", flush=True)
    written = 0
    while running:
        with service.cond:
            lines = [f"{r['hostname']} {r['myip']}\n" for r in service.requests[written:]]
        if lines:
            with open(requests, "a") as out:
                out.writelines(lines)
            written += len(lines)
        time.sleep(0.05)
    service.close()


def acme(folder, http_port, name):
    from acmepeers import NameServer, Pebble
    names = NameServer({name: "127.0.0.1"})
    pebble = Pebble()
    with open(pebble.config) as f:
        config = json.load(f)
    config["pebble"]["httpPort"] = int(http_port)
    with open(pebble.config, "w") as f:
        json.dump(config, f)
    pebble.start()
    shutil.copy(pebble.ca, os.path.join(folder, "ca.pem"))
    print("READY", flush=True)
    while running:
        time.sleep(0.1)
    pebble.cleanup()
    names.close()


if __name__ == "__main__":
    {"nic": nic, "acme": acme}[sys.argv[1]](*sys.argv[2:])
