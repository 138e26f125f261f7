#!/usr/bin/env bash
# A short run of every fuzz target: each input of its corpus once (the
# regression inputs among them), then a few seconds of fuzzing from the corpus
# into a scratch folder. Exits non-zero on the first crash, leak or hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${ZQ_FUZZ_SMOKE_SECONDS:-10}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ZQ_JOBS:-2}" --target fuzz_host_path fuzz_value_format fuzz_writers

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs a command with its output in a log; shows the log's end when it fails.
logged() {
    local log=$scratch/log
    if "$@" >"$log" 2>&1; then
        tail -n 1 "$log"
    else
        local status=$?
        tail -n 60 "$log"
        echo "fuzz smoke: failed with status $status" >&2
        exit "$status"
    fi
}

for target in host_path value_format writers; do
    binary=build/fuzz/fuzz/fuzz_$target
    corpus=fuzz/corpus/$target
    mkdir -p "$scratch/$target"
    echo "== fuzz $target: each of $(find "$corpus" -type f | wc -l) corpus inputs once"
    logged bash -c 'find "$1" -type f -print0 | xargs -0 "$2" -timeout=10 -rss_limit_mb=2048' \
        _ "$corpus" "$binary"
    echo "== fuzz $target: ${seconds}s from the corpus"
    logged "$binary" -max_total_time="$seconds" -seed=1 -timeout=10 -rss_limit_mb=2048 \
        -dict=fuzz/zqread.dict -artifact_prefix="$scratch/" "$scratch/$target" "$corpus"
done
