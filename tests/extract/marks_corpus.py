#!/usr/bin/env python3
"""The kinds and marks of addrovex-cli --contacts on the real-world mail files, against Python's own reading.

Python's email and mailbox modules read every .eml file and every message of every mbox file under CORPUS/eml and
CORPUS/mbox, and give: the recipients of delivery-status reports whose Action is failed, the List-Post addresses,
the senders of messages marked Auto-Submitted (other than "no") or Precedence bulk/junk that are no list postings,
and the senders of personal messages (none of these signs, no report). Then --contacts --format json must mark
every failed recipient it lists as bounced (unless that address also sent a message), every List-Post address it
lists as a list, and every automated sender that never wrote in person as a robot. It prints the figures.

Usage: marks_corpus.py CORPUS addrovex-cli   (exit 77 when CORPUS has neither eml/ nor mbox/)
"""
import email
import email.policy
import email.utils
import json
import mailbox
import re
import subprocess
import sys
from pathlib import Path

MAILTO = re.compile(r'<\s*mailto:([^>?\s]+)', re.IGNORECASE)


def messages(folders):
    for folder in folders:
        for path in sorted(p for p in folder.rglob('*') if p.is_file()):
            if path.suffix.lower() == '.eml':
                with open(path, 'rb') as f:
                    yield email.message_from_binary_file(f, policy=email.policy.compat32)
            elif path.suffix.lower() == '.mbox':
                yield from mailbox.mbox(str(path), create=False)


def addresses(message, field):
    return [a.lower() for _, a in email.utils.getaddresses([str(v) for v in message.get_all(field, [])]) if '@' in a]


def failed_recipients(message):
    found = []
    for part in message.walk():
        if part.get_content_type() not in ('message/delivery-status', 'message/global-delivery-status'):
            continue
        blocks = part.get_payload()
        if not isinstance(blocks, list):
            continue
        for block in blocks:
            action = str(block.get('Action', '')).strip().split(' ')[0].lower()
            recipient = str(block.get('Final-Recipient', '') or block.get('Original-Recipient', ''))
            recipient = recipient.split(';', 1)[-1].strip().strip('<>').lower()
            if action == 'failed' and '@' in recipient:
                found.append(recipient)
    return found


def archive_owners(folder, cli):
    """The owner of each archive, by pypff's reading: the receiver of more than half of the messages that name
    one; the program must mark exactly those as the user's own addresses."""
    if not folder.is_dir():
        return []
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'bench'))
    import pst_oracle
    import pypff
    owners = set()
    for archive in sorted(folder.rglob('*')):
        if archive.suffix.lower() not in ('.pst', '.ost') or not archive.is_file():
            continue
        counts, received = {}, 0
        try:
            store = pypff.file()
            store.open(str(archive))
            pending = [store.get_root_folder()] if store.get_root_folder() else []
        except Exception:  # not an archive pypff can open: no owner either
            continue
        while pending:
            current = pending.pop()
            for i in range(current.number_of_sub_messages):
                try:
                    mailboxes = pst_oracle.pypff_mailboxes(current.get_sub_message(i))
                except Exception:
                    continue
                receivers = {a.lower() for source, a, _name in mailboxes if source == 'received-by'}
                received += bool(receivers)
                for a in receivers:
                    counts[a] = counts.get(a, 0) + 1
            for j in range(current.number_of_sub_folders):
                try:
                    sub = current.get_sub_folder(j)
                    if sub:
                        pending.append(sub)
                except Exception:
                    continue
        owners.update(a for a, n in counts.items() if 2 * n > received)
    run = subprocess.run([cli, '--contacts', '--format', 'json', '-q', str(folder)], capture_output=True)
    marked = {json.loads(line)['address'].lower() for line in run.stdout.decode('utf-8').splitlines()
              if json.loads(line)['me']}
    print(f'archive owners: {len(owners)} by pypff, {len(marked)} marked as the user')
    return [f'{a}: an archive owner by pypff, marked {a in marked}' for a in sorted(owners ^ marked)]


def main(corpus, cli):
    folders = [Path(corpus) / 'eml', Path(corpus) / 'mbox']
    folders = [f for f in folders if f.is_dir()]
    if not folders:
        print(f'SKIP: no eml/ or mbox/ under {corpus}')
        return 77

    failed, list_post, automated, personal, senders = set(), set(), set(), set(), set()
    for message in messages(folders):
        try:
            frm = addresses(message, 'From')
            auto = str(message.get('Auto-Submitted', 'no')).strip().split(' ')[0].split('(')[0].lower()
            precedence = str(message.get('Precedence', '')).strip().lower()
            is_list = message.get('List-Id') is not None or message.get('List-Post') is not None
            reports = failed_recipients(message)
        except Exception:  # a message Python cannot take apart is no evidence either way
            continue
        failed.update(reports)
        list_post.update(a.lower() for a in MAILTO.findall(str(message.get('List-Post', ''))))
        is_automated = (auto not in ('', 'no') or precedence in ('bulk', 'junk')) and not is_list
        if is_automated:
            automated.update(frm)
        else:
            senders.update(frm)
        if not is_automated and not is_list and not reports and message.get_content_type() != 'multipart/report':
            personal.update(frm)

    run = subprocess.run([cli, '--contacts', '--format', 'json', '-q', *map(str, folders)], capture_output=True)
    contacts = {}
    for line in run.stdout.decode('utf-8').splitlines():
        record = json.loads(line)
        contacts[record['address'].lower()] = record

    failures = []
    listed_failed = [a for a in failed if a in contacts]
    bounced = [a for a in listed_failed if contacts[a]['bounced']]
    for a in listed_failed:
        if not contacts[a]['bounced'] and a not in senders and a not in automated:
            failures.append(f'{a}: a failed recipient, not marked bounced')
    listed_posts = [a for a in list_post if a in contacts]
    lists = [a for a in listed_posts if contacts[a]['kind'] == 'list']
    for a in listed_posts:
        if contacts[a]['kind'] != 'list':
            failures.append(f'{a}: a List-Post address, listed as {contacts[a]["kind"]}')
    for a in automated - senders:
        if a in contacts and contacts[a]['kind'] not in ('robot', 'list'):
            failures.append(f'{a}: sent only automated mail, listed as {contacts[a]["kind"]}')
    listed_personal = [a for a in personal if a in contacts]
    people = [a for a in listed_personal if contacts[a]['kind'] == 'person']
    kinds = {}
    for record in contacts.values():
        kinds[record['kind']] = kinds.get(record['kind'], 0) + 1

    print(f'failed delivery-status recipients: {len(failed)}, listed {len(listed_failed)}, marked bounced '
          f'{len(bounced)}')
    print(f'List-Post addresses: {len(list_post)}, listed {len(listed_posts)}, marked list {len(lists)}')
    print(f'automated senders: {len(automated)}; kinds of the {len(contacts)} listed: ' +
          ', '.join(f'{k} {n}' for k, n in sorted(kinds.items())))
    share = 100.0 * len(people) / max(len(listed_personal), 1)
    print(f'senders of personal messages: {len(listed_personal)} listed, {len(people)} people ({share:.1f}%)')
    for a in sorted(set(listed_personal) - set(people)):
        print(f'  {contacts[a]["kind"]}: {a}')
    failures += archive_owners(Path(corpus) / 'pst', cli)
    for failure in failures:
        print('FAIL', failure)
    return 1 if failures or run.returncode not in (0, 1) else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
