#!/usr/bin/env bash
# Hostile mail: peak memory and time of `addrovex-cli -t` on one message with a 200 MB Subject, one with a 200 MB
# To field of distinct addresses (folded), one with a single 200 MB header line, one whose attached message has
# such a To field, and a 2 GB mbox holding one message (goal: each under 256 MB peak). The header limit skips the rest of a header and the part limit the
# rest of a text part; the problem line says so and the addresses before the limit are kept.
# Usage: bench/hugemail.sh [MB]   (header size, default 200; the mbox is ten times that). The files are made in a
# temporary folder ($TMPDIR) and deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-200}"
cmake --build build --target addrovex-cli addrovex-mail -j2 >/dev/null
cli=build/cli/addrovex-cli

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$TEMP" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

python3 - "$work" "$mb" <<'PY'
import sys

work, mb = sys.argv[1], int(sys.argv[2])
size = mb << 20
block = 1 << 20

def write(name, head, fill, tail, total=size):
    """head, then fill(i) for i = 0, 1, ... up to `total` bytes, then tail."""
    with open(f"{work}/{name}", "wb") as f:
        f.write(head)
        written, i, chunk = 0, 0, []
        while written < total:
            piece = fill(i)
            chunk.append(piece)
            written += len(piece)
            i += 1
            if len(chunk) >= 4096:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(tail)

end = b"\nFrom: first@example.com\n\nbody last@example.com\n"
write("subject.eml", b"From: sender@example.com\nSubject:", lambda i: b" word%d" % i, end)
write("to.eml", b"From: sender@example.com\nTo: ", lambda i: b"Person %d <person%d@example.com>,\n " % (i, i), end)
write("line.eml", b"From: sender@example.com\nX-Long: ", lambda i: b"a" * block, end)
write("embedded.eml", b"From: sender@example.com\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
      b"Content-Type: message/rfc822\n\nFrom: inner@example.com\nTo: ",
      lambda i: b"Person %d <person%d@example.com>,\n " % (i, i), end + b"--B--\n")
write("one.mbox", b"From sender@example.com Mon Jan  1 00:00:00 2024\nFrom: sender@example.com\nTo: to@example.com\n\n",
      lambda i: b"line %d of the body, written to body%d@example.com now and then\n" % (i, i % 1000),
      b"last@example.com\n", total=10 * size)
PY

printf '%-14s %9s %12s %9s  %s\n' case size "peak (MB)" seconds "problem line"
for name in subject.eml to.eml line.eml embedded.eml one.mbox; do
    file="$work/$name"
    line="$(/usr/bin/time -f '%e %M' "$cli" -t "$file" 2>"$work/err" >"$work/out" || true; tail -1 "$work/err")"
    problem="$(grep -m1 -v '^[0-9.]* [0-9]*$' "$work/err" | sed "s|$work/||" | cut -c1-110 || true)"
    printf '%-14s %8dM %12d %9.2f  %s\n' "$name" $(( $(stat -c %s "$file") >> 20 )) $(( ${line##* } / 1024 )) \
        "${line%% *}" "$problem"
    rm -f "$file"
done
