#!/usr/bin/python3
"""Writes the arguments it was started with, byte for byte, to the file $ARGDUMP_OUT:
a JSON list of base64 texts, one per argument."""
import base64
import json
import os
import sys

args = [base64.b64encode(os.fsencode(a)).decode("ascii") for a in sys.argv[1:]]
out = os.environ["ARGDUMP_OUT"]
with open(out + ".tmp", "w") as f:
    json.dump(args, f)
os.rename(out + ".tmp", out)
