#!/usr/bin/python3
"""Lantana against peer servers on the same files, side by side, in one run.

Every server runs on the same pinned core; the load generators (wrk, curl
and the helpers of client.py) run on the other cores. All traffic is on
127.0.0.1. Prints ratios Lantana/peer, then the medians they come from.
"""
import argparse
import datetime
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "client.py")
PYTHON = "/usr/bin/python3"
HOST = "127.0.0.1"
SMALL = "/small.html"
LARGE = "/large.bin"
ASSET = "/asset.bin"
SMALL_SIZE = 1024
LARGE_SIZE = 200 * 1024 * 1024
ASSET_SIZE = 64 * 1024
IDLE = 1000
# The slow-read attack: slowhttptest's connections ask for the large file
# and read it a few bytes at a time through a tiny window.
SLOW_READERS = 2000
SLOW_PROBES = 50
SLOW_READ_ARGS = ["-X", "-c", str(SLOW_READERS), "-r", "500", "-w", "512", "-y", "1024", "-n", "5", "-z", "32",
                  "-k", "3", "-p", "3"]
WRK_ARGS = ["-t2", "-c64", "-H", "Connection: close"]
TESTS = ["memory", "tlsmemory", "rps", "idle", "sequential", "asset", "tlskeep", "handshakes", "h2", "keep", "large",
         "tlslarge", "latency", "slowread"]
KEEP_ARGS = ["-t2", "-c64"]
# A thousand requests per connection, the most nginx and Lantana serve on one
# (h2load does not connect again after a GOAWAY).
H2LOAD_ARGS = ["-t2", "-c64", "-m10", "-n", str(64 * 1000)]

PEER_NOTES = {
    "nginx": "nginx: worker_processes 1; multi_accept on; tcp_nopush on; sendfile on; access_log off; "
             "keepalive on; HTTPS port: ssl http2, ssl_protocols TLSv1.2 TLSv1.3, ssl_ecdh_curve X25519",
    "lighttpd": "lighttpd: one process (server.max-worker 0), no access log; HTTPS port: mod_openssl, "
                "server.h2proto, MinProtocol TLSv1.2, Curves X25519",
    "busybox": "busybox httpd: as shipped (one process per connection)",
    "python": "python3 -m http.server: as shipped (one thread per connection)",
}


class Stop(Exception):
    pass


def on_signal(signum, _frame):
    raise Stop("signal %d" % signum)


def median(values):
    return statistics.median(values) if values else float("nan")


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            kids.append(int(entry))
    return kids


def tree_rss_kb(pid):
    """VmRSS of a process and of all its descendants, in KB."""
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
        todo.extend(children_of(p))
    return total


class Server:
    def __init__(self, name, command, env=None, cwd=None, kind="lantana"):
        self.name, self.command, self.env, self.cwd, self.kind = name, command, env, cwd, kind
        self.port = None
        self.tls_port = None
        self.process = None
        self.h2 = False

    def start(self, core, logdir):
        log = open(os.path.join(logdir, self.name + ".log"), "wb")
        self.process = subprocess.Popen(
            ["taskset", "-c", str(core)] + self.command, env=self.env, cwd=self.cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        log.close()

    def wait_ready(self, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise RuntimeError("%s exited with %s" % (self.name, self.process.returncode))
            try:
                socket.create_connection((HOST, self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("%s did not listen on port %d" % (self.name, self.port))

    def url(self, path, tls=False):
        return "%s://%s:%d%s" % ("https" if tls else "http", HOST, self.tls_port if tls else self.port, path)

    def stop(self):
        if not self.process or self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(timeout=5)


def make_site(root):
    www = os.path.join(root, "www")
    os.makedirs(www)
    with open(os.path.join(www, "small.html"), "wb") as f:
        line = b"<p>Lantana benchmark page.</p>\n"
        f.write((line * (SMALL_SIZE // len(line) + 1))[:SMALL_SIZE])
    with open(os.path.join(www, "large.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(LARGE_SIZE >> 20):
            f.write(block)
    with open(os.path.join(www, "asset.bin"), "wb") as f:
        f.write(os.urandom(ASSET_SIZE))
    for path in (root, www):
        os.chmod(path, 0o755)  # nginx's workers run as nobody
    for name in os.listdir(www):
        os.chmod(os.path.join(www, name), 0o644)
    return www


def make_certificate(root):
    """One ECDSA P-256 certificate for every server's HTTPS port."""
    cert, key = os.path.join(root, "cert.pem"), os.path.join(root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                   check=True, capture_output=True, timeout=30)
    for path in (cert, key):
        os.chmod(path, 0o644)  # nginx's workers run as nobody
    return cert, key


def use_x25519_in_clients(root):
    """The load generators offer X25519 alone, whatever the machine's OpenSSL
    configuration lists first, so that every server's handshakes use it."""
    conf = os.path.join(root, "client-openssl.cnf")
    with open(conf, "w") as f:
        f.write("openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                "system_default = system_default_sect\n[system_default_sect]\nGroups = X25519\n")
    os.environ["OPENSSL_CONF"] = conf


def write_lantana_settings(server, keepalive):
    # No access log, as the peers run without one.
    with open(os.path.join(server.config, "lantaini"), "w") as f:
        f.write("[Data]\nPort=%d\nDocDir=%s/\ndns=127.0.0.1\ntlsport=%d\ntlscert=%s\ntlskey=%s\n"
                "accesslog=-\nkeepalive=%d\n" % (server.port, server.www, server.tls_port, server.cert,
                                                 server.key, keepalive))


def lantana_server(name, binary, env_extra, root, www, port, certificate):
    home = os.path.join(root, name)
    config, runtime = os.path.join(home, "config"), os.path.join(home, "runtime")
    os.makedirs(config)
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=os.path.join(home, "state"))
    env.update(env_extra)
    server = Server(name, [binary], env=env, cwd=home)
    server.port, server.tls_port = port, free_port()
    server.config, server.www = config, www
    server.cert, server.key = certificate
    write_lantana_settings(server, 0)
    return server


def peer_servers(names, root, www, certificate):
    cert, key = certificate
    servers = []
    for name in names:
        port, tls_port = free_port(), free_port()
        if name == "nginx":
            conf = os.path.join(root, "nginx.conf")
            with open(conf, "w") as f:
                f.write(f"""daemon off;
worker_processes 1;
worker_rlimit_nofile 8192;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 4096; multi_accept on; }}
http {{
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000;
    client_body_temp_path {root}/nginx-body;
    proxy_temp_path {root}/nginx-proxy;
    fastcgi_temp_path {root}/nginx-fastcgi;
    uwsgi_temp_path {root}/nginx-uwsgi;
    scgi_temp_path {root}/nginx-scgi;
    server {{ listen {HOST}:{port}; root {www}; }}
    server {{
        listen {HOST}:{tls_port} ssl http2;
        root {www};
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_ecdh_curve X25519;
    }}
}}
""")
            server = Server(name, ["nginx", "-c", conf, "-p", root], kind="peer")
        elif name == "lighttpd":
            conf = os.path.join(root, "lighttpd.conf")
            with open(conf, "w") as f:
                f.write(f"""server.document-root = "{www}"
server.bind = "{HOST}"
server.port = {port}
server.max-worker = 0
server.max-fds = 8192
server.max-connections = 4096
server.errorlog = "{root}/lighttpd-error.log"
server.modules = ( "mod_staticfile", "mod_openssl" )
server.feature-flags = ( "server.h2proto" => "enable" )
mimetype.assign = ( ".html" => "text/html", ".bin" => "application/octet-stream" )
$SERVER["socket"] == "{HOST}:{tls_port}" {{
    ssl.engine = "enable"
    ssl.pemfile = "{cert}"
    ssl.privkey = "{key}"
    ssl.openssl.ssl-conf-cmd = ( "MinProtocol" => "TLSv1.2", "Curves" => "X25519" )
}}
""")
            server = Server(name, ["lighttpd", "-D", "-f", conf], kind="peer")
        elif name == "busybox":
            server = Server(name, ["busybox", "httpd", "-f", "-p", "%s:%d" % (HOST, port), "-h", www],
                            kind="peer")
        elif name == "python":
            server = Server(name, [PYTHON, "-m", "http.server", str(port), "--bind", HOST,
                                   "--directory", www], kind="peer")
        else:
            raise SystemExit("unknown peer " + name)
        server.port = port
        if name in ("nginx", "lighttpd"):
            server.tls_port = tls_port
        servers.append(server)
    return servers


def taskset(cores, command):
    return ["taskset", "-c", cores] + command


def fetch_status(url, timeout, *options):
    out = subprocess.run(["curl", "-sk", "-o", "/dev/null", "-w", "%{http_code} %{size_download} %{http_version}",
                          "--max-time", str(timeout)] + list(options) + [url],
                         capture_output=True, text=True, timeout=timeout + 5).stdout.split()
    return out


def check_answers(server, timeout=10):
    checks = [(SMALL, SMALL_SIZE), (ASSET, ASSET_SIZE), (LARGE, LARGE_SIZE)]
    for tls in ([False, True] if server.tls_port else [False]):
        for path, size in checks:
            out = fetch_status(server.url(path, tls), timeout)
            if out[:2] != ["200", str(size)]:
                raise RuntimeError("%s answered %s for %s" % (server.name, out, server.url(path, tls)))
    if server.tls_port:
        server.h2 = fetch_status(server.url(SMALL, True), timeout, "--http2")[2:] == ["2"]


def run_wrk(server, load_cores, duration, url, args=WRK_ARGS):
    command = taskset(load_cores, ["wrk"] + args + ["-d%ds" % duration, "--timeout", "5s", url])
    out = subprocess.run(command, capture_output=True, text=True, timeout=duration + 30).stdout
    found = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = 0
    for m in re.finditer(r"(connect|read|write|timeout) (\d+)", out):
        errors += int(m.group(2))
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if m:
        errors += int(m.group(1))
    return (float(found.group(1)) if found else 0.0), errors


def run_h2load(server, load_cores, url):
    command = taskset(load_cores, ["h2load"] + H2LOAD_ARGS + [url])
    out = subprocess.run(command, capture_output=True, text=True, timeout=120).stdout
    found = re.search(r"finished in [\d.]+\w+, ([\d.]+) req/s", out)
    m = re.search(r"requests: \d+ total, \d+ started, \d+ done, \d+ succeeded, (\d+) failed, (\d+) errored", out)
    errors = int(m.group(1)) + int(m.group(2)) if m else 1
    return (float(found.group(1)) if found else 0.0), errors


class Holder:
    """IDLE idle connections to one server, held by a process of client.py."""

    def __init__(self, server, load_cores, seconds, tls=False):
        command = [PYTHON, CLIENT, "holdtls" if tls else "hold", HOST, str(server.tls_port if tls else server.port),
                   str(IDLE), str(seconds)]
        self.process = subprocess.Popen(
            taskset(load_cores, command),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, start_new_session=True)
        line = self.process.stdout.readline().split()
        self.count = int(line[1]) if len(line) == 2 and line[0] == "ready" else 0

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=5)


def settled_rss(pid, seconds=6):
    """The tree's RSS once it stops changing (three equal samples)."""
    end = time.monotonic() + seconds
    last, same = None, 0
    while time.monotonic() < end:
        rss = tree_rss_kb(pid)
        same = same + 1 if rss == last else 0
        if same >= 2:
            break
        last = rss
        time.sleep(0.25)
    return tree_rss_kb(pid)


def measure_memory(server, load_cores, tls=False):
    # Warm up first, so that what the first requests grow once is not
    # counted against the idle connections.
    for _ in range(20):
        subprocess.run(["curl", "-sk", "-o", "/dev/null", server.url(SMALL, tls)], timeout=10)
    before = settled_rss(server.process.pid)
    holder = Holder(server, load_cores, 60, tls)
    try:
        after = settled_rss(server.process.pid)
    finally:
        holder.close()
    return (after - before) / max(1, holder.count), holder.count


def measure_large(server, load_cores, tls=False):
    out = subprocess.run(taskset(load_cores, ["curl", "-sk", "-o", "/dev/null", "--max-time", "120", "-w",
                                              "%{size_download} %{time_total}", server.url(LARGE, tls)]),
                         capture_output=True, text=True, timeout=130).stdout.split()
    size, seconds = int(out[0]), float(out[1])
    return size / seconds / 1e6 if size == LARGE_SIZE and seconds > 0 else 0.0


def probe_under_load(load, pause, load_cores, probe_args, timeout):
    """Runs the client with probe_args once load (a process of its own
    session) has had pause seconds, then ends load: the probes' times (ms)
    and the count of failed probes."""
    try:
        time.sleep(pause)
        out = subprocess.run(taskset(load_cores, [PYTHON, CLIENT] + probe_args),
                             capture_output=True, text=True, timeout=timeout).stdout.split()
    finally:
        try:
            os.killpg(load.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        load.wait(timeout=10)
    samples = [float(v) for v in out if v != "error"]
    return samples, len(out) - len(samples)


def measure_latency(server, load_cores, seconds):
    pull = subprocess.Popen(taskset(load_cores, [PYTHON, CLIENT, "pull", HOST, str(server.port), LARGE,
                                                 str(seconds + 1)]),
                            stdout=subprocess.DEVNULL, start_new_session=True)
    return probe_under_load(pull, 0.3, load_cores, ["probe", HOST, str(server.port), SMALL, str(seconds), "2"],
                            seconds + 30)


def measure_slow_read(server, load_cores):
    """The probes' times (ms) while the slow readers come and hold on, and
    the count of failed probes; the readers are gone before it returns."""
    seconds = 30
    attack = subprocess.Popen(taskset(load_cores, ["slowhttptest"] + SLOW_READ_ARGS + [
                                  "-l", str(seconds), "-u", "http://%s:%d%s" % (HOST, server.port, LARGE)]),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    probed = probe_under_load(attack, 0.5, load_cores,
                              ["probes", HOST, str(server.port), SMALL, str(SLOW_PROBES), "300"], seconds + 60)
    time.sleep(3)  # the readers' connections close
    return probed


def fmt(value, unit=""):
    if value != value:  # nan
        return "-"
    if abs(value) >= 100:
        return "%.0f%s" % (value, unit)
    if abs(value) >= 10:
        return "%.1f%s" % (value, unit)
    if abs(value) >= 0.1 or value == 0:
        return "%.2f%s" % (value, unit)
    return "%.2g%s" % (value, unit)


def print_table(header, rows, out):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header), file=out)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|", file=out)
    for r in rows:
        print(line(r), file=out)


def parse_variant(text):
    name, _, variant_text = text.partition("=")
    binary, env = None, {}
    for item in filter(None, variant_text.split(",")):
        key, _, value = item.partition("=")
        if key == "bin":
            binary = value
        else:
            env[key] = value
    return name, binary, env


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lantana", required=True, help="the lantanad executable")
    parser.add_argument("--variant", action="append", default=[],
                        help="another Lantana to compare: NAME=bin=PATH,VAR=VALUE,... (either part optional)")
    parser.add_argument("--peers", default="nginx,lighttpd,busybox,python", help="comma-separated (default: all)")
    parser.add_argument("--tests", default=",".join(TESTS), help="comma-separated, of %s (default: all)"
                        % ",".join(TESTS))
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds of the wrk and latency runs")
    parser.add_argument("--duration", type=int, default=10, help="seconds of each wrk run")
    parser.add_argument("--latency-seconds", type=int, default=3, help="seconds of probing in each latency round")
    parser.add_argument("--core", type=int, default=None, help="the core of every server (default 1)")
    parser.add_argument("--limit", type=int, default=3600, help="the whole run stops after so many seconds")
    args = parser.parse_args()

    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        raise SystemExit("needs at least 2 cores")
    core = args.core if args.core is not None else cores[1]
    load_cores = ",".join(str(c) for c in cores if c != core)
    tests = args.tests.split(",")

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGALRM, on_signal)
    signal.alarm(args.limit)
    root = tempfile.mkdtemp(prefix="lantana-bench.")
    servers = []
    try:
        www = make_site(root)
        certificate = make_certificate(root)
        servers.append(lantana_server("lantana", os.path.abspath(args.lantana), {}, root, www, free_port(),
                                      certificate))
        for text in args.variant:
            name, binary, env = parse_variant(text)
            servers.append(lantana_server(name, os.path.abspath(binary or args.lantana), env, root, www,
                                          free_port(), certificate))
            parts = (["executable " + binary] if binary else []) + ["%s=%s" % kv for kv in env.items()]
            servers[-1].note = "%s: Lantana with %s" % (name, ", ".join(parts) or "the same settings")
        servers += peer_servers([p for p in args.peers.split(",") if p], root, www, certificate)
        for s in servers:
            s.start(core, root)
        # Only what is started from here on: the servers keep the machine's.
        use_x25519_in_clients(root)
        for s in servers:
            s.wait_ready()
            check_answers(s)
        run(args, servers, core, root, load_cores, tests)
    finally:
        signal.alarm(0)
        for s in servers:
            s.stop()
        shutil.rmtree(root, ignore_errors=True)


def set_keepalive(servers, core, root, keepalive):
    """Lantana's plain port keeps connections only with keepalive=1."""
    for s in servers:
        if s.kind != "lantana":
            continue
        s.stop()
        write_lantana_settings(s, keepalive)
        s.start(core, root)
        s.wait_ready()


def run(args, servers, core, root, load_cores, tests):
    results = {s.name: {} for s in servers}
    notes = []

    def order(round_index):
        return servers if round_index % 2 == 0 else list(reversed(servers))

    def in_rounds(test, measure, rounds=args.rounds, who=servers):
        """measure(server) -> (value, errors), in alternating rounds; the median is kept."""
        runs = {s.name: [] for s in who}
        for r in range(rounds):
            for s in (who if r % 2 == 0 else list(reversed(who))):
                value, errors = measure(s)
                runs[s.name].append(value)
                if errors:
                    notes.append("%s: %d errors in %s round %d" % (s.name, errors, test, r + 1))
        for s in who:
            results[s.name][test] = median(runs[s.name])
            results[s.name][test + "_runs"] = runs[s.name]

    tls = [s for s in servers if s.tls_port]
    for test, over_tls in (("memory", False), ("tlsmemory", True)):
        if test not in tests:
            continue
        for s in (tls if over_tls else servers):
            per, count = measure_memory(s, load_cores, over_tls)
            results[s.name][test] = per
            if count != IDLE:
                notes.append("%s: %d of %d idle connections held in %s" % (s.name, count, IDLE, test))

    def with_idle(s):
        holder = Holder(s, load_cores, args.duration + 30)
        try:
            if holder.count != IDLE:
                notes.append("%s: %d of %d idle connections held" % (s.name, holder.count, IDLE))
            return run_wrk(s, load_cores, args.duration, s.url(SMALL))
        finally:
            holder.close()

    def asset(s):
        rps, errors = run_wrk(s, load_cores, args.duration, s.url(ASSET))
        return rps * ASSET_SIZE / 1e6, errors

    wrk_tests = [
        ("rps", servers, lambda s: run_wrk(s, load_cores, args.duration, s.url(SMALL))),
        ("idle", servers, with_idle),
        ("sequential", servers, lambda s: run_wrk(s, load_cores, args.duration, s.url(SMALL),
                                                  ["-t1", "-c1", "-H", "Connection: close"])),
        ("asset", servers, asset),
        ("tlskeep", tls, lambda s: run_wrk(s, load_cores, args.duration, s.url(SMALL, True), KEEP_ARGS)),
        ("handshakes", tls, lambda s: run_wrk(s, load_cores, args.duration, s.url(SMALL, True))),
        ("h2", [s for s in tls if s.h2], lambda s: run_h2load(s, load_cores, s.url(SMALL, True))),
    ]
    for test, who, measure in wrk_tests:
        if test in tests:
            in_rounds(test, measure, who=who)
    if "h2" in tests:
        for s in tls:
            if not s.h2:
                notes.append("%s: no HTTP/2 on its HTTPS port (ALPN), left out of h2" % s.name)
    if "keep" in tests:
        set_keepalive(servers, core, root, 1)
        try:
            in_rounds("keep", lambda s: run_wrk(s, load_cores, args.duration, s.url(SMALL), KEEP_ARGS))
        finally:
            set_keepalive(servers, core, root, 0)
    if "large" in tests:
        in_rounds("large", lambda s: (measure_large(s, load_cores), 0), rounds=3)
    if "tlslarge" in tests:
        in_rounds("tlslarge", lambda s: (measure_large(s, load_cores, True), 0), rounds=3, who=tls)
    if "latency" in tests:
        samples = {s.name: [] for s in servers}
        for r in range(args.rounds):
            for s in order(r):
                got, errors = measure_latency(s, load_cores, args.latency_seconds)
                samples[s.name] += got
                if errors:
                    notes.append("%s: %d failed probes in latency round %d" % (s.name, errors, r + 1))
        for s in servers:
            results[s.name]["lat50"] = median(samples[s.name])
            results[s.name]["lat99"] = percentile(samples[s.name], 99)
            results[s.name]["latn"] = len(samples[s.name])
    if "slowread" in tests:
        worst = {s.name: [] for s in servers}
        times = {s.name: [] for s in servers}
        for r in range(args.rounds):
            for s in order(r):
                got, errors = measure_slow_read(s, load_cores)
                worst[s.name].append(max(got) if got else float("nan"))
                times[s.name] += got
                if errors:
                    notes.append("%s: %d of %d probes failed during the slow-read attack in round %d"
                                 % (s.name, errors, SLOW_PROBES, r + 1))
        for s in servers:
            results[s.name]["slowworst"] = median(worst[s.name])
            results[s.name]["slowworst_runs"] = worst[s.name]
            results[s.name]["slowmedian"] = median(times[s.name])
    report(args, servers, core, load_cores, tests, results, notes)


ROWS = [
    ("rps", "1 KB requests/s, Connection: close", "higher", "/s"),
    ("idle", "the same, 1000 idle connections held", "higher", "/s"),
    ("keep", "1 KB requests/s, keep-alive (lantana keepalive=1)", "higher", "/s"),
    ("sequential", "1 KB requests/s, one client after another, Connection: close", "higher", "/s"),
    ("asset", "64 KB file, Connection: close", "higher", " MB/s"),
    ("tlskeep", "HTTPS 1 KB requests/s, keep-alive", "higher", "/s"),
    ("h2", "HTTP/2 1 KB requests/s (h2load -c64 -m10, 64,000 requests)", "higher", "/s"),
    ("handshakes", "HTTPS full handshakes/s, a 1 KB GET each", "higher", "/s"),
    ("large", "200 MB transfer throughput", "higher", " MB/s"),
    ("tlslarge", "HTTPS 200 MB transfer throughput", "higher", " MB/s"),
    ("lat50", "small-request latency during a large transfer, median", "lower", " ms"),
    ("lat99", "small-request latency during a large transfer, p99", "lower", " ms"),
    ("memory", "resident memory per idle connection", "lower", " KB"),
    ("tlsmemory", "resident memory per idle TLS connection", "lower", " KB"),
    ("slowworst", "small request during a slow-read attack, worst of 50 (median of rounds)", "lower", " ms"),
    ("slowmedian", "small request during a slow-read attack, median", "lower", " ms"),
]


def report(args, servers, core, load_cores, tests, results, notes):
    out = sys.stdout
    lantanas = [s for s in servers if s.kind == "lantana"]
    peers = [s for s in servers if s.kind == "peer"]
    rows = [r for r in ROWS if any(r[0] in results[s.name] for s in servers)]
    value = lambda server, key: results[server.name].get(key, float("nan"))
    print("\n%s, %d cores (nproc), servers on core %d, load on cores %s, %d rounds of %d s"
          % (datetime.date.today().isoformat(), os.cpu_count(), core, load_cores, args.rounds, args.duration),
          file=out)
    print("wrk %s -d%ds; idle connections: %d per server; large file %d MB by curl (3 runs);"
          % (" ".join(WRK_ARGS[:2] + ["-H 'Connection: close'"]), args.duration, IDLE, LARGE_SIZE >> 20),
          file=out)
    print("keep-alive: wrk %s; one client after another: wrk -t1 -c1 -H 'Connection: close'; 64 KB file: wrk %s;"
          % (" ".join(KEEP_ARGS), " ".join(WRK_ARGS[:2] + ["-H 'Connection: close'"])), file=out)
    print("HTTPS (one ECDSA P-256 certificate for all): keep-alive wrk %s; handshakes: wrk %s, each request a new "
          "connection; HTTP/2: h2load %s; 200 MB by curl" % (" ".join(KEEP_ARGS), " ".join(
              WRK_ARGS[:2] + ["-H 'Connection: close'"]), " ".join(H2LOAD_ARGS)), file=out)
    print("latency: sequential 1 KB requests on new connections while a 200 MB download loops;", file=out)
    print("memory: VmRSS of the server's processes with %d idle connections minus before, per connection"
          % IDLE, file=out)
    if "slowread" in tests:
        print("slow read: %d 1 KB probes, 300 ms apart, while slowhttptest %s -l 30 reads the large file"
              % (SLOW_PROBES, " ".join(SLOW_READ_ARGS)), file=out)
    print("  lantana: as shipped, without the access log (accesslog=-), tlsport on; keepalive=1 for the plain "
          "keep-alive measure only", file=out)
    for p in peers:
        print("  " + PEER_NOTES[p.name], file=out)
    for v in lantanas[1:]:
        print("  " + v.note, file=out)
    lantana, others = lantanas[0], peers + lantanas[1:]
    print("\nRatios %s/peer (medians):" % lantana.name, file=out)
    table = []
    for key, label, better, _ in rows:
        mine = value(lantana, key)
        cells = []
        for other in others:
            theirs = value(other, key)
            cells.append(fmt(mine / theirs, "x") if theirs and theirs == theirs and mine == mine else "-")
        table.append([label, better] + cells)
    print_table(["measure", "better"] + [o.name for o in others], table, out)
    print("\nMedians:", file=out)
    table = []
    for key, label, _, unit in rows:
        table.append([label] + [fmt(value(s, key), unit) for s in servers])
    print_table(["measure"] + [s.name for s in servers], table, out)
    for test in TESTS:
        ran = [s for s in servers if test + "_runs" in results[s.name]]
        if ran:
            print("%s runs: %s" % (test, "; ".join("%s %s" % (s.name, " ".join("%.0f" % v for v in
                                                     results[s.name][test + "_runs"])) for s in ran)), file=out)
    if "slowread" in tests:
        print("slow-read worst of 50, each round (ms): %s" % "; ".join(
            "%s %s" % (s.name, " ".join("%.1f" % v for v in results[s.name]["slowworst_runs"])) for s in servers),
              file=out)
    for n in notes:
        print("note: " + n, file=out)


if __name__ == "__main__":
    try:
        main()
    except Stop as e:
        sys.exit("stopped: %s" % e)
