#!/usr/bin/python3
"""An independent reading of .pst/.ost archives to check the program's archive reader against.

- Messages per folder: the item folders that `pffexport` (pff-tools) writes, e.g.
  "Top of Personal Folders/Inbox/Message00003" is message 3 of that folder.
- The SMTP addresses of each message's recipient table and a contact's e-mail addresses, from the text
  files pffexport writes.
- The addresses of each message's transport headers: the header text read with python3-pypff, parsed with
  Python's own e-mail package (the people-naming fields only, addresses as the parser sees them).
- Mailboxes: each message's sender, represented sender, receiving and represented receiving mailbox (address and
  name) from its properties as python3-pypff lists them, 8-bit text decoded by Python's codecs in the message's
  code page; the SMTP addresses and names of its reply-to entries, read from their stored bytes here; and each SMTP
  recipient's name as pffexport writes it. Encoded words (=?charset?Q?...?=) decoded by Python's e-mail package;
  a name that only repeats its address (quotes and letter case aside) counts as none.

Usage:
  pst_oracle.py --json ARCHIVE        one archive's reading as JSON: {"error", "folders", "headers",
                                      "recipients", "contacts"}
  pst_oracle.py CORPUS_DIR PST_DUMP   every archive under CORPUS_DIR against `PST_DUMP --pieces ARCHIVE`:
                                      prints agreement figures; exit status 1 on a disagreement, 77 when
                                      CORPUS_DIR is missing
"""
import email
import email.header
import email.policy
import email.utils
import json
import os
import re
import subprocess
import sys
import tempfile

PEOPLE = ["From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Resent-From", "Resent-Sender", "Resent-To",
          "Resent-Cc", "Disposition-Notification-To"]
# An address the program's pattern accepts: enough to leave out the parser's leftovers ("undisclosed-recipients:").
ADDRESS = re.compile(r"^[A-Za-z0-9._%+'-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}$")
ITEM = re.compile(r"^[A-Za-z]+(\d{5})$")


def text_fields(path):
    """The "Name: value" lines of a text file pffexport wrote, as (name, value) pairs; blank lines as (None, None)."""
    pairs = []
    try:
        with open(path, encoding="utf-8", errors="replace") as text:
            for line in text:
                name, colon, value = line.rstrip("\r\n").partition(":")
                pairs.append((name.strip(), value.strip()) if colon else (None, None))
    except OSError:
        pass
    return pairs


def decoded_words(text):
    """A display name with its encoded words decoded, as the e-mail package reads them."""
    if "=?" not in text:
        return text
    try:
        return str(email.header.make_header(email.header.decode_header(text)))
    except (ValueError, LookupError, UnicodeError):
        return text


def shown_name(name, address):
    """The name beside an address: none when it only repeats the address."""
    return "" if name.strip("'\" ").lower() == address.lower() else name


def smtp_recipients(path, names=None):
    """The SMTP addresses of the recipient table pffexport wrote; with names, [address, display name] pairs are
    appended to it."""
    found, address, kind, shown = [], None, None, ""
    for name, value in text_fields(path) + [(None, None)]:
        if name == "Email address":
            address = value
        elif name == "Address type":
            kind = value
        elif name == "Display name":
            shown = value
        elif name is None:
            if address and (kind or "SMTP").upper() == "SMTP":
                found.append(address)
                if names is not None:
                    names.append([address, shown_name(decoded_words(shown), address)])
            address, kind, shown = None, None, ""
    return found


def export_reading(archive):
    """From what pffexport writes: messages per folder ("Folder/Sub/" -> count), and for each message
    ("Folder/Sub/#N") the SMTP addresses of its recipient table and a contact's e-mail addresses."""
    folders, recipients, contacts, names = {}, {}, {}, {}
    with tempfile.TemporaryDirectory() as temp:
        target = os.path.join(temp, "x")
        subprocess.run(["pffexport", "-q", "-f", "text", "-t", target, archive], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        top = target + ".export"
        for base, dirs, _files in os.walk(top):
            items = [d for d in dirs if ITEM.match(d)]
            if items:
                folder = os.path.relpath(base, top)
                folder = "" if folder == "." else folder + "/"
                folders[folder] = len(items)
                for item in items:
                    name = "%s#%d" % (folder, int(ITEM.match(item).group(1)))
                    pairs = []
                    found = smtp_recipients(os.path.join(base, item, "Recipients.txt"), pairs)
                    if found:
                        recipients[name] = found
                        names[name] = pairs
                    emails = [v for k, v in text_fields(os.path.join(base, item, "Contact.txt"))
                              if k and k.startswith("Email address ") and v]
                    if emails:
                        contacts[name] = emails
            # An item's own folder (its attachments) is not a mail folder.
            dirs[:] = [d for d in dirs if not ITEM.match(d)]
    return folders, recipients, contacts, names


def header_addresses(headers):
    message = email.message_from_string(headers, policy=email.policy.compat32)
    found = []
    for field in PEOPLE:
        values = [str(v) for v in message.get_all(field, [])]
        for _name, address in email.utils.getaddresses(values):
            if ADDRESS.match(address):
                found.append(address)
    return found


# Code pages of messages sent in a mail charset that is not a Windows code page, and the Windows code page their
# 8-bit properties are stored in.
STORED_CODE_PAGE = {20127: 1252, 28591: 1252, 28592: 1250, 28594: 1257, 28595: 1251, 28596: 1256, 28597: 1253,
                    28598: 1255, 28599: 1254, 28603: 1257, 28605: 1252, 20866: 1251, 21866: 1251, 50220: 932,
                    50221: 932, 50222: 932, 51932: 932, 20932: 932, 50225: 949, 51949: 949, 50227: 936,
                    51936: 936, 52936: 936, 50229: 950, 38598: 1255}


ONE_OFF_PROVIDER = bytes.fromhex("812B1FA4BEA310199D6E00DD010F5402")
WRAPPED_PROVIDER = bytes.fromhex("C091ADD3519DCF11A4A900AA0047FAA4")


def one_off(entry, code_page):
    """(name, address type, address) of a one-off entry identifier, plain or wrapped; None for another kind."""
    if len(entry) > 21 and entry[4:20] == WRAPPED_PROVIDER:
        if entry[20] & 0x0F:
            return None
        entry = entry[21:]
    if len(entry) < 24 or entry[4:20] != ONE_OFF_PROVIDER:
        return None
    flags = int.from_bytes(entry[22:24], "little")
    rest = entry[24:]
    if flags & 0x8000:
        units = [rest[i:i + 2] for i in range(0, len(rest) - 1, 2)]
        strings, current = [], b""
        for unit in units:
            if unit == b"\0\0":
                strings.append(current.decode("utf-16-le", "replace"))
                current = b""
            else:
                current += unit
    else:
        strings = [s.decode("cp%d" % code_page, "replace") for s in rest.split(b"\0")[:-1]]
    return tuple(strings[:3]) if len(strings) >= 3 else None


def flat_entries(data):
    """The entries of a flat entry list: a count, a size, then each entry's size and bytes padded to four."""
    if len(data) < 8:
        return []
    count, at, found = int.from_bytes(data[:4], "little"), 8, []
    for _ in range(count):
        if at + 4 > len(data):
            break
        size = int.from_bytes(data[at:at + 4], "little")
        if at + 4 + size > len(data):
            break
        found.append(data[at + 4:at + 4 + size])
        at += 4 + (size + 3) // 4 * 4
    return found


def pypff_mailboxes(message):
    """[source, address, display name] of the sender, the represented sender, the receiving and represented
    receiving mailbox and each reply-to entry, as the reader should give them: the SMTP form, else the address
    when its type is SMTP; the name's 8-bit text in the message's code page."""
    values = {}
    for k in range(message.number_of_record_sets):
        record_set = message.get_record_set(k)
        for j in range(record_set.number_of_entries):
            entry = record_set.get_entry(j)
            values.setdefault((entry.entry_type, entry.value_type), entry.data or b"")

    def number(entry_type):
        data = values.get((entry_type, 0x0003))
        return int.from_bytes(data[:4], "little", signed=True) if data and len(data) >= 4 else 0

    code_page = number(0x3FFD)
    if code_page <= 0:
        internet = number(0x3FDE)
        code_page = STORED_CODE_PAGE.get(internet, internet) if internet > 0 else 1252

    def text(entry_type):
        if (entry_type, 0x001F) in values:
            value = values[(entry_type, 0x001F)].decode("utf-16-le", "replace")
        elif (entry_type, 0x001E) in values:
            try:
                value = values[(entry_type, 0x001E)].decode("cp%d" % code_page, "replace")
            except LookupError:
                value = values[(entry_type, 0x001E)].decode("cp1252", "replace")
        else:
            return None
        return value.rstrip("\0")

    found = []
    for source, smtp, address, kind, name in (("sender", 0x5D01, 0x0C1F, 0x0C1E, 0x0C1A),
                                              ("sender", 0x5D02, 0x0065, 0x0064, 0x0042),
                                              ("received-by", 0x5D07, 0x0076, 0x0075, 0x0040),
                                              ("received-representing", 0x5D08, 0x0078, 0x0077, 0x0044)):
        value = text(smtp)
        if not value:
            value = text(address) if (text(kind) or "SMTP").upper() == "SMTP" else None
        if value:
            found.append([source, value, shown_name(decoded_words(text(name) or ""), value)])
    for entry in flat_entries(values.get((0x004F, 0x0102), b"")):
        parts = one_off(entry, code_page)
        if parts and (parts[1] or "SMTP").upper() == "SMTP" and parts[2]:
            found.append(["reply-to-entry", parts[2], shown_name(decoded_words(parts[0]), parts[2])])
    return found


def pypff_reading(archive):
    """"Folder/Sub/#N" -> addresses of its transport headers, for every message that has them; and -> its mailboxes."""
    import pypff

    result, senders = {}, {}
    archive_file = pypff.file()
    archive_file.open(archive)

    def walk(folder, path):
        for i in range(folder.number_of_sub_messages):
            try:
                message = folder.get_sub_message(i)
                headers = message.transport_headers
                found = pypff_mailboxes(message)
            except Exception:  # a damaged item: the reader under test reports it
                continue
            if headers:
                result["%s#%d" % (path, i + 1)] = header_addresses(headers)
            if found:
                senders["%s#%d" % (path, i + 1)] = found
        for j in range(folder.number_of_sub_folders):
            try:
                sub = folder.get_sub_folder(j)
                walk(sub, path + (sub.name or "") + "/")
            except Exception:
                continue

    try:
        walk(archive_file.get_root_folder(), "")
    finally:
        archive_file.close()
    return result, senders


def reading(archive):
    try:
        headers, senders = pypff_reading(archive)
        error = ""
    except Exception as failure:  # the whole file
        headers, senders, error = {}, {}, str(failure) or "cannot open"
    folders, recipients, contacts, names = export_reading(archive)
    return {"error": error, "folders": folders, "headers": headers, "recipients": recipients,
            "contacts": contacts, "mailboxes": senders, "recipient_names": names}


def dump_pieces(pst_dump, archive):
    """What the program reads: "Folder/#N" -> {"headers", "recipient", "contact"} lists, and messages per folder."""
    run = subprocess.run([pst_dump, "--pieces", archive], capture_output=True, check=False)
    messages = {}
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        parts = line.split("\t")
        if len(parts) < 5:
            continue
        name, source, text = parts[0], parts[1], parts[4]
        entry = messages.setdefault(name, {"headers": [], "recipient": [], "contact": [], "mailboxes": [],
                                           "recipient_names": []})
        if source in PEOPLE:
            entry["headers"].extend(a for a in re.findall(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+", text)
                                    if ADDRESS.match(a.rstrip(".")))
        elif source in ("recipient", "contact"):
            entry[source].append(text)
        if source in ("sender", "received-by", "received-representing", "reply-to-entry"):
            entry["mailboxes"].append([source, text, parts[3]])
        elif source == "recipient":
            entry["recipient_names"].append([text, parts[3]])
    counts = subprocess.run([pst_dump, "--counts", archive], capture_output=True, check=False)
    folders = {}
    for line in counts.stdout.decode("utf-8", "replace").split("\n"):
        if "\t" in line:
            folder, count = line.rsplit("\t", 1)
            folders[folder] = int(count)
    return messages, folders


def lower_set(addresses):
    return sorted({a.lower() for a in addresses})


def compare_corpus(corpus, pst_dump):
    if not os.path.isdir(corpus):
        print("no archives at %s: skipped" % corpus)
        return 77
    try:
        import pypff  # noqa: F401 (without it every archive would read as unopenable and check nothing)
    except ImportError:
        print("python3-pypff is not installed for %s: nothing can be checked" % sys.executable)
        return 1
    archives = sorted(os.path.join(base, f) for base, _d, files in os.walk(corpus) for f in files
                      if f.lower().endswith((".pst", ".ost")))
    bad = 0
    figures = {"messages": 0, "headers": 0, "recipients": 0, "contacts": 0, "names": 0, "received-by": 0,
               "received-representing": 0, "reply-to-entry": 0}
    for archive in archives:
        oracle = reading(archive)
        ours, folders = dump_pieces(pst_dump, archive)
        # pffexport leaves out items of kinds it does not know; every folder it writes must hold as many here.
        for folder, count in oracle["folders"].items():
            if folders.get(folder, 0) != count:
                print("%s: %s holds %d messages by pffexport, %d here" % (archive, folder, count,
                                                                           folders.get(folder, 0)))
                bad += 1
        figures["messages"] += sum(folders.values())
        for key, part, exact in (("headers", "headers", True), ("recipients", "recipient", False),
                                 ("contacts", "contact", True)):
            for name, addresses in oracle[key].items():
                figures[key] += 1
                mine = lower_set(ours.get(name, {}).get(part, []))
                theirs = lower_set(addresses)
                # A recipient's SMTP form may stand beside an Exchange address: pffexport's addresses must be
                # there, more may be.
                if (mine != theirs) if exact else not set(theirs) <= set(mine):
                    print("%s//%s: %s give %s, the reader %s" % (archive, name, key, theirs, mine))
                    bad += 1
        # The mailboxes exactly; each SMTP recipient pffexport writes with its name, among the reader's.
        for key, exact in (("mailboxes", True), ("recipient_names", False)):
            for name, pairs in oracle[key].items():
                figures["names"] += len(pairs)
                for pair in pairs:
                    if pair[0] in figures:
                        figures[pair[0]] += 1
                mine = ours.get(name, {}).get(key, [])
                if (mine != pairs) if exact else any(pair not in mine for pair in pairs):
                    print("%s//%s: %s give %s, the reader %s" % (archive, name, key, pairs, mine))
                    bad += 1
    print("archives %d, messages %d; checked: transport headers of %d messages, recipient tables of %d, "
          "contacts %d, addresses with names %d (received-by %d, received-representing %d, reply-to entries %d); "
          "disagreements %d" % (len(archives), figures["messages"], figures["headers"], figures["recipients"],
                                figures["contacts"], figures["names"], figures["received-by"],
                                figures["received-representing"], figures["reply-to-entry"], bad))
    return 1 if bad else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--json":
        json.dump(reading(sys.argv[2]), sys.stdout, ensure_ascii=False)
        print()
        return 0
    if len(sys.argv) == 3:
        return compare_corpus(sys.argv[1], sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
