#!/usr/bin/python3
"""A DNS responder on 127.0.0.1 that answers blacklist queries in broken or hostile ways.

The behaviour is chosen by the label after the reversed address: a query for
1.2.0.192.<mode>.hostile.test gets the reply of that mode. Prints the UDP port it listens
on as its first line, then serves until its standard input closes.
"""
import os
import socket
import struct
import sys
import threading
import time


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def parse_query(data):
    qid, flags, qd = struct.unpack("!HHH", data[:6])
    labels, at = [], 12
    while data[at]:
        n = data[at]
        labels.append(data[at + 1:at + 1 + n].decode("ascii"))
        at += 1 + n
    at += 1
    qtype, qclass = struct.unpack("!HH", data[at:at + 4])
    return qid, ".".join(labels), data[12:at + 4], qtype


def a_record(name_bytes, address):
    return name_bytes + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(address)


def reply(qid, question, answers=b"", count=0, flags=0x8180):
    return struct.pack("!HHHHHH", qid, flags, 1, count, 0, 0) + question + answers


def answer(mode, qid, name, question):
    """(delay in seconds, bytes, reply from another socket) or None for silence."""
    owner = b"\xc0\x0c"  # a pointer to the question's name
    listed = a_record(owner, "127.0.0.2")
    if mode == "good":
        return 0, reply(qid, question, listed, 1), False
    if mode == "wrongid":
        return 0, reply(qid ^ 0x5A5A, question, listed, 1), False
    if mode == "otherport":
        return 0, reply(qid, question, listed, 1), True
    if mode == "noqr":
        return 0, reply(qid, question, listed, 1, flags=0x0180), False
    if mode == "short":
        return 0, struct.pack("!HHHHHH", qid, 0x8180, 1, 1, 0, 0), False
    if mode == "servfail":
        return 0, reply(qid, question, b"", 0, flags=0x8182), False
    if mode == "nxdomain":
        return 0, reply(qid, question, b"", 0, flags=0x8183), False
    if mode == "nodata":
        return 0, reply(qid, question, b"", 0), False
    if mode == "late":
        return 0.8, reply(qid, question, listed, 1), False
    if mode == "silent":
        return None
    if mode == "reserved":
        return 0, reply(qid, question, a_record(owner, "127.255.255.254"), 1), False
    if mode == "public":
        return 0, reply(qid, question, a_record(owner, "192.0.2.1"), 1), False
    if mode == "cname":
        target = encode_name("listed.elsewhere.test")
        cname = owner + struct.pack("!HHIH", 5, 1, 60, len(target)) + target
        return 0, reply(qid, question, cname + a_record(target, "127.0.0.2"), 2), False
    if mode == "otherquestion":
        other = encode_name("9.9.9.9." + name.split(".", 4)[4]) + struct.pack("!HH", 1, 1)
        return 0, reply(qid, other, listed, 1), False
    return 0, reply(qid, question, b"", 0, flags=0x8183), False


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(("127.0.0.1", 0))
    print(server.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

    def send(delay, data, sock, peer):
        if delay:
            time.sleep(delay)
        try:
            sock.sendto(data, peer)
        except OSError:
            pass

    while True:
        try:
            data, peer = server.recvfrom(4096)
        except OSError:
            return
        try:
            qid, name, question, _ = parse_query(data)
        except (IndexError, struct.error, UnicodeDecodeError):
            continue
        labels = name.split(".")
        mode = labels[4] if len(labels) > 4 else ""
        result = answer(mode, qid, name, question)
        if result is None:
            continue
        delay, data, from_other = result
        sock = other if from_other else server
        if delay:
            threading.Thread(target=send, args=(delay, data, sock, peer), daemon=True).start()
        else:
            send(0, data, sock, peer)


if __name__ == "__main__":
    main()
