#!/usr/bin/env bash
# People from messages: addrovex-cli --contacts against --thorough over 2,000 copies of the real-world corpus,
# one address under 40,000 names, then the contact book's peak memory at 1,000,000 distinct people (a generated run).
# Usage: bench/contacts.sh [MESSAGES] [PEOPLE]   (run scripts/build first)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
count="${1:-2000}"
people="${2:-1000000}"
corpus="${ADDROVEX_SHARED_CORPUS:-../shared/corpus/msg}"
cli=build/cli/addrovex-cli
bench=build/tests/extract/contacts_bench
for f in "$cli" "$bench"; do
    [ -x "$f" ] || { echo "missing $f: run scripts/build first" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "corpus not found at $corpus (set ADDROVEX_SHARED_CORPUS)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_workload "$count" "$corpus" "$work"

seconds() { best_seconds 5 "$@"; }
thorough_s="$(seconds "$cli" --thorough "@$work/list.txt")"
contacts_s="$(seconds "$cli" --contacts --format csv "@$work/list.txt")"
vcard_s="$(seconds "$cli" --contacts --format vcard "@$work/list.txt")"
printf '%-40s %.3f s\n' "addrovex-cli --thorough:" "$thorough_s"
printf '%-40s %.3f s\n' "addrovex-cli --contacts --format csv:" "$contacts_s"
printf '%-40s %.3f s\n' "addrovex-cli --contacts --format vcard:" "$vcard_s"
echo "--contacts / --thorough:                 $(awk -v a="$contacts_s" -v b="$thorough_s" 'BEGIN { printf "%.2f", a / b }')x  (goal: at most 1.3x)"
echo "people found: $("$cli" --contacts "@$work/list.txt" 2>/dev/null | wc -l)"

# One address under 40,000 names (a 1.3 MB .eml): the names are gathered in linear time.
python3 - "$work/names.eml" <<'PY'
import sys
names = ", ".join('"Name %d" <one@example.com>' % i for i in range(40000))
open(sys.argv[1], "w").write("From: a@example.com\nTo: " + names + "\nSubject: names\n\nhi\n")
PY
names_t="$(seconds "$cli" --thorough "$work/names.eml")"
names_c="$(seconds "$cli" --contacts "$work/names.eml")"
printf '%-40s %.3f s --thorough, %.3f s --contacts  (goal: --contacts well under 0.5 s)\n' \
    "one address under 40,000 names:" "$names_t" "$names_c"

/usr/bin/time -v "$bench" "$people" > "$work/bench.txt" 2> "$work/time.txt"
peak_kb="$(grep 'Maximum resident set size' "$work/time.txt" | awk '{ print $NF }')"
echo "contact book: $(grep '^contacts ' "$work/bench.txt" | cut -d' ' -f2) people, gathered in" \
    "$(grep '^gather_ms ' "$work/bench.txt" | cut -d' ' -f2) ms, written as CSV in" \
    "$(grep '^write_ms ' "$work/bench.txt" | cut -d' ' -f2) ms"
echo "contact book peak memory:                $(awk -v k="$peak_kb" 'BEGIN { printf "%.0f MB", k * 1024 / 1e6 }')  (goal: at most 400 MB)"
