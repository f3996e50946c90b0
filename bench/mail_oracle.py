#!/usr/bin/env python3
"""Independent reading of .eml and mbox files with Python's own email and mailbox modules.

Usage: mail_oracle.py FOLDER...

Prints one JSON object per line and file below each FOLDER (*.eml read as one message, *.mbox through
mailbox.mbox): {"file": path, "kind": "eml"|"mbox", "messages": [[address, ...], ...]} where each inner list
holds, in header order, the addresses of the people-naming header fields of one top-level message. A file
Python cannot read at all gets "error" instead of "messages". Exits 77 when no folder exists.
"""
import email
import email.policy
import email.utils
import json
import mailbox
import os
import sys

FIELDS = ["From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Resent-From", "Resent-Sender", "Resent-To",
          "Resent-Cc", "Disposition-Notification-To"]


def addresses(message):
    wanted = {f.lower() for f in FIELDS}
    found = []
    for name, raw in message.raw_items():
        if name.lower() not in wanted:
            continue
        try:
            found += [a.addr_spec for a in email.policy.default.header_factory(name, raw).addresses]
            continue
        except Exception:  # an unstructured field, or one the header registry cannot parse
            pass
        found += [a for _, a in email.utils.getaddresses([str(raw)]) if a]
    # Raw 8-bit header bytes come back as surrogate escapes: read them as UTF-8 (else as U+FFFD), as mail does.
    found = [a.encode("utf-8", "surrogateescape").decode("utf-8", "replace") for a in found]
    return [a for a in found if a and a != "<>"]


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def read(path):
    if path.endswith(".mbox"):
        box = mailbox.mbox(path, create=False)
        try:
            return [addresses(parse(box.get_bytes(key))) for key in box.iterkeys()]
        finally:
            box.close()
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"From "):  # the mbox separator a saved message may keep
        data = data.split(b"\n", 1)[1] if b"\n" in data else b""
    return [addresses(parse(data))]


def main():
    folders = [f for f in sys.argv[1:] if os.path.isdir(f)]
    if not folders:
        print("no corpus folder found", file=sys.stderr)
        return 77
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if not (name.endswith(".eml") or name.endswith(".mbox")):
                    continue
                path = os.path.join(root, name)
                record = {"file": path, "kind": "mbox" if name.endswith(".mbox") else "eml"}
                try:
                    record["messages"] = read(path)
                except Exception as e:  # noqa: BLE001 - reported, not fatal
                    record["error"] = str(e)
                print(json.dumps(record))
    return 0


if __name__ == "__main__":
    sys.exit(main())
