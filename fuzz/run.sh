#!/usr/bin/env bash
# Configures and builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan and UBSan), then
# runs each one for RUNS executions (default 20000) on its seed corpus in fuzz/corpus/<target>.
# Without TARGET names all four run, one after the other.
# What the fuzzer adds to a corpus goes to build/fuzz/corpus/<target>, its output to
# build/fuzz/<target>.log, crash inputs to build/fuzz/artifacts/. Ends with a non-zero status
# when a target finds a fault.
#
#   fuzz/run.sh [RUNS [TARGET...]]      targets and their settings: fuzz/targets.txt
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20000}"
shift || true

declare -A max_len=() dict=()
all=()
while read -r name length dictionary; do
  case "$name" in '' | '#'*) continue ;; esac
  all+=("$name")
  max_len[$name]=$length
  [ "$dictionary" = - ] || dict[$name]=fuzz/$dictionary
done <fuzz/targets.txt
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
  if [ -z "${max_len[$target]:-}" ]; then
    echo "fuzz/run.sh: no target \"$target\" (${all[*]})" >&2
    exit 64
  fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  echo "== fuzz_$target: $runs runs"
  log="build/fuzz/$target.log"
  options=(-runs="$runs" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-")
  [ -z "${dict[$target]:-}" ] || options+=(-dict="${dict[$target]}")
  start=$SECONDS
  status=0
  "build/fuzz/fuzz/fuzz_$target" "${options[@]}" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
    sed 's/^/   /' || true
  echo "   $((SECONDS - start)) s"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault (exit status $status); log $log, input in build/fuzz/artifacts/" >&2
    exit "$status"
  fi
done
