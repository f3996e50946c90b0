#!/usr/bin/env bash
# Extraction speed: the window's run (the carried converter per message), addrovex-cli in-process, and the
# floor (a trivial program started per message plus reading the file), over 2,000 copies of the real-world
# corpus; then 100,000 result rows landing in the results list, and what yielding costs. Prints messages per second and the ratios.
# Usage: bench/extract.sh [MESSAGES]   (run scripts/build first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
corpus="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
build=build
bench="$build/bench/extract/extract_bench"
cli="$build/cli/addrovex-cli"
for f in "$bench" "$cli"; do
    [ -x "$f" ] || { echo "missing $f: run scripts/build first" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "corpus not found at $corpus (set ADDROVEX_SHARED_CORPUS)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR" "$work/msg"
chmod 700 "$XDG_RUNTIME_DIR"

make_workload "$count" "$corpus" "$work"

seconds() { best_seconds 3 "$@"; }
figure() { grep "^$1 " | cut -d' ' -f2; }

window_out="$("$bench" window "$work/list.txt" 2>/dev/null)"
window_s="$(echo "$window_out" | figure window_seconds)"
everypart_out="$("$bench" everypart "$work/list.txt" 2>/dev/null)"
everypart_s="$(echo "$everypart_out" | figure window_seconds)"
floor_s="$("$bench" floor "$work/list.txt" 2>/dev/null | figure floor_seconds)"
cli_s="$(seconds "$cli" "@$work/list.txt")"
cli1_s="$(seconds taskset -c 0 "$cli" "@$work/list.txt")"
isolated_s="$(seconds "$cli" --isolated "@$work/list.txt")"
thorough_s="$(seconds "$cli" --thorough "@$work/list.txt")"
poll_ms="$("$bench" poll "$work/list.txt" 20 2>/dev/null | figure poll_ms_per_message)"

"$cli" "@$work/list.txt" > "$work/cli.txt" 2>/dev/null || true
"$cli" --isolated "@$work/list.txt" > "$work/isolated.txt" 2>/dev/null || true
same=$(cmp -s "$work/cli.txt" "$work/isolated.txt" && echo yes || echo NO)

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
rate() { calc '%.0f' "$count / $1"; }
ratio() { calc '%.2f' "$1 / $2"; }
printf '%-44s %8s msg/s  (%.2f s, %.2f ms per message)\n' "window path (converter per message):" \
    "$(rate "$window_s")" "$window_s" "$(calc '%.3f' "$window_s * 1000 / $count")"
printf '%-44s %8s msg/s  (%.2f s)\n' "floor (trivial program + read per message):" "$(rate "$floor_s")" "$floor_s"
printf '%-44s %8s msg/s  (%.2f s)\n' "addrovex-cli in-process, all cores:" "$(rate "$cli_s")" "$cli_s"
printf '%-44s %8s msg/s  (%.2f s)\n' "addrovex-cli in-process, one core:" "$(rate "$cli1_s")" "$cli1_s"
printf '%-44s %8s msg/s  (%.2f s)\n' "addrovex-cli --isolated:" "$(rate "$isolated_s")" "$isolated_s"
printf '%-44s %8s msg/s  (%.2f s)\n' "addrovex-cli --thorough, all cores:" "$(rate "$thorough_s")" "$thorough_s"
printf '%-44s %8s msg/s  (%.2f s)\n' "window reading every part, all cores:" "$(rate "$everypart_s")" "$everypart_s"
echo "window every part / cli --thorough:          $(ratio "$everypart_s" "$thorough_s")x  (goal: within 1.3x)"
echo "window default run / window every part:      $(ratio "$window_s" "$everypart_s")x  (goal: at least 10x)"
echo "window every part, longest time without events: $(echo "$everypart_out" | figure window_longest_gap_ms) ms"
echo "window path / floor:                         $(ratio "$window_s" "$floor_s")x   (goal: within 2x)"
echo "cli in-process speed-up over window path:    $(ratio "$window_s" "$cli_s")x  (goal: at least 20x)"
echo "cli all cores / one core speed-up:           $(ratio "$cli1_s" "$cli_s")x"
echo "cli --thorough / in-process default:         $(ratio "$thorough_s" "$cli_s")x  (goal: at most 2x)"
echo "distinct addresses, default / thorough:      $("$cli" "@$work/list.txt" 2>/dev/null | wc -l) / $("$cli" --thorough "@$work/list.txt" 2>/dev/null | wc -l)"
echo "waiting by a fixed 100 ms poll instead:      $(printf '%.1f' "$poll_ms") ms per message"
echo "rows found by the window: $(echo "$window_out" | figure window_rows | xargs printf '%.0f'); cli: $(wc -l < "$work/cli.txt"); in-process = isolated output: $same"
echo "window's longest time without events during the run: $(echo "$window_out" | figure window_longest_gap_ms) ms"

big_out="$("$bench" bigrun 100000 2>/dev/null)"
echo "100,000 result rows through the window's run: $(echo "$big_out" | figure bigrun_seconds) s (goal: under 2 s), $(echo "$big_out" | figure bigrun_rows | xargs printf '%.0f') rows, longest time without events $(echo "$big_out" | figure bigrun_longest_gap_ms) ms"
rows_out="$("$bench" rows 100000 10 2>/dev/null)"
echo "100,000 rows appended, events every 10 ms:   $(echo "$rows_out" | figure rows_seconds) s, longest time without events $(echo "$rows_out" | figure rows_longest_gap_ms) ms"
per_row_out="$("$bench" rows 5000 0 2>/dev/null)"
echo "5,000 rows appended, events after every row: $(echo "$per_row_out" | figure rows_seconds) s (the list lays out all its rows on every pass)"

harvest_out="$("$bench" harvest 100000 2>/dev/null)"
echo "harvesting one text of 200,000 candidates:   $(echo "$harvest_out" | figure harvest_seconds_yield_per_candidate) s yielding per candidate, $(echo "$harvest_out" | figure harvest_seconds_yield_every_10ms) s yielding every 10 ms, $(echo "$harvest_out" | figure harvest_seconds_no_yield) s without yields"
