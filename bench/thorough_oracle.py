#!/usr/bin/python3
"""An independent count of the addresses that the people-naming parts of .msg files hold.

Reads each message with python3-olefile (not the program's reader) and Python's own e-mail, HTML and
code-page machinery, from the same sources the thorough mode reads: people-naming header fields (encoded
words decoded), sender, represented sender, received-by and received-representing properties, the recipient
table, the reply-recipient entry list, contacts' e-mail addresses and distribution-list members (through the
file's named-property map), the plain, HTML and compressed RTF bodies, and embedded messages. Addresses are
told by the modern rule (RFC 5322 dot-atom local part with RFC 6532 letters, a domain of two or more labels
ending in letters) and compared with Unicode case folding. Message identifiers (their header fields and
properties anywhere in the file) are kept apart: expected nowhere, counted when reported.

Usage: thorough_oracle.py CORPUS_DIR [ADDROVEX_CLI]
Without the program it prints the oracle's counts; with it, it also runs `ADDROVEX_CLI --thorough
--with-source --show-field CORPUS_DIR`, prints how much of the oracle's set it found (by source), and checks
that every address it reported stands somewhere in its own file and is no message identifier. Exit status 1
when coverage is under 100%, an address is reported that its file does not hold, or an identifier is reported.
"""
import email
import email.header
import email.errors
import email.policy
import email.utils
import html.parser
import os
import re
import struct
import subprocess
import sys
import unicodedata
import zlib
from urllib.parse import unquote

import olefile

ATEXT = "!#$%&'*+/=?^_`{|}~-"
# A run that may hold an address: word characters and atext before the "@", word characters, dots and hyphens
# after it. Which part of it is the address is decided below.
CANDIDATE = re.compile(r"([\w.%s]*)@([\w.-]+)" % re.escape(ATEXT))
IDENTIFIER_FIELDS = ["Message-ID", "Resent-Message-ID", "In-Reply-To", "References", "Content-ID"]
IDENTIFIER_PROPS = ["1035", "1039", "1042", "3712"]
ADDRESS_SET = bytes.fromhex("0420060000000000C000000000000046")
ONE_OFF = bytes.fromhex("812B1FA4BEA310199D6E00DD010F5402")


def letter(c):
    return c.isalpha() or (ord(c) > 127 and unicodedata.category(c).startswith("M"))


def local_ok(local):
    if not local or len(local) > 64 or local[0] == "." or local[-1] == "." or ".." in local:
        return False
    return all(c.isascii() and (c.isalnum() or c in ATEXT) or c == "." or (ord(c) > 127 and letter(c))
               for c in local)


def domain_ok(domain):
    labels = domain.split(".")
    if len(labels) < 2:
        return False
    for label in labels:
        if not label or len(label) > 63 or label[0] == "-" or label[-1] == "-":
            return False
        if not all(c.isascii() and (c.isalnum() or c == "-") or (ord(c) > 127 and letter(c)) for c in label):
            return False
    return len(labels[-1]) >= 2 and all(letter(c) for c in labels[-1])


def is_address(value):
    local, at, domain = value.rpartition("@")
    return bool(at) and len(value) <= 254 and local_ok(local) and domain_ok(domain)


def whole_value(value):
    value = value.strip()
    while len(value) >= 2 and (value[0], value[-1]) in (("<", ">"), ("'", "'"), ('"', '"')):
        value = value[1:-1].strip()
    if value.lower().startswith("mailto:"):
        value = value[7:]
    return [value] if is_address(value) else []


def in_text(text):
    """Addresses inside the words of running text."""
    found = []
    for m in CANDIDATE.finditer(text):
        local, domain = m.group(1), m.group(2).rstrip(".-")
        domain = domain.split("..")[0]
        local = re.split(r"[=?&/]", local.split("..")[-1])[-1]  # a link's query or path before the address
        while local and not (local[0].isascii() and (local[0].isalnum() or local[0] == "_") or
                             ord(local[0]) > 127 and letter(local[0])):
            local = local[1:]  # an opening quote or bracket
        candidate = local + "@" + domain
        if local and is_address(candidate):
            found.append(candidate)
    return found
PEOPLE = ["From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Resent-From", "Resent-Sender", "Resent-To",
          "Resent-Cc", "Disposition-Notification-To"]
PRELOAD = (b"{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
           b"\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
           b"\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx")


def codec(code_page):
    names = {65001: "utf-8", 20127: "ascii", 28591: "latin-1", 20866: "koi8-r", 50220: "iso2022_jp",
             51932: "euc_jp", 1200: "utf-16-le"}
    name = names.get(code_page, "cp%d" % code_page if code_page else "cp1252")
    try:
        "".encode(name)
        return name
    except LookupError:
        return "cp1252"


def decompress_rtf(data):
    if len(data) < 16:
        return None
    comp_size, raw_size, kind, crc = struct.unpack("<IIII", data[:16])
    body = data[16:comp_size + 4]
    if kind == 0x414C454D:
        return body[:raw_size]
    if kind != 0x75465A4C or (zlib.crc32(body, 0xFFFFFFFF) ^ 0xFFFFFFFF) != crc:
        return None
    window = bytearray(4096)
    window[:len(PRELOAD)] = PRELOAD
    w = len(PRELOAD)
    out = bytearray()
    i = 0
    while i < len(body):
        flags = body[i]
        i += 1
        for bit in range(8):
            if i >= len(body):
                return bytes(out)
            if flags >> bit & 1:
                if i + 1 >= len(body):
                    return None
                ref = body[i] << 8 | body[i + 1]
                i += 2
                off, length = ref >> 4, (ref & 15) + 2
                if off == w:
                    return bytes(out)
                for k in range(length):
                    c = window[(off + k) % 4096]
                    out.append(c)
                    window[w] = c
                    w = (w + 1) % 4096
            else:
                out.append(body[i])
                window[w] = body[i]
                w = (w + 1) % 4096
                i += 1
    return bytes(out)


def rtf_text(rtf, code_page):
    text = rtf.decode("latin-1")
    text = re.sub(r"\{\\\*[^{}]*(\{[^{}]*\}[^{}]*)*\}", " ", text)  # hidden destinations, two levels deep
    text = re.sub(r"\\'([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]).decode(codec(code_page), "replace"),
                  text)
    text = re.sub(r"\\(par|line|tab)\b ?", " ", text)
    text = re.sub(r"\\[a-zA-Z]+-?\d* ?", "", text)
    return text.replace("{", " ").replace("}", " ")


class Html(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.mailto = []
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        for name, value in attrs:
            if tag == "a" and name == "href" and value and value.lower().startswith("mailto:"):
                from urllib.parse import unquote
                self.mailto += unquote(value[7:]).split("?")[0].split(",")
        self.parts.append(" ")

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1
        self.parts.append(" ")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def one_off(entry, code_page):
    """(name, type, address) of a one-off entry identifier, or None."""
    if len(entry) < 24 or entry[4:20] != ONE_OFF:
        return None
    unicode = struct.unpack("<H", entry[22:24])[0] & 0x8000
    body = entry[24:]
    if unicode:
        parts = body.decode("utf-16-le", "replace").split("\0")
    else:
        parts = body.decode(codec(code_page), "replace").split("\0")
    if len(parts) < 4:  # three terminated strings
        return None
    return parts[0], parts[1], parts[2]


def flat_entries(data):
    if not data or len(data) < 8:
        return []
    count = struct.unpack("<I", data[:4])[0]
    at, out = 8, []
    while len(out) < count and at + 4 <= len(data):
        size = struct.unpack("<I", data[at:at + 4])[0]
        if at + 4 + size > len(data):
            break
        out.append(data[at + 4:at + 4 + size])
        at += 4 + (size + 3) // 4 * 4
    return out


class Reader:
    def __init__(self, path):
        self.ole = olefile.OleFileIO(path)
        self.entries = set(tuple(e) for e in self.ole.listdir(streams=True, storages=True))
        self.named = self.name_map()

    def name_map(self):
        """{number: property id} of the address property set, from the file's named-property map."""
        guids = self.stream(["__nameid_version1.0"], "__substg1.0_00020102") or b""
        entries = self.stream(["__nameid_version1.0"], "__substg1.0_00030102") or b""
        found = {}
        for at in range(0, len(entries) - 7, 8):
            number, kind, index = struct.unpack("<IHH", entries[at:at + 8])
            guid = kind >> 1
            if kind & 1 or guid < 3 or (guid - 3) * 16 + 16 > len(guids):
                continue
            if guids[(guid - 3) * 16:(guid - 2) * 16] == ADDRESS_SET:
                found.setdefault(number, "%04X" % (0x8000 + index))
        return found

    def stream(self, base, name):
        path = tuple(base) + (name,)
        if path in self.entries and self.ole.get_type(list(path)) == olefile.STGTY_STREAM:
            return self.ole.openstream(list(path)).read()
        return None

    def string(self, base, prop, code_page):
        raw = self.stream(base, "__substg1.0_%s001F" % prop)
        if raw is not None:
            return raw.decode("utf-16-le", "replace").rstrip("\0")
        raw = self.stream(base, "__substg1.0_%s001E" % prop)
        if raw is not None:
            return raw.decode(codec(code_page), "replace").rstrip("\0")
        return None

    def binaries(self, base, prop):
        lengths = self.stream(base, "__substg1.0_%s1102" % prop)
        values = []
        for i in range(len(lengths or b"") // 8):
            value = self.stream(base, "__substg1.0_%s1102-%08X" % (prop, i))
            if value is not None:
                values.append(value)
        return values

    def long(self, base, prop, header):
        raw = self.stream(base, "__properties_version1.0")
        if raw is None:
            return None
        for at in range(header, len(raw) - 15, 16):
            kind, pid = struct.unpack("<HH", raw[at:at + 4])
            if pid == prop and kind == 3:
                return struct.unpack("<i", raw[at + 8:at + 12])[0]
        return None

    def children(self, base, prefix):
        names = sorted({e[len(base)] for e in self.entries if len(e) > len(base) and tuple(e[:len(base)]) == tuple(base)
                        and e[len(base)].startswith(prefix)})
        return [list(base) + [n] for n in names]

    def mailbox(self, base, cp, smtp, addr, kind):
        value = self.string(base, smtp, cp)
        if not value:
            t = self.string(base, kind, cp)
            if t is None or t.upper() in ("SMTP", ""):
                value = self.string(base, addr, cp)
        return value

    def message(self, base, header, parent_cp, found, label=""):
        cp = self.long(base, 0x3FFD, header) or parent_cp

        def text(source, value):
            for address in in_text(value or ""):
                found.append((label + source, address))

        def value(source, one):
            for address in whole_value(one or ""):
                found.append((label + source, address))

        def entry(source, raw):
            parsed = one_off(raw, cp)
            if parsed and parsed[1].upper() in ("SMTP", ""):
                value(source, parsed[2])

        headers = self.string(base, "007D", cp)
        if headers:
            # Exchange writes a title line ("... Internet Headers Version 2.0") before the fields.
            headers = re.sub(r"\A(?:[^\r\n:]*\r?\n)+", "", headers.lstrip())
            parsed = email.message_from_string(headers, policy=email.policy.compat32)
            for field in PEOPLE:
                for raw in parsed.get_all(field) or []:
                    for name, address in email.utils.getaddresses([decode_words(str(raw))]):
                        value(field, address)
                        text(field, name)
        value("sender", self.mailbox(base, cp, "5D01", "0C1F", "0C1E"))
        value("sender", self.mailbox(base, cp, "5D02", "0065", "0064"))
        value("received-by", self.mailbox(base, cp, "5D07", "0076", "0075"))
        value("received-representing", self.mailbox(base, cp, "5D08", "0078", "0077"))
        for recip in self.children(base, "__recip_version1.0_#"):
            value("recipient", self.mailbox(recip, cp, "39FE", "3003", "3002"))
        for raw in flat_entries(self.stream(base, "__substg1.0_004F0102")):
            entry("reply-to-entry", raw)
        for address_id, type_id in ((0x8083, 0x8082), (0x8093, 0x8092), (0x80A3, 0x80A2)):
            if address_id in self.named:
                kind = self.string(base, self.named[type_id], cp) if type_id in self.named else None
                if kind is None or kind.upper() in ("SMTP", ""):
                    value("contact", self.string(base, self.named[address_id], cp))
        for members in (0x8054, 0x8055):
            if members in self.named:
                for raw in self.binaries(base, self.named[members]):
                    entry("list-member", raw)
        text("body", self.string(base, "1000", cp))
        raw_html = self.stream(base, "__substg1.0_10130102") or self.stream(base, "__substg1.0_1013001E")
        if raw_html is not None:
            m = re.search(rb"charset=[\"']?([A-Za-z0-9_:.-]+)", raw_html[:65536])
            enc = codec(cp)
            if m:
                try:
                    "".encode(m.group(1).decode())
                    enc = m.group(1).decode()
                except LookupError:
                    pass
            parser = Html()
            parser.feed(raw_html.decode(enc, "replace"))
            text("html", "".join(parser.parts))
            for target in parser.mailto:
                text("html", target)
        rtf = self.stream(base, "__substg1.0_10090102")
        if rtf is not None:
            plain = decompress_rtf(rtf)
            if plain:
                text("rtf", rtf_text(plain, cp))
        for attach in self.children(base, "__attach_version1.0_#"):
            inner = attach + ["__substg1.0_3701000D"]
            if tuple(inner) in self.entries:
                self.message(inner, 24, cp, found, "embedded/")

    def identifiers(self):
        """Every message identifier the file holds: identifier properties and header fields at any depth, and the
        identifier lines of header blocks quoted in its texts."""
        ids = set()
        for e in self.entries:
            if self.ole.get_type(list(e)) != olefile.STGTY_STREAM or not e[-1].startswith("__substg1.0_"):
                continue
            prop, kind = e[-1][12:16], e[-1][16:20]
            if kind not in ("001F", "001E"):
                continue
            raw = self.ole.openstream(list(e)).read()
            value = raw.decode("utf-16-le", "replace") if kind == "001F" else raw.decode("latin-1")
            if prop in IDENTIFIER_PROPS:
                ids.update(a.casefold() for a in in_text(value))
            elif prop in ("007D", "1000"):
                # Header lines, and the lines that continue them.
                for m in re.finditer(r"^(?:%s):(.*(?:\r?\n[ \t<].*)*)" % "|".join(IDENTIFIER_FIELDS), value,
                                     re.IGNORECASE | re.MULTILINE):
                    ids.update(a.casefold() for a in in_text(m.group(1)))
        return ids

    def everything(self):
        """All text of the file, for checking that a reported address stands in it."""
        chunks = []
        for e in self.entries:
            if self.ole.get_type(list(e)) != olefile.STGTY_STREAM:
                continue
            raw = self.ole.openstream(list(e)).read()
            chunks += [raw.decode("latin-1"), raw.decode("utf-16-le", "ignore"), raw.decode("utf-8", "ignore")]
            if e[-1].endswith("10090102"):
                plain = decompress_rtf(raw)
                if plain:
                    chunks.append(rtf_text(plain, 1252))
            if e[-1].startswith("__substg1.0_007D"):
                chunks.append(decode_words(raw.decode("utf-16-le", "ignore") if e[-1].endswith("001F")
                                           else raw.decode("latin-1")))
        return unquote(html.unescape("\n".join(chunks))).casefold()


def decode_words(value):
    """A header field with its encoded words decoded; as it is when that fails."""
    try:
        return str(email.header.make_header(email.header.decode_header(value)))
    except (LookupError, UnicodeError, ValueError, email.errors.HeaderParseError):
        return value


def main():
    corpus = sys.argv[1]
    if not os.path.isdir(corpus):
        print("SKIP: no message corpus at %s (it sits beside the checkout in ../shared)" % corpus)
        return 77
    cli = sys.argv[2] if len(sys.argv) > 2 else None
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.lower().endswith(".msg"))
    oracle = {}
    per_source = {}
    readable = {}
    identifiers = {}
    for path in files:
        try:
            reader = Reader(path)
            found = []
            reader.message([], 32, 0, found)
            readable[path] = reader
            identifiers[path] = reader.identifiers()
        except Exception as failure:  # a file olefile cannot read holds nothing for the oracle
            print("oracle cannot read %s: %s" % (path, failure), file=sys.stderr)
            continue
        for source, address in found:
            key = address.casefold()
            if key in identifiers[path]:
                continue
            oracle.setdefault(key, (path, source))
            per_source.setdefault(source.split("/")[-1], set()).add(key)
    print("oracle: %d distinct addresses in %d files (message identifiers held, kept apart: %d)"
          % (len(oracle), len(files), len(set().union(*identifiers.values()))))
    for source in sorted(per_source):
        print("  %-30s %d" % (source, len(per_source[source])))
    if not cli:
        return 0
    out = subprocess.run([cli, "--thorough", "--with-source", "--show-field", corpus], capture_output=True,
                         text=True)
    reported = {}
    by_field = {}
    for line in out.stdout.splitlines():
        path, address, field = line.split("\t")
        reported.setdefault(address.casefold(), path)
        by_field[field.split("/")[-1]] = by_field.get(field.split("/")[-1], 0) + 1
    covered = set(oracle) & set(reported)
    coverage = len(covered) / len(oracle) if oracle else 1.0
    print("thorough mode: %d distinct addresses; finds %d of the oracle's %d (%.1f%%)"
          % (len(reported), len(covered), len(oracle), 100 * coverage))
    print("  reported rows by field (each address once, where it was first found):")
    for field in sorted(by_field):
        print("    %-28s %d" % (field, by_field[field]))
    for address in sorted(set(oracle) - set(reported)):
        print("  missed %s (%s, %s)" % (address, *oracle[address]))
    strangers = []
    reported_ids = []
    texts = {}
    for address, path in reported.items():
        if path not in texts:
            reader = readable.get(path) or Reader(path)
            texts[path] = reader.everything()
            identifiers.setdefault(path, reader.identifiers())
        if address not in texts[path]:
            strangers.append((address, path))
        if address in identifiers[path]:
            reported_ids.append((address, path))
    print("beyond the oracle: %d; not in their files: %d; message identifiers reported: %d"
          % (len(set(reported) - set(oracle)), len(strangers), len(reported_ids)))
    for address in sorted(set(reported) - set(oracle)):
        print("  also %s (%s)" % (address, reported[address]))
    for address, path in strangers:
        print("  not in its file: %s (%s)" % (address, path))
    for address, path in reported_ids:
        print("  identifier: %s (%s)" % (address, path))
    return 0 if coverage >= 1.0 and not strangers and not reported_ids else 1


if __name__ == "__main__":
    sys.exit(main())
