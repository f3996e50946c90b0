#!/usr/bin/env bash
# Addresses of a Maildir, side by side with the indexers Linux mail users take addresses from:
#   notmuch   `notmuch new`, then `notmuch address --output=sender --output=recipients --deduplicate=address '*'`
#   mu        `mu init`, `mu index`, then `mu cfind`
#   Addrovex  `addrovex-cli --contacts` on the same folder (nothing to index first)
# The Maildir holds the shared corpus's .eml and mbox messages copied round-robin to MESSAGES messages (hard links,
# so the page cache holds each distinct file once). Each indexer gets a fresh database in a temporary home. Each
# figure is the best of ROUNDS; then the second run of each after one new message arrives (the indexers' strong
# case: they read only the new file). Last, the address sets: every header address an indexer finds that Addrovex
# does not, with the reason.
# Usage: bench/indexers.sh [MESSAGES] [ROUNDS]   (defaults 20000, 3). Needs notmuch and maildir-utils.
set -euo pipefail
cd "$(dirname "$0")/.."
messages="${1:-20000}"
rounds="${2:-3}"
corpus="${ADDROVEX_SHARED_CORPUS_ROOT:-../shared/corpus}"
[ -d "$corpus/eml" ] && [ -d "$corpus/mbox" ] || { echo "no corpus at $corpus (eml/, mbox/)" >&2; exit 77; }
for tool in notmuch mu; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (apt-get install notmuch maildir-utils)" >&2; exit 77; }
done
cmake --build build --target addrovex-cli addrovex-reader mail_bench -j2 >/dev/null
cli="$PWD/build/cli/addrovex-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
maildir="$work/Maildir"
python3 - "$corpus" "$maildir" "$messages" <<'EOF'
import glob, mailbox, os, sys
corpus, maildir, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
for part in ("cur", "new", "tmp"):
    os.makedirs(os.path.join(maildir, part), exist_ok=True)
sources = []
for path in sorted(glob.glob(os.path.join(corpus, "eml", "**", "*.eml"), recursive=True)):
    with open(path, "rb") as f:
        sources.append(f.read())
for path in sorted(glob.glob(os.path.join(corpus, "mbox", "**", "*.mbox"), recursive=True)):
    for message in mailbox.mbox(path):
        # Python splits at every "From " line, also those inside a body: such a piece has no header fields.
        if message.keys():
            sources.append(message.as_bytes(unixfrom=False))
# One file per distinct message; the copies are hard links to it.
originals = []
for i in range(count):
    name = os.path.join(maildir, "cur", "%d.M%dP1.bench:2,S" % (1700000000 + i, i))
    if i < len(sources):
        with open(name, "wb") as f:
            f.write(sources[i])
        originals.append(name)
    else:
        os.link(originals[i % len(sources)], name)
print("Maildir: %d messages (%d distinct files, %.1f MB)" % (
    count, len(originals), sum(len(s) for s in sources) / 1e6))
EOF
find "$maildir" -type f -exec cat {} + >/dev/null

best_of() { # prints the best wall time (s) of ROUNDS runs of "$@", each after a fresh start given as $1
    local setup=$1 best="" start elapsed
    shift
    for _ in $(seq 1 "$rounds"); do
        eval "$setup"
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1
        elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.3f", b-a}')
        if [ -z "$best" ] || awk -v a="$elapsed" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$elapsed; fi
    done
    echo "$best"
}

export HOME="$work/home"
mkdir -p "$HOME"
export NOTMUCH_CONFIG="$work/notmuch-config"
cat >"$NOTMUCH_CONFIG" <<EOF
[database]
path=$work/notmuch-db
mail_root=$maildir
[user]
name=Bench
primary_email=bench@example.invalid
[new]
tags=inbox;
[maildir]
synchronize_flags=false
EOF
notmuch_fresh='rm -rf "$work/notmuch-db"; mkdir -p "$work/notmuch-db"'
notmuch_run() {
    notmuch new --quiet && notmuch address --output=sender --output=recipients --deduplicate=address '*'
}
mu_fresh='rm -rf "$work/mu"; mu init --muhome="$work/mu" --maildir="$maildir" >/dev/null'
mu_run() {
    mu index --muhome="$work/mu" --quiet && mu cfind --muhome="$work/mu" --format=csv
}
addrovex_run() {
    # Exit status 1 names an unreadable message; the figures still count.
    "$cli" --contacts --format json "$maildir" || [ $? -eq 1 ]
}

echo "first run (index and query; Addrovex reads the folder), best of $rounds:"
t_notmuch=$(best_of "$notmuch_fresh" notmuch_run)
t_mu=$(best_of "$mu_fresh" mu_run)
t_addrovex=$(best_of ":" addrovex_run)
printf '  notmuch   %8.3f s\n  mu        %8.3f s\n  Addrovex  %8.3f s   (%.1fx notmuch, %.1fx mu; goal 10x each)\n' \
    "$t_notmuch" "$t_mu" "$t_addrovex" "$(awk -v a="$t_notmuch" -v b="$t_addrovex" 'BEGIN{print a/b}')" \
    "$(awk -v a="$t_mu" -v b="$t_addrovex" 'BEGIN{print a/b}')"

# The floor for any reading built on GMime's MIME objects, as Addrovex's is: GMime only parsing each message, on
# the same two threads, with nothing read out of it.
find "$maildir/cur" -type f >"$work/files.txt"
parse_only() { "$PWD/build/bench/mail/mail_bench" --threads 2 --parse-only "@$work/files.txt"; }
t_parse=$(best_of ":" parse_only)
printf '  GMime parsing alone  %8.3f s   (a tenth of mu: %.3f s)\n' "$t_parse" "$(awk -v a="$t_mu" 'BEGIN{print a/10}')"

# The address lists of the fresh databases the last rounds left.
notmuch address --output=sender --output=recipients --deduplicate=address '*' >"$work/notmuch.txt"
mu cfind --muhome="$work/mu" --format=csv >"$work/mu.csv"
addrovex_run >"$work/addrovex.json" 2>"$work/addrovex.err"
echo "Addrovex names $(grep -c 'cannot read' "$work/addrovex.err" || true) messages it cannot read"

# One new message arrives; each runs again (the indexers on their databases, Addrovex over the whole folder).
cp "$(find "$maildir/cur" -type f | head -n 1)" "$maildir/new/1800000000.M1P1.bench"
sed -i '1i X-Bench: one more' "$maildir/new/1800000000.M1P1.bench"
echo "second run after one new message, best of $rounds:"
t2_notmuch=$(best_of ":" notmuch_run)
t2_mu=$(best_of ":" mu_run)
t2_addrovex=$(best_of ":" addrovex_run)
printf '  notmuch   %8.3f s\n  mu        %8.3f s\n  Addrovex  %8.3f s\n' "$t2_notmuch" "$t2_mu" "$t2_addrovex"

python3 - "$work" <<'EOF'
import csv, email.utils, json, os, re, sys
work = sys.argv[1]

def normal(address):
    """One spelling for comparing: lower case, the domain in its ASCII (punycode) form as the indexers give it."""
    local, at, domain = address.strip().lower().rpartition("@")
    if not at:
        return address.strip().lower()
    try:
        domain = domain.encode("idna").decode("ascii")
    except UnicodeError:
        pass
    return local + "@" + domain

ours, names = set(), set()
with open(os.path.join(work, "addrovex.json"), encoding="utf-8") as f:
    for line in f:
        contact = json.loads(line)
        ours.add(normal(contact["address"]))
        names.add(contact["name"].strip().lower())
def addresses_of(lines):
    found = set()
    for line in lines:
        for _, address in email.utils.getaddresses([line]):
            if address:
                found.add(normal(address))
    return found
with open(os.path.join(work, "notmuch.txt"), encoding="utf-8", errors="replace") as f:
    notmuch = addresses_of(f.read().splitlines())
with open(os.path.join(work, "mu.csv"), encoding="utf-8", errors="replace") as f:
    mu = set()
    for row in csv.reader(f):
        for cell in row:
            if "@" in cell:
                mu.add(normal(cell))
atext = re.compile(r"^[a-z0-9!#$%&'*+/=?^_`{|}~.-]+$")
host = re.compile(r"^[a-z0-9-]+(\.[a-z0-9-]+)+$")
def reason(address):
    if "@" not in address:
        return "no @: a bare name, not an address"
    local, _, domain = address.rpartition("@")
    if "\ufffd" in address:
        return "a byte that is no character in the address"
    if address in names:
        return "a display name written like an address; the mailbox behind it is listed"
    if "." not in domain:
        return "a host name without a dot, not a mail domain"
    if not host.match(domain):
        return "not a valid domain name"
    if not atext.match(local):
        return "characters no address holds"
    return "not found by Addrovex"
print("addresses: Addrovex %d, notmuch %d, mu %d" % (len(ours), len(notmuch), len(mu)))
for name, theirs in (("notmuch", notmuch), ("mu", mu)):
    missing = sorted(theirs - ours)
    kinds = {}
    for address in missing:
        kinds.setdefault(reason(address), []).append(address)
    print("%s finds %d that Addrovex does not%s" % (name, len(missing), ":" if missing else ""))
    for why, addresses in sorted(kinds.items()):
        print("  %d, %s: %s" % (len(addresses), why, ", ".join(addresses)))
EOF
