"""Headless Chromium for a test, over chromedriver, with a profile of its
own; closed and its folders removed with the test's cleanups."""

import os
import shutil
import subprocess
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def trusting_home(root):
    """A home folder whose NSS database trusts root for web sites."""
    home = tempfile.mkdtemp(prefix="lantana-nss-")
    db = os.path.join(home, ".pki", "nssdb")
    os.makedirs(db)
    subprocess.run(["certutil", "-d", "sql:" + db, "-N", "--empty-password"], check=True, capture_output=True)
    subprocess.run(["certutil", "-d", "sql:" + db, "-A", "-n", "test root", "-t", "C,,", "-i", root],
                   check=True, capture_output=True)
    return home


def open_browser(test, trusted_root=None, loopback_name=None):
    """trusted_root: a PEM certificate trusted for web sites besides the
    system's; loopback_name: a host name Chromium alone takes for 127.0.0.1."""
    profile = tempfile.mkdtemp(prefix="lantana-chromium-")
    test.addCleanup(shutil.rmtree, profile, True)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile):
        options.add_argument(argument)
    if loopback_name:
        options.add_argument(f"--host-resolver-rules=MAP {loopback_name} 127.0.0.1")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    env = None
    if trusted_root:
        home = trusting_home(trusted_root)
        test.addCleanup(shutil.rmtree, home, True)
        env = {**os.environ, "HOME": home}
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver", env=env), options=options)
    test.addCleanup(browser.quit)
    return browser
