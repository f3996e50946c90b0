#!/usr/bin/env bash
# Builds and runs the results benchmark: filters, clipboard, text file and workbook on 100,000 rows.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || scripts/build
cmake --build build --target results_bench -j2 >/dev/null
XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}" build/tests/results/results_bench
