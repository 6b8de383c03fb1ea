#!/usr/bin/python3
"""Reference reader for the MIME decoder's comparison test.

    mimeref.py FILE

Prints, for one message file, the JSON that the project's `mimedump` prints, computed with
Python's own `email` package: root headers, the part tree (type, subtype, encoding, charset,
name, file name, content id, attachment flag, size and SHA-256 of the decoded body), the
plain and HTML texts chosen by the same rules, and the log of unrecognised values.

Where the two readers represent one thing differently, this script maps Python's view onto
the decoder's (both are documented here), so that what remains are real differences:
- an enclosed message (message/rfc822, and each part of a digest) is one node: the enclosing
  part's headers overlaid by the enclosed message's own; its size and SHA-256 are those of the
  whole enclosed message (header block and body) as Python writes it back unfolded, beside
  the parts of an enclosed multipart;
- bodies in 7bit, 8bit and quoted-printable are hashed in canonical form (CR LF line ends),
  which is how the decoder writes them.
"""
import datetime
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import re
import sys

ACCOUNT_PREFIX = b"Received: KorvoMailAccount "
KNOWN_MAJOR = {"application", "audio", "image", "message", "multipart", "text", "video"}
KNOWN_MULTIPART = {"mixed", "alternative", "digest", "parallel", "related", "report"}
KNOWN_TEXT = {"plain", "html", "x-vcard"}
# Writing an enclosed message back without folding its header lines anew.
UNFOLDED = email.policy.compat32.clone(max_line_length=None)
ENCODINGS = {"7bit": "7bit", "8bit": "8bit", "quoted-printable": "quoted-printable", "base64": "base64",
             "x-uu": "x-uuencode", "x-uuencode": "x-uuencode", "x-xx": "x-xx", "binary": "binary"}


def raw_bytes(text):
    """The bytes behind a string of the compat32 parser (undecodable bytes are surrogates)."""
    if not isinstance(text, str):
        return text
    try:
        return text.encode("ascii", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape")


def bytes_to_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


def charset_text(data, charset):
    if not charset:
        return bytes_to_text(data)
    try:
        return data.decode(charset, "replace")
    except LookupError:
        return data.decode("latin-1")


def unfold(value):
    value = re.sub(r"(\r\n|\r|\n)\t", " ", value)
    return re.sub(r"\r\n|\r|\n", "", value).strip()


def decode_words(value):
    if value is None:
        return ""
    text = unfold(str(value)) if isinstance(value, str) else str(value)
    out = []
    for chunk, charset in email.header.decode_header(text):
        if isinstance(chunk, str):
            out.append(bytes_to_text(raw_bytes(chunk)))
        elif charset in (None, "unknown-8bit"):
            out.append(bytes_to_text(chunk))
        else:
            out.append(charset_text(chunk, charset))
    return "".join(out)


def header(msg, name):
    value = msg.get(name)
    return None if value is None else str(value)


def addresses(msg, name):
    values = msg.get_all(name) or []
    entries = []
    for display, addr in email.utils.getaddresses([unfold(str(v)) for v in values]):
        if not display and not addr:
            continue
        entries.append('"%s" <%s>' % (decode_words(display).strip(), bytes_to_text(raw_bytes(addr))))
    return entries


def date_of(msg):
    value = header(msg, "date")
    if value is None:
        return None
    try:
        when = email.utils.parsedate_to_datetime(unfold(value))
    except (TypeError, ValueError, IndexError, OverflowError):
        return None
    if when is None:
        return None
    if when.tzinfo is None:
        when = when.replace(tzinfo=datetime.timezone.utc)
    return when.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def canonical(data):
    return re.sub(rb"\r\n|\r|\n", b"\r\n", data)


class Node:
    def __init__(self):
        self.maintype = "text"
        self.subtype = "plain"
        self.encoding = "7bit"
        self.charset = None
        self.name = None
        self.filename = None
        self.content_id = None
        self.attachment = False
        self.children = None
        self.body = b""
        self.raw = None


def param(msg, name, header_name="content-type"):
    value = msg.get_param(name, header=header_name)
    if value is None:
        return None
    value = email.utils.collapse_rfc2231_value(value)
    return decode_words(value) if "=?" in value else bytes_to_text(raw_bytes(value))


def apply_headers(msg, node, errors):
    """The headers of one part (or of an enclosed message) over `node`."""
    ctype = msg.get("content-type")
    if ctype is not None:
        media = str(ctype).split(";", 1)[0].strip().lower()
        major, _, sub = media.partition("/")
        node.maintype, node.subtype = major.strip(), sub.strip()
        if not media:
            # The decoder names an empty type by its default (and logs it below).
            node.maintype, node.subtype = "text", "plain"
            errors.append("Unknown Content-Type: ")
        elif node.maintype not in KNOWN_MAJOR:
            errors.append("Unknown Content-Type: " + node.maintype.upper())
        elif node.maintype == "multipart" and node.subtype not in KNOWN_MULTIPART:
            errors.append("Unknown Content-Type, Multipart: " + node.subtype.upper())
        elif node.maintype == "text" and node.subtype not in KNOWN_TEXT:
            errors.append("Unknown Content-Type, Text: " + node.subtype.upper())
        charset = msg.get_param("charset")
        if charset is not None:
            node.charset = email.utils.collapse_rfc2231_value(charset).strip().lower()
        name = param(msg, "name")
        if name is not None:
            node.name = name
    cte = msg.get("content-transfer-encoding")
    if cte is not None:
        value = unfold(str(cte)).lower()
        node.encoding = ENCODINGS.get(value, "unknown")
        if node.encoding == "unknown":
            errors.append("Unknown Content-Transfer-Encoding: " + value.upper())
    disposition = msg.get("content-disposition")
    if disposition is not None:
        node.attachment = msg.get_content_disposition() == "attachment"
        name = param(msg, "name", "content-disposition")
        if name is not None:
            node.name = name
        filename = param(msg, "filename", "content-disposition")
        if filename is not None:
            node.filename = filename
    cid = msg.get("content-id")
    if cid is not None:
        value = unfold(str(cid))
        if len(value) > 1 and value.startswith("<") and value.endswith(">"):
            value = value[1:-1]
        node.content_id = value


def describe(msg, errors, node=None):
    if node is None:
        node = Node()
    apply_headers(msg, node, errors)
    ctype = msg.get_content_type()
    payload = msg.get_payload()
    if ctype in ("message/rfc822", "message/global") and isinstance(payload, list) and payload:
        # The enclosed message is read into the same node, from a message's defaults.
        inner = payload[0]
        node.raw = canonical(inner.as_bytes(policy=UNFOLDED))
        node.maintype, node.subtype, node.encoding, node.charset = "text", "plain", "7bit", None
        return describe(inner, errors, node)
    if ctype == "message/rfc822" and msg.get("content-type") is None:
        node.maintype, node.subtype = "text", "plain"
    if msg.is_multipart() and node.maintype == "multipart" and isinstance(payload, list) and payload:
        node.children = [describe(part, errors) for part in payload]
        return node
    if isinstance(payload, list):
        node.body = b"\r\n".join(raw_bytes(part.as_string()) for part in payload)
        return node
    data = msg.get_payload(decode=True) or b""
    if node.encoding in ("7bit", "8bit", "quoted-printable"):
        data = canonical(data)
    node.body = data
    return node


def node_json(node):
    out = {"type": node.maintype, "subtype": node.subtype, "encoding": node.encoding, "charset": node.charset,
           "name": node.name or None, "filename": node.filename or None, "content_id": node.content_id or None,
           "attachment": node.attachment}
    if node.children:
        out["children"] = [node_json(child) for child in node.children]
    if not node.children or node.raw is not None:
        data = node.body if node.raw is None else node.raw
        out["size"] = len(data)
        out["sha256"] = hashlib.sha256(data).hexdigest()
    return out


def text_of(node):
    text = charset_text(node.body, node.charset)
    return text.replace("\r\n", "\n").replace("\r", "\n")


def plain_text(root):
    parts = []
    if root.subtype == "plain" and (root.maintype == "text" or root.maintype not in KNOWN_MAJOR):
        parts.append(text_of(root))

    def walk(node):
        for child in node.children or []:
            if (child.maintype == "text" and child.subtype == "plain") or child.maintype == "message":
                parts.append(text_of(child))
            walk(child)
    walk(root)
    return "".join(parts)


def html_text(root):
    if root.maintype == "multipart" and root.subtype == "report":
        return ""

    def walk(node):
        if node.maintype == "text" and node.subtype == "html" and not node.attachment:
            return text_of(node)
        return "".join(walk(child) for child in node.children or [])
    return walk(root)


def reference(data):
    """The JSON object for the message bytes `data`."""
    first = re.split(rb"\r\n|\r|\n", data, maxsplit=1)[0]
    account = first[len(ACCOUNT_PREFIX):].strip() if first.startswith(ACCOUNT_PREFIX) else first
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    errors = []
    root = describe(msg, errors)
    return {
        "headers": {
            "account": account.decode("utf-8", "replace"),
            "from": decode_words(header(msg, "from")),
            "subject": decode_words(header(msg, "subject")),
            "to": addresses(msg, "to"),
            "cc": addresses(msg, "cc"),
            "date": date_of(msg),
        },
        "tree": node_json(root),
        "plain": plain_text(root),
        "html": html_text(root),
        "errors": errors,
    }


def main():
    with open(sys.argv[1], "rb") as f:
        out = reference(f.read())
    json.dump(out, sys.stdout, indent=4, sort_keys=True, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
