#!/usr/bin/env python3
"""The test Dovecot answers IMAP and POP3 in plain text, STARTTLS and implicit TLS, checks
passwords, and holds the messages that mailbox.py puts into a user's mailbox."""

import imaplib
import os
import poplib
import ssl
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from korvo_testenv import TestEnv  # noqa: E402

MESSAGE = (b"From: Sender <sender@example.org>\r\nTo: alice@korvo.test\r\n"
           b"Subject: testenv smoke %s\r\nMessage-ID: <%s@korvo.test>\r\n\r\nHello.\r\n")


class DovecotSmoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = TestEnv()
        cls.user, cls.password = cls.env.add_user("smoke-dovecot")
        cls.env.mailbox("reset", cls.user)

    def imap(self, mode):
        env = self.env
        if mode == "tls":
            return imaplib.IMAP4_SSL(env.host, env.port("imaps"), ssl_context=env.ssl_context(), timeout=10)
        imap = imaplib.IMAP4(env.host, env.port("imap"), timeout=10)
        if mode == "starttls":
            imap.starttls(ssl_context=env.ssl_context())
        return imap

    def pop3(self, mode):
        env = self.env
        if mode == "tls":
            return poplib.POP3_SSL(env.host, env.port("pop3s"), context=env.ssl_context(), timeout=10)
        pop = poplib.POP3(env.host, env.port("pop3"), timeout=10)
        if mode == "starttls":
            pop.stls(context=env.ssl_context())
        return pop

    def test_imap_login_each_way(self):
        for mode in ("plain", "starttls", "tls"):
            with self.subTest(mode=mode):
                imap = self.imap(mode)
                self.assertEqual(imap.login(self.user, self.password)[0], "OK")
                imap.logout()

    def test_every_fixed_user_logs_in(self):
        # carol's password holds a quote, a backslash, a percent sign and a space.
        for name, password in self.env.users().items():
            with self.subTest(user=name):
                imap = self.imap("tls")
                self.assertEqual(imap.login(name, password)[0], "OK")
                imap.logout()

    def test_imap_wrong_password_is_refused(self):
        imap = self.imap("plain")
        with self.assertRaises(imaplib.IMAP4.error):
            imap.login(self.user, self.password + "x")
        imap.logout()

    def test_tls_certificate_is_checked_against_the_test_ca(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            imaplib.IMAP4_SSL(self.env.host, self.env.port("imaps"),
                              ssl_context=ssl.create_default_context(), timeout=10)

    def test_pop3_login_each_way(self):
        for mode in ("plain", "starttls", "tls"):
            with self.subTest(mode=mode):
                pop = self.pop3(mode)
                pop.user(self.user)
                self.assertTrue(pop.pass_(self.password).startswith(b"+OK"))
                pop.quit()

    def test_put_list_fetch_and_clear(self):
        env = self.env
        first = MESSAGE % (b"1", b"one")
        uids = env.mailbox("put", self.user, "-", stdin=first)
        uids += env.mailbox("put", self.user, "--flags", "\\Seen", "-", stdin=MESSAGE % (b"2", b"two"))
        listed = env.mailbox("list", self.user)
        self.assertEqual([m["uid"] for m in listed], uids)
        self.assertEqual([m["message_id"] for m in listed], ["<one@korvo.test>", "<two@korvo.test>"])
        self.assertIn("\\Seen", listed[1]["flags"])
        self.assertEqual(env.mailbox("fetch", self.user, str(uids[0])), first)

        # POP3 sees the same INBOX.
        pop = self.pop3("starttls")
        pop.user(self.user)
        pop.pass_(self.password)
        self.assertEqual(pop.stat()[0], 2)
        self.assertEqual(b"\r\n".join(pop.retr(1)[1]) + b"\r\n", first)
        pop.quit()

        env.mailbox("put", self.user, "--mailbox", "Archive/2024", "-", stdin=first)
        self.assertEqual(len(env.mailbox("list", self.user, "--mailbox", "Archive/2024")), 1)
        env.mailbox("reset", self.user)
        self.assertEqual(env.mailbox("list", self.user), [])
        imap = self.imap("plain")
        imap.login(self.user, self.password)
        self.assertEqual(imap.select('"Archive/2024"')[0], "NO")
        imap.logout()


if __name__ == "__main__":
    unittest.main(verbosity=2)
