"""What a Python test needs to use the loopback test servers (see testenv/README.md).

    from korvo_testenv import TestEnv
    env = TestEnv()                        # reads $KORVO_TESTENV_DIR/servers.json
    env.port("imaps"), env.ca_file, env.password("alice"), env.ssl_context()
    env.mailbox("put", "alice", "msg.eml") # runs testenv/mailbox.py, returns its JSON
    env.add_user("my-test")                # (name, password) for Dovecot and SMTP, this test only
    env.smtp_messages("my-test"), env.clear_smtp_messages("my-test")
    env.dns_query("2.0.0.127.bl.korvo.test")
"""

import json
import os
import socket
import ssl
import struct
import subprocess

# Spool folder of mail sent without AUTH (shared by all tests: tell messages apart by content).
ANONYMOUS = "_anonymous"


class TestEnv:
    def __init__(self, run_dir=None):
        self.run_dir = run_dir or os.environ.get("KORVO_TESTENV_DIR")
        if not self.run_dir:
            raise RuntimeError("KORVO_TESTENV_DIR is not set: run the test through ctest")
        with open(os.path.join(self.run_dir, "servers.json")) as f:
            self.servers = json.load(f)
        self.host = self.servers["host"]
        self.ca_file = self.servers["ca_file"]

    def port(self, name):
        return self.servers["ports"][name]

    def users(self):
        return {u["name"]: u["password"] for u in self.servers["users"]}

    def password(self, user):
        return self.users()[user]

    def ssl_context(self):
        """Trusts the test CA only, and checks the host name."""
        return ssl.create_default_context(cafile=self.ca_file)

    def mailbox(self, *args, stdin=None):
        """Runs mailbox.py with `args`; returns its parsed JSON output (raw bytes for fetch)."""
        done = subprocess.run([self.servers["python"], self.servers["mailbox_script"],
                               "--servers", os.path.join(self.run_dir, "servers.json"), *args],
                              input=stdin, capture_output=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("mailbox.py %s failed: %s" % (" ".join(args), done.stderr.decode()))
        return done.stdout if args[0] == "fetch" else json.loads(done.stdout)

    def add_user(self, name):
        """A user of Dovecot and the SMTP recorder that only this test uses: (name, password)."""
        user = self.mailbox("add-user", name)
        return user["name"], user["password"]

    def smtp_messages(self, user=None):
        """[(envelope dict, message bytes)] the recorder took from `user` (None: from anyone,
        ANONYMOUS: without AUTH), oldest first."""
        spool = self.servers["smtp_spool"]
        folders = [user] if user else sorted(os.listdir(spool))
        found = []
        for folder in folders:
            path = os.path.join(spool, folder)
            if not os.path.isdir(path):
                continue
            for name in sorted(n for n in os.listdir(path) if n.endswith(".json")):
                with open(os.path.join(path, name)) as f:
                    record = json.load(f)
                with open(os.path.join(path, record["message_file"]), "rb") as f:
                    found.append((record, f.read()))
        found.sort(key=lambda item: item[0]["id"])
        return found

    def clear_smtp_messages(self, user):
        """Forgets what `user` sent; other tests' users keep theirs."""
        path = os.path.join(self.servers["smtp_spool"], user)
        if os.path.isdir(path):
            for name in os.listdir(path):
                os.remove(os.path.join(path, name))

    def dns_query(self, name, qtype=1):
        """Sends one UDP query to rbldnsd; returns (rcode, [(type, rdata bytes), ...])."""
        txid = int.from_bytes(os.urandom(2), "big")
        query = struct.pack(">HHHHHH", txid, 0x0100, 1, 0, 0, 0)
        for label in name.rstrip(".").split("."):
            query += bytes([len(label)]) + label.encode()
        query += b"\0" + struct.pack(">HH", qtype, 1)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(5)
            s.sendto(query, (self.host, self.port("dns")))
            reply, _ = s.recvfrom(4096)
        rid, flags, qd, an, _, _ = struct.unpack(">HHHHHH", reply[:12])
        if rid != txid:
            raise RuntimeError("DNS reply for another query")
        pos = 12
        for _ in range(qd):
            pos = _skip_name(reply, pos) + 4
        answers = []
        for _ in range(an):
            pos = _skip_name(reply, pos)
            rtype, _, _, length = struct.unpack(">HHIH", reply[pos:pos + 10])
            pos += 10
            answers.append((rtype, reply[pos:pos + length]))
            pos += length
        return flags & 0xF, answers

    def dns_query_log(self):
        try:
            with open(self.servers["dns_query_log"], errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


def _skip_name(packet, pos):
    while True:
        length = packet[pos]
        if length == 0:
            return pos + 1
        if length & 0xC0 == 0xC0:
            return pos + 2
        pos += 1 + length
