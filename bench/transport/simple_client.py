#!/usr/bin/python3
"""The floor of a simple client, for bench_transport:

    simple_client.py pop3|imap HOST PORT USER PASSWORD FOLDER

Downloads every message of the user's INBOX over a plain connection, one command at a time:
for each message RETR (poplib) or UID FETCH BODY.PEEK[] (imaplib), a file of its own in FOLDER,
written and fsynced, then DELE or UID STORE \\Deleted. FOLDER is fsynced before the server may
forget the messages, at QUIT or EXPUNGE (then LOGOUT). No parsing, no index, no database.
Prints the number of messages written; errors end it with a non-zero exit status.
"""

import imaplib
import os
import poplib
import sys


def write_message(folder, number, data):
    fd = os.open(os.path.join(folder, "%d.eml" % number), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_folder(folder):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def check(reply, what):
    status, data = reply
    if status != "OK":
        raise SystemExit("simple_client.py: %s failed: %r" % (what, data))
    return data


def pop3(host, port, user, password, folder):
    # poplib refuses lines over 2048 bytes (its guard against a server that never ends a line);
    # mail may carry longer ones, which every other client here takes.
    poplib._MAXLINE = 1 << 20
    pop = poplib.POP3(host, port, timeout=60)
    pop.user(user)
    pop.pass_(password)
    count = pop.stat()[0]
    for number in range(1, count + 1):
        lines = pop.retr(number)[1]
        write_message(folder, number, b"\r\n".join(lines) + b"\r\n")
        pop.dele(number)
    sync_folder(folder)
    pop.quit()
    return count


def imap(host, port, user, password, folder):
    client = imaplib.IMAP4(host, port, timeout=60)
    client.login(user, password)
    check(client.select("INBOX"), "SELECT INBOX")
    uids = check(client.uid("SEARCH", "ALL"), "UID SEARCH")[0].split()
    for number, uid in enumerate(uids, 1):
        data = check(client.uid("FETCH", uid, "(BODY.PEEK[])"), "UID FETCH")
        write_message(folder, number, data[0][1])
        check(client.uid("STORE", uid, "+FLAGS.SILENT", "(\\Deleted)"), "UID STORE")
    sync_folder(folder)
    check(client.expunge(), "EXPUNGE")
    client.logout()
    return len(uids)


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in ("pop3", "imap"):
        raise SystemExit("usage: simple_client.py pop3|imap HOST PORT USER PASSWORD FOLDER")
    protocol, host, port, user, password, folder = sys.argv[1:]
    run = pop3 if protocol == "pop3" else imap
    print(run(host, int(port), user, password, folder))


if __name__ == "__main__":
    main()
