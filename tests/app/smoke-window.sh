#!/usr/bin/env bash
# Starts the real program on a virtual X display, finds its window by title, optionally saves a screenshot,
# and closes it as a window manager would. Usage: smoke-window.sh ADDROVEX [SCREENSHOT.png]
set -euo pipefail
exe=$1
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    # Settings go to a private folder; an empty PATH keeps any URL handler (and so a browser) out of reach.
    XDG_CONFIG_HOME="$work/config" HOME="$work" XDG_RUNTIME_DIR="$work" PATH=/nonexistent "$exe" &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Addrovex$' | head -n 1)
    [ -n "$window" ] || { echo "no window titled Addrovex" >&2; kill "$pid"; exit 1; }
    sleep 0.5
    if [ -n "$shot" ]; then
        import -window root "$shot"
    fi
    python3 "$here/x11close.py" "$window"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "the program did not end after its window was closed" >&2
        kill "$pid"
        exit 1
    fi
    wait "$pid"
    echo "window found and closed"
}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 800x800x24" "$0" "$@"
fi
run
