#!/usr/bin/python3
"""An independent count of the addresses that the people-naming parts of .msg files hold.

Reads each message with python3-olefile (not the program's reader) and Python's own e-mail, HTML and
code-page machinery, from the same sources the thorough mode reads: people-naming header fields, sender
properties, the recipient table, the plain, HTML and compressed RTF bodies, and embedded messages.

Usage: thorough_oracle.py CORPUS_DIR [ADDROVEX_CLI]
Without the program it prints the oracle's counts; with it, it also runs `ADDROVEX_CLI --thorough
--with-source CORPUS_DIR`, prints how much of the oracle's set it found, and checks that every address it
reported stands somewhere in its own file. Exit status 1 when coverage is under 95% or an address is
reported that its file does not hold.
"""
import email
import email.policy
import email.utils
import html.parser
import os
import re
import struct
import subprocess
import sys
import zlib

import olefile

ADDRESS = re.compile(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}")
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


class Reader:
    def __init__(self, path):
        self.ole = olefile.OleFileIO(path)
        self.entries = set(tuple(e) for e in self.ole.listdir(streams=True, storages=True))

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

    def message(self, base, header, parent_cp, found, label=""):
        cp = self.long(base, 0x3FFD, header) or parent_cp

        def add(source, text):
            if text:
                for address in ADDRESS.findall(text):
                    found.append((label + source, address))

        headers = self.string(base, "007D", cp)
        if headers:
            parsed = email.message_from_string(headers.lstrip(), policy=email.policy.compat32)
            for field in PEOPLE:
                for value in parsed.get_all(field) or []:
                    for _, address in email.utils.getaddresses([str(value)]):
                        add(field, address)
        for smtp, addr, kind in (("5D01", "0C1F", "0C1E"), ("5D02", "0065", "0064")):
            value = self.string(base, smtp, cp)
            if not value:
                t = self.string(base, kind, cp)
                if t is None or t.upper() == "SMTP":
                    value = self.string(base, addr, cp)
            add("sender", value)
        for recip in self.children(base, "__recip_version1.0_#"):
            value = self.string(recip, "39FE", cp)
            if not value:
                t = self.string(recip, "3002", cp)
                if t is None or t.upper() == "SMTP":
                    value = self.string(recip, "3003", cp)
            add("recipient", value)
        add("body", self.string(base, "1000", cp))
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
            add("html", "".join(parser.parts))
            for target in parser.mailto:
                add("html", target)
        rtf = self.stream(base, "__substg1.0_10090102")
        if rtf is not None:
            plain = decompress_rtf(rtf)
            if plain:
                add("rtf", rtf_text(plain, cp))
        for attach in self.children(base, "__attach_version1.0_#"):
            inner = attach + ["__substg1.0_3701000D"]
            if tuple(inner) in self.entries:
                self.message(inner, 24, cp, found, "embedded/")

    def everything(self):
        """All text of the file, for checking that a reported address stands in it."""
        chunks = []
        for e in self.entries:
            if self.ole.get_type(list(e)) != olefile.STGTY_STREAM:
                continue
            raw = self.ole.openstream(list(e)).read()
            chunks += [raw.decode("latin-1"), raw.decode("utf-16-le", "ignore")]
            if e[-1].endswith("10090102"):
                plain = decompress_rtf(raw)
                if plain:
                    chunks.append(rtf_text(plain, 1252))
        from urllib.parse import unquote
        return unquote(html.unescape("\n".join(chunks))).lower()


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
    for path in files:
        try:
            reader = Reader(path)
            found = []
            reader.message([], 32, 0, found)
            readable[path] = reader
        except Exception as failure:  # a file olefile cannot read holds nothing for the oracle
            print("oracle cannot read %s: %s" % (path, failure), file=sys.stderr)
            continue
        for source, address in found:
            oracle.setdefault(address.lower(), (path, source))
            per_source.setdefault(source.split("/")[-1], set()).add(address.lower())
    print("oracle: %d distinct addresses in %d files" % (len(oracle), len(files)))
    for source in sorted(per_source):
        print("  %-30s %d" % (source, len(per_source[source])))
    if not cli:
        return 0
    out = subprocess.run([cli, "--thorough", "--with-source", corpus], capture_output=True, text=True)
    reported = {}
    for line in out.stdout.splitlines():
        path, _, address = line.rpartition("\t")
        reported.setdefault(address.lower(), path)
    covered = set(oracle) & set(reported)
    coverage = len(covered) / len(oracle) if oracle else 1.0
    print("thorough mode: %d distinct addresses; finds %d of the oracle's %d (%.1f%%)"
          % (len(reported), len(covered), len(oracle), 100 * coverage))
    for address in sorted(set(oracle) - set(reported)):
        print("  missed %s (%s, %s)" % (address, *oracle[address]))
    strangers = []
    texts = {}
    for address, path in reported.items():
        if path not in texts:
            texts[path] = (readable.get(path) or Reader(path)).everything()
        if address not in texts[path]:
            strangers.append((address, path))
    for address, path in strangers:
        print("  not in its file: %s (%s)" % (address, path))
    return 0 if coverage >= 0.95 and not strangers else 1


if __name__ == "__main__":
    sys.exit(main())
