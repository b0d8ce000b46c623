#!/usr/bin/env bash
# Configures and builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan and UBSan), then
# runs each one for RUNS executions (default 20000) on its seed corpus in fuzz/corpus/<target>.
# What the fuzzer adds to a corpus goes to build/fuzz/corpus/<target>, its output to
# build/fuzz/<target>.log, crash inputs to build/fuzz/artifacts/. Ends with a non-zero status when a target finds a fault.
#
#   fuzz/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20000}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# target and the longest input it is given: the image targets need files past 64 KiB (and up to
# 128 KiB and a little more), the command line and format strings are short.
targets=(image_tags:70000 image_load:135000 options:512 format:1024)
mkdir -p build/fuzz/artifacts
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  max_len="${entry##*:}"
  mkdir -p "build/fuzz/corpus/$target"
  echo "== fuzz_$target: $runs runs"
  log="build/fuzz/$target.log"
  start=$SECONDS
  status=0
  "build/fuzz/fuzz/fuzz_$target" -runs="$runs" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | sed 's/^/   /' || true
  echo "   $((SECONDS - start)) s"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault (exit status $status); log $log, input in build/fuzz/artifacts/" >&2
    exit "$status"
  fi
done
