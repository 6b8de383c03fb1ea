#!/usr/bin/env python3
"""Starts and stops the loopback test servers that the KorvoMail tests talk to.

    testenv.py --run-dir DIR --port-base N setup   dovecot|smtp|rbldnsd
    testenv.py --run-dir DIR --port-base N cleanup dovecot|smtp|rbldnsd

Every server listens on 127.0.0.1 only, at port-base + a fixed offset (see PORT_OFFSETS and
README.md), and keeps all of its state below DIR. Set-up first stops whatever a crashed earlier
run of the same tree left behind, then starts the server and waits, for a bounded time, until it
answers; it exits non-zero with the server's log when it does not. Clean-up stops the server and
every process it started, and fails if one survives.
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PORT_OFFSETS = {
    "imap": 0,              # IMAP, plain text with STARTTLS offered
    "imaps": 1,             # IMAP over implicit TLS
    "pop3": 2,              # POP3, plain text with STLS offered
    "pop3s": 3,             # POP3 over implicit TLS
    "smtp": 4,              # SMTP, plain text with STARTTLS offered, AUTH allowed without TLS
    "smtps": 5,             # SMTP over implicit TLS
    "smtp_tls_required": 6, # SMTP that refuses MAIL and AUTH before STARTTLS
    "httpmail": 7,          # httpmaild.py, HTTPMail over plain http
    "apache": 8,            # Apache with mod_dav and Digest authentication, plain http
    "dns": 10,              # rbldnsd, UDP
}

# Users present in every run; passwords are made at the first set-up of a run folder.
USER_NAMES = ["alice", "bob", "carol"]
# carol's password carries the characters that a client must quote or escape in IMAP and POP3.
TRICKY_SUFFIX = ' "q\\% x'

BLACKLIST_ZONE = "bl.korvo.test"
NODATA_ZONE = "nodata.korvo.test"

START_TIMEOUT = 20.0
STOP_TIMEOUT = 10.0


class TestEnvError(Exception):
    pass


# ---------------------------------------------------------------- shared run-folder state

def run_path(args, *parts):
    return os.path.join(args.run_dir, *parts)


def ports(args):
    return {name: args.port_base + offset for name, offset in PORT_OFFSETS.items()}


@contextlib.contextmanager
def run_lock(args):
    """Serialises the set-ups of one run folder: CTest may start several of them at once."""
    os.makedirs(args.run_dir, exist_ok=True)
    with open(run_path(args, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def write_atomically(path, data, mode=0o644):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(data)
    os.chmod(tmp, mode)
    os.replace(tmp, path)


def ensure_certificates(args):
    """A throwaway CA and a server certificate for 127.0.0.1 and localhost, signed by it."""
    certs = run_path(args, "certs")
    ca_pem, server_pem = os.path.join(certs, "ca.pem"), os.path.join(certs, "server.pem")
    if os.path.exists(server_pem):
        still_valid = subprocess.run(
            ["openssl", "x509", "-checkend", str(2 * 86400), "-noout", "-in", server_pem],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if still_valid and os.path.exists(ca_pem):
            return
    shutil.rmtree(certs, ignore_errors=True)
    os.makedirs(certs)
    ca_key, server_key = os.path.join(certs, "ca.key"), os.path.join(certs, "server.key")
    csr, ext = os.path.join(certs, "server.csr"), os.path.join(certs, "server.ext")

    def openssl(*cmd):
        done = subprocess.run(["openssl", *cmd], capture_output=True, text=True)
        if done.returncode != 0:
            raise TestEnvError("openssl %s failed:\n%s" % (cmd[0], done.stderr))

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
            "-subj", "/CN=KorvoMail Test CA", "-keyout", ca_key, "-out", ca_pem,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=localhost",
            "-keyout", server_key, "-out", csr)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "30", "-sha256", "-extfile", ext, "-out", server_pem)
    for path in (ca_key, server_key):
        os.chmod(path, 0o600)
    for path in (csr, ext):
        os.remove(path)


def ensure_users(args):
    path = run_path(args, "users.json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    users = []
    for name in USER_NAMES:
        password = secrets.token_urlsafe(12)
        if name == "carol":
            password += TRICKY_SUFFIX
        users.append({"name": name, "password": password})
    write_atomically(path, json.dumps(users, indent=2) + "\n", 0o600)
    return users


def added_users(args):
    """Users that tests added with `mailbox.py add-user`."""
    try:
        with open(run_path(args, "extra-users.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return []


def write_servers_file(args, users):
    """servers.json: everything a test needs to find and log in to the servers."""
    info = {
        "host": "127.0.0.1",
        "port_base": args.port_base,
        "ports": ports(args),
        "ca_file": run_path(args, "certs", "ca.pem"),
        "server_names": ["127.0.0.1", "localhost"],
        "users": users,
        "python": sys.executable,
        "mailbox_script": os.path.join(HERE, "mailbox.py"),
        "smtp_spool": run_path(args, "smtp", "spool"),
        "dns_zones": {"blacklist": BLACKLIST_ZONE, "nodata": NODATA_ZONE},
        "dns_query_log": run_path(args, "rbldnsd", "root", "query.log"),
        "dovecot_log": run_path(args, "dovecot", "dovecot.log"),
        "smtp_log": run_path(args, "smtp", "smtpd.log"),
        "httpmail_dir": run_path(args, "httpmail", "mail"),
        "apache_dav": {"path": "/dav/", "realm": APACHE_REALM, "user": "alice", "files": APACHE_DAV_FILES},
    }
    write_atomically(run_path(args, "servers.json"), json.dumps(info, indent=2) + "\n", 0o600)


def prepare_run_folder(args):
    with run_lock(args):
        ensure_certificates(args)
        users = ensure_users(args)
        write_servers_file(args, users)
        return users


# ---------------------------------------------------------------- processes

def process_table():
    """pid -> (ppid, argv) for every process we can see."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        # The command name in stat may hold spaces and brackets: the fields follow the last ')'.
        fields = stat[stat.rfind(")") + 2:].split()
        if fields[0] == "Z":
            continue
        table[int(entry)] = (int(fields[1]), argv)
    return table


def processes_of(marker):
    """Processes with `marker` as one of their arguments, with all their descendants."""
    table = process_table()
    own = {os.getpid()}
    pid = os.getpid()
    while pid in table and pid > 1:
        pid = table[pid][0]
        own.add(pid)
    found = {pid for pid, (_, argv) in table.items()
             if pid not in own and marker in argv}
    grew = True
    while grew:
        grew = False
        for pid, (ppid, _) in table.items():
            if ppid in found and pid not in found and pid not in own:
                found.add(pid)
                grew = True
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"


def stop_processes(marker):
    """Ends every process of `marker`: TERM first, KILL what outlives STOP_TIMEOUT."""
    pids = processes_of(marker)
    if not pids:
        return
    for sig, wait in ((signal.SIGTERM, STOP_TIMEOUT), (signal.SIGKILL, STOP_TIMEOUT)):
        for pid in pids | processes_of(marker):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, sig)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            pids = {pid for pid in pids if alive(pid)} | processes_of(marker)
            if not pids:
                return
            time.sleep(0.05)
    raise TestEnvError("processes %s of %s survive SIGKILL" % (sorted(pids), marker))


def spawn(argv, log_path, **kwargs):
    """Starts a server detached from CTest's pipes, so the set-up test can end while it runs."""
    with open(log_path, "ab") as log, open(os.devnull, "rb") as null:
        return subprocess.Popen(argv, stdin=null, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, close_fds=True, **kwargs)


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log at %s)\n" % path


def wait_until(what, probe, log_paths, child=None):
    deadline = time.monotonic() + START_TIMEOUT
    last = None
    while time.monotonic() < deadline:
        if child is not None and child.poll() is not None:
            break
        try:
            probe()
            return
        except (OSError, ssl.SSLError, TestEnvError) as e:
            last = e
        time.sleep(0.1)
    logs = "".join("--- %s\n%s" % (p, tail(p)) for p in log_paths)
    if child is not None and child.poll() is not None:
        raise TestEnvError("%s exited with status %d\n%s" % (what, child.returncode, logs))
    raise TestEnvError("%s did not come up within %.0f s (last error: %s)\n%s"
                       % (what, START_TIMEOUT, last, logs))


def expect_greeting(port, prefix, use_tls=False, ca_file=None):
    with socket.create_connection(("127.0.0.1", port), timeout=2) as raw:
        sock = raw
        if use_tls:
            ctx = ssl.create_default_context(cafile=ca_file)
            sock = ctx.wrap_socket(raw, server_hostname="127.0.0.1")
        line = sock.makefile("rb").readline()
        if not line.startswith(prefix):
            raise TestEnvError("port %d greets with %r" % (port, line))


# ---------------------------------------------------------------- Dovecot

def dovecot_conf(args, d, users_file):
    p = ports(args)
    certs = run_path(args, "certs")
    dh = "ssl_dh = </usr/share/dovecot/dh.pem\n" if os.path.exists("/usr/share/dovecot/dh.pem") else ""
    return f"""# Written by testenv.py for one test run; not a configuration for real use.
instance_name = korvo-testenv-{args.port_base}
base_dir = {d}/base
state_dir = {d}/state
protocols = imap pop3
listen = 127.0.0.1
log_path = {d}/dovecot.log
info_log_path = {d}/dovecot.log
auth_verbose = yes
default_login_user = dovenull
default_internal_user = dovecot
first_valid_uid = 1
first_valid_gid = 1
ssl = yes
ssl_cert = <{certs}/server.pem
ssl_key = <{certs}/server.key
{dh}disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {users_file}
}}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={d}/home/%u
}}
mail_location = maildir:~/Maildir
namespace inbox {{
  inbox = yes
  separator = /
}}
pop3_uidl_format = %08Xu%08Xv
service imap-login {{
  # One long-lived login process: far quicker greetings than a process per connection.
  service_count = 0
  process_min_avail = 1
  inet_listener imap {{
    address = 127.0.0.1
    port = {p["imap"]}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {p["imaps"]}
    ssl = yes
  }}
}}
service pop3-login {{
  # One long-lived login process: far quicker greetings than a process per connection.
  service_count = 0
  process_min_avail = 1
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {p["pop3"]}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {p["pop3s"]}
    ssl = yes
  }}
}}
# Tests log in with wrong passwords on purpose, all from 127.0.0.1: without this listener
# there is no growing per-address penalty that would slow the tests running after them.
service anvil {{
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
service stats {{
  unix_listener stats-reader {{
    mode = 0600
  }}
  unix_listener stats-writer {{
    mode = 0666
  }}
}}
"""


def write_dovecot_users(path, users):
    lines = []
    for user in users:
        if ":" in user["password"] or "\n" in user["password"]:
            raise TestEnvError("password of %s cannot go into a passwd-file" % user["name"])
        lines.append("%s:{PLAIN}%s::::::\n" % (user["name"], user["password"]))
    write_atomically(path, "".join(lines), 0o640)
    os.chown(path, 0, pwd.getpwnam("dovecot").pw_gid)


def reachable_by(user, path):
    """Whether `user` can reach `path` through all of its parent folders."""
    account = pwd.getpwnam(user)
    pid = os.fork()
    if pid == 0:
        try:
            os.setgroups([])
            os.setgid(account.pw_gid)
            os.setuid(account.pw_uid)
            os._exit(0 if os.access(path, os.X_OK) else 1)
        except BaseException:
            os._exit(2)
    return os.waitpid(pid, 0)[1] == 0


def dovecot_dir(args):
    """Dovecot's mail processes run as the dovecot user, which must reach the mailboxes. In a
    build tree it cannot reach (say, below /root) the state goes to a folder in /tmp named
    after the run folder, and run/dovecot links to it."""
    if reachable_by("dovecot", args.run_dir):
        return run_path(args, "dovecot")
    digest = hashlib.sha256(args.run_dir.encode()).hexdigest()[:16]
    return os.path.join(tempfile.gettempdir(), "korvo-testenv-" + digest, "dovecot")


def need_root(service):
    if os.geteuid() != 0:
        raise TestEnvError("%s needs root to start: it drops to its own users itself" % service)


def setup_dovecot(args, users):
    need_root("dovecot")
    d = dovecot_dir(args)
    conf = os.path.join(d, "dovecot.conf")
    stop_processes(conf)
    link = run_path(args, "dovecot")
    if os.path.islink(link):
        os.unlink(link)
    shutil.rmtree(link, ignore_errors=True)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    if d != link:
        os.chmod(os.path.dirname(d), 0o755)
        os.symlink(d, link)
    dovecot = pwd.getpwnam("dovecot")
    # Every run starts with empty mailboxes.
    home = os.path.join(d, "home")
    os.makedirs(home)
    os.chown(home, dovecot.pw_uid, dovecot.pw_gid)
    os.chmod(d, 0o755)
    users_file = os.path.join(d, "users")
    with run_lock(args):
        write_dovecot_users(users_file, users + added_users(args))
    write_atomically(conf, dovecot_conf(args, d, users_file))
    start_log = os.path.join(d, "start.log")
    if spawn(["dovecot", "-c", conf], start_log).wait() != 0:
        raise TestEnvError("dovecot refused to start:\n%s\n--- %s/dovecot.log\n%s"
                           % (tail(start_log), d, tail(os.path.join(d, "dovecot.log"))))
    p = ports(args)
    ca = run_path(args, "certs", "ca.pem")
    logs = [os.path.join(d, "dovecot.log"), start_log]

    def probe():
        expect_greeting(p["imap"], b"* OK")
        expect_greeting(p["imaps"], b"* OK", True, ca)
        expect_greeting(p["pop3"], b"+OK")
        expect_greeting(p["pop3s"], b"+OK", True, ca)

    wait_until("dovecot", probe, logs)


# ---------------------------------------------------------------- SMTP

def setup_smtp(args, users):
    d = run_path(args, "smtp")
    config = os.path.join(d, "smtpd.json")
    stop_processes(config)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "spool"))
    p = ports(args)
    write_atomically(config, json.dumps({
        "host": "127.0.0.1",
        "ports": {"plain": p["smtp"], "implicit_tls": p["smtps"], "tls_required": p["smtp_tls_required"]},
        "cert": run_path(args, "certs", "server.pem"),
        "key": run_path(args, "certs", "server.key"),
        "users": {u["name"]: u["password"] for u in users},
        "spool": os.path.join(d, "spool"),
        "extra_users": run_path(args, "extra-users.json"),
        "pid_file": os.path.join(d, "smtpd.pid"),
    }, indent=2) + "\n", 0o600)
    log = os.path.join(d, "smtpd.log")
    child = spawn([sys.executable, os.path.join(HERE, "smtpd.py"), config], log)
    ca = run_path(args, "certs", "ca.pem")

    def probe():
        # smtpd.py writes its pid once it listens on every port.
        with open(os.path.join(d, "smtpd.pid")) as f:
            if int(f.read()) != child.pid:
                raise TestEnvError("stale pid file")
        expect_greeting(p["smtp"], b"220 ")
        expect_greeting(p["smtps"], b"220 ", True, ca)
        expect_greeting(p["smtp_tls_required"], b"220 ")

    wait_until("the SMTP recorder", probe, [log], child)


# ---------------------------------------------------------------- HTTPMail

def setup_httpmail(args, users):
    d = run_path(args, "httpmail")
    config = os.path.join(d, "httpmaild.json")
    stop_processes(config)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "mail"))
    port = ports(args)["httpmail"]
    write_atomically(config, json.dumps({
        "host": "127.0.0.1",
        "port": port,
        "users": {u["name"]: u["password"] for u in users},
        "extra_users": run_path(args, "extra-users.json"),
        "maildir": os.path.join(d, "mail"),
        "pid_file": os.path.join(d, "httpmaild.pid"),
    }, indent=2) + "\n", 0o600)
    log = os.path.join(d, "httpmaild.log")
    child = spawn([sys.executable, os.path.join(HERE, "httpmaild.py"), config], log)

    def probe():
        with open(os.path.join(d, "httpmaild.pid")) as f:
            if int(f.read()) != child.pid:
                raise TestEnvError("stale pid file")
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"PROPFIND /cgi-bin/hmdata HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n")
            if not s.recv(64).startswith(b"HTTP/1.1 401"):
                raise TestEnvError("no digest challenge")

    wait_until("the HTTPMail server", probe, [log], child)


# ---------------------------------------------------------------- Apache

APACHE_REALM = "korvo-dav"
# Enough members that the multistatus answer to a PROPFIND comes in many chunks.
APACHE_DAV_FILES = 300
APACHE_MODULES = ["mpm_event", "authz_core", "authz_user", "authn_core", "authn_file", "auth_digest",
                  "dav", "dav_fs"]


def apache_dir(args):
    """Apache's workers run as www-data, which must reach the served folder (see dovecot_dir)."""
    if os.geteuid() != 0 or reachable_by("www-data", args.run_dir):
        return run_path(args, "apache")
    digest = hashlib.sha256(args.run_dir.encode()).hexdigest()[:16]
    return os.path.join(tempfile.gettempdir(), "korvo-testenv-" + digest, "apache")


def setup_apache(args, users):
    d = apache_dir(args)
    config = os.path.join(d, "apache2.conf")
    stop_processes(config)
    shutil.rmtree(d, ignore_errors=True)
    if d != run_path(args, "apache"):
        with contextlib.suppress(FileNotFoundError):
            os.remove(run_path(args, "apache"))
        os.makedirs(d)
        os.symlink(d, run_path(args, "apache"))
    dav = os.path.join(d, "dav")
    os.makedirs(dav)
    os.makedirs(os.path.join(d, "lock"))
    for n in range(APACHE_DAV_FILES):
        with open(os.path.join(dav, "message-%04d.eml" % n), "w") as f:
            f.write("Subject: %d\r\n\r\nbody\r\n" % n)
    alice = next(u for u in users if u["name"] == "alice")
    ha1 = hashlib.md5(("alice:%s:%s" % (APACHE_REALM, alice["password"])).encode()).hexdigest()
    with open(os.path.join(d, "digest-users"), "w") as f:
        f.write("alice:%s:%s\n" % (APACHE_REALM, ha1))
    port = ports(args)["apache"]
    lines = ["LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so" % (m, m) for m in APACHE_MODULES]
    if os.geteuid() == 0:
        lines += ["User www-data", "Group www-data"]
        for root, dirs, files in os.walk(d):
            for name in dirs + files + [""]:
                os.chown(os.path.join(root, name), pwd.getpwnam("www-data").pw_uid, -1)
    lines += [
        "ServerRoot %s" % d,
        "ServerName 127.0.0.1",
        "Listen 127.0.0.1:%d" % port,
        "PidFile %s" % os.path.join(d, "apache2.pid"),
        "ErrorLog %s" % os.path.join(d, "error.log"),
        "DocumentRoot %s" % d,
        "DavLockDB %s" % os.path.join(d, "lock", "davlock"),
        "<Directory %s>" % dav,
        "  Dav On",
        "  AuthType Digest",
        "  AuthName \"%s\"" % APACHE_REALM,
        "  AuthDigestProvider file",
        "  AuthUserFile %s" % os.path.join(d, "digest-users"),
        "  Require valid-user",
        "</Directory>",
    ]
    with open(config, "w") as f:
        f.write("\n".join(lines) + "\n")
    log = os.path.join(d, "apache2.log")
    child = spawn(["/usr/sbin/apache2", "-f", config, "-DFOREGROUND"], log)

    def probe():
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"PROPFIND /dav/ HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\nConnection: close\r\n\r\n")
            if not s.recv(64).startswith(b"HTTP/1.1 401"):
                raise TestEnvError("no digest challenge")

    wait_until("Apache", probe, [log, os.path.join(d, "error.log")], child)


# ---------------------------------------------------------------- rbldnsd

BLACKLIST_DATA = """# Test DNS blacklist: 127.0.0.2 is the conventional always-listed test entry.
:127.0.0.2:Listed in the KorvoMail test blacklist: $
127.0.0.2
127.0.0.3 :127.0.0.3:Listed as a second test entry: $
192.0.2.1
192.0.2.99
198.51.100.0/28
203.0.113.7 :127.0.0.4:Listed with return code 4: $
"""

NODATA_DATA = """# A name that exists with a TXT record only, so an A query for it is answered
# NOERROR with an empty answer section.
txtonly TXT "exists without an address"
# A relay name that resolves to a listed address.
relay A 192.0.2.1
"""


def dns_query(port, name, qtype=1, txid=0x4b4d):
    query = struct.pack(">HHHHHH", txid, 0x0100, 1, 0, 0, 0)
    for label in name.rstrip(".").split("."):
        query += bytes([len(label)]) + label.encode()
    query += b"\0" + struct.pack(">HH", qtype, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(1.0)
        s.sendto(query, ("127.0.0.1", port))
        reply, _ = s.recvfrom(4096)
    if len(reply) < 12 or struct.unpack(">H", reply[:2])[0] != txid:
        raise TestEnvError("malformed DNS reply %r" % reply)
    return reply


def setup_rbldnsd(args, users):
    need_root("rbldnsd")
    d = run_path(args, "rbldnsd")
    root = os.path.join(d, "root")
    stop_processes(root)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(root)
    rbldns = pwd.getpwnam("rbldns")
    with open(os.path.join(root, "blacklist"), "w") as f:
        f.write(BLACKLIST_DATA)
    with open(os.path.join(root, "nodata"), "w") as f:
        f.write(NODATA_DATA)
    for name in ("blacklist", "nodata"):
        os.chmod(os.path.join(root, name), 0o644)
    # rbldnsd creates its query log inside the chroot after giving up root.
    os.chown(root, rbldns.pw_uid, rbldns.pw_gid)
    os.chmod(d, 0o755)
    os.chmod(root, 0o755)
    port = ports(args)["dns"]
    log = os.path.join(d, "rbldnsd.log")
    argv = ["rbldnsd", "-u", "rbldns", "-r", root, "-w", "/", "-4", "-b", "127.0.0.1/%d" % port,
            "-p", os.path.join(d, "rbldnsd.pid"), "-l", "+query.log", "-t", "60", "-c", "1",
            "%s:ip4set:blacklist" % BLACKLIST_ZONE, "%s:generic:nodata" % NODATA_ZONE]
    if spawn(argv, log).wait() != 0:
        raise TestEnvError("rbldnsd refused to start:\n%s" % tail(log))

    def probe():
        dns_query(port, "2.0.0.127." + BLACKLIST_ZONE)

    wait_until("rbldnsd", probe, [log])


# ---------------------------------------------------------------- entry

SERVICES = {
    "dovecot": (setup_dovecot, lambda a: os.path.join(dovecot_dir(a), "dovecot.conf")),
    "smtp": (setup_smtp, lambda a: run_path(a, "smtp", "smtpd.json")),
    "rbldnsd": (setup_rbldnsd, lambda a: run_path(a, "rbldnsd", "root")),
    "httpmail": (setup_httpmail, lambda a: run_path(a, "httpmail", "httpmaild.json")),
    "apache": (setup_apache, lambda a: os.path.join(apache_dir(a), "apache2.conf")),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--port-base", type=int, required=True)
    parser.add_argument("action", choices=["setup", "cleanup"])
    parser.add_argument("service", choices=sorted(SERVICES))
    args = parser.parse_args()
    args.run_dir = os.path.abspath(args.run_dir)
    start, marker = SERVICES[args.service]
    try:
        if args.action == "setup":
            users = prepare_run_folder(args)
            start(args, users)
            print("%s is up on 127.0.0.1 (port base %d); see %s"
                  % (args.service, args.port_base, run_path(args, "servers.json")))
        else:
            stop_processes(marker(args))
            print("%s stopped" % args.service)
    except (TestEnvError, OSError, KeyError, subprocess.SubprocessError) as e:
        # The server may be half up: leave nothing running behind a failed set-up.
        with contextlib.suppress(TestEnvError):
            stop_processes(marker(args))
        print("testenv %s %s FAILED: %s" % (args.action, args.service, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
