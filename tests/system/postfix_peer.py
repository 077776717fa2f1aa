"""A real mail system for the mail-copy tests, run from the test's own
folders inside its namespaces: Postfix (master in the foreground, its own
main.cf and master.cf, queue and data directories under a temporary folder)
as the submission relay with STARTTLS and AUTH through Dovecot's SASL, and
as the owner's exchanger on port 25 that wants a fully qualified HELO; both
deliver to a Maildir. Dovecot runs from a config file of its own. Nothing
of the machine's own instances or /etc is used."""

import email
import email.policy
import os
import pwd
import shutil
import subprocess
import tempfile
import time

MASTER = "/usr/lib/postfix/sbin/master"
QUEUE_FOLDERS = ("active", "bounce", "corrupt", "defer", "deferred", "flush", "hold", "incoming", "private",
                 "saved", "trace", "pid")

MASTER_CF = """\
smtp       inet  n - n - - smtpd
  -o smtpd_helo_required=yes
  -o smtpd_delay_reject=no
  -o smtpd_helo_restrictions=reject_non_fqdn_helo_hostname
submission inet  n - n - - smtpd
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_tls_auth_only=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject
pickup     unix  n - n 60 1 pickup
cleanup    unix  n - n - 0 cleanup
qmgr       unix  n - n 300 1 qmgr
tlsmgr     unix  - - n 1000? 1 tlsmgr
rewrite    unix  - - n - - trivial-rewrite
bounce     unix  - - n - 0 bounce
defer      unix  - - n - 0 bounce
trace      unix  - - n - 0 bounce
verify     unix  - - n - 1 verify
flush      unix  n - n 1000? 0 flush
proxymap   unix  - - n - - proxymap
smtp       unix  - - n - - smtp
relay      unix  - - n - - smtp
showq      unix  n - n - - showq
error      unix  - - n - - error
retry      unix  - - n - - error
discard    unix  - - n - - discard
virtual    unix  - n n - - virtual
anvil      unix  - - n - 1 anvil
scache     unix  - - n - 1 scache
postlog    unix-dgram n - n - 1 postlogd
"""


class MailSystem:
    """Postfix and Dovecot for one test. `maildir` collects what Postfix
    delivers to MAILBOX; `user` and `password` are the relay's account."""

    def __init__(self, hostname, domain, mailbox, user, password, cert, key, auth_port=12345):
        self.root = tempfile.mkdtemp(prefix="lantana-postfix-")
        os.chmod(self.root, 0o755)
        self.mailbox, self.user, self.password = mailbox, user, password
        self.etc = self.path("etc")
        self.queue = self.path("queue")
        self.data = self.path("data")
        self.mail = self.path("mail")
        self.log = self.path("postfix.log")
        self.dovecot_log = self.path("dovecot.log")
        for folder in (self.etc, self.data, self.mail):
            os.makedirs(folder)
        postfix = pwd.getpwnam("postfix")
        nobody = pwd.getpwnam("nobody")
        os.chown(self.data, postfix.pw_uid, postfix.pw_gid)
        os.chown(self.mail, nobody.pw_uid, nobody.pw_gid)
        os.makedirs(self.queue)
        for name in QUEUE_FOLDERS:
            os.makedirs(os.path.join(self.queue, name), mode=0o700)
            os.chown(os.path.join(self.queue, name), postfix.pw_uid, postfix.pw_gid)
        for name, mode in (("public", 0o710), ("maildrop", 0o730)):
            folder = os.path.join(self.queue, name)
            os.makedirs(folder, mode=mode)
            os.chmod(folder, mode)
            os.chown(folder, postfix.pw_uid, 106)
        local, _, _ = mailbox.partition("@")
        self.maildir = os.path.join(self.mail, local)
        with open(os.path.join(self.etc, "vmailbox"), "w") as f:
            f.write(f"{mailbox} {local}/\n")
        shutil.copy(cert, os.path.join(self.etc, "cert.pem"))
        shutil.copy(key, os.path.join(self.etc, "key.pem"))
        with open(os.path.join(self.etc, "main.cf"), "w") as f:
            f.write(f"""\
compatibility_level = 3.6
config_directory = {self.etc}
meta_directory = {self.etc}
queue_directory = {self.queue}
data_directory = {self.data}
mail_owner = postfix
setgid_group = postdrop
maillog_file_prefixes = {self.root}
maillog_file = {self.log}
myhostname = {hostname}
mydomain = {hostname.partition('.')[2]}
myorigin = $myhostname
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
smtputf8_enable = no
biff = no
virtual_mailbox_domains = {domain}
virtual_mailbox_base = {self.mail}
virtual_mailbox_maps = texthash:{self.etc}/vmailbox
virtual_uid_maps = static:{nobody.pw_uid}
virtual_gid_maps = static:{nobody.pw_gid}
virtual_minimum_uid = 1
smtpd_tls_cert_file = {self.etc}/cert.pem
smtpd_tls_key_file = {self.etc}/key.pem
smtpd_tls_security_level = may
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:{auth_port}
smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination
smtpd_recipient_restrictions =
local_header_rewrite_clients =
always_add_missing_headers = no
""")
        with open(os.path.join(self.etc, "master.cf"), "w") as f:
            f.write(MASTER_CF)
        dovecot_dir = self.path("dovecot")
        os.makedirs(os.path.join(dovecot_dir, "run"))
        os.makedirs(os.path.join(dovecot_dir, "state"))
        with open(os.path.join(dovecot_dir, "users"), "w") as f:
            f.write(f"{user}:{{PLAIN}}{password}::::::\n")
        self.dovecot_conf = os.path.join(dovecot_dir, "dovecot.conf")
        with open(self.dovecot_conf, "w") as f:
            f.write(f"""\
base_dir = {dovecot_dir}/run
state_dir = {dovecot_dir}/state
log_path = {self.dovecot_log}
protocols =
ssl = no
listen = 127.0.0.1
default_internal_user = dovecot
default_login_user = dovenull
auth_mechanisms = plain login cram-md5
auth_verbose = yes
auth_verbose_passwords = no
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {dovecot_dir}/users
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={self.mail}/%u
}}
service auth {{
  inet_listener {{
    address = 127.0.0.1
    port = {auth_port}
  }}
}}
""")
        self.processes = []

    def path(self, name):
        return os.path.join(self.root, name)

    def start(self):
        self.processes.append(subprocess.Popen(["dovecot", "-F", "-c", self.dovecot_conf],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "MAIL_CONFIG": self.etc}
        self.master_output = open(self.path("master.out"), "wb")
        self.processes.append(subprocess.Popen([MASTER, "-c", self.etc, "-d"], env=env,
                                               stdout=self.master_output, stderr=subprocess.STDOUT))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            listening = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout
            if all(f"127.0.0.1:{port} " in listening for port in (25, 587, 12345)):
                return self
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError(f"a mail peer ended at its start: {self.logs()}")
            time.sleep(0.1)
        raise AssertionError(f"Postfix or Dovecot did not start: {self.logs()}")

    def logs(self):
        text = ""
        for name in (self.path("master.out"), self.log, self.dovecot_log):
            if os.path.exists(name):
                with open(name, errors="replace") as f:
                    text += f.read()
        return text

    def delivered(self):
        """The messages delivered to the mailbox, as bytes, oldest first."""
        folder = os.path.join(self.maildir, "new")
        if not os.path.isdir(folder):
            return []
        found = []
        for name in sorted(os.listdir(folder), key=lambda n: os.stat(os.path.join(folder, n)).st_mtime):
            with open(os.path.join(folder, name), "rb") as f:
                found.append(f.read())
        return found

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        if hasattr(self, "master_output"):
            self.master_output.close()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def parse_without_defects(raw):
    """The message as python's parser reads it with the default policy, and
    every defect it found in the message, its headers and its parts."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    defects = []
    for part in message.walk():
        defects += [repr(d) for d in part.defects]
        for name, value in part.items():
            defects += [f"{name}: {d!r}" for d in getattr(value, "defects", ())]
    return message, defects


def spamassassin(raw, folder):
    """SpamAssassin's score and the names of the rules that hit, with
    local tests only and preferences of the test's own."""
    prefs = os.path.join(folder, "user_prefs")
    with open(prefs, "w") as f:
        f.write("use_bayes 0\nuse_auto_whitelist 0\n")
    env = dict(os.environ, HOME=folder)
    report = subprocess.run(["spamassassin", "-L", "-t", "-p", prefs], input=raw, capture_output=True,
                            env=env, timeout=120).stdout.decode("utf-8", "replace")
    head = report.partition("\n\n")[0]
    score = None
    for line in head.splitlines():
        if line.startswith("X-Spam-Status:"):
            score = float(line.split("score=")[1].split()[0])
    rules = []
    details = report.split("Content analysis details:")[-1]
    for line in details.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0].lstrip("-").replace(".", "", 1).isdigit() and words[1].isupper():
            rules.append(words[1])
    return score, rules, report
