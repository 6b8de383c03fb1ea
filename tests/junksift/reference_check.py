#!/usr/bin/python3
"""Compares Junksift's verdicts with what Python's email package reads in the same messages.

Usage: reference_check.py LIBJUNKSIFT FOLDER [FOLDER ...]

For every .eml file, the tests that depend only on how a message is read (the Subject
prefix, blanks and 8-bit share, the header list, the base64 Latin text part, HTML without
plain text, the forged mailer) are worked out from Python's reading and compared with the
hit list of ExecJunksift at the default filter settings. The Received-header tests follow
the library's own line rules and are left to the QtTest cases. Every difference goes to
stderr; the exit code is 1 when there is one.
"""

import ctypes
import glob
import os
import sys
from email import message_from_bytes, policy
from email.header import Header, decode_header


def is_latin(charset):
    name = (charset or "US-ASCII").upper()
    begins = lambda *prefixes: any(name.startswith(p) for p in prefixes)
    contains = lambda *parts: any(p in name for p in parts)
    numbers = ["1250", "1251", "1253", "1254", "1255", "1256", "1257", "1258"]
    rules = [
        (begins("ISO-8859-10"), True),
        (begins("ISO-8859-13", "ISO-8859-14", "ISO-8859-15"), False),
        (begins("ISO-8859-2", "ISO-8859-3", "ISO-8859-4"), True),
        (begins("ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8"), False),
        (begins("ISO-8859-9"), True),
        (begins("WINDOWS-1252", "X-CP1252"), True),
        (begins(*["WINDOWS-" + n for n in numbers], *["X-CP" + n for n in numbers]), False),
        (begins("KOI8-R"), False),
        (contains("KAMENICKY", "895", "LATIN-2", "852"), False),
        (begins("UTF-7", "UNICODE") or contains("UTF-8", "UCS-4", "UCS-2"), False),
    ]
    return next((latin for applies, latin in rules if applies), True)


def header_bytes(value):
    """The header's bytes as Python read them, unfolded, with encoded words decoded."""
    # Raw 8-bit bytes come back as a Header of the unknown-8bit charset.
    if not isinstance(value, Header):
        value = str(value).replace("\r\n", "").replace("\n", "")
    out = b""
    for chunk, _ in decode_header(value):
        out += chunk if isinstance(chunk, bytes) else chunk.encode("ascii", "surrogateescape")
    return out.strip()


def header_text(message, name):
    value = message.get(name)
    return "" if value is None else str(value)


def expected_hits(message):
    hits = set()
    subject = header_bytes(message.get("Subject", ""))
    if subject.lower().startswith(b"adv"):
        hits.add(2)
    if subject.find(b" " * 7, 1) >= 0:
        hits.add(3)
    own = {"from", "to", "cc", "subject", "organization", "date", "x-mailer", "x-priority", "return-receipt-to",
           "x-bcc", "mime-version", "content-type", "content-description", "content-disposition", "content-id",
           "content-transfer-encoding"}
    others = [(name.lower(), str(value)) for name, value in message.items() if name.lower() not in own]
    if any(name.startswith("x-antiabuse") for name, _ in others):
        hits.add(4)
    html = plain = False
    for part in message.walk():
        if part.get_content_maintype() != "text":
            continue
        encoding = header_text(part, "Content-Transfer-Encoding").strip().lower()
        disposition = header_text(part, "Content-Disposition").split(";")[0].strip().lower()
        if encoding == "base64" and disposition != "attachment" and is_latin(part.get_param("charset")):
            hits.add(7)
        if part.get_content_subtype() == "html":
            html = True
        elif part.get_content_subtype() == "plain" and part.get_payload(decode=False).strip():
            plain = True
    if html and not plain:
        hits.add(8)
    if subject and sum(1 for b in subject if b >= 128) * 4 >= len(subject) * 3:
        hits.add(9)
    mailer = header_text(message, "X-Mailer").strip()
    if mailer.lower().startswith("microsoft outlook") and not any(
            name.startswith("x-mimeole") and value.strip() for name, value in others):
        hits.add(10)
    return hits


def main():
    library = ctypes.CDLL(sys.argv[1])
    library.ExecJunksift.restype = ctypes.c_int32
    library.ExecJunksift.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
    compared = ("2", "3", "4", "7", "8", "9", "10")
    problems = 0
    files = sorted(f for folder in sys.argv[2:] for f in glob.glob(os.path.join(folder, "*.eml")))
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        buffer = ctypes.create_string_buffer(1024)
        library.ExecJunksift(data, b"", buffer, 1)
        got = {int(t) for t in buffer.value.decode().split(";") if t in compared}
        want = expected_hits(message_from_bytes(data, policy=policy.compat32))
        if got != want:
            problems += 1
            print(f"{os.path.basename(path)}: library {sorted(got)}, reference {sorted(want)}", file=sys.stderr)
    print(f"{len(files)} messages, {problems} differences")
    return 1 if problems or not files else 0


if __name__ == "__main__":
    sys.exit(main())
