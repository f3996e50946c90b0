#!/usr/bin/env bash
# Installs the Debian package into a fresh, minimal Debian 12 tree (debootstrap), runs the command line on
# the installed samples and the window on a virtual display, then removes the package again.
# Needs root and Debian's package mirror; not part of scripts/test.
# Usage: tests/install/clean-debian.sh build/addrovex_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)/debian12
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp "$deb" "$root/tmp/" && cp /etc/resolv.conf "$root/etc/resolv.conf"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 800x800x24 >/dev/null 2>&1 &
xvfb=$!
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    umount "$root/tmp/.X11-unix" "$root/proc" 2>/dev/null || true
    rm -rf "$(dirname "$root")"
}
trap cleanup EXIT

chroot "$root" bash -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb")" >/dev/null
chroot "$root" addrovex-cli --version
found=$(chroot "$root" addrovex-cli /usr/share/addrovex/Samples | wc -l)
echo "addresses in the installed samples: $found"
chroot "$root" bash -c "cd /tmp && HOME=/tmp DISPLAY=$display addrovex" &
program=$!
window=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Addrovex$' | head -n 1)
echo "window: ${window:-none}"
DISPLAY=$display python3 "$here/../app/x11close.py" "$window"
wait "$program"
chroot "$root" dpkg -r addrovex >/dev/null
left=$(chroot "$root" bash -c 'ls -d /usr/share/addrovex /usr/bin/addrovex /usr/bin/addrovex-cli 2>/dev/null' || true)
[ -z "$left" ] && [ "$found" -gt 0 ] && [ -n "$window" ] && echo "clean install, run and removal: ok"
