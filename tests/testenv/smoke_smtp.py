#!/usr/bin/env python3
"""The SMTP recorder takes mail in plain text, over STARTTLS and implicit TLS, checks AUTH
PLAIN, LOGIN and CRAM-MD5, refuses what the steering addresses ask for, and records each
envelope and message where a test can read it."""

import os
import smtplib
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from korvo_testenv import TestEnv  # noqa: E402

MESSAGE = (b"From: alice@korvo.test\r\nTo: bob@korvo.test\r\nSubject: %s\r\n\r\n"
           b"Line one\r\n.starts with a dot\r\n")


class SmtpSmoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = TestEnv()
        cls.user, cls.password = cls.env.add_user("smoke-smtp")
        cls.passwords = dict(cls.env.users(), **{cls.user: cls.password})

    def setUp(self):
        self.env.clear_smtp_messages(self.user)

    def send(self, smtp, subject, login=None, mechanism=None):
        if login:
            smtp.user, smtp.password = login, self.passwords[login]
            smtp.ehlo_or_helo_if_needed()
            smtp.auth(mechanism, getattr(smtp, "auth_" + mechanism.lower().replace("-", "_")))
        message = MESSAGE % (subject + b" %d" % os.getpid())
        smtp.sendmail("alice@korvo.test", ["bob@korvo.test", "carol@korvo.test"], message)
        smtp.quit()

    def recorded(self, subject):
        # Other tests may send at the same time: find ours by its subject.
        subject += b" %d" % os.getpid()
        found = [(r, m) for r, m in self.env.smtp_messages() if (b"Subject: " + subject + b"\r\n") in m]
        self.assertEqual(len(found), 1, "expected one recorded message %r" % subject)
        return found[0]

    def test_auth_and_transport_are_recorded(self):
        env = self.env
        cases = [
            ("starttls", "PLAIN", "starttls"),
            ("starttls", "LOGIN", "starttls"),
            ("starttls", "CRAM-MD5", "starttls"),
            ("plain", "CRAM-MD5", "none"),
            ("implicit", "PLAIN", "implicit"),
            ("required", "LOGIN", "starttls"),
        ]
        for mode, mechanism, tls in cases:
            with self.subTest(mode=mode, mechanism=mechanism):
                if mode == "implicit":
                    smtp = smtplib.SMTP_SSL(env.host, env.port("smtps"), context=env.ssl_context(), timeout=10)
                else:
                    port = env.port("smtp_tls_required" if mode == "required" else "smtp")
                    smtp = smtplib.SMTP(env.host, port, timeout=10)
                    if mode in ("starttls", "required"):
                        smtp.starttls(context=env.ssl_context())
                subject = ("%s %s" % (mode, mechanism)).encode()
                # carol's password needs quoting nowhere in SMTP, but must survive base64.
                user = "carol" if mechanism == "LOGIN" else self.user
                self.send(smtp, subject, user, mechanism)
                record, message = self.recorded(subject)
                self.assertEqual(record["mail_from"], "alice@korvo.test")
                self.assertEqual(record["rcpt_tos"], ["bob@korvo.test", "carol@korvo.test"])
                self.assertEqual(record["auth_user"], user)
                self.assertEqual(record["tls"], tls)
                self.assertIn(b"\r\n.starts with a dot\r\n", message)

    def test_unauthenticated_mail_is_recorded_without_user(self):
        self.send(smtplib.SMTP(self.env.host, self.env.port("smtp"), timeout=10), b"anonymous")
        self.assertIsNone(self.recorded(b"anonymous")[0]["auth_user"])

    def test_wrong_password_is_refused(self):
        smtp = smtplib.SMTP(self.env.host, self.env.port("smtp"), timeout=10)
        smtp.starttls(context=self.env.ssl_context())
        smtp.ehlo()
        for mechanism in ("PLAIN", "LOGIN", "CRAM-MD5"):
            with self.subTest(mechanism=mechanism):
                smtp.user, smtp.password = self.user, "wrong"
                with self.assertRaises(smtplib.SMTPAuthenticationError):
                    smtp.auth(mechanism, getattr(smtp, "auth_" + mechanism.lower().replace("-", "_")))
        smtp.quit()

    def test_tls_required_port_refuses_mail_before_starttls(self):
        smtp = smtplib.SMTP(self.env.host, self.env.port("smtp_tls_required"), timeout=10)
        smtp.ehlo()
        code, _ = smtp.mail("alice@korvo.test")
        self.assertEqual(code, 530)
        smtp.close()

    def test_steering_addresses_are_refused(self):
        smtp = smtplib.SMTP(self.env.host, self.env.port("smtp"), timeout=10)
        smtp.login(self.user, self.password)
        self.assertEqual(smtp.mail("reject@korvo.test")[0], 550)
        smtp.rset()
        self.assertEqual(smtp.mail("alice@korvo.test")[0], 250)
        self.assertEqual(smtp.rcpt("reject-me@korvo.test")[0], 550)
        self.assertEqual(smtp.rcpt("tempfail@korvo.test")[0], 451)
        self.assertEqual(smtp.rcpt("bob@korvo.test")[0], 250)
        self.assertEqual(smtp.data(MESSAGE % b"steered")[0], 250)
        smtp.quit()
        [(record, _)] = self.env.smtp_messages(self.user)
        self.assertEqual(record["rcpt_tos"], ["bob@korvo.test"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
