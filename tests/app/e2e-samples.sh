#!/usr/bin/env bash
# A new user's first run, on the real program under a virtual X display: load the sample messages, answer
# No to opening their folder, start extracting, close "Done", copy the results, and read the clipboard.
# Usage: e2e-samples.sh ADDROVEX
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 800x800x24" "$0" "$@"
fi
work=$(mktemp -d)
XDG_CONFIG_HOME="$work/config" HOME="$work" XDG_RUNTIME_DIR="$work" PATH=/nonexistent "$exe" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Addrovex$' | head -n 1)
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
# Button centres in pixels, from the window's layout in twips (15 to a pixel).
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
answer() { # waits for a box of the program's own and presses a key in it
    local box=""
    for _ in $(seq 100); do
        box=$(xdotool search --onlyvisible --name '^Addrovex$' | grep -v "^$main\$" | head -n 1 || true)
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || { echo "no message box appeared ($2)" >&2; exit 1; }
    xdotool windowfocus --sync "$box"
    sleep 0.2
    xdotool key "$1"
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Addrovex$' | grep -q "^$box\$" || return 0
        sleep 0.1
    done
}

click 400 281 # Load Sample/Example Files
answer Escape "open the samples folder?"
click 268 432 # Start Extracting
answer Return "Done"
click 136 613 # Copy Results To Clipboard
answer Return "copied"
results=$(xclip -o -selection clipboard)
python3 "$here/x11close.py" "$main"
wait "$pid"
trap 'rm -rf "$work"' EXIT

count=$(printf '%s\n' "$results" | grep -c '@' || true)
first=$(printf '%s\n' "$results" | head -n 1 | tr -d '\r')
echo "clipboard: $count addresses, the first $first"
[ "$count" -eq 16 ] && [ "$first" = "ann.porter@example.com" ]
