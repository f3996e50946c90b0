#!/usr/bin/env bash
# Reading mail files and archives in sandboxed workers against reading them in the program itself:
# `addrovex-cli --thorough` of this build beside the same program of a build from before the workers
# (BEFORE_BUILD, e.g. a worktree of the parent commit built with scripts/build), over
#  1. about 10,000 copies of the shared .eml corpus (one worker process serves many files): files per second;
#  2. an mbox of MB megabytes (default 300) made of copies of the shared mbox corpus: MB/s;
#  3. the shared .pst and .ost archives: messages (those with an address) per second.
# Goal for each: at least 0.9 times the speed of the reading in the program itself, and the program's own peak memory
# no higher. Best of ROUNDS (default 3).
# Usage: bench/sandbox.sh BEFORE_BUILD [ROUNDS] [MB]. Generated files go to build/bench-sandbox/.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
before_build=${1:?usage: bench/sandbox.sh BEFORE_BUILD [ROUNDS] [MB]}
rounds="${2:-3}"
megabytes="${3:-300}"
before="$before_build/cli/addrovex-cli"
after=build/cli/addrovex-cli
corpus="${ADDROVEX_SHARED_CORPUS_ROOT:-../shared/corpus}"
[ -x "$before" ] || { echo "no program at $before" >&2; exit 2; }
[ -d "$corpus/eml" ] && [ -d "$corpus/mbox" ] || { echo "no corpus at $corpus (eml/, mbox/)" >&2; exit 77; }
cmake --build build --target addrovex-cli addrovex-reader -j2 >/dev/null
data=build/bench-sandbox
mkdir -p "$data"

# One run's wall time and CPU time (user and system, its reading workers included), in seconds.
timed() {
    local program=$1 out=$2
    shift 2
    /usr/bin/time -o "$out.time" -f '%e %U %S' "$program" --thorough "$@" >"$out" 2>"$out.err" || true
    # The last line: GNU time puts the program's non-zero exit status on one before it.
    awk 'END{printf "%.3f %.3f\n", $1, $2 + $3}' "$out.time"
}

# The peak resident memory of the program's own process (its workers not counted), in MB: sampled from
# /proc every few milliseconds while it runs, so a peak shorter than that may be missed.
parent_peak() {
    local program=$1 pid peak=0 now
    shift
    "$program" --thorough "$@" >/dev/null 2>&1 &
    pid=$!
    while now=$(awk '/^VmHWM/{print $2}' "/proc/$pid/status" 2>/dev/null) && [ -n "$now" ]; do
        peak=$now
        sleep 0.005
    done
    wait "$pid" || true
    awk -v k="$peak" 'BEGIN{printf "%.1f", k/1024}'
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'; }

# Both programs over the same arguments, taking turns so that a slow spell of the shared machine does not fall
# on one of them alone; the best of ROUNDS each (wall and CPU time apart), and the results must be the same.
compare() {
    local label=$1 unit=$2 amount=$3
    shift 3
    local w_before="" w_after="" c_before="" c_after="" w c
    for _ in $(seq 1 "$rounds"); do
        read -r w c < <(timed "$before" "$data/before.out" "$@")
        w_before=$(smaller "$w" "$w_before")
        c_before=$(smaller "$c" "$c_before")
        read -r w c < <(timed "$after" "$data/after.out" "$@")
        w_after=$(smaller "$w" "$w_after")
        c_after=$(smaller "$c" "$c_after")
    done
    cmp -s "$data/before.out" "$data/after.out" || echo "$label: the two programs printed different results" >&2
    echo "$label: peak memory of the program's own process: in-process $(parent_peak "$before" "$@") MB," \
        "with workers $(parent_peak "$after" "$@") MB"
    awk -v l="$label" -v u="$unit" -v n="$amount" -v b="$w_before" -v a="$w_after" -v cb="$c_before" \
        -v ca="$c_after" 'BEGIN{
        printf "%s: in-process %.3f s (%.0f %s/s), workers %.3f s (%.0f %s/s): %.2fx (goal >= 0.9); CPU time %.3f s against %.3f s\n",
            l, b, n/b, u, a, n/a, u, b/a, cb, ca}'
}

# 1. ~10,000 .eml files.
make_eml_workload "$corpus" "$data"
find "$data/eml" -name '*.eml' | sort >"$data/eml.list"
files=$(wc -l <"$data/eml.list")
xargs cat <"$data/eml.list" >/dev/null
compare "eml ($files files)" files "$files" "@$data/eml.list"

# 2. A large mbox.
mbox="$data/big-$megabytes.mbox"
make_big_mbox "$corpus" "$mbox" "$megabytes"
cat "$mbox" >/dev/null
compare "mbox ($megabytes MB)" MB "$(awk -v b="$(stat -c %s "$mbox")" 'BEGIN{print b/1e6}')" "$mbox"

# 3. The corpus archives.
if [ -d "$corpus/pst" ]; then
    find "$corpus/pst" -iname '*.pst' -o -iname '*.ost' | sort >"$data/pst.list"
    xargs cat <"$data/pst.list" >/dev/null
    "$after" --thorough --with-source "@$data/pst.list" 2>/dev/null | cut -f1 | sort -u >"$data/pst.messages" || true
    compare "archives ($(wc -l <"$data/pst.list") files)" messages "$(wc -l <"$data/pst.messages")" "@$data/pst.list"
fi
