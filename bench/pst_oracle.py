#!/usr/bin/python3
"""An independent reading of .pst/.ost archives to check the program's archive reader against.

- Messages per folder: the item folders that `pffexport` (pff-tools) writes, e.g.
  "Top of Personal Folders/Inbox/Message00003" is message 3 of that folder.
- The SMTP addresses of each message's recipient table and a contact's e-mail addresses, from the text
  files pffexport writes.
- The addresses of each message's transport headers: the header text read with python3-pypff, parsed with
  Python's own e-mail package (the people-naming fields only, addresses as the parser sees them).

Usage:
  pst_oracle.py --json ARCHIVE        one archive's reading as JSON: {"error", "folders", "headers",
                                      "recipients", "contacts"}
  pst_oracle.py CORPUS_DIR PST_DUMP   every archive under CORPUS_DIR against `PST_DUMP --pieces ARCHIVE`:
                                      prints agreement figures; exit status 1 on a disagreement, 77 when
                                      CORPUS_DIR is missing
"""
import email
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


def smtp_recipients(path):
    """The SMTP addresses of the recipient table pffexport wrote."""
    found, address, kind = [], None, None
    for name, value in text_fields(path) + [(None, None)]:
        if name == "Email address":
            address = value
        elif name == "Address type":
            kind = value
        elif name is None:
            if address and (kind or "SMTP").upper() == "SMTP":
                found.append(address)
            address = kind = None
    return found


def export_reading(archive):
    """From what pffexport writes: messages per folder ("Folder/Sub/" -> count), and for each message
    ("Folder/Sub/#N") the SMTP addresses of its recipient table and a contact's e-mail addresses."""
    folders, recipients, contacts = {}, {}, {}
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
                    found = smtp_recipients(os.path.join(base, item, "Recipients.txt"))
                    if found:
                        recipients[name] = found
                    emails = [v for k, v in text_fields(os.path.join(base, item, "Contact.txt"))
                              if k and k.startswith("Email address ") and v]
                    if emails:
                        contacts[name] = emails
            # An item's own folder (its attachments) is not a mail folder.
            dirs[:] = [d for d in dirs if not ITEM.match(d)]
    return folders, recipients, contacts


def header_addresses(headers):
    message = email.message_from_string(headers, policy=email.policy.compat32)
    found = []
    for field in PEOPLE:
        values = [str(v) for v in message.get_all(field, [])]
        for _name, address in email.utils.getaddresses(values):
            if ADDRESS.match(address):
                found.append(address)
    return found


def pypff_headers(archive):
    """"Folder/Sub/#N" -> addresses of its transport headers, for every message that has them."""
    import pypff

    result = {}
    archive_file = pypff.file()
    archive_file.open(archive)

    def walk(folder, path):
        for i in range(folder.number_of_sub_messages):
            try:
                headers = folder.get_sub_message(i).transport_headers
            except Exception:  # a damaged item: the reader under test reports it
                continue
            if headers:
                result["%s#%d" % (path, i + 1)] = header_addresses(headers)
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
    return result


def reading(archive):
    try:
        headers = pypff_headers(archive)
        error = ""
    except Exception as failure:  # the whole file
        headers, error = {}, str(failure) or "cannot open"
    folders, recipients, contacts = export_reading(archive)
    return {"error": error, "folders": folders, "headers": headers, "recipients": recipients,
            "contacts": contacts}


def dump_pieces(pst_dump, archive):
    """What the program reads: "Folder/#N" -> {"headers", "recipient", "contact"} lists, and messages per folder."""
    run = subprocess.run([pst_dump, "--pieces", archive], capture_output=True, check=False)
    messages = {}
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        parts = line.split("\t")
        if len(parts) < 5:
            continue
        name, source, text = parts[0], parts[1], parts[4]
        entry = messages.setdefault(name, {"headers": [], "recipient": [], "contact": []})
        if source in PEOPLE:
            entry["headers"].extend(a for a in re.findall(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+", text)
                                    if ADDRESS.match(a.rstrip(".")))
        elif source in ("recipient", "contact"):
            entry[source].append(text)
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
    archives = sorted(os.path.join(base, f) for base, _d, files in os.walk(corpus) for f in files
                      if f.lower().endswith((".pst", ".ost")))
    bad = 0
    figures = {"messages": 0, "headers": 0, "recipients": 0, "contacts": 0}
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
    print("archives %d, messages %d; checked: transport headers of %d messages, recipient tables of %d, "
          "contacts %d; disagreements %d" % (len(archives), figures["messages"], figures["headers"],
                                             figures["recipients"], figures["contacts"], bad))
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
