#!/usr/bin/env bash
# Addresses out of .pst/.ost archives: `addrovex-cli --thorough ARCHIVE...` (and the bare reader with its own
# harvest thread, build/tests/pst/pst-dump) against `readpst -D -m -o DIR` (pst-utils; -D: deleted items too, as
# the reader reads them) followed by `addrovex-cli --thorough` over the .msg files it writes. Runs on the largest
# real archive, the one with the most addresses, then on every real archive at once. Prints the best of three wall times, the ratio (goal: at
# least 5) and the peak memory (goal: under 200 MB).
# Usage: bench/pst.sh [CORPUS_DIR]   (build the targets pst-dump and addrovex-cli first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
corpus="${1:-../shared/corpus/pst}"
dump=build/tests/pst/pst-dump
cli=build/cli/addrovex-cli
for f in "$dump" "$cli"; do
    [ -x "$f" ] || { echo "missing $f: cmake --build build --target pst-dump addrovex-cli" >&2; exit 1; }
done
command -v readpst > /dev/null || { echo "readpst missing: apt-get install pst-utils" >&2; exit 1; }
[ -d "$corpus" ] || { echo "no archives at $corpus" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The archives libpff opens (others only cost an error line on both sides).
mapfile -t archives < <(find "$corpus" -type f \( -iname '*.pst' -o -iname '*.ost' \) -size +8k | sort)
largest="$(ls -S "${archives[@]}" | head -n 1)"

best() { best_seconds 3 "$@"; }
peak_mb() { # peak resident memory of one run, in MB
    { /usr/bin/time -v "$@" 2>&1 > /dev/null || true; } | awk -F: '/Maximum resident/ { printf "%.1f", $2 / 1024 }'
}
baseline() { # readpst into a fresh folder, then the thorough harvest over the .msg files it wrote
    rm -rf "$work/out" && mkdir -p "$work/out"
    local i=0
    for a in "$@"; do
        i=$((i + 1))
        mkdir -p "$work/out/$i"
        readpst -q -D -m -o "$work/out/$i" "$a" > /dev/null 2>&1 || true
    done
    "$cli" --thorough "$work/out"
}
export -f baseline
export work cli

measure() { # label, archives...
    local label="$1"
    shift
    local bytes ours bare theirs messages mem bare_mem
    bytes=$(du -cb "$@" | tail -n 1 | cut -f1)
    messages=$({ "$dump" --counts "$@" 2> /dev/null || true; } | awk -F'\t' '{ s += $2 } END { print s + 0 }')
    ours=$(best "$cli" --thorough "$@")
    bare=$(best "$dump" "$@")
    theirs=$(best bash -c 'baseline "$@"' _ "$@")
    mem=$(peak_mb "$cli" --thorough "$@")
    bare_mem=$(peak_mb "$dump" "$@")
    { "$cli" --thorough "$@" 2> /dev/null || true; } | sort -f > "$work/ours.txt"
    { bash -c 'baseline "$@"' _ "$@" 2> /dev/null || true; } | sort -f > "$work/theirs.txt"
    printf '%s: %d archive(s), %.1f MB, %d messages\n' "$label" "$#" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$messages"
    printf '  addrovex-cli --thorough %8.3f s  peak %s MB (goal under 200)\n' "$ours" "$mem"
    printf '  reader alone (pst-dump) %8.3f s  peak %s MB\n' "$bare" "$bare_mem"
    printf '  readpst + harvest       %8.3f s\n' "$theirs"
    printf '  speed-up                %8.1fx (goal at least 5)\n' \
        "$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')"
    printf '  addresses: addrovex-cli %d, readpst + harvest %d, both %d\n' "$(wc -l < "$work/ours.txt")" \
        "$(wc -l < "$work/theirs.txt")" "$(comm -12 <(tr A-Z a-z < "$work/ours.txt" | sort -u) \
        <(tr A-Z a-z < "$work/theirs.txt" | sort -u) | wc -l)"
}

echo "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); libpff $(pkg-config --modversion libpff 2> /dev/null ||
    echo '?'), $(readpst -V 2> /dev/null | head -n 1)"
measure "largest archive ($(basename "$largest"))" "$largest"
# The largest holds no address at all; the one with the most addresses shows the harvest's share.
richest=$(for a in "${archives[@]}"; do
    printf '%d\t%s\n' "$({ "$dump" "$a" 2> /dev/null || true; } | wc -l)" "$a"
done | sort -n | tail -n 1 | cut -f2)
measure "most addresses ($(basename "$richest"))" "$richest"
measure "every real archive" "${archives[@]}"
