#!/usr/bin/python3
"""Runs `mimedump` and the reference reader (mimeref.py, Python's email package) over the
comparison corpus and fails on every difference that is not listed below as deliberate.

    compare_reference.py MIMEDUMP WORKDIR

The corpus: the messages of Debian's libpython3.11-testsuite, SpamAssassin's sample
messages when Debian's spamassassin package is installed, the matrix gen_matrix.py writes,
and the messages of corpus/ (whose expected output mimedump --check guards).
"""
import concurrent.futures
import fnmatch
import glob
import json
import os
import re
import shutil
import subprocess
import sys

# The modules beside this script are imported from the source tree, which stays free of caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_matrix  # noqa: E402
import mimeref  # noqa: E402

PYTHON_DATA = "/usr/lib/python3.11/test/test_email/data"
SPAMASSASSIN = "/usr/share/doc/spamassassin/examples"

# (corpus file pattern, JSON path pattern, reason). Every difference must match one.
DELIBERATE = [
    ("python/msg_15.txt", r"/tree/.*|/plain",
     "a nested multipart that reuses its parent's boundary takes the following parts as its own "
     "(the boundary is inherited); Python ends it empty and keeps the parts as siblings"),
    ("python/msg_39.txt", r"/tree/.*|/plain",
     "the same inherited boundary as msg_15"),
    ("python/msg_15.txt", r"/plain",
     "trailing blanks of a quoted-printable line are transport padding and removed (RFC 2045, 6.7); "
     "Python keeps them"),
    ("python/msg_16.txt", r"/tree/children\[1\]/(size|sha256)|/plain",
     "message/delivery-status is kept as its raw text; Python re-serialises the parsed field blocks"),
    ("python/msg_43.txt", r"/tree/children\[1\]/(size|sha256)|/plain",
     "the same message/delivery-status representation as msg_16"),
    ("python/msg_36.txt", r"/tree/children\[1\]/children\[\d\]/(size|sha256)",
     "message/external-body is kept as its raw text; Python re-serialises the enclosed header block"),
    ("python/msg_42.txt", r"/tree/children\[1\]/(size|sha256)",
     "an enclosed message is saved as the bytes it has in the file; Python writes it back from the "
     "parsed tree and leaves out the closing delimiter of its multipart without parts"),
    ("matrix/*", r"/headers/to\[1\]",
     "a display name in single quotes ('Anne') is read without its quotes, as the decoder's address "
     "lists have always done; Python keeps the quotes as part of the name"),
    ("matrix/*quoted-printable*-cr.eml", r"/plain|/tree/(children\[\d\]/)*(size|sha256)",
     "quoted-printable with CR-only line ends: Python's decoder only knows LF and CR LF soft breaks "
     "and drops most of the text"),
    ("matrix/nested-*-cr.eml", r"/plain|/tree/(children\[\d\]/)*(size|sha256)",
     "the quoted-printable part of these CR-only messages, as above"),
    ("matrix/missing-all-inner.eml", r"/tree/children\[0\]/children\[1\]/(size|sha256)",
     "a multipart whose own delimiters never appear keeps its text up to the parent's delimiter "
     "without the line end that belongs to that delimiter; Python keeps that line end"),
    ("matrix/missing-closing.eml", r"/tree/children\[2\]/(size|sha256)|/plain",
     "the last part of a multipart without closing delimiter runs to the end of the file with its "
     "last line end; Python drops that line end"),
    ("corpus/bom-before-header.eml", r"/headers/.*|/plain|/tree/(size|sha256)",
     "a byte-order mark before the first header line is dropped and the header block read; Python "
     "takes the whole file for the body"),
    ("corpus/enclosed-rfc822-*.eml", r"/plain|/tree/.*",
     "an enclosed message under base64 or quoted-printable is read from its decoded body (RFC 2045, "
     "6.1); Python takes the encoded text for the message"),
    ("corpus/base64-broken.eml", r"/plain|/tree/children\[0\]/(size|sha256)",
     "base64 text after padding is decoded on; Python stops at the padding"),
    ("corpus/hostile-header-values.eml", r"/headers/to(\[\d\])?",
     "malformed addresses (a bare @, two @, doubled angle brackets) are kept as written; Python's "
     "address parser rebuilds them differently"),
    ("corpus/digest-and-report.eml", r"/plain|/tree/children\[1\]/children\[1\]/(size|sha256)",
     "the same message/delivery-status representation as msg_16"),
    ("corpus/missing-closing-delimiter.eml", r"/tree/children\[1\]/(size|sha256)|/plain",
     "the same last line end as matrix/missing-closing.eml"),
]


def flatten(value, path=""):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from flatten(item, f"{path}/{key}")
    elif isinstance(value, list) and path.endswith("/errors"):
        yield path, sorted(value)
    elif isinstance(value, list):
        if not value:
            yield path, []
        for i, item in enumerate(value):
            yield from flatten(item, f"{path}[{i}]")
    else:
        yield path, value


def deliberate(name, path):
    for file_pattern, path_pattern, _ in DELIBERATE:
        if fnmatch.fnmatch(name, file_pattern) and re.fullmatch(path_pattern, path):
            return True
    return False


def compare(mimedump, name, path):
    run = subprocess.run([mimedump, path], capture_output=True, timeout=120)
    if run.returncode != 0:
        return [f"{name}: mimedump failed ({run.returncode}): {run.stderr.decode(errors='replace')[-500:]}"]
    ours = dict(flatten(json.loads(run.stdout)))
    with open(path, "rb") as f:
        theirs = dict(flatten(mimeref.reference(f.read())))
    problems = []
    for key in sorted(set(ours) | set(theirs)):
        a, b = ours.get(key, "<missing>"), theirs.get(key, "<missing>")
        if a != b and not deliberate(name, key):
            problems.append(f"{name} {key}\n    mimedump: {a!r:.300}\n    python:   {b!r:.300}")
    return problems


def corpus(workdir):
    files = [(f"python/{os.path.basename(p)}", p) for p in sorted(glob.glob(os.path.join(PYTHON_DATA, "msg_*.txt")))]
    files += [(f"spamassassin/{os.path.basename(p)}", p)
              for p in sorted(glob.glob(os.path.join(SPAMASSASSIN, "sample-*.txt")))]
    matrix = os.path.join(workdir, "matrix")
    shutil.rmtree(matrix, ignore_errors=True)
    os.makedirs(matrix)
    gen_matrix.main_into(matrix)
    files += [(f"matrix/{n}", os.path.join(matrix, n)) for n in sorted(os.listdir(matrix))]
    own = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    files += [(f"corpus/{os.path.basename(p)}", p) for p in sorted(glob.glob(os.path.join(own, "*.eml")))]
    return files


def main():
    mimedump, workdir = sys.argv[1], sys.argv[2]
    files = corpus(workdir)
    if not any(name.startswith("python/") for name, _ in files):
        print(f"no messages in {PYTHON_DATA}: install libpython3.11-testsuite")
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda item: compare(mimedump, *item), files))
    problems = [p for result in results for p in result]
    for problem in problems:
        print(problem)
    print(f"{len(files)} messages compared, {len(problems)} unexplained differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
