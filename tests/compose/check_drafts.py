#!/usr/bin/python3
"""Checks reply and forward drafts against a reading of each source message by Python's
email package.

Usage: check_drafts.py DRAFTS_JSON

The JSON is a list with one entry per stored message and set of compose settings: the
message's name and path, the quote character and subject prefixes, the sender address
of its mail row, the reply (recipient line, subject, quoted text unwrapped and
wrapped, To and Cc lists) and the forward (subject, quoted text, attachments with their
size and SHA-256), or the error the drafts raised. Every finding goes to stdout; the exit
code is 1 when there is one.

The expected values are computed here from the rules the composers follow, independently
of the program: reply subject prefixes counted only at the start, quoting with the quote
character and a blank after wrapping at 76 columns, the Reply-To address over the sender,
and every part with a file name forwarded.
"""
import email
import email.policy
import email.utils
import fnmatch
import hashlib
import json
import os
import re
import sys

# The decoder's reference reader and its list of deliberate differences live beside its test.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reading"))
import compare_reference  # noqa: E402
import mimeref  # noqa: E402

WRAP_WIDTH = 76
BLANKS = " \t"

problems = []


def fail(entry, text):
    problems.append(f"{entry['name']} [{entry['quote']!r} {entry['reply_prefix']}/{entry['forward_prefix']}]: {text}")


def reply_subject(subject, prefix):
    """The counted reply subject; a prefix counts only at the start of the subject."""
    rest = subject.strip()
    if not rest:
        return rest
    count = 1
    plain = (prefix + ":").lower()
    while rest.lower().startswith(plain):
        rest = rest[len(plain):].strip()
        count += 1
    counted = (prefix + "[").lower()
    if rest.lower().startswith(counted):
        close = rest.find("]:", len(counted))
        if close > len(counted):
            number = rest[len(counted):close]
            value = int(number) if re.fullmatch(r"[+-]?\d+", number) else 0
            return f"{prefix}[{count + value}]: {rest[close + 2:].strip()}"
    if count == 1:
        return f"{prefix}: {rest}"
    return f"{prefix}[{count}]: {rest}"


def wrap(text):
    """Lines longer than 76 cut before the last blank within 76 (blanks at the cut and at
    the start of the rest dropped), or after 76 characters when there is none."""
    lines = re.split(r"\r\n|\r|\n", text)
    if text == "" or re.search(r"(\r\n|\r|\n)$", text):
        lines.pop()
    out = []
    for line in lines:
        while len(line) > WRAP_WIDTH:
            cut = next((i for i in range(WRAP_WIDTH - 1, 0, -1)
                        if line[i] in BLANKS and line[i - 1] not in BLANKS), WRAP_WIDTH)
            out.append(line[:cut])
            line = line[cut:].lstrip(BLANKS)
            if not line:
                break
        else:
            out.append(line)
    return "\n".join(out)


def quoted(text, quote, wrapped):
    lines = re.split(r"\r\n|\r|\n", wrap(text) if wrapped else text)
    while lines and not lines[-1].strip():
        lines.pop()
    return "\n".join(["", ""] + [f"{quote} {line}" for line in lines])


def leaves(node):
    if not node.children:
        yield node
        return
    for child in node.children:
        yield from leaves(child)


def plain_text(root):
    """Every leaf part whose subtype begins with "plain" or is "enriched", depth first."""
    return "".join(mimeref.text_of(node) for node in leaves(root)
                   if node.subtype.startswith("plain") or node.subtype == "enriched")


def attachments(root):
    """Every part below the root that has a file name or a name, depth first."""
    found = []

    def walk(node):
        for child in node.children or []:
            if child.filename or child.name:
                found.append(child)
            walk(child)
    walk(root)
    return found


def address_of(entry):
    match = re.search(r"<([^>]*)>", entry)
    return (match.group(1) if match else entry).strip().lower()


def name_of(entry):
    head = entry.split("<", 1)[0].strip() if "<" in entry else ""
    return head.strip('"').strip()


def mailboxes(message, field):
    values = message.get_all(field) or []
    found = []
    for name, addr in email.utils.getaddresses([mimeref.unfold(str(v)) for v in values]):
        if name or addr:
            found.append((mimeref.decode_words(name).strip(), addr.strip()))
    return found


def deliberate(name, what):
    """Whether the decoder reads this message's texts ("plain") or part bodies ("tree")
    differently from Python on purpose, as the decoder's comparison test lists."""
    return any(what in pattern for file_pattern, pattern, _ in compare_reference.DELIBERATE
               if fnmatch.fnmatch(name, file_pattern))


def check_reply_address(entry, message, row_from):
    reply = entry["reply"]
    reply_to = mailboxes(message, "reply-to")
    source = reply_to if reply_to else None
    if source is None:
        # The row keeps the sender that the store read; it must be the message's From.
        senders = mailboxes(message, "from")
        if len(senders) == 1 and "@" in senders[0][1] and row_from.lower() != senders[0][1].lower():
            fail(entry, f"row sender {row_from!r} != From {senders[0][1]!r}")
        source = senders
    recipient = reply["recipient"]
    if "," in recipient.split("<", 1)[0]:
        fail(entry, f"reply line {recipient!r} keeps a comma in the name")
    # One mailbox, or the first of several with an address; a list that only splits an
    # unquoted name at its comma is read whole by the program and not judged here.
    with_address = [m for m in source if "@" in m[1]]
    if len(source) == 1 and source[0][1]:
        name, addr = source[0]
    elif len(with_address) > 1:
        name, addr = with_address[0]
    else:
        return
    if address_of(recipient) != addr.lower():
        fail(entry, f"reply to {recipient!r}, expected the address {addr!r}")
    wanted_name = " ".join(name.replace(",", " ").split())
    if " ".join(name_of(recipient).split()) != wanted_name:
        fail(entry, f"reply to {recipient!r}, expected the name {wanted_name!r}")


def check(entry):
    if "error" in entry:
        fail(entry, f"drafts failed: {entry['error']}")
        return
    with open(entry["path"], "rb") as f:
        data = f.read()
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    root = mimeref.describe(message, [])
    reply, forward = entry["reply"], entry["forward"]

    # Compared with blanks collapsed: the store and the two readers unfold differently.
    subject = mimeref.decode_words(mimeref.header(message, "subject"))
    for label, ours, want in (
            ("reply", reply["subject"], reply_subject(subject, entry["reply_prefix"])),
            ("forward", forward["subject"], f"{entry['forward_prefix']}: {subject.strip()}" if subject.strip()
             else f"{entry['forward_prefix']}: ")):
        if " ".join(ours.split()) != " ".join(want.split()):
            fail(entry, f"{label} subject {ours!r}, expected {want!r}")
    if forward["recipient"]:
        fail(entry, f"forward has a recipient {forward['recipient']!r}")

    check_reply_address(entry, message, entry["row_from_address"])
    for field, key in (("to", "to"), ("cc", "cc")):
        wanted = [addr.lower() for _, addr in mailboxes(message, field) if addr]
        got = [address_of(e) for e in reply[key] if address_of(e)]
        if got != wanted:
            fail(entry, f"reply {key} list {got} != {wanted}")
    if reply["attachments"]:
        fail(entry, "a reply carries attachments")

    for label, text, wrapped in (("reply", reply["text"], False), ("wrapped reply", reply["text_wrapped"], True),
                                 ("forward", forward["text"], True)):
        for number, line in enumerate(text.split("\n")[2:], 3):
            if not line.startswith(entry["quote"] + " "):
                fail(entry, f"{label} line {number} not quoted: {line[:60]!r}")
                break
            if wrapped and len(line) > WRAP_WIDTH + 2:
                fail(entry, f"{label} line {number} is {len(line)} characters long")
                break
        if not deliberate(entry["name"], "plain"):
            want = quoted(plain_text(root), entry["quote"], wrapped)
            if any(node.encoding == "quoted-printable" for node in leaves(root)):
                # Blanks at the end of a quoted-printable line are padding the decoder drops
                # (RFC 2045, 6.7); Python keeps them.
                text, want = (re.sub(r"[ \t]+(?=\n|$)", "", t) for t in (text, want))
            if text != want:
                fail(entry, f"{label} text differs:\n    ours:   {text[:300]!r}\n    python: {want[:300]!r}")

    got = forward["list"]
    if [a["size"] for a in got] != [a["file_size"] for a in got]:
        fail(entry, "forwarded attachment sizes differ from their files")
    if deliberate(entry["name"], "tree"):
        return
    wanted = attachments(root)
    if len(got) != len(wanted):
        fail(entry, f"forward has {len(got)} attachments, the message {len(wanted)}: "
                    f"{[a['name'] for a in got]} / {[n.filename or n.name for n in wanted]}")
        return
    for ours, node in zip(got, wanted):
        name = os.path.basename((node.filename or node.name).replace("\\", "/")).strip()
        name = "".join(c for c in name if ord(c) >= 32 and ord(c) != 127).strip() or "attachment"
        if ours["name"] != name:
            fail(entry, f"forwarded attachment {ours['name']!r}, expected {name!r}")
        body = node.raw if node.raw is not None else node.body
        if ours["sha256"] != hashlib.sha256(body).hexdigest():
            fail(entry, f"forwarded attachment {ours['name']!r}: {ours['size']} bytes, python {len(body)}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        check(entry)
    for problem in problems:
        print(problem)
    print(f"{len(entries)} drafts checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
