#!/usr/bin/env bash
# Start-up cost of addrovex-cli against a program that loads Qt6Core only (built here from a few lines), and the
# shared libraries each loads: a run over .msg files should load no more than Qt6Core's own (goal: its start
# within 1 ms of the Qt6Core-only program's). Also a run over one message, for what a one-file run pays. The runs
# alternate, several rounds, as the machine is shared. Usage: bench/startup.sh [ROUNDS]
# (build the target addrovex-cli first)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
cli=build/cli/addrovex-cli
[ -x "$cli" ] || { echo "missing $cli: cmake --build build --target addrovex-cli" >&2; exit 1; }
command -v perf > /dev/null || { echo "perf missing: apt-get install linux-perf" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/qtcore.cpp" <<'CPP'
#include <QCoreApplication>
#include <QTextStream>
int main(int argc, char** argv) { QCoreApplication app(argc, argv); QTextStream(stdout) << "usage\n"; return 0; }
CPP
# shellcheck disable=SC2046
g++ -O2 -fPIC "$work/qtcore.cpp" -o "$work/qtcore" $(pkg-config --cflags --libs Qt6Core)
# One message: the samples the window carries.
message="$(find build/app/Samples -iname '*.msg' 2>/dev/null | head -n 1 || true)"

loaded() { # the number of shared objects the dynamic loader opens for the command
    LD_DEBUG=files "$@" 2>&1 > /dev/null | grep -c 'generating link map' || true
}
# Mean wall and processor time of 40 runs, in milliseconds (processor time is the steadier on a busy machine).
mean_ms() {
    perf stat -r 40 "$@" 2>&1 > /dev/null |
        awk '/task-clock/ { cpu = $1 } /time elapsed/ { wall = $1 * 1000 } END { printf "%.2f (cpu %.2f)", wall, cpu }'
}

printf '%-32s %s\n' "Qt6Core only: libraries" "$(loaded "$work/qtcore")"
printf '%-32s %s\n' "addrovex-cli --help: libraries" "$(loaded "$cli" --help)"
[ -n "$message" ] && printf '%-32s %s\n' "addrovex-cli MSG: libraries" "$(loaded "$cli" "$message")"
for round in $(seq "$rounds"); do
    line="round $round, ms: Qt6Core only $(mean_ms "$work/qtcore"), --help $(mean_ms "$cli" --help)"
    [ -n "$message" ] && line="$line, one message $(mean_ms "$cli" "$message")"
    echo "$line"
done
