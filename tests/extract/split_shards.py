#!/usr/bin/env python3
"""One huge mail file spread over shards: an mbox or an archive given alone is split among all of them.

Each input alone is read as 1, 2, 3 and 7 shards started by GNU parallel, and the merge must print exactly what
one run prints: the addresses, with --with-source --show-field, and --contacts --format csv. Every shard gets
part of the work: the message lines of the shards' partial files add up to the number of messages Python's
mailbox module finds in an mbox, and where the messages are alike (the generated mbox, the archive) no shard
holds more than 10% more of them than another.

Inputs: an mbox of MESSAGES small generated messages (some with "From " lines in their bodies, escaped or not);
with the corpus, its mbox files joined into one, and its archive with the most items. Given together, none of
them is split (each is under 256 MiB): each is read whole by the shard its position gives, and the merge still
prints what one run prints.

Usage: split_shards.py addrovex-cli CORPUS [MESSAGES]   (the corpus inputs are skipped when CORPUS is missing;
exit 77 when GNU parallel is)
"""
import mailbox
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SHARDS = (1, 2, 3, 7)
MODES = (
    ([], []),
    (['--with-source', '--show-field'], ['--with-source', '--show-field']),
    (['--contacts', '--format', 'csv'], ['--contacts', '--format', 'csv']),
)


def generated_mbox(path, count):
    rng = random.Random(20261217)
    with open(path, 'w', encoding='ascii', newline='\n') as out:
        for i in range(count):
            a, b = rng.randrange(5000), rng.randrange(5000)
            body = f'Hello {i}\n>From an escaped line p{i}@escaped.example\n'
            if i % 97 == 5:
                # Unescaped: the line begins a message of its own, for every reader of mbox files alike.
                body += f'From a body line b{i}@body.example\n'
            out.write(f'From sender{a}@example.org Mon Jan  1 00:00:00 2024\n'
                      f'From: Person {a} <p{a}@example.org>\nTo: q{b}@example.net\nSubject: message {i}\n'
                      f'Date: Mon, 1 Jan 2024 00:{i % 60:02d}:00 +0000\n\n{body}\n')


def corpus_mbox(corpus, path):
    """The corpus's mbox files joined, byte-order marks dropped, each starting on a line of its own."""
    files = sorted(p for p in (corpus / 'mbox').rglob('*') if p.is_file() and p.suffix.lower() == '.mbox')
    with open(path, 'wb') as out:
        for f in files:
            data = f.read_bytes()
            if data.startswith(b'\xef\xbb\xbf'):
                data = data[3:]
            if data.startswith(b'From '):
                out.write(data + b'\n')
    return bool(files)


def message_lines(partial):
    with open(partial, 'rb') as f:
        return sum(1 for line in f if line.startswith(b'{"p":'))


def main(cli, corpus, count):
    parallel = shutil.which('parallel')
    if not parallel:
        print('SKIP: GNU parallel is not installed (Debian package parallel)')
        return 77
    work = Path(tempfile.mkdtemp(prefix='split-shards-'))
    failures = []
    try:
        inputs = []
        generated = work / 'generated.mbox'
        generated_mbox(generated, count)
        inputs.append((generated, True))
        corpus = Path(corpus)
        if corpus.is_dir():
            joined = work / 'joined.mbox'
            if corpus_mbox(corpus, joined):
                inputs.append((joined, False))
            archives = sorted((p for p in (corpus / 'pst').rglob('*') if p.suffix.lower() in ('.pst', '.ost')),
                              key=lambda p: p.stat().st_size)
            if archives:
                # The archive with the most items of the corpus (180), as the largest file is not.
                named = [p for p in archives if p.name == '97_outlook_qwerty12345.from-xz.pst']
                inputs.append(((named or archives)[-1], True))
        else:
            print(f'note: no corpus at {corpus}: the generated mbox only')

        for path, alike in inputs:
            expected = {}
            for single, _ in MODES:
                run = subprocess.run([cli, '--thorough', *single, str(path)], capture_output=True)
                expected[tuple(single)] = run.stdout
            python_count = len(mailbox.mbox(str(path), create=False)) if path.suffix == '.mbox' else None
            for n in SHARDS:
                parts = work / f'{path.stem}-{n}'
                parts.mkdir()
                # parallel hands its command to a shell: the temporary paths hold no blanks.
                subprocess.run([parallel, '--will-cite', '-j2', cli, '--thorough', '--shard', '{}/' + str(n),
                                '--partial', f'{parts}/{{}}.part', str(path), ':::', *map(str, range(n))],
                               capture_output=True)
                files = [str(parts / f'{i}.part') for i in range(n)]
                for single, merged in MODES:
                    run = subprocess.run([cli, '--merge', *merged, *files], capture_output=True)
                    if run.returncode not in (0, 1) or run.stdout != expected[tuple(single)]:
                        failures.append(f'{path.name}, {n} shards, {" ".join(merged) or "addresses"}: the merge '
                                        f'differs from one run (status {run.returncode}, '
                                        f'{run.stderr.decode(errors="replace").strip()})')
                lines = [message_lines(f) for f in files]
                if python_count is not None and sum(lines) != python_count:
                    failures.append(f'{path.name}, {n} shards: {sum(lines)} messages, Python finds {python_count}')
                if alike and min(lines) == 0:
                    failures.append(f'{path.name}, {n} shards: a shard read nothing: {lines}')
                if alike and max(lines) > 1.1 * min(lines):
                    failures.append(f'{path.name}, {n} shards: uneven shares {lines}')
                print(f'{path.name}: {n} shards, messages per shard {lines}')

        # Together they are dealt by position, 3 shards for 3 inputs: each shard reads one of them whole.
        together = [str(path) for path, _ in inputs]
        if len(together) < 2:
            together = []
        parts = work / 'together'
        parts.mkdir()
        files = [str(parts / f'{i}.part') for i in range(3)]
        for i in range(3 if together else 0):
            subprocess.run([cli, '--thorough', '--shard', f'{i}/3', '--partial', files[i], *together],
                           capture_output=True)
        for single, merged in MODES if together else ():
            one = subprocess.run([cli, '--thorough', *single, *together], capture_output=True)
            run = subprocess.run([cli, '--merge', *merged, *files], capture_output=True)
            if run.stdout != one.stdout:
                failures.append(f'the inputs together, {" ".join(merged) or "addresses"}: the merge differs')
        for i, partial in enumerate(files if together else []):
            with open(partial, 'rb') as f:
                header = f.readline()
                positions = {line.split(b',', 1)[0] for line in f if line.startswith(b'{"p":')}
            if b'"split":[]' not in header or not positions <= {b'{"p":%d' % i}:
                failures.append(f'the inputs together: shard {i} read {sorted(positions)}, header {header[:300]!r}')
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print('FAIL:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20000))
