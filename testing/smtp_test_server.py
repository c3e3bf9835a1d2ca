"""A loopback SMTP server for the submission tests, on aiosmtpd.

Usage: smtp_test_server.py PORT MODE CERT KEY RECORDS [--exclude MECH ...] [--answer STAGE REPLY ...]
MODE is "tls" (implicit TLS) or "start_tls" (STARTTLS required). Users: alice with the password
"secret" (PLAIN, LOGIN) and the access token "token-123" (XOAUTH2). Every accepted message is
appended to RECORDS as one JSON line: mail_from, mail_options, rcpt_tos, rcpt_options and the
DATA bytes in hexadecimal. --answer makes the server give REPLY (a whole reply line such as
"550 5.1.1 no such user") to every AUTH, MAIL, RCPT or DATA, as STAGE ("auth", "mail", "rcpt",
"data") says, whatever the client sent. Prints "ready" once the listener accepts connections.
"""

import argparse
import base64
import json
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = b"alice"
PASSWORD = b"secret"
TOKEN = b"token-123"


# Replies chosen on the command line, by stage.
ANSWERS = {}


def auth_result(ok):
    if "auth" in ANSWERS:
        return AuthResult(success=False, handled=False, message=ANSWERS["auth"])
    # handled=False makes the server send its own 535 reply.
    return AuthResult(success=ok, handled=False)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return auth_result(ok)


class XOAuth2Smtp(SMTP):
    async def auth_XOAUTH2(self, _, args):
        if len(args) < 2:
            return auth_result(False)
        try:
            fields = base64.b64decode(args[1], validate=True).split(b"\x01")
        except Exception:
            return auth_result(False)
        ok = len(fields) >= 2 and fields[0] == b"user=" + USER and fields[1] == b"auth=Bearer " + TOKEN
        return auth_result(ok)


class Recorder:
    def __init__(self, path):
        self.path = path
        # A handler hook replaces the server's own handling of its command, so it exists only
        # where a reply was chosen.
        if "mail" in ANSWERS:
            self.handle_MAIL = self.answer_mail
        if "rcpt" in ANSWERS:
            self.handle_RCPT = self.answer_rcpt

    async def answer_mail(self, server, session, envelope, address, mail_options):
        return ANSWERS["mail"]

    async def answer_rcpt(self, server, session, envelope, address, rcpt_options):
        return ANSWERS["rcpt"]

    async def handle_DATA(self, server, session, envelope):
        if "data" in ANSWERS:
            return ANSWERS["data"]
        record = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "rcpt_options": envelope.rcpt_options,
            "data": envelope.original_content.hex(),
        }
        with open(self.path, "a", encoding="utf-8") as records:
            records.write(json.dumps(record) + "\n")
        return "250 2.0.0 accepted"


class XOAuth2Controller(Controller):
    def factory(self):
        return XOAuth2Smtp(self.handler, **self.SMTP_kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("mode", choices=["tls", "start_tls"])
    parser.add_argument("cert")
    parser.add_argument("key")
    parser.add_argument("records")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--answer", action="append", nargs=2, default=[], metavar=("STAGE", "REPLY"))
    args = parser.parse_args()
    ANSWERS.update(dict(args.answer))

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    common = dict(authenticator=authenticator, auth_exclude_mechanism=args.exclude)
    if args.mode == "tls":
        # Implicit TLS is invisible to the STARTTLS bookkeeping: AUTH must not wait for it.
        controller = XOAuth2Controller(Recorder(args.records), hostname="127.0.0.1", port=args.port,
                                       ssl_context=context, auth_require_tls=False, **common)
    else:
        controller = XOAuth2Controller(Recorder(args.records), hostname="127.0.0.1", port=args.port,
                                       tls_context=context, require_starttls=True, **common)
    controller.start()
    print("ready", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
