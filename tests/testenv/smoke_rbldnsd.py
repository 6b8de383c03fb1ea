#!/usr/bin/env python3
"""rbldnsd answers the test blacklist: listed addresses with an A record, unlisted ones with
NXDOMAIN, a TXT-only name with NOERROR and no address, and logs every query."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from korvo_testenv import TestEnv  # noqa: E402

NOERROR, NXDOMAIN = 0, 3
A = 1


def reversed_ip(ip):
    return ".".join(reversed(ip.split(".")))


class RbldnsdSmoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = TestEnv()
        cls.bl = cls.env.servers["dns_zones"]["blacklist"]
        cls.nodata = cls.env.servers["dns_zones"]["nodata"]

    def test_blacklist(self):
        cases = [
            ("127.0.0.2", "127.0.0.2"),
            ("127.0.0.3", "127.0.0.3"),
            ("192.0.2.1", "127.0.0.2"),
            ("198.51.100.15", "127.0.0.2"),
            ("203.0.113.7", "127.0.0.4"),
            ("198.51.100.16", None),
            ("192.0.2.2", None),
            ("127.0.0.1", None),
        ]
        for ip, answer in cases:
            with self.subTest(ip=ip):
                rcode, answers = self.env.dns_query(reversed_ip(ip) + "." + self.bl)
                if answer is None:
                    self.assertEqual((rcode, answers), (NXDOMAIN, []))
                else:
                    self.assertEqual(rcode, NOERROR)
                    self.assertEqual([socket.inet_ntoa(d) for t, d in answers if t == A], [answer])

    def test_name_without_address_answers_noerror_and_nothing(self):
        rcode, answers = self.env.dns_query("txtonly." + self.nodata)
        self.assertEqual((rcode, answers), (NOERROR, []))

    def test_queries_are_logged(self):
        name = "99.2.0.192." + self.bl
        self.env.dns_query(name)
        self.assertIn(name, self.env.dns_query_log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
