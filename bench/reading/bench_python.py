#!/usr/bin/python3
"""Python's email package over the same files as bench_mime: parse, decode the header values,
decode every leaf part and convert text parts from their charset. Prints messages and seconds."""
import email
import email.header
import email.policy
import sys
import time


def decode(value):
    if value is None:
        return ""
    return str(email.header.make_header(email.header.decode_header(str(value))))


def main():
    paths = [line.rstrip("\n") for line in open(sys.argv[1])]
    started = time.perf_counter()
    for path in paths:
        with open(path, "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.compat32)
        try:
            decode(msg["subject"])
            decode(msg["from"])
        except (ValueError, LookupError):
            pass
        for part in msg.walk():
            if part.is_multipart():
                continue
            data = part.get_payload(decode=True) or b""
            if part.get_content_maintype() == "text":
                try:
                    data.decode(part.get_content_charset() or "us-ascii", "replace")
                except LookupError:
                    data.decode("latin-1")
    print(len(paths), time.perf_counter() - started)


if __name__ == "__main__":
    main()
