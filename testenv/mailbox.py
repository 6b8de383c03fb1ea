#!/usr/bin/env python3
"""Puts messages into, lists and empties the test users' mailboxes on the test Dovecot.

    mailbox.py put   USER [--mailbox M] [--flags '\\Seen ...'] FILE...   (FILE may be -)
    mailbox.py list  USER [--mailbox M]
    mailbox.py fetch USER UID [--mailbox M]
    mailbox.py clear USER [--mailbox M]
    mailbox.py reset USER
    mailbox.py add-user NAME

Works over IMAP on the plain port as the user, so Dovecot itself writes the maildir. The
servers file comes from --servers, else $KORVO_TESTENV_DIR/servers.json. Output is JSON on
stdout (fetch writes the raw message); errors go to stderr with a non-zero exit status.
  put      -> [uid, ...] in the order of the files
  list     -> [{"uid", "flags", "size", "message_id", "subject"}, ...] in UID order
  clear    -> messages of one mailbox flagged \\Deleted and expunged
  reset    -> INBOX emptied and every other mailbox of the user deleted
  add-user -> {"name", "password"}: a user with a random password for Dovecot and the SMTP
              recorder, so that a test owns a mailbox and a spool folder that no test running
              at the same time touches; the same name gives the same user again
"""

import argparse
import email.parser
import email.policy
import fcntl
import imaplib
import json
import os
import re
import secrets
import sys
import time


def load_servers(path):
    if not path:
        run_dir = os.environ.get("KORVO_TESTENV_DIR")
        if not run_dir:
            raise SystemExit("mailbox.py: set KORVO_TESTENV_DIR or pass --servers")
        path = os.path.join(run_dir, "servers.json")
    with open(path) as f:
        servers = json.load(f)
    servers["file"] = path
    return servers


def password_of(servers, user):
    for entry in servers["users"]:
        if entry["name"] == user:
            return entry["password"]
    extra = os.path.join(os.path.dirname(servers["file"]), "extra-users.json")
    if os.path.exists(extra):
        with open(extra) as f:
            for entry in json.load(f):
                if entry["name"] == user:
                    return entry["password"]
    raise SystemExit("mailbox.py: no test user %r" % user)


def connect(servers, user):
    imap = imaplib.IMAP4(servers["host"], servers["ports"]["imap"], timeout=30)
    imap.login(user, password_of(servers, user))
    return imap


def check(reply, what):
    status, data = reply
    if status != "OK":
        raise SystemExit("mailbox.py: %s failed: %r" % (what, data))
    return data


def quoted(name):
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def select(imap, mailbox, readonly=False):
    check(imap.select(quoted(mailbox), readonly=readonly), "SELECT " + mailbox)


def cmd_put(imap, args):
    if args.mailbox.upper() != "INBOX":
        imap.create(quoted(args.mailbox))  # already there is fine
    uids = []
    for name in args.files:
        data = sys.stdin.buffer.read() if name == "-" else open(name, "rb").read()
        flags = "(%s)" % args.flags if args.flags else None
        reply = check(imap.append(quoted(args.mailbox), flags, None, data), "APPEND " + name)
        match = re.search(rb"APPENDUID \d+ (\d+)", reply[0] or b"")
        uids.append(int(match.group(1)) if match else None)
    json.dump(uids, sys.stdout)
    print()


def cmd_list(imap, args):
    select(imap, args.mailbox, readonly=True)
    data = check(imap.uid("FETCH", "1:*", "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])"), "FETCH")
    parser = email.parser.BytesHeaderParser(policy=email.policy.default)
    messages = []
    for item in data:
        if not isinstance(item, tuple):
            continue
        meta, header = item
        uid = int(re.search(rb"UID (\d+)", meta).group(1))
        flags = re.search(rb"FLAGS \(([^)]*)\)", meta).group(1).decode().split()
        size = int(re.search(rb"RFC822\.SIZE (\d+)", meta).group(1))
        parsed = parser.parsebytes(header)
        messages.append({"uid": uid, "flags": flags, "size": size,
                         "message_id": str(parsed.get("Message-ID", "")),
                         "subject": str(parsed.get("Subject", ""))})
    messages.sort(key=lambda m: m["uid"])
    json.dump(messages, sys.stdout, indent=1)
    print()


def cmd_fetch(imap, args):
    select(imap, args.mailbox, readonly=True)
    data = check(imap.uid("FETCH", str(args.uid), "(BODY.PEEK[])"), "FETCH")
    bodies = [item[1] for item in data if isinstance(item, tuple)]
    if not bodies:
        raise SystemExit("mailbox.py: no message with UID %d" % args.uid)
    sys.stdout.buffer.write(bodies[0])


def clear(imap, mailbox):
    select(imap, mailbox)
    if check(imap.search(None, "ALL"), "SEARCH")[0].split():
        check(imap.store("1:*", "+FLAGS.SILENT", "(\\Deleted)"), "STORE")
        check(imap.expunge(), "EXPUNGE")
    imap.close()


def cmd_clear(imap, args):
    clear(imap, args.mailbox)
    print("[]")


def cmd_reset(imap, args):
    clear(imap, "INBOX")
    names = []
    for line in check(imap.list(), "LIST"):
        match = re.match(rb'\((?P<flags>[^)]*)\) (?:"[^"]*"|NIL) (?P<name>.+)$', line or b"")
        if match and b"\\nonexistent" not in match.group("flags").lower():
            name = match.group("name").decode()
            if name.startswith('"'):
                name = name[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            if name.upper() != "INBOX":
                names.append(name)
    # Children before parents; a parent that only existed through its children goes with them.
    for name in sorted(names, key=len, reverse=True):
        status, data = imap.delete(quoted(name))
        if status != "OK" and b"NONEXISTENT" not in (data[0] or b""):
            raise SystemExit("mailbox.py: DELETE %s failed: %r" % (name, data))
    print("[]")


def cmd_add_user(servers, args):
    if not re.fullmatch(r"[a-z0-9][a-z0-9._-]{0,40}", args.name):
        raise SystemExit("mailbox.py: user names are [a-z0-9._-], at most 41 characters")
    run_dir = os.path.dirname(servers["file"])
    users_file = os.path.join(run_dir, "dovecot", "users")
    extra_file = os.path.join(run_dir, "extra-users.json")
    if args.name in (u["name"] for u in servers["users"]):
        raise SystemExit("mailbox.py: %r is one of the fixed users" % args.name)
    with open(os.path.join(run_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        extra = []
        if os.path.exists(extra_file):
            with open(extra_file) as f:
                extra = json.load(f)
        # Added users outlive a run (set-up gives them empty mailboxes again), so a test that
        # runs again gets its user back.
        entry = next((u for u in extra if u["name"] == args.name), None)
        if entry is None:
            entry = {"name": args.name, "password": secrets.token_urlsafe(12)}
            extra.append(entry)
            with open(extra_file + ".tmp", "w") as f:
                json.dump(extra, f, indent=2)
            os.chmod(extra_file + ".tmp", 0o600)
            os.replace(extra_file + ".tmp", extra_file)
            # Dovecot reads its passwd-file again when the modification time changes; the SMTP
            # recorder reads extra-users.json at each AUTH.
            if os.path.exists(users_file):
                before = int(os.stat(users_file).st_mtime)
                with open(users_file, "a") as f:
                    f.write("%s:{PLAIN}%s::::::\n" % (entry["name"], entry["password"]))
                # Dovecot looks at the file at most once a second and compares whole seconds:
                # every change moves the time on, and the new user is handed out only once a
                # second has passed, so that its first login makes Dovecot read the file again.
                stamp = max(int(time.time()), before + 1)
                os.utime(users_file, (stamp, stamp))
                time.sleep(1.1)
    json.dump(entry, sys.stdout)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--servers", help="servers.json of the test run")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("put")
    p.add_argument("user")
    p.add_argument("files", nargs="+")
    p.add_argument("--mailbox", default="INBOX")
    p.add_argument("--flags", default="", help="IMAP flags, e.g. '\\Seen \\Flagged'")
    for name in ("list", "clear"):
        p = sub.add_parser(name)
        p.add_argument("user")
        p.add_argument("--mailbox", default="INBOX")
    p = sub.add_parser("fetch")
    p.add_argument("user")
    p.add_argument("uid", type=int)
    p.add_argument("--mailbox", default="INBOX")
    p = sub.add_parser("reset")
    p.add_argument("user")
    p = sub.add_parser("add-user")
    p.add_argument("name")
    args = parser.parse_args()
    servers = load_servers(args.servers)
    if args.command == "add-user":
        cmd_add_user(servers, args)
        return
    imap = connect(servers, args.user)
    try:
        {"put": cmd_put, "list": cmd_list, "fetch": cmd_fetch,
         "clear": cmd_clear, "reset": cmd_reset}[args.command](imap, args)
    except imaplib.IMAP4.error as e:
        raise SystemExit("mailbox.py: IMAP error: %s" % e)
    finally:
        try:
            imap.logout()
        except (imaplib.IMAP4.error, OSError):
            pass


if __name__ == "__main__":
    main()
