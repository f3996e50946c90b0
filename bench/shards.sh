#!/usr/bin/env bash
# Sharded runs: 8 shards of the 2,000-message workload on 2 job slots (GNU parallel) plus their merge, against
# one run of addrovex-cli over the same list (and the same shards started by xargs, and parallel's own start, to
# tell the scheduler's cost from ours); then the merge alone over 1,000,000 generated address rows, with its
# peak memory. Then one huge mail file split inside: an mbox of MBOX_MB megabytes (the corpus's mbox files
# repeated) as 2 shards on the 2 cores against one run with both, with what each read (the read bytes of the
# program and its reading workers, from /proc); an mbox of SMALL generated messages and the corpus's largest
# archive as 1, 2, 3 and 7 shards (tests/extract/split_shards.py); and a partial run over the SMALL messages
# killed at TRIALS random moments and resumed (tests/extract/resume_kill.py). Prints the times and the ratios.
# Usage: bench/shards.sh [MESSAGES] [ROWS] [MBOX_MB] [SMALL] [TRIALS]   (run scripts/build first; SPLIT_ONLY=1
# runs the huge-file parts alone; SMALL or TRIALS 0 leaves out what needs them)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
rows="${2:-1000000}"
mbox_mb="${3:-300}"
small="${4:-200000}"
trials="${5:-20}"
corpus="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
cli="$(pwd)/build/cli/addrovex-cli"
[ -x "$cli" ] || { echo "missing $cli: run scripts/build first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "corpus not found at $corpus (set ADDROVEX_SHARED_CORPUS)" >&2; exit 1; }
command -v parallel > /dev/null || { echo "GNU parallel is not installed (apt-get install parallel)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR" "$work/msg" "$work/parts"
chmod 700 "$XDG_RUNTIME_DIR"

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
huge_file() { # one mbox split inside, 2 shards on the 2 cores against one run using both
    local mbox="$work/huge.mbox" t0 t1 t2 t3
    make_big_mbox "$(dirname "$corpus")" "$mbox" "$mbox_mb"
    echo "huge mbox: $(calc '%.0f' "$(stat -c %s "$mbox") / 1000000") MB, $(grep -c '^From ' "$mbox") messages"
    # read_bytes COMMAND...: runs it in a shell of its own and prints the bytes that shell's children read
    # (rchar: the program and its reading workers, whose counts join their parent's once reaped)
    read_bytes() { bash -c '"$@" > /dev/null 2>&1; grep ^rchar /proc/$$/io | cut -d" " -f2' _ "$@"; }
    local idle whole best_one="" best_shards="" best_merge="" round one sharded merged
    idle=$(read_bytes "$cli" --thorough --partial "$work/idle.part" /dev/null)
    # shellcheck disable=SC2016
    printf '%s\n' '"$1" --thorough --shard "$4/2" --partial "$2/huge-$4.part" "$3" > /dev/null 2>&1' \
        'grep ^rchar /proc/$$/io | cut -d" " -f2 > "$2/huge-$4.read"' > "$work/huge-shard.sh"
    # Three rounds, the one run and the sharded one taking turns; the best of each.
    for round in 1 2 3; do
        t0=$(date +%s.%N)
        whole=$(read_bytes "$cli" --thorough "$mbox")
        t1=$(date +%s.%N)
        rm -f "$work"/huge-*.part
        parallel --will-cite -j2 bash "$work/huge-shard.sh" "$cli" "$work" "$mbox" ::: 0 1
        t2=$(date +%s.%N)
        "$cli" --merge "$work"/huge-*.part > "$work/huge-merged.txt" 2> /dev/null || true
        t3=$(date +%s.%N)
        one=$(calc '%.3f' "$t1 - $t0")
        sharded=$(calc '%.3f' "$t2 - $t1")
        merged=$(calc '%.3f' "$t3 - $t2")
        if [ -z "$best_one" ] || awk -v a="$one" -v b="$best_one" 'BEGIN{exit !(a<b)}'; then best_one=$one; fi
        if [ -z "$best_shards" ] || awk -v a="$sharded" -v m="$merged" -v b="$best_shards" -v bm="$best_merge" \
            'BEGIN{exit !(a+m<b+bm)}'; then
            best_shards=$sharded
            best_merge=$merged
        fi
    done
    "$cli" --thorough "$mbox" > "$work/huge-single.txt" 2> /dev/null || true
    printf 'huge mbox, one run on 2 cores (best of 3): %.1f s, %s MB read\n' "$best_one" \
        "$(calc '%.0f' "($whole - $idle) / 1000000")"
    printf 'huge mbox, 2 shards on 2 cores %.1f s + merge %.1f s = %sx the one run (best of 3); merged = one run: %s\n' \
        "$best_shards" "$best_merge" "$(calc '%.2f' "($best_shards + $best_merge) / $best_one")" \
        "$(cmp -s "$work/huge-single.txt" "$work/huge-merged.txt" && echo yes || echo NO)"
    for i in 0 1; do
        printf '  shard %s/2: %s messages, %s MB read (%s of the one run'"'"'s)\n' "$i" \
            "$(grep -c '^{"p"' "$work/huge-$i.part")" "$(calc '%.0f' "($(cat "$work/huge-$i.read") - $idle) / 1000000")" \
            "$(calc '%.2f' "($(cat "$work/huge-$i.read") - $idle) / ($whole - $idle)")"
    done
    [ "$small" -gt 0 ] || return 0
    echo "split over 1, 2, 3 and 7 shards, $small generated messages and the largest archive:"
    /usr/bin/python3 tests/extract/split_shards.py "$cli" "$(dirname "$corpus")" "$small"
    [ "$trials" -gt 0 ] || return 0
    echo "killed and resumed, $trials times, over $small generated messages:"
    /usr/bin/python3 tests/extract/resume_kill.py "$cli" "$trials" "$small"
}
if [ "${SPLIT_ONLY:-}" = 1 ]; then
    huge_file
    exit 0
fi

make_workload "$count" "$corpus" "$work"

best() { # runs the command three times; prints the best wall time and the CPU time (user + system, with
    # children) of that run, in seconds: on a machine shared with other work the CPU time is the steadier figure
    local out b="" c="" TIMEFORMAT='%R %U %S'
    for _ in 1 2 3; do
        out=$({ time "$@" > /dev/null 2>&1; } 2>&1 || true)
        read -r w u s <<< "$out"
        if [ -z "$b" ] || awk -v w="$w" -v b="$b" 'BEGIN { exit !(w < b) }'; then
            b=$w
            c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
        fi
    done
    echo "$b $c"
}
shards() { # the 8 shards on 2 job slots, as on two hosts with one slot each
    rm -f "$work"/parts/*
    parallel --will-cite -j2 "$cli" "$@" --shard {}/8 --partial "$work/parts/{}.jsonl" "@$work/list.txt" ::: 0 1 2 3 4 5 6 7 \
        > /dev/null 2>&1 || true
}
sharded_run() {
    shards "$@"
    "$cli" --merge "$work"/parts/*.jsonl > "$work/merged.txt" 2> /dev/null || true
}
xargs_run() { # the same shards started by xargs, whose own start costs next to nothing
    rm -f "$work"/parts/*
    seq 0 7 | xargs -P2 -I{} "$cli" "$@" --shard {}/8 --partial "$work/parts/{}.jsonl" "@$work/list.txt" \
        > /dev/null 2>&1 || true
    "$cli" --merge "$work"/parts/*.jsonl > "$work/merged.txt" 2> /dev/null || true
}

for mode in default thorough; do
    opts=()
    [ "$mode" = thorough ] && opts=(--thorough)
    read -r single_s single_c <<< "$(best "$cli" "${opts[@]}" "@$work/list.txt")"
    read -r sharded_s sharded_c <<< "$(best sharded_run "${opts[@]}")"
    read -r shards_s _ <<< "$(best shards "${opts[@]}")"
    read -r xargs_s xargs_c <<< "$(best xargs_run "${opts[@]}")"
    "$cli" "${opts[@]}" "@$work/list.txt" > "$work/single.txt" 2> /dev/null || true
    sharded_run "${opts[@]}"
    same=$(cmp -s "$work/single.txt" "$work/merged.txt" && echo yes || echo NO)
    printf '%-9s one run %.2f s (%.2f s CPU); 8 shards on 2 slots %.2f s + merge = %.2f s (%.2f s CPU)\n' "$mode:" \
        "$single_s" "$single_c" "$shards_s" "$sharded_s" "$sharded_c"
    printf '%-9s sharded / one run: %sx wall, %sx CPU (goal: at most 1.15x); merged = one run: %s (%s lines)\n' "" \
        "$(calc '%.2f' "$sharded_s / $single_s")" "$(calc '%.2f' "$sharded_c / $single_c")" "$same" \
        "$(wc -l < "$work/single.txt")"
    printf '%-9s the same shards started by xargs -P2 instead, plus merge: %.2f s (%.2f s CPU): %sx wall, %sx CPU\n' \
        "" "$xargs_s" "$xargs_c" "$(calc '%.2f' "$xargs_s / $single_s")" "$(calc '%.2f' "$xargs_c / $single_c")"
done
read -r par_s par_c <<< "$(best parallel --will-cite -j2 true ::: 0 1 2 3 4 5 6 7)"
echo "GNU parallel alone, 8 jobs of true on 2 slots: $par_s s ($par_c s CPU)"

# The merge alone: 8 partial files of $rows address rows in all (10 per message, one address in three repeating an
# earlier one in another spelling), made as the shards write them.
python3 - "$work/big" "$rows" <<'PY'
import hashlib, json, os, sys
folder, rows = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
shards, per_message = 8, 10
messages = rows // per_message
paths = ["/srv/mail/archive/%07d.msg" % p for p in range(messages)]
digest = hashlib.sha256("".join(p + "\n" for p in paths).encode()).hexdigest()
for i in range(shards):
    header = {"addrovex-partial": 1, "input-problems": [], "inputs": messages, "inputs-sha256": digest,
              "reading": "converter", "shard": i, "shards": shards}
    lines = [json.dumps(header, separators=(",", ":")) + "\n"]
    for p in range(i, messages, shards):
        found = []
        for k in range(per_message):
            n = p * per_message + k
            m = n // 3 if n % 3 == 2 else n
            a = "person%d@example%d.com" % (m, m % 97)
            found.append({"address": a.upper() if m != n else a})
        lines.append(json.dumps({"p": p, "source": paths[p], "found": found}, separators=(",", ":")) + "\n")
    body = "".join(lines).encode()
    end = {"end": {"messages": len(lines) - 1, "sha256": hashlib.sha256(body).hexdigest()}}
    with open(os.path.join(folder, "%d.jsonl" % i), "wb") as f:
        f.write(body + (json.dumps(end, separators=(",", ":")) + "\n").encode())
PY
echo "merge input: $rows rows in 8 partial files, $(du -sh "$work/big" | cut -f1)"
for opts in "" "--with-source" "--output $work/big.txt"; do
    # shellcheck disable=SC2086
    /usr/bin/time -v "$cli" --merge $opts "$work"/big/*.jsonl > "$work/big-out.txt" 2> "$work/time.txt" || true
    wall=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{ print $NF }')
    peak=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{ print $NF }')
    cpu=$(grep -E '(User|System) time' "$work/time.txt" | awk '{ s += $NF } END { printf "%.2f", s }')
    lines=$( [ -s "$work/big-out.txt" ] && wc -l < "$work/big-out.txt" || wc -l < "$work/big.txt")
    printf 'merge of %s rows%-24s %s wall, %s s CPU, peak memory %.0f MB, %s lines out\n' "$rows" \
        "${opts:+ ($(echo "$opts" | cut -d' ' -f1))}:" "$wall" "$cpu" "$(calc '%.1f' "$peak / 1024")" "$lines"
done
huge_file
