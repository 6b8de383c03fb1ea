#!/usr/bin/env python3
"""Mailboxes and Maildirs written by real programs, and Python's mailbox reading of them.

    mail_writers.py messages DIR              the sample messages as DIR/NN.eml
    mail_writers.py python-mbox OUT           an mbox written by Python's mailbox module
    mail_writers.py formail OUT               an mbox written by formail (procmail)
    mail_writers.py dovecot-mbox OUT          an mbox written by Dovecot (Status, X-UID, Content-Length)
    mail_writers.py python-maildir DIR        a Maildir written by Python's mailbox module, with flags
    mail_writers.py dovecot-maildir DIR       a Maildir written by Dovecot, with flags
    mail_writers.py expect-mbox FILE KIND     what an import of the mbox must store, as JSON
    mail_writers.py expect-maildir DIR        what an import of the Maildir must store, as JSON
    mail_writers.py all DIR                   all of the above in DIR, each expectation beside its
                                              file (FILE.KIND.json, MAILDIR.json), and every variant
                                              of dbx_writer.py as dbx/VARIANT.dbx; a writer that is
                                              not installed leaves its file out

Exit status 77 when the writing program is not installed.

The expectation of an mbox is Python's mailbox.mbox reading of the file, message by message,
with the one difference that is the import's on purpose: mboxo and mboxrd quoting is undone
(Python hands the quoted lines on as they are): ">From " loses its ">" in mboxo, each
">...>From " loses one ">" in mboxrd, nothing in mboxcl2. Read as mboxcl2, a file whose every
message has a Content-Length header (Dovecot's) is expected as that header says, with the
header block read by Python's email parser: mailbox.mbox ignores the header and splits at
the unquoted "From " line of a body.
The expectation of a Maildir is mailbox.Maildir's reading, "cur" then "new" in name order, with
the status the flags give: unread (4) unless seen, flagged (16), replied (1), passed (2).
"""
import base64
import email.parser
import email.utils
import imaplib
import json
import mailbox
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

MESSAGES = [
    b"From: Alice Martin <alice@example.com>\nTo: Bob <bob@example.org>\nSubject: Plain\n"
    b"Date: Tue, 1 Jul 2003 10:52:37 +0200\n\nHello Bob.\n",
    # A body line that begins with "From " after an empty line (every writer quotes it) and a
    # quoted reply's header block, which must not start a message.
    b"From: Bob <bob@example.org>\nTo: Alice Martin <alice@example.com>\nSubject: Re: Plain\n"
    b"Date: Wed, 2 Jul 2003 09:00:00 +0200\n\nThanks.\n\nFrom the archive, 10:30 as agreed.\n\n"
    b"From: Alice Martin\nSent: Tuesday, July 01, 2003 10:52\nTo: Bob\nSubject: Plain\n\nHello Bob.\n",
    b"From: Carol <carol@example.net>\nTo: Bob <bob@example.org>\nSubject: Quoted lines\n"
    b"Date: Thu, 3 Jul 2003 12:00:00 +0000\n\n>From here\n>>From there\nend\n",
    b"From: Dan <dan@example.com>\r\nTo: Bob <bob@example.org>\r\nSubject: caf\xe9 in eight bits\r\n"
    b"Date: Fri, 4 Jul 2003 08:00:00 +0000\r\n\r\nCaf\xe9 au lait.\r\n",
    b"From: Eve <eve@example.com>\nTo: Bob <bob@example.org>\nSubject: Ends with an empty line\n"
    b"Date: Sat, 5 Jul 2003 08:00:00 +0000\n\nLast line, then an empty one.\n\n",
]
# Dovecot keeps "From " lines of a body as they are and relies on Content-Length.
DOVECOT_MESSAGES = [0, 1, 2, 3, 4]
MAILDIR_FLAGS = ["S", "", "FS", "RS", "P"]


def status_of(flags, subdir):
    status = 0
    if subdir == "new" or "S" not in flags:
        status |= 0x04
    if "F" in flags:
        status |= 0x10
    if "R" in flags:
        status |= 0x01
    if "P" in flags:
        status |= 0x02
    return status


def dovecot_imap(home, location):
    imap = shutil.which("imap", path="/usr/lib/dovecot")
    if not imap:
        sys.exit(77)
    os.makedirs(home, exist_ok=True)
    conf = os.path.join(home, "dovecot.conf")
    with open(conf, "w") as f:
        f.write("mail_location = %s\nlog_path = %s/dovecot.log\nssl = no\n" % (location, home))
    command = "env HOME=%s %s -c %s" % (home, imap, conf)
    if os.geteuid() == 0:
        # Dovecot's mail processes will not run as root.
        user = pwd.getpwnam("dovecot")
        for root, dirs, files in os.walk(home):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, user.pw_uid, user.pw_gid)
        command = "runuser -u dovecot -- " + command
    return imaplib.IMAP4_stream(command)


def dovecot_append(home, location, flags):
    client = dovecot_imap(home, location)
    for i in DOVECOT_MESSAGES:
        message = MESSAGES[i].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        flag_text = "(%s)" % " ".join({"S": "\\Seen", "F": "\\Flagged", "R": "\\Answered"}[c]
                                      for c in flags[i] if c in "SFR")
        typ, _ = client.append("INBOX", flag_text, None, message)
        if typ != "OK":
            sys.exit("APPEND failed")
    client.logout()


def write_formail(out):
    formail = shutil.which("formail")
    if not formail:
        sys.exit(77)
    with open(out, "wb") as f:
        for m in MESSAGES:
            f.write(subprocess.run([formail], input=m, stdout=subprocess.PIPE, check=True).stdout)


def unquote(message, kind):
    if kind == "mboxo":
        pattern = re.compile(rb"^>(From )", re.M)
    elif kind == "mboxrd":
        pattern = re.compile(rb"^>(>*From )", re.M)
    else:
        return message
    return pattern.sub(rb"\1", message)


def by_content_length(path):
    """The messages of an mbox as their Content-Length headers delimit them; None when a
    message has no such header."""
    with open(path, "rb") as f:
        data = f.read()
    messages = []
    at = 0
    while at < len(data):
        if not data.startswith(b"From ", at):
            return None
        at = data.index(b"\n", at) + 1
        end = data.find(b"\n\n", at)
        if end < 0:
            return None
        headers = data[at:end + 1]
        length = email.parser.BytesHeaderParser().parsebytes(headers).get("Content-Length")
        if length is None or not length.strip().isdigit():
            return None
        body_start = end + 2
        body_end = body_start + int(length)
        messages.append(data[at:body_end])
        at = body_end
        while data.startswith(b"\n", at):
            at += 1
    return messages


def expect_mbox(path, kind):
    if kind == "mboxcl2":
        messages = by_content_length(path)
        if messages is not None:
            return [{"raw": base64.b64encode(m).decode()} for m in messages]
    box = mailbox.mbox(path, create=False)
    messages = [box.get_bytes(key) for key in box.keys()]
    return [{"raw": base64.b64encode(unquote(m, kind)).decode()} for m in messages]


def expect_maildir(path):
    box = mailbox.Maildir(path, factory=None, create=False)
    found = []
    for key in box.keys():
        message = box.get_message(key)
        name = os.path.basename(box._toc[key])
        found.append((message.get_subdir() != "cur", name, box.get_bytes(key),
                      status_of(message.get_flags(), message.get_subdir())))
    found.sort()
    return [{"raw": base64.b64encode(raw).decode(), "status": status} for _, _, raw, status in found]


def write_all(target):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import dbx_writer

    def run(command, out):
        try:
            writer(command, out)
        except SystemExit as e:
            if e.code != 77:
                raise
            return False
        return True

    os.makedirs(os.path.join(target, "dbx"), exist_ok=True)
    writer("messages", os.path.join(target, "messages"))
    for variant in dbx_writer.VARIANTS:
        with open(os.path.join(target, "dbx", variant + ".dbx"), "wb") as f:
            f.write(dbx_writer.write(variant, MESSAGES))
    for name in ("python-mbox", "formail", "dovecot-mbox"):
        out = os.path.join(target, name + ".mbox")
        if run(name, out):
            for kind in ("mboxo", "mboxrd", "mboxcl2"):
                with open("%s.%s.json" % (out, kind), "w") as f:
                    json.dump(expect_mbox(out, kind), f)
    for name in ("python-maildir", "dovecot-maildir"):
        out = os.path.join(target, name)
        if run(name, out):
            with open(out + ".json", "w") as f:
                json.dump(expect_maildir(out), f)


def main():
    writer(sys.argv[1], sys.argv[2])


def writer(command, target):
    if command == "all":
        write_all(target)
    elif command == "messages":
        os.makedirs(target, exist_ok=True)
        for i, m in enumerate(MESSAGES):
            with open(os.path.join(target, "%02d.eml" % i), "wb") as f:
                f.write(m)
    elif command == "python-mbox":
        box = mailbox.mbox(target)
        for m in MESSAGES:
            box.add(m)
        box.close()
    elif command == "formail":
        write_formail(target)
    elif command == "dovecot-mbox":
        home = tempfile.mkdtemp()
        dovecot_append(home, "mbox:%s/mail:INBOX=%s/mail/inbox" % (home, home), MAILDIR_FLAGS)
        shutil.copyfile(os.path.join(home, "mail", "inbox"), target)
        shutil.rmtree(home)
    elif command == "python-maildir":
        box = mailbox.Maildir(target)
        for i, m in enumerate(MESSAGES):
            message = mailbox.MaildirMessage(m)
            message.set_flags(MAILDIR_FLAGS[i])
            message.set_subdir("new" if i == len(MESSAGES) - 1 else "cur")
            box.add(message)
        box.close()
    elif command == "dovecot-maildir":
        home = tempfile.mkdtemp()
        dovecot_append(home, "maildir:%s/Maildir" % home, MAILDIR_FLAGS)
        shutil.copytree(os.path.join(home, "Maildir"), target, dirs_exist_ok=True)
        shutil.rmtree(home)
    elif command == "expect-mbox":
        print(json.dumps(expect_mbox(target, sys.argv[3])))
    elif command == "expect-maildir":
        print(json.dumps(expect_maildir(target)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
