#!/usr/bin/env python3
"""SMTP server for tests that records every envelope and message it accepts.

    smtpd.py CONFIG.json     (written by testenv.py)

Listens on three loopback ports: plain text with STARTTLS offered (AUTH allowed without TLS),
implicit TLS, and one that refuses MAIL and AUTH before STARTTLS. AUTH PLAIN, LOGIN and CRAM-MD5
check the test users, including those added by `mailbox.py add-user`. Each accepted message is
stored in SPOOL/USER/ (USER is the authenticated user, or _anonymous) as NAME.eml (the bytes
received after DATA, dot-unstuffed) and then NAME.json (the envelope); a test that sees the .json
can read both. NAMEs sort in the order the messages arrived.

Addresses steer the replies so that tests can reach the error paths of a client:
  MAIL FROM whose local part starts with "reject"   -> 550 5.7.1
  RCPT TO   whose local part starts with "reject"   -> 550 5.1.1
  RCPT TO   whose local part starts with "tempfail" -> 451 4.3.0
"""

import asyncio
import hmac
import itertools
import json
import os
import secrets
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

_sequence = itertools.count(1)
# Spool folder of mail sent without AUTH; no user name can be this (mailbox.py add-user).
ANONYMOUS = "_anonymous"


def local_part(address):
    return address.rsplit("@", 1)[0].lower()


class Recorder:
    def __init__(self, users, extra_users_file, spool):
        self.users = users
        self.extra_users_file = extra_users_file
        self.spool = spool

    def password_of(self, user):
        """The fixed users, and those that tests add while the servers run (mailbox.py add-user)."""
        if user in self.users:
            return self.users[user]
        try:
            with open(self.extra_users_file) as f:
                extra = {u["name"]: u["password"] for u in json.load(f)}
        except (OSError, ValueError):
            return None
        return extra.get(user)

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        user = auth_data.login.decode("utf-8", "replace")
        expected = self.password_of(user)
        ok = expected is not None and hmac.compare_digest(
            expected.encode(), auth_data.password)
        return AuthResult(success=ok, handled=False,
                          auth_data=LoginPassword(auth_data.login, b"") if ok else None)

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%s.%d@korvo.test>" % (secrets.token_hex(8), time.time_ns())
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
        expected = self.password_of(user)
        if expected is None:
            return AuthResult(success=False, handled=False)
        want = hmac.new(expected.encode(), challenge.encode(), "md5").hexdigest()
        if not hmac.compare_digest(want, digest.lower()):
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if local_part(address).startswith("reject"):
            return "550 5.7.1 Sender rejected"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 2.1.0 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        part = local_part(address)
        if part.startswith("reject"):
            return "550 5.1.1 Recipient rejected"
        if part.startswith("tempfail"):
            return "451 4.3.0 Try again later"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        name = "%d-%06d" % (time.time_ns(), next(_sequence))
        auth_data = session.auth_data if session.authenticated else None
        record = {
            "id": name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
            "auth_user": auth_data.login.decode("utf-8", "replace") if auth_data else None,
            "helo": session.host_name,
            "tls": server.korvo_tls if server.korvo_tls == "implicit"
                   else ("starttls" if server._tls_protocol is not None else "none"),
            "port": server.korvo_port,
            "message_file": name + ".eml",
        }
        # One folder per authenticated user, so that tests running at the same time, each with
        # its own user, never see or clear each other's mail.
        folder = os.path.join(self.spool, record["auth_user"] or ANONYMOUS)
        os.makedirs(folder, exist_ok=True)
        eml = os.path.join(folder, name + ".eml")
        with open(eml + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.replace(eml + ".tmp", eml)
        meta = os.path.join(folder, name + ".json")
        with open(meta + ".tmp", "w") as f:
            json.dump(record, f, indent=2)
        os.replace(meta + ".tmp", meta)
        return "250 2.0.0 OK queued as %s" % name


def make_factory(recorder, port, tls_mode, context):
    def factory():
        # 128 MB instead of aiosmtpd's 32 MB: the transport benchmark sends a 50 MB message.
        server = SMTP(recorder, hostname="localhost", decode_data=False, enable_SMTPUTF8=True,
                      data_size_limit=128 * 1024 * 1024,
                      authenticator=recorder.authenticate,
                      tls_context=context if tls_mode != "implicit" else None,
                      require_starttls=tls_mode == "required",
                      auth_require_tls=tls_mode == "required")
        server.korvo_port = port
        server.korvo_tls = "implicit" if tls_mode == "implicit" else "none"
        return server
    return factory


async def serve(config):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(config["cert"], config["key"])
    recorder = Recorder(config["users"], config["extra_users"], config["spool"])
    loop = asyncio.get_running_loop()
    servers = []
    for mode, key in (("optional", "plain"), ("implicit", "implicit_tls"), ("required", "tls_required")):
        port = config["ports"][key]
        servers.append(await loop.create_server(
            make_factory(recorder, port, mode, context), config["host"], port,
            ssl=context if mode == "implicit" else None, reuse_address=True))
    with open(config["pid_file"], "w") as f:
        f.write("%d\n" % os.getpid())
    print("listening on %s ports %s" % (config["host"], sorted(config["ports"].values())), flush=True)
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    await stop
    for server in servers:
        server.close()


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    asyncio.run(serve(config))


if __name__ == "__main__":
    main()
