#!/usr/bin/env bash
# Kinds and marks: addrovex-cli --contacts (which now gives every person a kind, a bounce mark and a "me" mark)
# against the same command of a build from before them, and against --contacts leaving people out (--only people
# --max-recipients 50), on the real-world mail files (eml/ and mbox/) and on 2,000 copies of the corpus .msg files.
# Prints seconds (best of 5, the contenders taking turns) and the ratios, and the kinds found.
# Usage: bench/marks.sh [MESSAGES]   (run scripts/build first; BASELINE=PROGRAM names the build from before,
#        by default ../main/build/cli/addrovex-cli beside this checkout; without one that row is left out)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
shared="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
mailcorpus="$(dirname "$shared")"
cli=build/cli/addrovex-cli
baseline="${BASELINE:-../main/build/cli/addrovex-cli}"
[ -x "$cli" ] || { echo "missing $cli: run scripts/build first" >&2; exit 1; }
[ -d "$shared" ] || { echo "corpus not found at $shared (set ADDROVEX_SHARED_CORPUS)" >&2; exit 1; }
if [ ! -x "$baseline" ] || ! "$baseline" --help | grep -q -- '--contacts'; then
    echo "no baseline build at $baseline: only this build is timed"
    baseline=""
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_workload "$count" "$shared" "$work"

measure() { # LABEL INPUT...
    local label="$1"
    shift
    marks=("$cli" --contacts --format json -q "$@")
    sieved=("$cli" --contacts --format json -q --only people --max-recipients 50 "$@")
    names=(marks sieved)
    if [ -n "$baseline" ]; then
        before=("$baseline" --contacts --format json -q "$@")
        names+=(before)
    fi
    best_seconds_each 5 "${names[@]}"
    echo "$label"
    [ -n "$baseline" ] && printf '  %-44s %.3f s\n' "--contacts, build without marks:" "${fastest[before]}"
    printf '  %-44s %.3f s\n' "--contacts, with marks:" "${fastest[marks]}"
    printf '  %-44s %.3f s\n' "--contacts --only people --max-recipients 50:" "${fastest[sieved]}"
    [ -n "$baseline" ] && echo "  with marks / without: $(awk -v a="${fastest[marks]}" -v b="${fastest[before]}" \
        'BEGIN { printf "%.2f", a / b }')x"
    echo "  kinds: $("$cli" --contacts --format json -q "$@" 2>/dev/null | python3 -c '
import collections, json, sys
rows = [json.loads(line) for line in sys.stdin]
kinds = collections.Counter(r["kind"] for r in rows)
print(len(rows), "people:", ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())) + ",",
      sum(1 for r in rows if r["bounced"]), "bounced")')"
}

mailfiles=()
for folder in "$mailcorpus/eml" "$mailcorpus/mbox"; do [ -d "$folder" ] && mailfiles+=("$folder"); done
[ ${#mailfiles[@]} -gt 0 ] && measure "mail files (${mailfiles[*]}):" "${mailfiles[@]}"
measure "$count .msg copies:" "@$work/list.txt"
