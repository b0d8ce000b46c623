#!/usr/bin/env bash
# Instructions per image byte of the programs' own code, counted by callgrind (valgrind).
#
#   bench/callgrind.sh [FLASH_BENCH] [SCENARIO...]
#
# FLASH_BENCH defaults to build/dev/bench/flash_bench; the scenarios default to all of
# `flash_bench --list`. Prints one Markdown table.
#
# Method. `flash_bench --run KEY` runs one scenario once on a fresh virtual notebook. Callgrind
# counts instructions only while a chosen function is on the stack (--toggle-collect), so the
# profile's total is that function's inclusive cost, and every function's inclusive cost in the
# profile is the part spent under the chosen one. Everything the virtual notebook does for a
# program happens inside a platform operation, the functions declared in
# platform/include/platform/ (port_in8, port_out8, clock_seconds, delay_ms, console_write,
# file_read, mem_obtain, program_exit, ...): device models, clock, console, files, memory, and
# the unwinding that ends the program. So
#
#   own instructions = inclusive(chosen function) - sum of inclusive(platform operations)
#
# is what the program's code (hw, image, screen, run, main_ec, second_ec, and library routines
# such as memset that it calls itself) executes. It is taken for
#   run      zytburnr_main / zytburn2_main: the whole program, image scan and load included
#   attempt  program_and_verify: one program and one verify pass (both programs)
#   program  program_half (all its calls): the program pass's byte loop
#   verify   attempt minus program: the verify pass with the frames and prints around it
# and divided by the bytes each pass moves (65536, or 131072 in the 128 KiB mode; a 40000-byte
# file still moves 65536 bytes), so "attempt" counts every byte twice.
#
# For comparison, `flash_bench --floor KEY` records the run and replays its port accesses once
# without the program (bench::replay_on, the floor of flash_bench's host-time ratio). The
# run's whole cost per byte (program and virtual notebook: inclusive(run)) against the floor's
# is the instruction-count view of that ratio, exact and independent of the machine's load.
# What the run costs above the floor is the program's own code plus the platform layer's work
# around each device access (binding, power and time-out checks, clock readings): that second
# part is shown as "platform layer" = run - own - floor.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${1:-build/dev/bench/flash_bench}
[ $# -gt 0 ] && shift
for tool in valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "callgrind.sh: $tool not found (Debian: valgrind)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "callgrind.sh: no $bin (cmake --preset dev && cmake --build --preset dev --target flash_bench)" >&2; exit 1; }
if [ $# -gt 0 ]; then
  scenarios=("$@")
else
  IFS=', ' read -r -a scenarios <<<"$("$bin" --list)"
fi

# The platform operations, by name, from their declarations.
ops=$(grep -ohE '^(\[\[noreturn\]\] )?[A-Za-z_][A-Za-z_0-9]*\** \**[a-z_0-9]+\(' \
  platform/include/platform/*.h | sed -E 's/.*[ *]([a-z_0-9]+)\($/\1/' | sort -u | paste -sd'|')
case "|$ops|" in
  *'|port_in8|'*'|program_exit|'*) ;;
  *) echo "callgrind.sh: cannot read the platform operations" >&2; exit 1 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Profiles `$bin MODE KEY` collecting under the function matching TOGGLE; sets `total` (all
# instructions collected) and `platform` (those inside platform operations).
profile() {
  local mode=$1 key=$2 toggle=$3
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" --toggle-collect="$toggle" \
    "$bin" "$mode" "$key" >"$tmp/out.txt" 2>"$tmp/valgrind.txt" ||
    { echo "callgrind.sh: $bin $mode $key failed:" >&2; cat "$tmp/valgrind.txt" >&2; exit 1; }
  read -r total platform < <(callgrind_annotate --inclusive=yes --threshold=100 --auto=no "$tmp/cg.out" |
    awk -v ops="$ops" '
      /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
      match($0, ":(" ops ")\\(") {
        # A function may be listed more than once (by the files its inlined code came from);
        # its largest entry holds its whole inclusive cost.
        name = substr($0, RSTART + 1, RLENGTH - 2)
        n = $1; gsub(",", "", n)
        if (n + 0 > best[name] + 0) best[name] = n
      }
      END { for (name in best) platform += best[name]; printf "%d %d\n", total, platform }')
}

per_byte() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.1f", n / d }'; }

echo "| scenario | bytes per pass | run: own instr./byte | attempt: own instr./byte |" \
  "program pass: own instr./byte | verify pass: own instr./byte | run, all instr./byte |" \
  "floor instr./byte | platform layer instr./byte | run / floor |"
echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
for key in "${scenarios[@]}"; do
  case $key in
    zytburnr*) main='zytburnr_main(*' ;;
    zytburn2*) main='zytburn2_main(*' ;;
    *) echo "callgrind.sh: no program for scenario $key" >&2; exit 1 ;;
  esac
  attempt='program_and_verify(Run*' half='program_half(Run*'
  profile --run "$key" "$main"
  run_total=$total run_own=$((total - platform))
  bytes=$(sed -nE 's/.* ([0-9]+) bytes per pass$/\1/p' "$tmp/out.txt")
  label=$(sed -nE 's/^([^:]*):.*/\1/p' "$tmp/out.txt")
  profile --run "$key" "$attempt"
  attempt_own=$((total - platform))
  profile --run "$key" "$half"
  program_own=$((total - platform))
  profile --floor "$key" 'bench::replay_on(*'
  floor_total=$total
  if [ "$program_own" -gt 0 ]; then
    program_cell=$(per_byte "$program_own" "$bytes")
    verify_cell=$(per_byte $((attempt_own - program_own)) "$bytes")
  else
    program_cell="- (inlined)" verify_cell="-"
  fi
  echo "| $label | $bytes | $(per_byte "$run_own" "$bytes") | $(per_byte "$attempt_own" "$bytes") |" \
    "$program_cell | $verify_cell | $(per_byte "$run_total" "$bytes") |" \
    "$(per_byte "$floor_total" "$bytes") | $(per_byte $((run_total - run_own - floor_total)) "$bytes") |" \
    "$(awk -v a="$run_total" -v b="$floor_total" 'BEGIN { printf "%.2f", a / b }') |"
done
