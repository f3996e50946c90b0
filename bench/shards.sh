#!/usr/bin/env bash
# Sharded runs: 8 shards of the 2,000-message workload on 2 job slots (GNU parallel) plus their merge, against
# one run of addrovex-cli over the same list (and the same shards started by xargs, and parallel's own start, to
# tell the scheduler's cost from ours); then the merge alone over 1,000,000 generated address rows, with its
# peak memory. Prints the times and the ratios.
# Usage: bench/shards.sh [MESSAGES] [ROWS]   (run scripts/build first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
rows="${2:-1000000}"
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
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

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
