#!/usr/bin/env bash
# Reading speed of .eml and mbox files through the mailfile library (bench/mail_bench.cpp):
#  1. about 10,000 copies of the shared eml corpus on 2 threads: files per second (goal: at least 5,000);
#  2. a 1 GB mbox made of copies of the shared mbox corpus: MB/s (goal: at least 150) and peak memory
#     (goal: under 100 MB).
# Usage: bench/mail.sh [ROUNDS]   (best of ROUNDS, default 3). Generated files go to build/bench-mail/.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/workload.sh
rounds="${1:-3}"
corpus="${ADDROVEX_SHARED_CORPUS_ROOT:-../shared/corpus}"
[ -d "$corpus/eml" ] && [ -d "$corpus/mbox" ] || { echo "no corpus at $corpus (eml/, mbox/)" >&2; exit 77; }
cmake --build build --target mail_bench -j2 >/dev/null
driver=build/bench/mail/mail_bench
data=build/bench-mail
mkdir -p "$data"

# 1. ~10,000 .eml files: the corpus copied until there are enough.
make_eml_workload "$corpus" "$data"
mapfile -t files < <(find "$data/eml" -name '*.eml')
cat "${files[@]}" >/dev/null # in the page cache, as a second run over the same folder would find them
best=""
for _ in $(seq 1 "$rounds"); do
    line=$("$driver" --threads 2 "${files[@]}" 2>/dev/null)
    seconds=$(awk '{print $NF}' <<<"$line")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$seconds; fi
done
messages=$(awk '{print $4}' <<<"$line")
awk -v n="${#files[@]}" -v m="$messages" -v s="$best" \
    'BEGIN{printf "eml: %d files (%d messages) in %.3f s on 2 threads: %.0f files/s (goal >= 5000)\n", n, m, s, n/s}'

# 2. A 1 GB mbox: the mbox corpus concatenated (byte-order marks dropped, each file on a line of its own).
mbox="$data/big.mbox"
make_big_mbox "$corpus" "$mbox" 1000
bytes=$(stat -c %s "$mbox")
cat "$mbox" >/dev/null
best=""
for _ in $(seq 1 "$rounds"); do
    line=$(/usr/bin/time -o "$data/time.txt" -f '%M %U %S' "$driver" "$mbox" 2>/dev/null)
    read -r rss user sys <"$data/time.txt"
    seconds=$(awk '{print $NF}' <<<"$line")
    messages=$(awk '{print $4}' <<<"$line")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN{exit !(a<b)}'; then
        best=$seconds; best_rss=$rss; best_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{print u+s}')
    fi
done
awk -v b="$bytes" -v m="$messages" -v s="$best" -v r="$best_rss" -v c="$best_cpu" 'BEGIN{
    printf "mbox: %.0f MB, %d messages in %.3f s (%.2f s of CPU): %.0f MB/s (goal >= 150), peak RSS %.1f MB (goal < 100)\n",
        b/1e6, m, s, c, b/1e6/s, r/1024}'
