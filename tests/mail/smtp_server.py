#!/usr/bin/python3
"""A real SMTP server for the client's tests: aiosmtpd on 127.0.0.1.

Arguments: port, folder, user name, password. Each accepted message is
written to the folder as message-N.eml (the data as received, dot-stuffing
undone) with message-N.env beside it ("FROM <sender>" and one "TO <rcpt>"
a line). Each login attempt adds "<mechanism> <login> <ok|failed>" to
logins.txt. Runs until killed.
"""
import os
import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, folder, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3].encode(), sys.argv[4].encode()
count = 0


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        base = os.path.join(folder, "message-%d" % count)
        with open(base + ".env", "w") as env:
            env.write("FROM %s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                env.write("TO %s\n" % rcpt)
        with open(base + ".eml", "wb") as eml:
            eml.write(envelope.original_content)
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
    with open(os.path.join(folder, "logins.txt"), "a") as logins:
        login = auth_data.login.decode("latin-1") if isinstance(auth_data, LoginPassword) else "?"
        logins.write("%s %s %s\n" % (mechanism, login, "ok" if ok else "failed"))
    return AuthResult(success=ok, handled=False)  # a refusal answers 535


controller = Controller(Recorder(), hostname="127.0.0.1", port=port, server_hostname="mail.test",
                        authenticator=authenticator, auth_require_tls=False)
controller.start()
print("READY", port, flush=True)
signal.pause()
