#!/usr/bin/python3
"""Reads a contact file with an independent reader and prints what it holds as JSON.

csv FILE DELIMITER: the rows as Python's csv module reads them (BOM dropped, blank rows left out).
ldif FILE: per person entry, as python3-ldap's ldif module reads it: lower-cased attribute
names with their values (cn, givenname, sn, mail); group entries left out.
"""
import csv
import json
import sys


def read_csv(path, delimiter):
    with open(path, newline='', encoding='utf-8-sig') as f:
        return [row for row in csv.reader(f, delimiter=delimiter) if row]


def read_ldif(path):
    import ldif
    # abook writes a name with a comma into the DN unescaped ("cn=Smith, John,mail=..."),
    # which python3-ldap refuses; the DN names no contact field, so it is not checked.
    ldif.is_dn = lambda _s: True
    groups = {b'groupofnames', b'groupofuniquenames'}
    entries = []
    with open(path, 'rb') as f:
        parser = ldif.LDIFRecordList(f)
        parser.parse()
        for _dn, attrs in parser.all_records:
            lower = {}
            for name, values in attrs.items():
                lower.setdefault(name.lower(), []).extend(v.decode('utf-8') for v in values)
            if groups & {v.lower().encode() for v in lower.get('objectclass', [])}:
                continue
            entries.append({k: lower.get(k, []) for k in ('cn', 'givenname', 'sn', 'mail')})
    return entries


if __name__ == '__main__':
    kind, path = sys.argv[1], sys.argv[2]
    result = read_csv(path, sys.argv[3]) if kind == 'csv' else read_ldif(path)
    json.dump(result, sys.stdout, ensure_ascii=False)
