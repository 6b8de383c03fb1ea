#!/usr/bin/python3
"""Writes the generated part of the decoder's comparison corpus into a folder.

    gen_matrix.py OUTDIR

charset x transfer encoding x line ends x base64 line widths, nested multiparts, enclosed
messages and digests, RFC 2047 and RFC 2231 header values, truncated messages and missing
boundaries. Deterministic: the same files every run.
"""
import base64
import os
import quopri
import random
import sys

SAMPLES = {
    "utf-8": "Grüße aus Köln: žluťoučký kůň, привет мир, 日本語のテキスト, emoji 😀 end",
    "iso-8859-1": "Café crème brûlée, naïve résumé, señor año, Größe",
    "iso-8859-2": "Příliš žluťoučký kůň úpěl ďábelské ódy, zażółć gęślą jaźń",
    "iso-8859-15": "Prix: 20 € pour l'œuvre, Ÿ et œ",
    "windows-1250": "Příliš žluťoučký kůň „úpěl“ ďábelské ódy",
    "windows-1251": "Привет, мир — письмо «отчёт»",
    "windows-1252": "Smart “quotes” – dash … and € sign",
    "koi8-r": "Съешь же ещё этих мягких французских булок",
    "us-ascii": "Plain ASCII text with nothing special in it",
}
LINE_ENDS = {"crlf": "\r\n", "lf": "\n", "cr": "\r"}
BASE64_WIDTHS = [76, 64, 10, 4, 0]


def long_text(sample, lines=12):
    return "\n".join(f"{i:02d} {sample} {sample[: (i * 7) % len(sample)]}" for i in range(lines)) + "\n"


def b64(data, width):
    encoded = base64.b64encode(data).decode("ascii")
    if width == 0:
        return encoded + "\n"
    return "".join(encoded[i:i + width] + "\n" for i in range(0, len(encoded), width))


def qp(data):
    return quopri.encodestring(data).decode("ascii")


def encode_body(text_bytes, encoding, width=76):
    if encoding == "base64":
        return b64(text_bytes, width)
    if encoding == "quoted-printable":
        return qp(text_bytes)
    return text_bytes.decode("latin-1")


def encoded_word(text, charset, kind, chunk=9):
    data = text.encode(charset)
    words = []
    # Chunks of bytes, not characters: multi-byte characters get split across words.
    for i in range(0, len(data), chunk):
        piece = data[i:i + chunk]
        if kind == "B":
            words.append(f"=?{charset}?B?{base64.b64encode(piece).decode()}?=")
        else:
            q = "".join(chr(b) if (48 <= b <= 57 or 65 <= b <= 90 or 97 <= b <= 122) else
                        ("_" if b == 32 else f"={b:02X}") for b in piece)
            words.append(f"=?{charset}?Q?{q}?=")
    return "\n ".join(words)


def write(outdir, name, text, line_end="\n"):
    data = text.replace("\r\n", "\n").replace("\n", line_end).encode("latin-1")
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)
    return data


def header_block(subject, extra=""):
    return ("Received: KorvoMailAccount  Test Account \n"
            "Received: from relay.example.org by mx.example.com; Mon, 2 Jan 2023 10:00:00 +0100\n"
            f"From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.com>\n"
            "To: \"Doe, John\" <john@example.com>, 'Anne' <anne@example.com>, plain@example.com\n"
            "Cc: Pat O'Brien <pat@example.com>, \"Quoted \\\"Name\\\"\" <q@example.com>\n"
            f"Subject: {subject}\n"
            "Date: Tue, 3 Jan 2023 14:05:06 -0500\n"
            "MIME-Version: 1.0\n" + extra)


def single_parts(outdir):
    for charset, sample in SAMPLES.items():
        text = long_text(sample).encode(charset)
        encodings = ["8bit", "quoted-printable", "base64"] + (["7bit"] if charset == "us-ascii" else [])
        for encoding in encodings:
            widths = BASE64_WIDTHS if encoding == "base64" else [76]
            for width in widths:
                for le_name, le in LINE_ENDS.items():
                    subject = encoded_word(sample[:40], charset, "B" if width % 2 else "Q")
                    msg = header_block(subject, f"Content-Type: text/plain; charset=\"{charset}\"\n"
                                                f"Content-Transfer-Encoding: {encoding}\n\n")
                    msg += encode_body(text, encoding, width)
                    write(outdir, f"single-{charset}-{encoding}-w{width}-{le_name}.eml", msg, le)


def attachment_bytes(seed, size):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(size))


def nested(charset, width):
    sample = SAMPLES[charset]
    plain = long_text(sample).encode(charset)
    html = ("<html><body><p>" + sample + "</p><img src=\"cid:logo@example.com\"></body></html>\n").encode(charset)
    image = attachment_bytes(width, 700)
    blob = attachment_bytes(width + 1, 1501)
    return header_block("Nested parts", "Content-Type: multipart/mixed; boundary=\"outer\"\n\n") + (
        "This is a multi-part message in MIME format.\n"
        "--outer\n"
        "Content-Type: multipart/alternative; boundary=\"alt\"\n\n"
        "--alt\n"
        f"Content-Type: text/plain; charset={charset}\n"
        "Content-Transfer-Encoding: quoted-printable\n\n" + qp(plain) +
        "--alt\n"
        "Content-Type: multipart/related; boundary=\"rel\"; type=\"text/html\"\n\n"
        "--rel\n"
        f"Content-Type: text/html; charset=\"{charset}\"\n"
        "Content-Transfer-Encoding: base64\n\n" + b64(html, width) +
        "--rel\n"
        "Content-Type: image/png; name=\"logo.png\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-ID: <logo@example.com>\n\n" + b64(image, width) +
        "--rel--\n\n"
        "--alt--\n\n"
        "--outer\n"
        "Content-Type: application/octet-stream; name=\"=?utf-8?B?w6TDtsO8LmJpbg==?=\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment;\n"
        " filename*=utf-8''%C3%A4%C3%B6%C3%BC%20%E2%82%AC.bin\n\n" + b64(blob, width) +
        "--outer\n"
        "Content-Type: text/plain; name=\"notes.txt\"\n"
        "Content-Disposition: attachment;\n"
        " filename*0*=iso-8859-1''r%E9sum%E9;\n"
        " filename*1=\"-part-two.txt\"\n\n"
        "Notes attached as text.\n"
        "--outer--\n\n"
        "Epilogue text that nobody shows.\n")


def nested_messages(outdir):
    for charset in ("utf-8", "iso-8859-2", "koi8-r"):
        for width in (76, 10):
            for le_name, le in LINE_ENDS.items():
                write(outdir, f"nested-{charset}-w{width}-{le_name}.eml", nested(charset, width), le)


def enclosures(outdir):
    inner = ("From: Inner Sender <inner@example.org>\n"
             "Subject: =?iso-8859-1?Q?Inner_m=E9ssage?=\n"
             "Content-Type: multipart/alternative; boundary=\"innerb\"\n\n"
             "--innerb\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
             "Inner plain text ünïcödé\n"
             "--innerb\nContent-Type: text/html; charset=utf-8\n\n<p>Inner html</p>\n"
             "--innerb--\n")
    msg = header_block("Forwarded", "Content-Type: multipart/mixed; boundary=\"fwd\"\n\n") + (
        "--fwd\nContent-Type: text/plain\n\nSee the enclosed message.\n"
        "--fwd\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=\"fwd.eml\"\n\n"
        + inner + "\n--fwd--\n")
    write(outdir, "enclosed-rfc822.eml", msg.encode("utf-8").decode("latin-1"))
    bare = ("From: a@example.org\nSubject: no type\n\nBody of an enclosed message without a Content-Type.\n")
    msg = header_block("Forwarded bare", "Content-Type: multipart/mixed; boundary=\"fwd\"\n\n") + (
        "--fwd\nContent-Type: message/rfc822\n\n" + bare + "--fwd--\n")
    write(outdir, "enclosed-bare.eml", msg)
    digest = header_block("Digest", "Content-Type: multipart/digest; boundary=\"dig\"\n\n") + "".join(
        f"--dig\n\nFrom: member{i}@example.org\nSubject: Item {i}\n\nDigest item {i} text.\n" for i in range(3)) + (
        "--dig\nContent-Type: text/plain\n\nA plain part inside the digest.\n--dig--\n")
    write(outdir, "digest.eml", digest)


def damaged(outdir):
    base = nested("utf-8", 76)
    data = base.encode("latin-1")
    for percent in (5, 20, 35, 50, 65, 80, 95):
        cut = data[: len(data) * percent // 100].decode("latin-1")
        write(outdir, f"truncated-{percent:02d}.eml", cut)
    write(outdir, "missing-closing.eml", base.replace("--outer--\n", ""))
    write(outdir, "missing-inner-closings.eml", base.replace("--rel--\n", "").replace("--alt--\n", ""))
    write(outdir, "missing-all-inner.eml", base.replace("--rel", "--xrel"))
    write(outdir, "no-boundary-param.eml",
          header_block("No boundary", "Content-Type: multipart/mixed\n\n") + "--x\n\nText\n--x--\n")
    write(outdir, "no-content-type.eml", header_block("Plain", "") + "\nJust text, no MIME headers.\n")
    write(outdir, "headers-only.eml", header_block("Headers only", ""))
    write(outdir, "empty-body.eml", header_block("Empty", "Content-Type: text/plain\n\n"))


def main_into(outdir):
    os.makedirs(outdir, exist_ok=True)
    single_parts(outdir)
    nested_messages(outdir)
    enclosures(outdir)
    damaged(outdir)


if __name__ == "__main__":
    main_into(sys.argv[1])
