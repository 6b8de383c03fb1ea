#!/usr/bin/env python3
"""Writes Outlook Express folder files (.dbx) in the layout the reader follows, sound and damaged.

    dbx_writer.py VARIANT OUT.dbx MESSAGE.eml...

Every number is a little-endian 32-bit value at an absolute offset. The file starts with the
four signature values and holds the root node's offset at 48. A node is 24 bytes (its own
offset, an unused value, a node at +8, a node at +12, two unused values) followed by 12-byte
entries (index record, child node, count) up to an entry of zeros. An index record starts
with its own offset and three unused values, then one more unused value, then 4-byte entries
up to one whose low 7 bits are 0: low byte 0x84 carries the data offset in its upper 24 bits,
low byte 0x83 flags the message. Message data is a chain of blocks: own offset, unused, data
length, next block (0 ends), data.

Variants:
  good          one node listing every message; the second message spans several blocks
  flagged       as good, with every message flagged
  jmf6          the older format's header and nothing else
  root0         root value 0, so the tree is at its fixed place 123476
  tree-past-end the root points past the end; the node is found by the scan from offset 124
  tree-loop     the node names itself and its entries' children name it again
  chain-loop    the first message's last block points back at its first
  length-past-end the first message's block claims more bytes than the file holds
"""
import struct
import sys

SIGNATURE = (0xFE12ADCF, 0x6F74FDC5, 0x11D1E366, 0xC0004E9A)
BLOCK_DATA = 200
VARIANTS = ("good", "flagged", "jmf6", "root0", "tree-past-end", "tree-loop", "chain-loop", "length-past-end")


class Writer:
    def __init__(self, size=0x400):
        self.data = bytearray(size)

    def put(self, offset, *values):
        end = offset + 4 * len(values)
        if end > len(self.data):
            self.data.extend(bytes(end - len(self.data)))
        struct.pack_into("<%dI" % len(values), self.data, offset, *values)

    def append_aligned(self, size):
        offset = (len(self.data) + 15) & ~15
        self.data.extend(bytes(offset + size - len(self.data)))
        return offset

    def blocks(self, text, loop=False, length_past_end=False):
        pieces = [text[i:i + BLOCK_DATA] for i in range(0, len(text), BLOCK_DATA)] or [b""]
        offsets = [self.append_aligned(16 + len(p)) for p in pieces]
        for i, (offset, piece) in enumerate(zip(offsets, pieces)):
            nxt = offsets[i + 1] if i + 1 < len(offsets) else (offsets[0] if loop else 0)
            length = 0x7FFFFF00 if length_past_end and i == 0 else len(piece)
            self.put(offset, offset, 0, length, nxt)
            self.data[offset + 16:offset + 16 + len(piece)] = piece
        return offsets[0]

    def record(self, data_offset, flagged):
        entries = [(data_offset << 8) | 0x84] + ([0x00000183] if flagged else []) + [0]
        offset = self.append_aligned(20 + 4 * len(entries))
        self.put(offset, offset, 0, 0, 0, 0, *entries)
        return offset

    def node(self, offset, entries, first=0, second=0, marker=0):
        self.put(offset, offset, 0, second, first, marker, 0)
        at = offset + 24
        for record, child in entries:
            self.put(at, record, child, 1)
            at += 12
        self.put(at, 0, 0, 0)


def write(variant, messages):
    w = Writer()
    if variant == "jmf6":
        w.put(0, 0x36464D4A, 0x00010003, 0, 0)
        return bytes(w.data)
    w.put(0, *SIGNATURE)
    records = []
    for i, text in enumerate(messages):
        data = w.blocks(text, loop=(variant == "chain-loop" and i == 0),
                        length_past_end=(variant == "length-past-end" and i == 0))
        records.append(w.record(data, variant == "flagged"))
    if variant == "root0":
        node = 123476
        w.put(48, 0)
    elif variant == "tree-past-end":
        # The scan starts from the value at 124 (P, which holds itself) and walks the node
        # it meets before a value equal to 2P + 8.
        start = 0x100
        w.put(124, start)
        w.put(start, start)
        node = 0x300
        w.put(48, 0x7FFFFFF0)
        w.node(node, [(r, 0) for r in records], marker=2 * start + 8)
        return bytes(w.data)
    else:
        node = 0x300
        w.put(48, node)
    entries = [(r, node if variant == "tree-loop" else 0) for r in records]
    if variant == "tree-loop":
        w.node(node, entries, first=node, second=node)
    else:
        w.node(node, entries)
    return bytes(w.data)


def main():
    variant, out = sys.argv[1], sys.argv[2]
    messages = [open(p, "rb").read() for p in sys.argv[3:]]
    with open(out, "wb") as f:
        f.write(write(variant, messages))


if __name__ == "__main__":
    main()
