#!/usr/bin/python3
"""A scripted HTTPMail service on 127.0.0.1 for the tests.

Logs in with RFC 2617 Digest (MD5, qop=auth) on /cgi-bin/hmdata and then by a session cookie,
and serves each user's folders from MAILDIR/USER/{inbox,deleted,sent}: a message is a file
NAME.eml, read when NAME.eml.read exists beside it. PROPPATCH marks, MOVE moves, GET serves
the file, POST stores the body (envelope included) in sent/. Every raw request is appended to
MAILDIR/requests.log. Usage: httpmaild.py CONFIG.json
"""

import email
import email.policy
import email.utils
import hashlib
import json
import os
import re
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit
from xml.sax.saxutils import escape

REALM = "korvo-httpmail"
NS = 'xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:" xmlns:m="urn:schemas:mailheader:"'
FOLDERS = {"inbox": "inbox", "deleted": "deleteditems", "sent": "sentitems"}


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Service:
    def __init__(self, config):
        self.config = config
        self.maildir = config["maildir"]
        self.sessions = {}
        self.nonces = set()
        self.lock = threading.Lock()

    def password_of(self, name):
        users = dict(self.config["users"])
        try:
            with open(self.config["extra_users"]) as f:
                users.update({u["name"]: u["password"] for u in json.load(f)})
        except (OSError, ValueError):
            pass
        # Accounts log in with their mail address; the part before "@" names the user.
        return users.get(name.split("@")[0])

    def record(self, raw):
        with self.lock, open(os.path.join(self.maildir, "requests.log"), "ab") as f:
            f.write(raw + b"\r\n=====\r\n")


def parse_digest(value):
    if not value.startswith("Digest "):
        return {}
    return {k.lower(): v1 or v2 for k, v1, v2 in re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]+))', value[7:])}


class RecordingReader:
    """The request stream, keeping every byte read from it as it came."""

    def __init__(self, stream):
        self.stream = stream
        self.seen = bytearray()

    def readline(self, *args):
        data = self.stream.readline(*args)
        self.seen += data
        return data

    def read(self, *args):
        data = self.stream.read(*args)
        self.seen += data
        return data

    def take(self):
        data = bytes(self.seen)
        self.seen.clear()
        return data

    def __getattr__(self, name):
        return getattr(self.stream, name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; Nagle would hold the body for the ACK.
    disable_nagle_algorithm = True
    service = None

    def setup(self):
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.command, fmt % args))

    # ------------------------------------------------------------ plumbing

    def read_request(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.service.record(self.rfile.take())
        return body

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def multistatus(self, responses, headers=()):
        xml = '<?xml version="1.0" encoding="utf-8"?>\r\n<D:multistatus %s>%s</D:multistatus>' % (
            NS, "".join(responses))
        self.reply(207, xml.encode("utf-8"), [("Content-Type", "text/xml")] + list(headers))

    def user(self):
        cookie = self.headers.get("Cookie") or ""
        for piece in cookie.split(";"):
            name, _, value = piece.strip().partition("=")
            if name == "session" and value in self.service.sessions:
                return self.service.sessions[value]
        return None

    def folder_path(self, user, folder):
        path = os.path.join(self.service.maildir, user, folder)
        os.makedirs(path, exist_ok=True)
        return path

    def split(self):
        """(folder, message) of the request path /folders/FOLDER/MESSAGE."""
        parts = [unquote(p) for p in urlsplit(self.path).path.split("/") if p]
        if len(parts) < 2 or parts[0] != "folders" or parts[1] not in FOLDERS:
            return None, None
        message = parts[2] if len(parts) > 2 else None
        if message is not None and (not message.endswith(".eml") or "/" in message or message.startswith(".")):
            return None, None
        return parts[1], message

    # ------------------------------------------------------------ login

    def login(self):
        answer = parse_digest(self.headers.get("Authorization") or "")
        if answer:
            password = self.service.password_of(answer.get("username", ""))
            ha1 = md5("%s:%s:%s" % (answer.get("username"), REALM, password))
            ha2 = md5("PROPFIND:%s" % answer.get("uri"))
            expected = md5(":".join([ha1, answer.get("nonce", ""), answer.get("nc", ""), answer.get("cnonce", ""),
                                     "auth", ha2]))
            if (password is not None and answer.get("nonce") in self.service.nonces
                    and answer.get("uri") == self.path and answer.get("qop") == "auth"
                    and answer.get("opaque") == "korvo-opaque" and answer.get("response") == expected):
                token = secrets.token_hex(16)
                self.service.sessions[token] = answer["username"].split("@")[0]
                base = "http://%s" % self.headers.get("Host")
                self.multistatus(['<D:response><D:href>%s/cgi-bin/hmdata</D:href><D:propstat><D:prop>'
                                  '<hm:msgfolderroot>%s/folders/</hm:msgfolderroot><hm:sendmsg>%s/send</hm:sendmsg>'
                                  '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>'
                                  % (base, base, base)],
                                 [("Set-Cookie", "session=%s; Path=/; HttpOnly" % token)])
                return
        nonce = secrets.token_hex(16)
        self.service.nonces.add(nonce)
        self.reply(401, b"", [("WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="auth", '
                                                   'opaque="korvo-opaque", algorithm=MD5' % (REALM, nonce))])

    # ------------------------------------------------------------ methods

    def do_PROPFIND(self):
        self.read_request()
        if urlsplit(self.path).path == "/cgi-bin/hmdata":
            return self.login()
        user = self.user()
        if user is None:
            return self.reply(401)
        if urlsplit(self.path).path == "/folders/":
            responses = []
            for folder, special in FOLDERS.items():
                names = [n for n in os.listdir(self.folder_path(user, folder)) if n.endswith(".eml")]
                unread = [n for n in names if not os.path.exists(os.path.join(self.folder_path(user, folder), n + ".read"))]
                responses.append('<D:response><D:href>/folders/%s/</D:href><D:propstat><D:prop>'
                                 '<D:isfolder>1</D:isfolder><hm:special>%s</hm:special>'
                                 '<hm:unreadcount>%d</hm:unreadcount><D:visiblecount>%d</D:visiblecount>'
                                 '</D:prop></D:propstat></D:response>' % (folder, special, len(unread), len(names)))
            return self.multistatus(responses)
        folder, message = self.split()
        if folder is None or message is not None:
            return self.reply(404)
        path = self.folder_path(user, folder)
        responses = []
        for name in sorted(n for n in os.listdir(path) if n.endswith(".eml")):
            with open(os.path.join(path, name), "rb") as f:
                parsed = email.message_from_binary_file(f, policy=email.policy.compat32)
            size = os.path.getsize(os.path.join(path, name))
            read = os.path.exists(os.path.join(path, name + ".read"))
            date = ""
            with_date = email.utils.parsedate_to_datetime(parsed["Date"]) if parsed["Date"] else None
            if with_date is not None:
                date = with_date.strftime("%Y-%m-%dT%H:%M:%S")
            responses.append('<D:response><D:href>/folders/%s/%s</D:href><D:propstat><D:prop>'
                             '<D:isfolder>0</D:isfolder><hm:read>%d</hm:read><m:to>%s</m:to><m:from>%s</m:from>'
                             '<m:subject>%s</m:subject><m:date>%s</m:date>'
                             '<D:getcontentlength>%d</D:getcontentlength></D:prop></D:propstat></D:response>'
                             % (folder, name, read, escape(str(parsed["To"] or "")), escape(str(parsed["From"] or "")),
                                escape(str(parsed["Subject"] or "")), date, size))
        self.multistatus(responses)

    def do_GET(self):
        self.read_request()
        user = self.user()
        folder, message = self.split()
        if user is None:
            return self.reply(401)
        path = os.path.join(self.folder_path(user, folder), message) if message else None
        if not path or not os.path.exists(path):
            return self.reply(404)
        with open(path, "rb") as f:
            self.reply(200, f.read(), [("Content-Type", "message/rfc822")])

    def do_PROPPATCH(self):
        body = self.read_request()
        user = self.user()
        folder, message = self.split()
        if user is None:
            return self.reply(401)
        path = os.path.join(self.folder_path(user, folder), message) if message else None
        if not path or not os.path.exists(path):
            return self.reply(404)
        if b"<hm:read>1</hm:read>" in body:
            open(path + ".read", "w").close()
        elif os.path.exists(path + ".read"):
            os.remove(path + ".read")
        self.multistatus(['<D:response><D:href>%s</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response>'
                          % escape(self.path)])

    def do_MOVE(self):
        self.read_request()
        user = self.user()
        folder, message = self.split()
        if user is None:
            return self.reply(401)
        target = urlsplit(self.headers.get("Destination") or "").path.split("/")
        if message is None or len(target) != 4 or target[1] != "folders" or target[2] not in FOLDERS \
                or target[3] != message:
            return self.reply(400)
        source = os.path.join(self.folder_path(user, folder), message)
        if not os.path.exists(source):
            return self.reply(404)
        os.replace(source, os.path.join(self.folder_path(user, target[2]), message))
        if os.path.exists(source + ".read"):
            os.replace(source + ".read", os.path.join(self.folder_path(user, target[2]), message + ".read"))
        self.reply(201)

    def do_POST(self):
        body = self.read_request()
        user = self.user()
        if user is None or urlsplit(self.path).path != "/send":
            return self.reply(401 if user is None else 404)
        name = "%d-%s.eml" % (time.time_ns(), secrets.token_hex(4))
        with open(os.path.join(self.folder_path(user, "sent"), name), "wb") as f:
            f.write(body)
        self.reply(200)


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    Handler.service = Service(config)
    os.makedirs(config["maildir"], exist_ok=True)
    server = ThreadingHTTPServer((config["host"], config["port"]), Handler)
    with open(config["pid_file"], "w") as f:
        f.write(str(os.getpid()))
    server.serve_forever()


if __name__ == "__main__":
    main()
