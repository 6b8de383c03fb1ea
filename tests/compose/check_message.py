#!/usr/bin/python3
"""Reads an outgoing message with Python's email package and compares it with what went in.

Usage: check_message.py MESSAGE_FILE EXPECTED_JSON

The JSON names the sender and recipients ({"name", "addr"}), subject, organization,
date (seconds since the epoch), priority, return receipt address, X-BCC list, the part
tree ({"type", "charset", "text"} for text, or "contains" and "absent" for texts a part
must or must not hold, {"type", "filename", "file", "content_id",
"disposition"} for attachments, {"type", "children"} for multiparts) and raw checks
("raw_contains", "raw_absent", "headers_absent"). Every finding goes to stderr; the exit
code is 1 when there is one.
"""

import hashlib
import json
import sys
from email import policy
from email.parser import BytesParser

MAX_LINE = 76
MAX_OCTETS = 998

problems = []


def fail(text):
    problems.append(text)


def raw_checks(data, expected):
    if not data.endswith(b"\r\n"):
        fail("message does not end with CR LF")
    lines = data.split(b"\r\n")[:-1]
    in_header = True
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            fail(f"line {number}: bare CR or LF")
        if len(line) > MAX_OCTETS:
            fail(f"line {number}: {len(line)} octets")
        if any(byte > 127 for byte in line):
            fail(f"line {number}: 8-bit byte")
        # The X-BCC list is never folded; every other line keeps within 76.
        if len(line) > MAX_LINE and not (in_header and line.startswith(b"X-BCC: ")):
            fail(f"line {number}: {len(line)} characters: {line[:90]!r}")
        if line.startswith(b"X-BCC: ") and number < len(lines) and lines[number][:1] in (b" ", b"\t"):
            fail(f"line {number}: X-BCC folded")
        if line == b"":
            in_header = False
    for text in expected.get("raw_contains") or []:
        if text.encode() not in data:
            fail(f"raw message lacks {text!r}")
    for text in expected.get("raw_absent") or []:
        if text.encode() in data:
            fail(f"raw message holds {text!r}")
    header = data.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")
    for name in expected.get("headers_absent") or []:
        for line in header.split("\r\n"):
            if line.lower().startswith(name.lower() + ":"):
                fail(f"header {name} present: {line!r}")


def address_pairs(header):
    return [{"name": a.display_name, "addr": a.addr_spec} for a in header.addresses]


def check_addresses(label, header, wanted):
    if wanted is None:
        if header is not None:
            fail(f"{label}: unexpected {str(header)!r}")
        return
    if header is None:
        fail(f"{label}: missing")
        return
    if header.defects:
        fail(f"{label}: defects {header.defects}")
    got = address_pairs(header)
    if got != wanted:
        fail(f"{label}: {got} != {wanted}")


def check_text(label, header, wanted):
    if wanted is None:
        if header is not None:
            fail(f"{label}: unexpected {str(header)!r}")
        return
    if header is None:
        fail(f"{label}: missing")
    elif str(header) != wanted:
        fail(f"{label}: {str(header)!r} != {wanted!r}")


def check_part(path, part, wanted):
    content_type = part.get_content_type()
    if content_type != wanted["type"].lower():
        fail(f"{path}: type {content_type} != {wanted['type']}")
        return
    for header in part.values():
        if getattr(header, "defects", None):
            fail(f"{path}: header {header.name} defects {header.defects}")
    if part.defects:
        fail(f"{path}: defects {part.defects}")
    if part.is_multipart():
        children = part.get_payload()
        if len(children) != len(wanted["children"]):
            fail(f"{path}: {len(children)} parts != {len(wanted['children'])}")
            return
        for index, (child, want) in enumerate(zip(children, wanted["children"])):
            check_part(f"{path}.{index + 1}", child, want)
        return
    if "charset" in wanted and part.get_content_charset() != wanted["charset"].lower():
        fail(f"{path}: charset {part.get_content_charset()} != {wanted['charset']}")
    if "text" in wanted:
        got = part.get_content().replace("\r\n", "\n").rstrip("\n")
        want = wanted["text"].replace("\r\n", "\n").rstrip("\n")
        if got != want:
            fail(f"{path}: text {got!r} != {want!r}")
    content = part.get_content().replace("\r\n", "\n") if part.get_content_maintype() == "text" else ""
    for text in wanted.get("contains") or []:
        if text not in content:
            fail(f"{path}: text lacks {text!r}")
    for text in wanted.get("absent") or []:
        if text in content:
            fail(f"{path}: text holds {text!r}")
    if "file" in wanted:
        with open(wanted["file"], "rb") as source:
            want = hashlib.sha256(source.read()).hexdigest()
        got = hashlib.sha256(part.get_payload(decode=True)).hexdigest()
        if got != want:
            fail(f"{path}: content differs from {wanted['file']}")
    if "filename" in wanted and part.get_filename() != wanted["filename"]:
        fail(f"{path}: filename {part.get_filename()!r} != {wanted['filename']!r}")
    if "content_id" in wanted and str(part.get("Content-ID")) != "<" + wanted["content_id"] + ">":
        fail(f"{path}: Content-ID {part.get('Content-ID')!r} != <{wanted['content_id']}>")
    if "disposition" in wanted and part.get_content_disposition() != wanted["disposition"]:
        fail(f"{path}: disposition {part.get_content_disposition()} != {wanted['disposition']}")


def check_message(data, expected, parse_policy, label):
    try:
        message = BytesParser(policy=parse_policy).parsebytes(data)
        check_addresses(f"{label} From", message["From"], [expected["from"]])
        check_addresses(f"{label} Reply-To", message["Reply-To"], expected.get("reply_to"))
        check_addresses(f"{label} To", message["To"], expected.get("to"))
        check_addresses(f"{label} Cc", message["Cc"], expected.get("cc"))
        receipt = message["Return-Receipt-To"]
        if receipt is not None:
            receipt = parse_policy.header_factory("To", str(receipt))
        check_addresses(f"{label} Return-Receipt-To", receipt, expected.get("receipt"))
        check_text(f"{label} Subject", message["Subject"], expected.get("subject"))
        check_text(f"{label} Organization", message["Organization"], expected.get("organization"))
        check_text(f"{label} X-Priority", message["X-Priority"], str(expected.get("priority", 3)))
        check_text(f"{label} X-mailer", message["X-mailer"], expected.get("mailer"))
        if message["MIME-Version"] != "1.0":
            fail(f"{label}: MIME-Version {message['MIME-Version']!r}")
        if int(message["Date"].datetime.timestamp()) != expected["date"]:
            fail(f"{label}: Date {message['Date']} != {expected['date']}")
        bcc_lines = message.get_all("X-BCC") or []
        bcc = []
        for line in bcc_lines:
            bcc += address_pairs(parse_policy.header_factory("To", str(line)))
        if bcc != (expected.get("xbcc") or []):
            fail(f"{label} X-BCC: {bcc} != {expected.get('xbcc')}")
        boundaries = [p.get_boundary() for p in message.walk() if p.is_multipart()]
        if len(set(boundaries)) != len(boundaries):
            fail(f"{label}: boundaries repeat: {boundaries}")
        check_part(label, message, expected["tree"])
    except Exception as error:  # the strict policy raises on the first defect
        fail(f"{label}: {type(error).__name__}: {error}")


def main():
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    with open(sys.argv[2], encoding="utf-8") as source:
        expected = json.load(source)
    raw_checks(data, expected)
    check_message(data, expected, policy.strict, "strict")
    check_message(data, expected, policy.default, "default")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
