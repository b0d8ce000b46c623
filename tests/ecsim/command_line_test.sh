#!/usr/bin/env bash
# ecsim as a user runs it. Usage: command_line_test.sh path/to/ecsim
set -u
ecsim=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0

check() {  # check DESCRIPTION EXPECTED_STATUS ACTUAL_STATUS
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: exit status $3, expected $2"
    failures=$((failures + 1))
  fi
}
contains() {  # contains DESCRIPTION FILE TEXT
  if ! grep -qF -- "$3" "$2"; then
    echo "FAIL: $1: '$3' not in $2"
    failures=$((failures + 1))
  fi
}

"$ecsim" image rom.bin 2>/dev/null
check "image" 0 $?
[ "$(stat -c %s rom.bin)" = 65536 ] || { echo "FAIL: image size"; failures=$((failures + 1)); }

"$ecsim" --flash ec1.bin --screen flash.txt ZYTBURNR rom.bin >out.txt 2>err.txt
check "flash" 0 $?
contains "flash screen" flash.txt "Flash Completely !"
contains "terminal screen" out.txt "Flash Completely !"
contains "summary" err.txt "ZYTBURNR exit status 0; power off"
cmp -s <(head -c 65536 ec1.bin) rom.bin || { echo "FAIL: flash differs from the image"; failures=$((failures + 1)); }
[ "$(wc -l <flash.txt)" = 25 ] || { echo "FAIL: screen is not 25 lines"; failures=$((failures + 1)); }

# The flash file carries over: read it back into ECRom.bin.
"$ecsim" --flash ec1.bin zytburnr rom.bin /r /p >/dev/null 2>&1
check "read back" 0 $?
cmp -s ECRom.bin rom.bin || { echo "FAIL: ECRom.bin differs from the image"; failures=$((failures + 1)); }

# A bit that never programs: eleven attempts, then the error and status 4.
"$ecsim" image erased.bin --fill ff 2>/dev/null
"$ecsim" --fault ec1.stuck=0x2000:0x01 --fault ec1.slow=2 --screen fail.json --trace-raw raw.txt \
  ZYTBURNR erased.bin /p >/dev/null 2>&1
check "stuck bit" 4 $?
python3 - fail.json <<'PY' || { echo "FAIL: json screen"; failures=$((failures + 1)); }
import json, sys
s = json.load(open(sys.argv[1]))
assert len(s["rows"]) == 25 and all(len(r) == 80 for r in s["rows"])
assert len(s["fg"]) == 25 and all(len(r) == 80 for r in s["fg"]) and len(s["bg"]) == 25
assert "Flash Error !" in s["rows"][12], s["rows"][12]
assert s["fg"][12][3] == 12 and s["cursor_visible"] is True and len(s["cursor"]) == 2
PY
contains "raw trace" raw.txt "out 8 0x0066 0xDC"

# A prompt answered from --keys, and one with no key to come.
"$ecsim" image other.bin --project OTHER 2>/dev/null
"$ecsim" --keys n --screen no.txt ZYTBURNR other.bin >/dev/null 2>&1
check "prompt answered n" 3 $?
contains "prompt" no.txt "The project name of ROM file is different with system. Continue(Y/N)? n"
"$ecsim" ZYTBURNR other.bin </dev/null >/dev/null 2>err.txt
check "prompt without keys" 125 $?
contains "hang reason" err.txt "hang: key wait with no key to come"

# Bad ecsim input is refused before anything runs, naming what is wrong.
"$ecsim" --fault ec1.wobble ZYTBURNR rom.bin >/dev/null 2>err.txt
check "bad fault" 64 $?
contains "bad fault message" err.txt "'ec1.wobble'"
"$ecsim" NOTAPROG rom.bin >/dev/null 2>err.txt
check "unknown program" 64 $?
contains "unknown program message" err.txt "NOTAPROG"
"$ecsim" --keys y,perhaps ZYTBURNR rom.bin >/dev/null 2>err.txt
check "bad key" 64 $?

# The program's own refusals keep their statuses.
"$ecsim" ZYTBURNR rom.bin /x >/dev/null 2>&1
check "rejected option" 2 $?
"$ecsim" --no-ac ZYTBURNR rom.bin >/dev/null 2>&1
check "no AC adapter" 3 $?
"$ecsim" ZYTBURNR >/dev/null 2>&1
check "usage box" 0 $?

[ "$failures" = 0 ] && echo "all ecsim command-line checks passed"
exit "$failures"
