#!/usr/bin/env bash
# Folder search benchmark: 20,000 files in 2,000 folders, built in a temporary folder; prints the times.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target bench_filelist_search >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec build/tests/filelist/bench_filelist_search
