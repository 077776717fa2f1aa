"""Runs the real program for system tests: a copy of dist/ per run, its own
config and runtime folders, headless, inside the test's own namespaces."""

import ctypes
import email.utils
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

DIST_DIR = os.environ.get("LANTANA_DIST_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "dist"))


def curl_message(code):
    """libcurl's own text for an error code, as the program reports it."""
    curl = ctypes.CDLL("libcurl.so.4")
    curl.curl_easy_strerror.restype = ctypes.c_char_p
    return curl.curl_easy_strerror(code).decode()


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


def require_private_network():
    """Refuses to run where a packet could leave the machine: only loopback,
    the test's own tun links and its veth pairs named lan* (both ends in
    this namespace) may be up in this network namespace."""
    out = subprocess.run(["ip", "-o", "link", "show", "up"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        name = line.split(":")[1].strip().split("@")[0]
        if name != "lo" and not name.startswith(("tun", "lan")):
            raise SystemExit(f"refusing to run: interface {name} is up; run through tests/support/in_namespace")


def own_mount_namespace():
    """in_namespace execs the test in new namespaces, so its parent is
    still outside them."""
    return os.readlink("/proc/self/ns/mnt") != os.readlink(f"/proc/{os.getppid()}/ns/mnt")


def add_user(name, uid, home="/nonexistent", shell="/usr/sbin/nologin"):
    """A user of this mount namespace only: copies of the account files
    with one more line, mounted over the machine's, whose own accounts no
    test changes (a change there would also undo these mounts)."""
    if not own_mount_namespace():
        raise SystemExit("refusing to mount over /etc/passwd: run through tests/support/in_namespace")
    folder = tempfile.mkdtemp(prefix="lantana-accounts-")
    for account, line in (("passwd", f"{name}:x:{uid}:{uid}:{name}:{home}:{shell}\n"),
                          ("group", f"{name}:x:{uid}:\n")):
        copy = os.path.join(folder, account)
        shutil.copyfile(f"/etc/{account}", copy)
        with open(copy, "a") as f:
            f.write(line)
        os.chmod(copy, 0o644)
        subprocess.run(["mount", "--bind", copy, f"/etc/{account}"], check=True)
    return uid


class PrivateHosts:
    """A hosts file of the test's own, bind-mounted over /etc/hosts inside
    the test's mount namespace; the program started from here sees it."""

    def __init__(self, entries):
        if not own_mount_namespace():
            raise SystemExit("refusing to mount over /etc/hosts: run through tests/support/in_namespace")
        handle, self.path = tempfile.mkstemp(prefix="lantana-hosts-")
        lines = ["127.0.0.1 localhost"] + [f"{address} {name}" for name, address in entries.items()]
        os.write(handle, ("\n".join(lines) + "\n").encode())
        os.close(handle)
        subprocess.run(["mount", "--bind", self.path, "/etc/hosts"], check=True)

    def close(self):
        subprocess.run(["umount", "/etc/hosts"], check=True)
        os.unlink(self.path)


def port_of(settings, write):
    """The port a run listens on: the settings' "Port" as the program reads
    it (blanks and one pair of quotes around it go), 80 with no settings."""
    if not write:
        return 80
    value = str((settings or {}).get("Port", "8080")).strip()
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
        value = value[1:-1]
    return int(value.strip())


_isolated = False


def isolate_name_service():
    """Points the resolver at loopback inside the test's own mount namespace:
    names resolve through /etc/hosts or a DNS server of the test on
    127.0.0.1, or not at all, so a lookup never leaves."""
    global _isolated
    if _isolated:
        return
    if not own_mount_namespace():
        raise SystemExit("refusing to mount: run through tests/support/in_namespace")
    folder = tempfile.mkdtemp(prefix="lantana-names-")
    source = os.path.join(folder, "resolv.conf")
    with open(source, "w") as f:
        f.write("nameserver 127.0.0.1\n")
    subprocess.run(["mount", "--bind", source, "/etc/resolv.conf"], check=True)
    _isolated = True


def write_settings(path, settings):
    lines = ["[Data]"] + [f"{key}={value}" for key, value in settings.items()]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


# Every answer dates itself; a date line whose value is an HTTP date within a
# minute of now reads this, so that an expected answer can be written out
# byte for byte. A date line of any other value stays as it came.
DATE_NOW = "Date: (now)"
_DATE_LINE = re.compile(rb"\r\nDate: ([^\r\n]*)\r\n")


def http_date_is_now(value):
    """True when value is an IMF-fixdate within a minute of the clock."""
    if not re.fullmatch(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                        r"\d{4} \d\d:\d\d:\d\d GMT", value):
        return False
    return abs(email.utils.parsedate_to_datetime(value).timestamp() - time.time()) <= 60


def mark_dates(raw):
    def mark(match):
        value = match.group(1).decode("latin-1")
        return f"\r\n{DATE_NOW}\r\n".encode() if http_date_is_now(value) else match.group(0)
    return _DATE_LINE.sub(mark, raw)


def parse_answer(raw):
    """An answer's head lines (status line first, CR LF removed) and body;
    the head must end with an empty line."""
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        raise AssertionError(f"answer without an empty line: {raw[:300]!r}")
    return head.decode("latin-1").split("\r\n"), body


class Lantana:
    """One run of dist/lantanad. `settings` become the settings file written
    before the start (None writes none); Port 8080 and a loopback DNS server
    are the defaults."""

    def __init__(self, settings=None, write=True):
        require_private_network()
        isolate_name_service()
        self.root = tempfile.mkdtemp(prefix="lantana-")
        self.dist = os.path.join(self.root, "dist")
        shutil.copytree(DIST_DIR, self.dist)
        self.exe = os.path.join(self.dist, "lantanad")
        self.config = os.path.join(self.root, "config")
        self.runtime = os.path.join(self.root, "run")
        self.state = os.path.join(self.root, "state")
        self.outbox = os.path.join(self.state, "lantana", "outbox")
        os.makedirs(self.config)
        os.makedirs(self.runtime, mode=0o700)
        self.settings_file = os.path.join(self.config, "lantaini")
        self.autostart_entry = os.path.join(self.config, "autostart", "lantanad.desktop")
        self._port = port_of(settings, write)
        if write:
            values = {"Port": "8080", "DocDir": self.dist + "/", "dns": "127.0.0.1"}
            values.update(settings or {})
            write_settings(self.settings_file, values)
        self.extra_env = {}
        self.args = []
        # Put before the program, such as a command that runs it as another user.
        self.prefix = []
        self.process = None
        self._readers = []
        self.lines = []
        self.stderr_text = ""
        self._cond = threading.Condition()

    @property
    def port(self):
        return self._port

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_CONFIG_HOME"] = self.config
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["XDG_STATE_HOME"] = self.state
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        env.update(self.extra_env)
        return env

    def start(self, wait=True, timeout=20):
        """Starts the program; lines and stderr collect this start's output."""
        with self._cond:
            self.lines = []
            self.stderr_text = ""
        self.process = subprocess.Popen(self.prefix + [self.exe] + self.args, cwd=self.root, env=self.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._readers = [threading.Thread(target=self._read_stdout, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self._readers:
            reader.start()
        if wait:
            self.wait_for(lambda: any(line.startswith("Submissions are stored in ") for line in self.lines),
                          timeout, "the start lines")
        return self

    def run_to_end(self, timeout=20):
        """Starts the program and returns its exit code once it ends by
        itself, its output all read."""
        self.start(wait=False)
        code = self.process.wait(timeout)
        self._finish()
        return code

    def run_as_nobody(self):
        """Runs the program as an ordinary user, who owns the run's folders."""
        subprocess.run(["chown", "-R", "65534:65534", self.root], check=True)
        os.chmod(self.root, 0o755)
        self.prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        self.extra_env["HOME"] = self.root

    def start_lines(self):
        """What a start writes where only loopback is up: the start line,
        the site's address and where submissions go."""
        where = "" if self.port == 80 else f":{self.port}"
        return ["Server is waiting for connections", f"http://127.0.0.1{where}/",
                f"Submissions are stored in {self.dist}/"]

    def lines_after_start(self):
        return self.lines[len(self.start_lines()):]

    def _read_stdout(self):
        for raw in self.process.stdout:
            with self._cond:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self._cond.notify_all()

    def _read_stderr(self):
        for raw in self.process.stderr:
            with self._cond:
                self.stderr_text += raw.decode("utf-8", "replace")
                self._cond.notify_all()

    def wait_for(self, predicate, timeout=10, what="condition"):
        deadline = time.monotonic() + timeout
        with self._cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}; stdout={self.lines!r} stderr={self.stderr_text!r}")
                self._cond.wait(min(left, 0.2))

    def wait_for_line(self, text, timeout=10):
        self.wait_for(lambda: text in self.lines, timeout, repr(text))

    def stop(self, sig=signal.SIGTERM, timeout=20):
        """Sends sig and returns the exit code."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        code = self.process.wait(timeout)
        self._finish()
        return code

    def _finish(self):
        """Lets the readers take the last lines, then closes the pipes."""
        for reader in self._readers:
            reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()

    def wait_for_stderr(self, text, timeout=10):
        self.wait_for(lambda: text in self.stderr_text, timeout, f"{text!r} on stderr")

    def running(self):
        return self.process is not None and self.process.poll() is None

    def read_settings(self):
        """The settings file's lines, without their line ends."""
        with open(self.settings_file, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def saved_settings(self):
        """The settings file's keys and values of section Data, in file order."""
        values = {}
        for line in self.read_settings()[1:]:
            key, _, value = line.partition("=")
            values[key] = value
        return values

    def edit_settings(self, **changes):
        """Writes changes over the settings file's keys, as the owner would in an
        editor (secrets in clear). A key matches in any case; new ones go last."""
        values = self.saved_settings()
        names = {key.lower(): key for key in values}
        for key, value in changes.items():
            values[names.get(key.lower(), key)] = value
        write_settings(self.settings_file, values)

    def request(self, raw, timeout=10):
        """Sends raw bytes and returns everything the server sends back until
        it closes, dates marked."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(raw)
            chunks = []
            while True:
                data = s.recv(65536)
                if not data:
                    break
                chunks.append(data)
            return mark_dates(b"".join(chunks))

    def get(self, path, version="HTTP/1.0"):
        return self.request(f"GET {path} {version}\r\nHost: localhost\r\n\r\n".encode("latin-1"))

    def cleanup(self):
        if self.process:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            self._finish()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
