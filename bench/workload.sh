# Sourced by the benchmark scripts: the common workload, the real-world corpus's messages copied round-robin, and
# the best wall time of a few runs of a command.
# make_workload COUNT CORPUS DIR: copies into DIR/msg, writes DIR/list.txt (sorted) and prints one line about it.
make_workload() {
    local count="$1" corpus="$2" dir="$3" i src name
    mkdir -p "$dir/msg"
    mapfile -t workload_sources < <(find "$corpus" -type f -iname '*.msg' | sort)
    for ((i = 0; i < count; i++)); do
        src="${workload_sources[i % ${#workload_sources[@]}]}"
        printf -v name '%04d-%s' "$i" "$(basename "$src")"
        cp "$src" "$dir/msg/$name"
    done
    find "$dir/msg" -type f | sort > "$dir/list.txt"
    # The copies are written back now rather than by the kernel in the middle of the first timings.
    sync -f "$dir/list.txt"
    echo "workload: $count messages ($(du -sh "$dir/msg" | cut -f1)) from ${#workload_sources[@]} corpus files;" \
        "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

# make_eml_workload CORPUS DIR: about 10,000 .eml files in DIR/eml, the corpus's eml/ copied until there are enough
# (made once: DIR/eml.done marks it).
make_eml_workload() {
    local corpus="$1" dir="$2" copies c i f
    mapfile -t emls < <(find "$corpus/eml" -name '*.eml' | sort)
    copies=$(((10000 + ${#emls[@]} - 1) / ${#emls[@]}))
    [ -f "$dir/eml.done" ] && return
    rm -rf "$dir/eml"
    for c in $(seq 1 "$copies"); do
        mkdir -p "$dir/eml/$c"
        i=0
        for f in "${emls[@]}"; do cp "$f" "$dir/eml/$c/$((i++)).eml"; done
    done
    touch "$dir/eml.done"
}

# make_big_mbox CORPUS MBOX MEGABYTES: the corpus's mbox files concatenated (byte-order marks dropped, each on a line
# of its own) and repeated to MEGABYTES, written to MBOX unless it is there.
make_big_mbox() {
    local corpus="$1" mbox="$2" megabytes="$3" one size f
    [ -f "$mbox" ] && return
    one="$(dirname "$mbox")/one.mbox"
    : >"$one"
    while IFS= read -r f; do
        sed '1s/^\xEF\xBB\xBF//' "$f" >>"$one"
        printf '\n' >>"$one"
    done < <(find "$corpus/mbox" -name '*.mbox' | sort)
    size=$(stat -c %s "$one")
    for _ in $(seq 1 $(((megabytes * 1000000 + size - 1) / size))); do cat "$one"; done >"$mbox.part"
    mv "$mbox.part" "$mbox"
}

# best_seconds_each RUNS NAME...: the fastest of RUNS runs of several commands, each NAME an array holding one
# command. Every round runs each command once, so a slow spell of the machine falls on all of them alike rather
# than on whichever ran then. Leaves the fastest time of NAME, in seconds, in fastest[NAME].
declare -A fastest
best_seconds_each() {
    local runs="$1" attempt name start end this
    shift
    for name in "$@"; do fastest[$name]=""; done
    for ((attempt = 0; attempt < runs; attempt++)); do
        for name in "$@"; do
            local -n command="$name"
            # Bash's own clock: $(date) would start two more processes inside every timing.
            start=${EPOCHREALTIME//[!0-9]/} # microseconds, whatever the decimal point
            "${command[@]}" > /dev/null 2>&1 || true
            end=${EPOCHREALTIME//[!0-9]/}
            this=$((end - start))
            if [ -z "${fastest[$name]}" ] || [ "$this" -lt "${fastest[$name]}" ]; then fastest[$name]=$this; fi
            unset -n command
        done
    done
    for name in "$@"; do fastest[$name]=$(awk -v us="${fastest[$name]}" 'BEGIN { print us / 1e6 }'); done
}

# best_seconds RUNS CMD...: the fastest of RUNS runs of CMD (its output discarded, its failure ignored), in seconds;
# short runs are noisy, and a moment of the machine's other load should not decide a figure.
best_seconds() {
    local runs="$1"
    shift
    local timed_command=("$@")
    best_seconds_each "$runs" timed_command
    echo "${fastest[timed_command]}"
}
