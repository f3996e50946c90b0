#!/usr/bin/env bash
# Really opens LibreOffice Calc: a window's "Save Results As Excel File" hands its workbook over, and Calc must
# show it as a new "Untitled" document. Calc runs on a virtual display with a profile of its own, its first-run
# dialogs turned off. Exit 77 (skipped) when Calc is not installed.
# Usage: smoke-calc.sh CALC-SMOKE-DRIVER
set -euo pipefail
driver=$1

if ! soffice=$(command -v soffice); then
    echo "skipped: LibreOffice Calc is not installed (apt-get install libreoffice-calc)"
    exit 77
fi
if [ -z "${SMOKE_CALC_DISPLAY:-}" ]; then
    SMOKE_CALC_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
calc_pid=
cleanup() {
    if [ -n "$calc_pid" ] && kill -0 "$calc_pid" 2>/dev/null; then
        kill "$calc_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A private profile: no tip of the day, no first-start wizard, no what's-new bar, and no contact with a Calc
# the user may have running.
mkdir -p "$work/profile/user" "$work/bin" "$work/home"
cat >"$work/profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="FirstStartWizardCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>7.4</value></prop></item>
</oor:items>
XCU

# The window starts this in place of Calc: it notes its process id (kept through exec) and the arguments it got.
cat >"$work/bin/soffice" <<WRAPPER
#!/bin/sh
echo \$\$ >"$work/calc.pid"
printf '%s\n' "\$@" >"$work/arguments"
exec "$soffice" "-env:UserInstallation=file://$work/profile" "\$@"
WRAPPER
chmod 700 "$work/bin/soffice"

start=$(date +%s)
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work" "$driver" "$work/bin/soffice" "$work/done" &
driver_pid=$!

window=$(timeout 90 xdotool search --sync --name '^Untitled 1' | head -n 1 || true)
[ -f "$work/calc.pid" ] && calc_pid=$(cat "$work/calc.pid")
touch "$work/done"
wait "$driver_pid" || { echo "the window reported a failure" >&2; exit 1; }
if [ -z "$window" ]; then
    echo "no Calc window titled 'Untitled 1' appeared" >&2
    exit 1
fi
title=$(xdotool getwindowname "$window")
echo "Calc shows: $title ($(($(date +%s) - start)) s)"
echo "started with: $(tr '\n' ' ' <"$work/arguments")"
case "$title" in
*Calc*) ;;
*) echo "the window is not Calc's" >&2; exit 1 ;;
esac
