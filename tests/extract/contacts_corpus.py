#!/usr/bin/env python3
"""addrovex-cli --contacts on the real-world messages, read back independently.

The CSV (Python's csv module) and the vCard file (python3-vobject) must list the same people with the same
names; each person's message count must equal the number of files whose own --thorough reading lists the
address (letter case not counting), which counts without the contact book.

Usage: contacts_corpus.py CORPUS addrovex-cli   (exit 77 when CORPUS is missing)
"""
import csv
import io
import subprocess
import sys
from pathlib import Path


def main(corpus, cli):
    folder = Path(corpus)
    if not folder.is_dir():
        print(f'SKIP: no corpus at {corpus}')
        return 77
    import vobject

    def run(*arguments):
        return subprocess.run([cli, *arguments], capture_output=True).stdout.decode('utf-8')

    rows = list(csv.DictReader(io.StringIO(run('--contacts', '--format', 'csv', str(folder)), newline='')))
    cards = list(vobject.readComponents(run('--contacts', '--format', 'vcard', str(folder))))
    failures = []
    if len(rows) != len(cards):
        failures.append(f'{len(rows)} CSV rows but {len(cards)} cards')
    for row, card in zip(rows, cards):
        name = row['name'][1:] if row['name'][:1] == "'" and row['name'][1:2] in '=+-@' else row['name']
        if card.email.value != row['address'] or card.fn.value != (name or row['address']):
            failures.append(f'CSV {row["name"]!r} <{row["address"]}> but card {card.fn.value!r} <{card.email.value}>')

    files = sorted(p for p in folder.rglob('*') if p.is_file() and p.suffix.lower() == '.msg')
    counts = {}
    for path in files:
        for address in {line.casefold() for line in run('--thorough', str(path)).splitlines() if line}:
            counts[address] = counts.get(address, 0) + 1
    listed = {row['address'].casefold(): int(row['messages']) for row in rows}
    for address, count in counts.items():
        if listed.get(address) != count:
            failures.append(f'{address}: {count} files name it, --contacts says {listed.get(address)}')
    extra = set(listed) - set(counts)
    if extra:
        failures.append(f'people no file names: {sorted(extra)[:5]}')

    named = sum(1 for row in rows if row['name'])
    print(f'{len(files)} messages, {len(rows)} people ({named} named), {len(cards)} cards')
    for failure in failures[:20]:
        print('FAIL:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
