#!/usr/bin/env bash
# Hostile inputs: addrovex-cli --thorough on one message with 30,000 recipients (goal: under 0.5 s), the peak
# memory of reading a 2 GB sparse message file, alone and two at once (goal: under 64 MB), and the ways of getting
# at a message's bytes (read whole, map, lazily, automatic) compared over the real-world corpus.
# Usage: bench/hostile.sh [RUNS]   (run scripts/build first; RUNS: the best of how many runs counts, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
corpus="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
cli=build/cli/addrovex-cli
bench=build/bench/extract/hostile_bench
for f in "$cli" "$bench"; do
    [ -x "$f" ] || { echo "missing $f: run scripts/build first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# best CMD...: the fastest of $runs runs as "seconds peak-KB" (GNU time's wall clock and maximum resident size).
best() {
    local fastest="" line
    for ((r = 0; r < runs; r++)); do
        line="$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)"
        if [ -z "$fastest" ] || awk -v a="${line%% *}" -v b="${fastest%% *}" 'BEGIN { exit !(a < b) }'; then
            fastest="$line"
        fi
    done
    echo "$fastest"
}

"$bench" recipients 30000 "$work/recipients.msg"
read -r seconds kb < <(best "$cli" --thorough "$work/recipients.msg")
lines="$("$cli" --thorough "$work/recipients.msg" | wc -l)"
printf '30,000 recipients, --thorough: %s s (goal < 0.5), %s addresses, peak %s MB\n' \
    "$seconds" "$lines" "$((kb / 1024))"
read -r seconds kb < <(best "$cli" "$work/recipients.msg")
printf '30,000 recipients, default:    %s s, peak %s MB\n' "$seconds" "$((kb / 1024))"

"$bench" sparse $((2 * 1024 * 1024 * 1024)) "$work/sparse-1.msg"
cp --sparse=always "$work/sparse-1.msg" "$work/sparse-2.msg"
for mode in "" --thorough; do
    read -r seconds kb < <(best "$cli" $mode "$work/sparse-1.msg")
    printf '2 GB sparse file %-10s   peak %4s MB (goal < 64), %s s\n' "${mode:-default}:" "$((kb / 1024))" "$seconds"
    read -r seconds kb < <(best "$cli" $mode "$work/sparse-1.msg" "$work/sparse-2.msg")
    printf 'two of them     %-10s   peak %4s MB (goal < 64), %s s\n' "${mode:-default}:" "$((kb / 1024))" "$seconds"
done

if [ -d "$corpus" ]; then
    mapfile -t files < <(find "$corpus" -type f -iname '*.msg' | sort)
    echo "Getting at the bytes, in-process conversion of the ${#files[@]} corpus messages (single thread):"
    "$bench" access 30 "${files[@]}"
else
    echo "corpus not found at $corpus (set ADDROVEX_SHARED_CORPUS): read and map not compared"
fi
