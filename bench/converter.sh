#!/usr/bin/env bash
# Benchmark of the converter as a whole process over the real-world corpus, beside the floor
# (a trivial static program started as often). Usage: bench/converter.sh [ROUNDS] [CONVERTER]
# Needs a build (scripts/build); the corpus comes from ADDROVEX_SHARED_CORPUS or ../shared/corpus/msg.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
converter="${2:-build/converter/RIZ2URE}"
corpus="${ADDROVEX_SHARED_CORPUS:-$(pwd)/../shared/corpus/msg}"
[ -x "$converter" ] || { echo "No converter at $converter: run scripts/build first" >&2; exit 2; }
[ -d "$corpus" ] || { echo "No corpus at $corpus (set ADDROVEX_SHARED_CORPUS)" >&2; exit 2; }

work=build/bench
mkdir -p "$work"
if [ ! -x "$work/converter_bench" ] || [ bench/converter_bench.cpp -nt "$work/converter_bench" ]; then
    g++ -std=c++20 -O2 -static bench/converter_bench.cpp -o "$work/converter_bench"
fi
if [ ! -x "$work/floor" ]; then
    printf 'int main(void) { return 0; }\n' > "$work/floor.c"
    gcc -O2 -static -s "$work/floor.c" -o "$work/floor"
fi
# The file work no conversion can skip: read the whole message, write a short output file.
if [ ! -x "$work/io-floor" ]; then
    cat > "$work/io-floor.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv)
{
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 1;
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    rewind(in);
    char* bytes = malloc(size > 0 ? size : 1);
    size_t got = fread(bytes, 1, size, in);
    fclose(in);
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 1;
    fprintf(out, "From: %zu\r\n", got);
    return fclose(out) != 0;
}
C
    gcc -O2 -static -s "$work/io-floor.c" -o "$work/io-floor"
fi
mapfile -t files < <(find "$corpus" -name '*.msg' -type f | sort)
echo "converter: $converter ($(stat -c %s "$converter") bytes)"
exec "$work/converter_bench" "$converter" "$work/floor" "$work/io-floor" "$rounds" "${files[@]}"
