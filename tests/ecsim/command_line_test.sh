#!/usr/bin/env bash
# ecsim as a user runs it. Usage: command_line_test.sh path/to/ecsim
set -u
ecsim=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
source "$here/checks.sh"

"$ecsim" image rom.bin 2>/dev/null
check "image" 0 $?
[ "$(stat -c %s rom.bin)" = 65536 ] || { echo "FAIL: image size"; failures=$((failures + 1)); }

"$ecsim" --flash ec1.bin --screen flash.txt ZYTBURNR rom.bin >out.txt 2>err.txt
check "flash" 0 $?
contains "flash screen" flash.txt "Flash Completely !"
contains "terminal screen" out.txt "Flash Completely !"
contains "summary" err.txt "ZYTBURNR exit status 0; power off; EC1 flash = rom.bin, rest erased (1 attempt, 1 erase, crc32 "
contains "summary of the EC not flashed" err.txt "; EC2 flash untouched"
cmp -s <(head -c 65536 ec1.bin) rom.bin || { echo "FAIL: flash differs from the image"; failures=$((failures + 1)); }
[ "$(wc -l <flash.txt)" = 25 ] || { echo "FAIL: screen is not 25 lines"; failures=$((failures + 1)); }

# The flash file carries over: read it back into ECRom.bin.
"$ecsim" --flash ec1.bin zytburnr rom.bin /r /p >/dev/null 2>&1
check "read back" 0 $?
"$ecsim" --flash ec1.bin zytburnr rom.bin /r /p 2>&1 >/dev/null | grep -qF "EC1 flash untouched" ||
  { echo "FAIL: a read-back shows as a change of the flash"; failures=$((failures + 1)); }
cmp -s ECRom.bin rom.bin || { echo "FAIL: ECRom.bin differs from the image"; failures=$((failures + 1)); }

# A bit that never programs: eleven attempts, then the error and status 4.
"$ecsim" image erased.bin --fill ff 2>/dev/null
"$ecsim" --fault ec1.stuck=0x2000:0x01 --fault ec1.slow=2 --screen fail.json --trace-raw raw.txt \
  ZYTBURNR erased.bin /p >/dev/null 2>err.txt
check "stuck bit" 4 $?
contains "summary of a failed flash" err.txt \
  "; fault ec1.stuck=0x2000:0x01 fired 12 times; fault ec1.slow=2 fired "
contains "summary of a failed flash" err.txt \
  " times; EC1 flash blank except at 0x002000 (1 byte) (11 attempts, 12 erases, "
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

mkdir folder shots.html
ec1_before=$(md5sum <ec1.bin)
refused "flash a folder" "ecsim: --flash 'folder': Is a directory" --flash folder ZYTBURNR rom.bin
refused "flash2 a folder" "--flash2 'folder': Is a directory" --flash2 folder ZYTBURN2 rom.bin
refused "flash a device" "--flash '/dev/null': not a regular file" --flash /dev/null ZYTBURNR rom.bin
refused "flash in no folder" "--flash 'nodir/ec1.bin': No such file or directory" \
  --flash nodir/ec1.bin ZYTBURNR rom.bin
refused "screen a folder" "--screen 'shots.html': Is a directory" --screen shots.html ZYTBURNR rom.bin
refused "trace a folder" "--trace 'folder': Is a directory" --trace folder ZYTBURNR rom.bin
refused "trace-raw in a file" "--trace-raw 'rom.bin/raw.txt': Not a directory" \
  --trace-raw rom.bin/raw.txt ZYTBURNR rom.bin
refused "screen in no folder" "--screen 'nodir/s.txt': No such file or directory" \
  --flash new.bin --screen nodir/s.txt ZYTBURNR rom.bin
[ -e new.bin ] && fail "the run went ahead despite a bad --screen"
refused "one flash file for both ECs" "--flash2 './ec1.bin': the same file as --flash 'ec1.bin'" \
  --flash ec1.bin --flash2 ./ec1.bin ZYTBURN2 rom.bin
ln -s ec1.bin link.bin
refused "both ECs through a link" "--flash2 'link.bin': the same file as --flash 'ec1.bin'" \
  --flash ec1.bin --flash2 link.bin ZYTBURN2 rom.bin
refused "trace over a flash file" "--trace 'folder/../ec1.bin': the same file as --flash" \
  --flash ec1.bin --trace folder/../ec1.bin ZYTBURNR rom.bin
[ "$(md5sum <ec1.bin)" = "$ec1_before" ] || fail "a refused run changed ec1.bin"

# ecsim's own command line: a mistyped option names the nearest one; CLI11's errors speak as
# ecsim; an ecsim option after the program goes to the program, with a warning.
refused "mistyped option" "ecsim: unknown option '--trace-row' (did you mean --trace-raw?)" \
  --trace-row x ZYTBURNR rom.bin
refused "option without its value" "ecsim: --memory: 1 required KIB missing" --memory
refused "a colour nobody knows" "ecsim: --color: sometimes not in {auto,always,never}" \
  --color sometimes ZYTBURNR rom.bin
grep -v '^ecsim: ' err.txt && fail "a message without 'ecsim:'"
"$ecsim" --keys y ZYTBURNR rom.bin --screen late.txt >/dev/null 2>err.txt
contains "option after the program" err.txt \
  "ecsim: '--screen' after the program goes to the program; ecsim options go before the program"
[ -e late.txt ] && fail "an option after the program was taken by ecsim"
"$ecsim" ZYTBURNR -h >/dev/null 2>err.txt
check "a short option after the program goes to it (an image name there)" 3 $?
contains "short option after the program" err.txt "ecsim: '-h' after the program goes to the program"
"$ecsim" --help >help.txt 2>&1
check "help" 0 $?
contains "usage line" help.txt "Usage: ecsim [machine options] PROGRAM [program arguments]"
grep -q 'OPTIONS\]' help.txt && fail "the usage line invites options after the program"
contains "memory default and range" help.txt "(default 544; 0 to 18014398509481983; 0: none at all)"
contains "power delay default and range" help.txt "(default 3000; 0 to 86400000: a day)"
"$ecsim" image --help >image-help.txt 2>&1
contains "image size default and range" image-help.txt "(default 65536; 1 to 16777216)"
refused "image without a file" "ecsim: file is required" image

# A terminal too small for the live view: said, and the final screen shown instead.
script -qec "stty rows 20 cols 70; $(printf '%q ' "$ecsim") ZYTBURNR rom.bin /p" /dev/null \
  </dev/null >small.out 2>&1
contains "small terminal" small.out \
  "ecsim: the terminal is 70x20, the live view needs 80x25: only the final screen is shown"
contains "small terminal" small.out "Flash Completely !"

# A terminal that does not know its size (0x0) is not taken for a small one: the live view and
# its real-time pace work there.
script -qec "stty rows 0 cols 0; $(printf '%q ' "$ecsim") --realtime ZYTBURNR rom.bin /e /p" \
  /dev/null </dev/null >unknown.out 2>&1
check "terminal of unknown size" 0 $?
grep -q "the terminal is" unknown.out && fail "a terminal of unknown size was called too small"

# "-" is standard output for the dumps: the screen as text, the traces as lines.
"$ecsim" --screen - ZYTBURNR rom.bin /p >screen.out 2>/dev/null
check "screen on standard output" 0 $?
[ "$(grep -c 'Flash Completely !' screen.out)" = 1 ] || fail "screen on standard output not once"
[ -e ./- ] && fail "a file called '-' was written"
"$ecsim" --trace - --no-live ZYTBURNR rom.bin /p >trace.out 2>/dev/null
contains "trace on standard output" trace.out "EC1 cmd 0xDC ENTER_FLASH"
"$ecsim" --trace-raw - ZYTBURNR rom.bin /p >raw.out 2>/dev/null
contains "raw trace on standard output" raw.out "out 8 0x0066 0xDC"
refused "two dumps on standard output" "the same file as" --trace - --screen - ZYTBURNR rom.bin

# On a terminal the final screen is in colour, unless NO_COLOR (not empty) asks for none, which
# --color always overrides.
on_terminal() {  # on_terminal OUTPUT ENVIRONMENT... -- ECSIM_ARGUMENTS...
  local output=$1
  shift
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  env "${environment[@]}" script -qec "$(printf '%q ' "$ecsim" --no-live "$@")" /dev/null \
    </dev/null >"$output" 2>&1
}
on_terminal colour.out NO_COLOR= -- ZYTBURNR rom.bin /p
grep -q $'\x1b\\[' colour.out || fail "no colour on a terminal"
on_terminal plain.out NO_COLOR=1 -- ZYTBURNR rom.bin /p
contains "NO_COLOR run" plain.out "Flash Completely !"
grep -q $'\x1b\\[' plain.out && fail "NO_COLOR gave colour"
on_terminal forced.out NO_COLOR=1 -- --color always ZYTBURNR rom.bin /p
grep -q $'\x1b\\[' forced.out || fail "--color always gave no colour with NO_COLOR"

# Saving the flash file leaves no temporary file behind.
"$ecsim" --flash ec1.bin --flash2 ec2.bin ZYTBURN2 rom.bin >/dev/null 2>&1
check "flash the second EC" 0 $?
leftovers=$(find . -name '*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# A file that cannot be written after the run: ecsim's own status 74, not the program's.
"$ecsim" --trace /dev/full ZYTBURNR rom.bin >/dev/null 2>err.txt
check "trace on a full disk" 74 $?
contains "full disk message" err.txt "ecsim: --trace '/dev/full': cannot write: No space left on device"
contains "the run's own result still shown" err.txt "ZYTBURNR exit status 0"

# Numbers out of range are refused rather than wrapped.
refused "power delay past a day" "--power-delay-ms '18446744073709551'" \
  --power-delay-ms 18446744073709551 ZYTBURNR rom.bin
refused "stall in microseconds past 64 bits" "--fault 'ec1.stall=1:18446744073709552'" \
  --fault ec1.stall=1:18446744073709552 ZYTBURNR rom.bin
refused "memory in bytes past 64 bits" "--memory '18014398509481984'" \
  --memory 18014398509481984 ZYTBURNR rom.bin
refused "negative memory" "--memory '-1'" --memory -1 ZYTBURNR rom.bin
"$ecsim" --memory 0 ZYTBURNR rom.bin >/dev/null 2>&1
check "no memory at all" 3 $?

# A fault with one setting given twice is refused; faults at addresses add up.
refused "stall given twice" \
  "--fault 'ec1.stall=1:100': ec1.stall was given already ('ec1.stall=5:forever')" \
  --fault ec1.stall=5:forever --fault ec1.stall=1:100 ZYTBURNR rom.bin
"$ecsim" --flash stuck.bin --fault ec1.stuck=0x2000:0x01 --fault ec1.stuck=0x3000:0x02 \
  ZYTBURNR erased.bin /p >/dev/null 2>&1
check "two stuck bits" 4 $?
[ "$(od -An -tx1 -j $((0x2000)) -N1 stuck.bin | tr -d ' ')" = fe ] || fail "first stuck bit"
[ "$(od -An -tx1 -j $((0x3000)) -N1 stuck.bin | tr -d ' ')" = fd ] || fail "second stuck bit"

# A hex byte with or without 0x: the second EC's program asks the main EC for the maker.
for maker in 0xEF ef; do
  "$ecsim" --maker "$maker" --trace maker.txt ZYTBURN2 rom.bin >/dev/null 2>&1
  check "maker $maker" 0 $?
  contains "maker $maker answered" maker.txt "EC1 1 byte read: <0xEF>"
done
refused "maker too large" "--maker '0x1EF'" --maker 0x1EF ZYTBURNR rom.bin

# An image that cannot be read again from its start, or measured, is refused before flash mode
# with the EC untouched: a pipe, a FIFO (which must not block without a writer), standard input.
"$ecsim" --flash piped.bin ZYTBURNR rom.bin /p >/dev/null 2>&1
piped_before=$(md5sum <piped.bin)
mkfifo fifo.bin
for program in ZYTBURNR ZYTBURN2; do
  "$ecsim" --flash piped.bin --screen pipe.txt "$program" <(cat rom.bin) /p >/dev/null 2>&1
  check "$program image from a pipe" 3 $?
  contains "$program image from a pipe" pipe.txt "Can not"
  cat rom.bin rom.bin | "$ecsim" --flash piped.bin "$program" /dev/stdin /p >/dev/null 2>&1
  check "$program image on standard input" 3 $?
  timeout 60 "$ecsim" --flash piped.bin "$program" fifo.bin /p >/dev/null 2>&1
  check "$program image from a FIFO without a writer" 3 $?
done
[ "$(md5sum <piped.bin)" = "$piped_before" ] || fail "a refused image reached the EC"
cp rom.bin big.bin && truncate -s 2147483648 big.bin
"$ecsim" --flash piped.bin --screen big.txt ZYTBURNR big.bin /p >/dev/null 2>&1
check "image of 2 GiB" 3 $?
contains "image of 2 GiB" big.txt "The ROM file size is over 64K."
"$ecsim" --flash piped.bin ZYTBURN2 big.bin >/dev/null 2>&1
check "image of 2 GiB for the second EC" 3 $?
"$ecsim" --fault file.rewind-fails=rom.bin --screen rewind.txt ZYTBURNR rom.bin /p >/dev/null 2>&1
check "rewind fault" 3 $?
contains "rewind fault" rewind.txt "Can not read file !"
# The summary tells a fault that fired from one that never did.
"$ecsim" --fault file.rewind-fails=rom.bin --fault file.open-fails=other.bin ZYTBURNR rom.bin /p \
  >/dev/null 2>fired.txt
check "fault fired and fault never fired" 3 $?
contains "fault fired and fault never fired" fired.txt \
  "; fault file.rewind-fails=rom.bin fired once; fault file.open-fails=other.bin never fired; "
[ "$(md5sum <piped.bin)" = "$piped_before" ] || fail "a refused image reached the EC"

# A read-back from an EC that gives nothing does not replace the user's ECRom.bin.
printf 'my old rom' >ECRom.bin
"$ecsim" --fault ec1.mute --keys y --screen mute.txt ZYTBURNR rom.bin /r /p >/dev/null 2>&1
check "read-back from a mute EC" 4 $?
contains "read-back from a mute EC" mute.txt 'EC gave no answer: "ECRom.bin" not saved !'
[ "$(cat ECRom.bin)" = "my old rom" ] || fail "a mute EC's read-back replaced ECRom.bin"
# A byte read wrong once is read again: the read-back saved is what the flash holds.
"$ecsim" --flash ec1.bin --fault ec1.bad-read=0x2000:0x00:1 ZYTBURNR rom.bin /r /p >/dev/null 2>&1
check "read-back with a byte read wrong once" 0 $?
cmp -s ECRom.bin rom.bin || fail "a byte read wrong once went into ECRom.bin"
# A byte that reads differently every time is not saved.
printf 'my old rom' >ECRom.bin
unsteady=()
for value in 0x00 0x11 0x00 0x11 0x00; do unsteady+=(--fault "ec1.bad-read=0x2000:$value:1"); done
"$ecsim" --flash ec1.bin "${unsteady[@]}" --screen unsteady.txt ZYTBURNR rom.bin /r /p >/dev/null 2>&1
check "read-back of a byte that reads differently every time" 4 $?
contains "read-back of a byte that reads differently every time" unsteady.txt \
  'EC answers differ: "ECRom.bin" not saved !  The old file, if any, is kept.'
[ "$(cat ECRom.bin)" = "my old rom" ] || fail "a read-back that kept differing replaced ECRom.bin"
ls ECROM*.TMP >/dev/null 2>&1 && fail "a read-back that kept differing left a temporary file"
# A read-only ECRom.bin is not replaced, as DOS and FAT refuse to, even when ecsim runs as root.
chmod a-w ECRom.bin
"$ecsim" --flash ec1.bin --screen readonly.txt ZYTBURNR rom.bin /r /p >/dev/null 2>&1
check "read-back over a read-only ECRom.bin" 4 $?
contains "read-back over a read-only ECRom.bin" readonly.txt 'Can not save file("ECRom.bin") !'
[ "$(cat ECRom.bin)" = "my old rom" ] || fail "a read-back replaced a read-only ECRom.bin"
ls ECROM*.TMP >/dev/null 2>&1 && fail "a read-back over a read-only ECRom.bin left a temporary file"
chmod u+w ECRom.bin

# ecsim ec-bridge as a user starts it: what it refuses before it serves, leaving the files as
# they were, and a stop that saves the flashes.
refused "bridge without its memory" "--shared-memory is required" ec-bridge
refused "bridge with a fault of the guest's" "--fault 'kbc.dead': only EC faults (ec1.*, ec2.*)" \
  ec-bridge --shared-memory bridge.mem --fault kbc.dead
refused "bridge with a bad EC fault" "ec1.stall=x" ec-bridge --shared-memory bridge.mem --fault ec1.stall=x
refused "bridge memory a folder" "--shared-memory 'folder': Is a directory" \
  ec-bridge --shared-memory folder
printf 'my notes' >notes.txt
refused "bridge memory a user's file" "--shared-memory 'notes.txt': holds 8 bytes: not the bridge's" \
  ec-bridge --shared-memory notes.txt
[ "$(cat notes.txt)" = "my notes" ] || fail "the bridge wrote into a user's file"
refused "bridge flash a folder" "--flash 'folder': Is a directory" \
  ec-bridge --shared-memory bridge.mem --flash folder
refused "bridge flashes in one file" "--flash2 './ec1.bin': the same file as --flash 'ec1.bin'" \
  ec-bridge --shared-memory bridge.mem --flash ec1.bin --flash2 ./ec1.bin
[ "$(md5sum <ec1.bin)" = "$ec1_before" ] || fail "a refused bridge changed a flash file"
rm -f bridge.mem bridge-ec2.bin
cp ec1.bin bridge-ec1.bin
"$ecsim" ec-bridge --shared-memory bridge.mem --flash bridge-ec1.bin --flash2 bridge-ec2.bin \
  2>bridge.txt &
bridge=$!
for _ in $(seq 200); do grep -q serving bridge.txt && break; sleep 0.05; done
kill -TERM "$bridge"
wait "$bridge"
check "bridge stopped by SIGTERM" 0 $?
contains "bridge stopped by SIGTERM" bridge.txt \
  "stopped by SIGTERM; 0 reads, 0 writes in 0.0 s; power on; EC1 running, EC1 flash untouched"
cmp -s bridge-ec1.bin ec1.bin || fail "the bridge did not keep the flash it was given"
[ "$(stat -c %s bridge-ec2.bin 2>/dev/null)" = 65536 ] || fail "the bridge saved no second flash"

start_bridge() {  # start_bridge ECSIM_EC_BRIDGE_ARGUMENTS...: in $bridge, serving, its log in bridge.txt
  rm -f bridge.mem
  "$ecsim" ec-bridge --shared-memory bridge.mem "$@" 2>bridge.txt &
  bridge=$!
  for _ in $(seq 200); do grep -qs serving bridge.txt && break; sleep 0.05; done
}
bridge_ends() {  # bridge_ends DESCRIPTION STATUS: $bridge must end by itself, within a generous bound
  for _ in $(seq 200); do kill -0 "$bridge" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$bridge" 2>/dev/null; then
    fail "$1: the bridge still serves after 20 s"
    kill -KILL "$bridge"
  fi
  wait "$bridge"
  check "$1" "$2" $?
}
set_posted() {  # set_posted COUNT: the guest's request counter in bridge.mem, as another writer might
  python3 -c 'import mmap, struct, sys
with open("bridge.mem", "r+b") as f:
    mmap.mmap(f.fileno(), 4096)[0x40:0x44] = struct.pack("<I", int(sys.argv[1]))' "$1"
}

# A guest's counter that goes back (a script, a second QEMU on the file) is a protocol error:
# nothing of the ring is carried out again, and the bridge stops by itself and saves the flashes.
rm -f bridge-ec2.bin
start_bridge --flash2 bridge-ec2.bin
set_posted 4294967295
bridge_ends "counter set back" 76
contains "counter set back" bridge.txt \
  "ecsim ec-bridge: protocol error: the guest's counter says 4294967295 requests posted after 0 were carried out"
contains "counter set back" bridge.txt "ecsim ec-bridge: stopped on a protocol error; 0 reads, 0 writes"
[ -e bridge-ec2.bin ] || fail "the bridge stopped on a protocol error saved no flash"

# The shared memory cut short by another process while the bridge serves: no SIGBUS death, the
# flashes saved and the summary printed.
rm -f bridge-ec2.bin
start_bridge --flash2 bridge-ec2.bin
truncate -s 0 bridge.mem
bridge_ends "memory cut short" 75
contains "memory cut short" bridge.txt "ecsim ec-bridge: the shared memory 'bridge.mem' was cut short while serving: it holds 0 bytes, the bridge's page 4096; another process truncated it, so serving stopped"
contains "memory cut short" bridge.txt "ecsim ec-bridge: stopped: its shared memory was cut short; 0 reads, 0 writes"
[ -e bridge-ec2.bin ] || fail "the bridge whose memory was cut short saved no flash"

[ "$failures" = 0 ] && echo "all ecsim command-line checks passed"
exit "$failures"
