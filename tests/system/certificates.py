"""Certificates a test makes for its own peers."""

import os
import subprocess


def self_signed(folder, name, alt_names=None):
    """A self-signed certificate for CommonName name and its key, as the files
    name.pem and name.key in folder; alt_names: its subjectAltName, DNS:name
    when not given."""
    cert, key = os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", f"/CN={name}",
                    "-addext", f"subjectAltName={alt_names or 'DNS:' + name}"], check=True, capture_output=True)
    return cert, key
