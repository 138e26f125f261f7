#!/usr/bin/env bash
# Runs one fuzz target for a given time with one job, then merges the inputs
# that added coverage into the target's corpus in the repository.
#   scripts/fuzz.sh host_path|value_format|writers SECONDS
# Crashes land in build/fuzz/artifacts/TARGET/, the log in build/fuzz/work/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh host_path|value_format|writers SECONDS}
seconds=${2:?usage: scripts/fuzz.sh host_path|value_format|writers SECONDS}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ZQ_JOBS:-2}" --target "fuzz_$target"

binary=build/fuzz/fuzz/fuzz_$target
corpus=fuzz/corpus/$target
work=build/fuzz/work/$target
artifacts=build/fuzz/artifacts/$target
mkdir -p "$work" "$artifacts"

# The writers target reads an input's first kilobyte only.
extra=()
if [ "$target" = writers ]; then extra=(-max_len=1024); fi

status=0
"$binary" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -dict=fuzz/zqread.dict \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$corpus" \
    2>&1 | tee "build/fuzz/work/$target.log" || status=$?

# New inputs went to the work folder; keep those that add coverage.
"$binary" -set_cover_merge=1 -timeout=10 -rss_limit_mb=2048 "$corpus" "$work" 2>&1 | tail -n 2
exit "$status"
