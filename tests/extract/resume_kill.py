#!/usr/bin/env python3
"""A run writing a partial file, killed (SIGKILL) at random moments, then started again with --resume.

Each trial kills a run over a generated mbox of MESSAGES small messages after a random time within what a whole
run takes: a single-machine run (--partial alone) or one shard of three, and every fourth trial kills the resumed
run once more. A merge refuses the cut-short file; once resumed, the file merges to exactly what an
uninterrupted run's does, in the addresses and with --with-source --show-field. What the resumed run reads again
(the message lines of the killed file after its last checkpoint) is at most one batch.

Usage: resume_kill.py addrovex-cli [TRIALS] [MESSAGES] [SEED]
"""
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BATCH = 1000  # cli::BatchMessages
MODES = ([], ['--with-source', '--show-field'])


def generated_mbox(path, count):
    rng = random.Random(count)
    with open(path, 'w', encoding='ascii', newline='\n') as out:
        for i in range(count):
            a, b = rng.randrange(4000), rng.randrange(4000)
            out.write(f'From sender{a}@example.org Mon Jan  1 00:00:00 2024\n'
                      f'From: Person {a} <p{a}@example.org>\nTo: q{b}@example.net\nSubject: message {i}\n\n'
                      f'Hello {i}\n>From an escaped line p{i}@escaped.example\n\n')


def after_checkpoint(partial):
    """The message lines after the last checkpoint line: what a resumed run reads again."""
    count = 0
    with open(partial, 'rb') as f:
        for line in f:
            if line.startswith(b'{"batch":'):
                count = 0
            elif line.startswith(b'{"p":'):
                count += 1
    return count


def main(cli, trials, messages, seed):
    rng = random.Random(seed)
    failures = []
    with tempfile.TemporaryDirectory(prefix='resume-kill-') as temp:
        work = Path(temp)
        mbox = work / 'generated.mbox'
        generated_mbox(mbox, messages)

        def merged(files, mode):
            return subprocess.run([cli, '--merge', *mode, *map(str, files)], capture_output=True)

        def expected_of(files):
            return [merged(files, mode).stdout for mode in MODES]

        started = time.monotonic()
        subprocess.run([cli, '--thorough', '--partial', str(work / 'whole.part'), str(mbox)], check=True)
        duration = time.monotonic() - started
        single = expected_of([work / 'whole.part'])
        one_run = [subprocess.run([cli, '--thorough', *mode, str(mbox)], capture_output=True).stdout for mode in MODES]
        if single != one_run:
            failures.append('an uninterrupted partial file does not merge to what one run prints')
        shards = []
        for i in range(3):
            shards.append(work / f'shard{i}.part')
            subprocess.run([cli, '--thorough', '--shard', f'{i}/3', '--partial', str(shards[-1]), str(mbox)], check=True)

        reread = []
        for trial in range(trials):
            sharded = trial % 2 == 1
            target = work / 'killed.part'
            target.unlink(missing_ok=True)
            command = [cli, '--thorough', '--partial', str(target)]
            if sharded:
                shard = trial % 3
                command += ['--shard', f'{shard}/3']
            kills = 2 if trial % 4 == 3 else 1
            for k in range(kills):
                run = subprocess.Popen(command + (['--resume'] if k > 0 else []) + [str(mbox)],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rng.uniform(0.0, duration / (1 if sharded else 1.2)))
                run.kill()
                run.wait()
            finished = run.returncode == 0
            if not finished and target.exists():
                if merged([target], []).returncode == 2:
                    reread.append(after_checkpoint(target))
                elif sharded or expected_of([target]) != single:
                    # A kill may land after the closing line, while the run ends: then the file is whole and
                    # must merge as an uninterrupted one; anything else taken is a cut-short file.
                    failures.append(f'trial {trial}: a merge took the cut-short file')
            resumed = subprocess.run(command + ['--resume', str(mbox)], capture_output=True)
            if resumed.returncode != 0:
                failures.append(f'trial {trial}: the resumed run ended with status {resumed.returncode}: '
                                f'{resumed.stderr.decode(errors="replace").strip()}')
                continue
            files = [target] if not sharded else [target if i == shard else shards[i] for i in range(3)]
            got = expected_of(files)
            if got != single:
                failures.append(f'trial {trial} ({"shard %d/3" % shard if sharded else "one machine"}): the '
                                f'resumed file merges to something else')
        if reread:
            print(f'{len(reread)} runs killed while reading; message lines read again after --resume: '
                  f'at most {max(reread)}, on average {sum(reread) / len(reread):.0f} (a batch is {BATCH})')
        if reread and max(reread) > BATCH:
            failures.append(f'a resumed run read {max(reread)} message lines again, more than one batch')
    for failure in failures:
        print('FAIL:', failure)
    return 1 if failures else 0


if __name__ == '__main__':
    arguments = sys.argv[1:]
    sys.exit(main(arguments[0], int(arguments[1]) if len(arguments) > 1 else 20,
                  int(arguments[2]) if len(arguments) > 2 else 10000, int(arguments[3]) if len(arguments) > 3 else 1))
