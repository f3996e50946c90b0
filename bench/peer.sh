#!/usr/bin/env bash
# addrovex-cli against a peer: a JavaScript message reader from npm (@kenjiuno/msgreader), run by node in one
# process over the same list of files with the same address rule (bench/peer.js). The workload is built as
# bench/extract.sh builds it: the corpus's messages copied round-robin to 2,000. Prints
# messages per second and the ratios: cli / peer, cli --thorough / peer reading every field, two cores / one.
# The peer is installed into build/peer when missing; without npm, node or the registry it is skipped.
# Usage: [ADDROVEX_CLI=PROGRAM] bench/peer.sh [MESSAGES] [RUNS]   (run scripts/build first)
# With RUNS above 1 every contender runs that many times in turn, and the last lines say in how many runs each
# goal held. Each figure is the fastest of BEST_OF (default 5) runs of that contender, the peer's too; the
# contenders take turns, so that a slow spell of the machine does not fall on one of them alone.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
runs="${2:-1}"
best="${BEST_OF:-5}" # runs of each contender per measurement; the fastest counts
corpus="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
cli="${ADDROVEX_CLI:-build/cli/addrovex-cli}" # another build to compare with
peer_dir=build/peer
[ -x "$cli" ] || { echo "missing $cli: run scripts/build first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "corpus not found at $corpus (set ADDROVEX_SHARED_CORPUS)" >&2; exit 1; }

peer=yes
if ! command -v node > /dev/null || ! command -v npm > /dev/null; then
    echo "peer skipped: node or npm is not installed (apt-get install nodejs npm)"
    peer=no
elif [ ! -d "$peer_dir/node_modules/@kenjiuno/msgreader" ]; then
    mkdir -p "$peer_dir"
    if ! (cd "$peer_dir" && timeout 300 npm install --no-audit --no-fund --silent @kenjiuno/msgreader > /dev/null 2>&1);
    then
        echo "peer skipped: npm could not install @kenjiuno/msgreader (registry not reachable?)"
        peer=no
    fi
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR" "$work/msg"
chmod 700 "$XDG_RUNTIME_DIR"

make_workload "$count" "$corpus" "$work"

# Warm the page cache and each program's own files once, so that no contender pays for the first reading.
cat "$work"/msg/* > /dev/null
"$cli" "@$work/list.txt" > /dev/null 2>&1 || true
run_cli=("$cli" "@$work/list.txt")
run_folder=("$cli" "$work/msg")
run_cli1=(taskset -c 0 "$cli" "@$work/list.txt")
run_thorough=("$cli" --thorough "@$work/list.txt")
run_thorough1=(taskset -c 0 "$cli" --thorough "@$work/list.txt")
# The machine's own two-core scaling for this work: two one-core runs at once, one on each core. A host whose
# other guests are busy gives less than 2x here, and no program can scale better than this.
run_pair=(bash -c 'taskset -c 0 "$1" "@$2" > /dev/null 2>&1 & taskset -c 1 "$1" "@$2" > /dev/null 2>&1; wait' pair
    "$cli" "$work/list.txt")
run_peer=(node bench/peer.js "$peer_dir" "$work/list.txt")
run_peer_all=(node bench/peer.js "$peer_dir" "$work/list.txt" every-field)
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
rate() { calc '%.0f' "$count / $1"; }
ratio() { calc '%.2f' "$1 / $2"; }
line() { printf '%-44s %8s msg/s  (%.3f s)\n' "$1" "$(rate "$2")" "$2"; }

one_run() { # one run of every contender; prints the figures and adds to the goal counts
    local cli_s folder_s cli1_s pair_s thorough_s thorough1_s peer_s peer_all_s
    local contenders=(run_cli run_folder run_cli1 run_pair run_thorough run_thorough1)
    [ "$peer" = yes ] && contenders+=(run_peer run_peer_all)
    best_seconds_each "$best" "${contenders[@]}"
    cli_s=${fastest[run_cli]} folder_s=${fastest[run_folder]} cli1_s=${fastest[run_cli1]} pair_s=${fastest[run_pair]}
    thorough_s=${fastest[run_thorough]} thorough1_s=${fastest[run_thorough1]}
    peer_s=${fastest[run_peer]:-} peer_all_s=${fastest[run_peer_all]:-}
    line "addrovex-cli, list file, all cores:" "$cli_s"
    line "addrovex-cli, folder argument, all cores:" "$folder_s"
    line "addrovex-cli, one core:" "$cli1_s"
    line "addrovex-cli --thorough, all cores:" "$thorough_s"
    line "addrovex-cli --thorough, one core:" "$thorough1_s"
    if [ "$peer" = yes ]; then
        line "peer (node, one process), header lines + body:" "$peer_s"
        line "peer reading every field:" "$peer_all_s"
    fi
    echo "folder argument / list file:                 $(ratio "$folder_s" "$cli_s")x ($(calc '%+.0f' "($folder_s - $cli_s) * 1000") ms)"
    echo "cli two cores / one core:                    $(ratio "$cli1_s" "$cli_s")x  (goal: at least 1.7x)"
    echo "cli --thorough two cores / one core:         $(ratio "$thorough1_s" "$thorough_s")x"
    echo "machine: two one-core runs at once:          $(calc '%.2f' "2 * $cli1_s / $pair_s")x the work of one run in the same time"
    held_cores=$((held_cores + $(awk -v a="$cli1_s" -v b="$cli_s" 'BEGIN { print (a / b >= 1.7) }')))
    if [ "$peer" = yes ]; then
        echo "cli / peer:                                  $(ratio "$peer_s" "$cli_s")x  (goal: at least 25x)"
        echo "cli --thorough / peer every field:           $(ratio "$peer_all_s" "$thorough_s")x  (goal: at least 20x)"
        held_cli=$((held_cli + $(awk -v a="$peer_s" -v b="$cli_s" 'BEGIN { print (a / b >= 25) }')))
        held_thorough=$((held_thorough + $(awk -v a="$peer_all_s" -v b="$thorough_s" 'BEGIN { print (a / b >= 20) }')))
    fi
}

node -e '' 2> /dev/null || true # node's own files into the page cache
held_cli=0 held_thorough=0 held_cores=0
for ((run = 1; run <= runs; run++)); do
    [ "$runs" -gt 1 ] && echo "-- run $run of $runs (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    one_run
done
if [ "$runs" -gt 1 ]; then
    echo "-- goals held: two cores / one core in $held_cores of $runs runs"
    [ "$peer" = yes ] && echo "   cli / peer in $held_cli of $runs, --thorough / peer every field in $held_thorough of $runs"
fi
if [ "$peer" = yes ]; then
    echo "distinct addresses, cli / peer:              $("$cli" "@$work/list.txt" 2>/dev/null | wc -l) /" \
        "$(node bench/peer.js "$peer_dir" "$work/list.txt" 2>/dev/null | wc -l)"
    echo "distinct addresses, --thorough / peer every field: $("$cli" --thorough "@$work/list.txt" 2>/dev/null |
        wc -l) / $(node bench/peer.js "$peer_dir" "$work/list.txt" every-field 2>/dev/null | wc -l)"
fi
