#!/usr/bin/env python3
"""Display names of the real-world messages that store them as encoded words or as 8-bit text, read
independently and compared with addrovex-cli --contacts.

Each message's mailboxes (sender, represented sender, received by, received representing), recipients and a
contact's three e-mail addresses (through the file's named-property map) are read with python3-olefile; a name stored as 8-bit text is decoded by Python's codecs in the message's code page
(0x3FFD, else the Windows code page of its Internet code page 0x3FDE, else 1252), and its encoded words by
Python's e-mail package. Only names that are encoded words or 8-bit text beyond ASCII are checked: the person
with that address must carry that name in the message's --contacts CSV.

Usage: names_corpus.py CORPUS addrovex-cli   (exit 77 when CORPUS is missing)
"""
import csv
import io
import struct
import subprocess
import sys
from pathlib import Path

# Encoded words are decoded as the archive oracle decodes them: one reading of names for both checks.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'bench'))
from pst_oracle import decoded_words  # noqa: E402

# Mail charsets that are no Windows code page, and the Windows code page their 8-bit properties are stored in.
STORED_CODE_PAGE = {20127: 1252, 28591: 1252, 28592: 1250, 28594: 1257, 28595: 1251, 28596: 1256, 28597: 1253,
                    28598: 1255, 28599: 1254, 28603: 1257, 28605: 1252, 20866: 1251, 21866: 1251, 50220: 932,
                    50221: 932, 50222: 932, 51932: 932, 20932: 932, 50225: 949, 51949: 949, 50227: 936,
                    51936: 936, 52936: 936, 50229: 950, 38598: 1255}
# (SMTP form, address, address type, display name) of each mailbox of a message.
MAILBOXES = [("5D01", "0C1F", "0C1E", "0C1A"), ("5D02", "0065", "0064", "0042"), ("5D07", "0076", "0075", "0040"),
             ("5D08", "0078", "0077", "0044")]
RECIPIENT = ("39FE", "3003", "3002", "3001")
# The contact properties' set, and (address, type, display name) of a contact's three e-mail addresses in it.
ADDRESS_SET = bytes.fromhex("0420060000000000C000000000000046")
CONTACT_EMAILS = [(0x8083, 0x8082, 0x8080), (0x8093, 0x8092, 0x8090), (0x80A3, 0x80A2, 0x80A0)]


def integers(ole, storage, header):
    """The 32-bit values of a storage's fixed-length property stream, by property id."""
    path = storage + ["__properties_version1.0"]
    if not ole.exists("/".join(path)):
        return {}
    data = ole.openstream(path).read()
    values = {}
    for at in range(header, len(data) - 15, 16):
        kind, pid = struct.unpack_from("<HH", data, at)
        if kind == 0x0003:
            values[pid] = struct.unpack_from("<i", data, at + 8)[0]
    return values


class Message:
    def __init__(self, path):
        import olefile

        self.ole = olefile.OleFileIO(str(path))
        numbers = integers(self.ole, [], 32)
        code_page = numbers.get(0x3FFD, 0)
        if code_page <= 0:
            internet = numbers.get(0x3FDE, 0)
            code_page = STORED_CODE_PAGE.get(internet, internet) if internet > 0 else 1252
        self.codec = "cp%d" % code_page
        try:
            "".encode(self.codec)
        except LookupError:
            self.codec = "cp1252"
        self.named = self.name_map()

    def name_map(self):
        """{number in the contact properties' set: property id as 4 hex digits}, from the named-property map."""
        def stream(name):
            path = ["__nameid_version1.0", name]
            return self.ole.openstream(path).read() if self.ole.exists("/".join(path)) else b""

        guids, entries, found = stream("__substg1.0_00020102"), stream("__substg1.0_00030102"), {}
        for at in range(0, len(entries) - 7, 8):
            number, index_and_kind, property_index = struct.unpack_from("<IHH", entries, at)
            guid = index_and_kind >> 1
            if index_and_kind & 1 or guid < 3 or guids[(guid - 3) * 16:(guid - 2) * 16] != ADDRESS_SET:
                continue
            found.setdefault(number, "%04X" % (0x8000 + property_index))
        return found

    def string(self, storage, pid):
        """(text, checked): the property's text, and whether it is a name this check is about."""
        for kind in ("001F", "001E"):
            path = storage + ["__substg1.0_" + pid + kind]
            if self.ole.exists("/".join(path)):
                raw = self.ole.openstream(path).read()
                text = raw.decode("utf-16-le", "replace") if kind == "001F" else raw.decode(self.codec, "replace")
                text = text.rstrip("\0")
                eight_bit = kind == "001E" and any(b >= 0x80 for b in raw)
                return text, eight_bit or "=?" in text
        return None, False

    def names(self):
        """[address, name] of each mailbox and recipient whose name is an encoded word or 8-bit text."""
        found = []
        storages = [([], box) for box in MAILBOXES]
        storages += [([entry[0]], RECIPIENT) for entry in self.ole.listdir(streams=False, storages=True)
                     if len(entry) == 1 and entry[0].startswith("__recip_version1.0_#")]
        for storage, (smtp, address, kind, name) in storages:
            value = self.string(storage, smtp)[0]
            if not value:
                kind_text = self.string(storage, kind)[0]
                value = self.string(storage, address)[0] if (kind_text or "SMTP").upper() == "SMTP" else None
            shown, checked = self.string(storage, name)
            if value and shown and checked:
                found.append([value, decoded_words(shown)])
        for address, kind, name in CONTACT_EMAILS:
            if address not in self.named or name not in self.named:
                continue
            value = self.string([], self.named[address])[0]
            kind_text = self.string([], self.named[kind])[0] if kind in self.named else None
            shown, checked = self.string([], self.named[name])
            if value and (kind_text or "SMTP").upper() == "SMTP" and shown and checked:
                found.append([value, decoded_words(shown)])
        return found


def main(corpus, cli):
    folder = Path(corpus)
    if not folder.is_dir():
        print(f'SKIP: no corpus at {corpus}')
        return 77
    failures, checked, files = [], 0, 0
    for path in sorted(p for p in folder.rglob('*') if p.is_file() and p.suffix.lower() == '.msg'):
        try:
            expected = Message(path).names()
        except Exception:  # not a compound file: other tests see to those
            continue
        if not expected:
            continue
        files += 1
        out = subprocess.run([cli, '--contacts', '--format', 'csv', str(path)], capture_output=True).stdout
        people = {row['address'].casefold(): row['name'] for row in csv.DictReader(io.StringIO(out.decode('utf-8')))}
        for address, name in expected:
            checked += 1
            # The contact book shows a name without the quotes around it.
            if people.get(address.casefold()) != name.strip('"\' '):
                failures.append(f'{path.relative_to(folder)}: <{address}> {name!r}, contacts say '
                                f'{people.get(address.casefold())!r}')
    print(f'{files} messages with encoded-word or 8-bit names, {checked} names checked')
    for failure in failures[:20]:
        print('FAIL:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
