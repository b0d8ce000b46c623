#!/usr/bin/env bash
# ecsim's own files as a hostile user meets them: outputs that name the program's files, FIFOs,
# closed pipes, full disks, long names, signals while saving, and the summary's image.
# Usage: own_files_test.sh path/to/ecsim
set -u
ecsim=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
source "$here/checks.sh"

same_file() {  # same_file DESCRIPTION FILE CHECKSUM_BEFORE
  [ "$(md5sum <"$2")" = "$3" ] || fail "$1: $2 changed"
}
no_temporaries() {  # no_temporaries DESCRIPTION
  local left
  left=$(find . -name '*.tmp' -o -name 'ECROM*.TMP')
  [ -z "$left" ] || fail "$1: left behind: $left"
}

"$ecsim" image rom.bin 2>/dev/null
"$ecsim" --flash ec1.bin ZYTBURNR rom.bin /p >/dev/null 2>&1
check "the first flash" 0 $?
rom=$(md5sum <rom.bin)
ec1=$(md5sum <ec1.bin)

# An output of ecsim that is a file of the program's own is refused before the run.
refused "flash file over the image" "--flash2 'rom.bin': the same file as the program's image 'rom.bin'" \
  --flash2 rom.bin --fault ec2.stall=100:forever ZYTBURN2 rom.bin
cp rom.bin r2.bin
refused "trace over the image" "--trace 'r2.bin': the same file as the program's image 'r2.bin'" \
  --trace r2.bin ZYTBURNR r2.bin /p
refused "raw trace over the image by another name" "the same file as the program's image" \
  --trace-raw "$PWD/./r2.bin" ZYTBURNR r2.bin /p
refused "flash file over the read-back" \
  "--flash2 'ECRom.bin': the same file as 'ECRom.bin', which ZYTBURNR writes itself" \
  --flash ec1.bin --flash2 ECRom.bin ZYTBURNR rom.bin /r /p
refused "trace over a temporary of the read-back" \
  "--trace 'ECROM003.TMP': a name ZYTBURNR may give the file it writes before 'ECRom.bin'" \
  --trace ECROM003.TMP ZYTBURNR rom.bin /r /p
refused "two outputs in one file" "--trace 'x.txt': the same file as --screen 'x.txt'" \
  --screen x.txt --trace x.txt ZYTBURNR rom.bin /p
same_file "refused runs" rom.bin "$rom"
same_file "refused runs" ec1.bin "$ec1"
[ -e ECRom.bin ] && fail "a refused run read back"
[ -e x.txt ] && fail "a refused run wrote a screen"
# ZYTBURN2 writes no ECRom.bin: a flash file of that name is the user's to choose.
"$ecsim" --flash2 ECRom.bin ZYTBURN2 rom.bin >/dev/null 2>&1
check "ZYTBURN2 with a flash file called ECRom.bin" 0 $?
rm -f ECRom.bin

# The summary compares with the program's first argument, however it is spelt.
"$ecsim" ZYTBURNR "$PWD/rom.bin" /p >/dev/null 2>err.txt
contains "image by its full name" err.txt "EC1 flash = $PWD/rom.bin, rest erased"
"$ecsim" ZYTBURNR rom.bin tool.exe /u /p >/dev/null 2>err.txt
contains "image before a tool's command" err.txt "EC1 flash = rom.bin, rest erased"
# A name with control characters is shown escaped, never sent to the terminal as it is.
name=$'r\e[2Jm.bin'
cp rom.bin "$name"
"$ecsim" ZYTBURNR "$name" /p >/dev/null 2>err.txt
check "image with an escape in its name" 0 $?
contains "image with an escape in its name" err.txt 'EC1 flash = r\x1B[2Jm.bin, rest erased'
grep -q $'\e' err.txt && fail "an escape character reached the summary"

# ecsim image replaces a file only when the new one is whole: a full disk keeps the old image.
(
  trap '' XFSZ
  ulimit -f 64  # KiB: the new image stops at half its size
  "$ecsim" image rom.bin --size 131072 >/dev/null 2>err.txt
)
check "image on a full disk" 74 $?
contains "image on a full disk" err.txt "ecsim: image: cannot save 'rom.bin': File too large (the file keeps its old contents)"
same_file "image on a full disk" rom.bin "$rom"
no_temporaries "image on a full disk"
mkdir folder
refused "image into a folder" "ecsim: image 'folder': Is a directory" image folder

# A name so long that the file written beside it cannot be made: refused before the run.
long=$(printf 'a%.0s' $(seq 245)).bin
refused "flash file with a long name" "the name is too long for the file written beside it" \
  --flash "$long" ZYTBURNR rom.bin /p
refused "screen with a long name" "the name is too long for the file written beside it" \
  --screen "$long.txt" ZYTBURNR rom.bin /p

# A FIFO nobody reads is an error, not a hang; one that is read gets the screen; the flash file
# is saved all the same.
mkfifo unread.txt read.txt
timeout 60 "$ecsim" --flash ec1.bin --screen unread.txt ZYTBURNR rom.bin /p >/dev/null 2>err.txt
check "screen into a FIFO nobody reads" 74 $?
contains "screen into a FIFO nobody reads" err.txt "ecsim: --screen 'unread.txt': cannot write: nobody reads it"
contains "screen into a FIFO nobody reads" err.txt "ZYTBURNR exit status 0"
cat read.txt >got.txt &
reader=$!
timeout 60 "$ecsim" --screen read.txt ZYTBURNR rom.bin /p >/dev/null 2>&1
check "screen into a FIFO that is read" 0 $?
wait "$reader"
contains "screen into a FIFO that is read" got.txt "Flash Completely !"
"$ecsim" --trace >(cat >substituted.txt) ZYTBURNR rom.bin /p >/dev/null 2>&1
check "trace into a process substitution" 0 $?
sleep 0.5
contains "trace into a process substitution" substituted.txt "EC1 cmd 0xDC ENTER_FLASH"

# A closed pipe on the standard output: the other files are still saved, and ecsim says what
# it could not write.
rm -f t.txt
"$ecsim" --screen - --trace t.txt ZYTBURNR rom.bin /p 2>err.txt | true
check "screen into a closed pipe" 74 "${PIPESTATUS[0]}"
contains "screen into a closed pipe" err.txt "ecsim: --screen '-': cannot write to standard output: Broken pipe"
contains "screen into a closed pipe" t.txt "EC1 cmd 0xDC ENTER_FLASH"
contains "screen into a closed pipe" err.txt "ZYTBURNR exit status 0"

# SIGTERM while ecsim writes its last file (a trace into a FIFO whose reader does not read): the
# flash file saved before it is named as saved, the trace as partly written, nothing is left.
mkfifo stalled.txt
exec 7<>stalled.txt  # a reader that never reads
cp ec1.bin before.bin
"$ecsim" image other.bin --seed 7 2>/dev/null
"$ecsim" --flash ec1.bin --trace-raw stalled.txt ZYTBURNR other.bin /p >/dev/null 2>err.txt &
run=$!
for _ in $(seq 600); do
  cmp -s ec1.bin before.bin || break
  sleep 0.1
done
sleep 0.5
kill -TERM "$run"
wait "$run"
check "SIGTERM while saving" 143 $?
exec 7<&-
contains "SIGTERM while saving" err.txt \
  "ecsim: interrupted: --flash 'ec1.bin' saved, --trace-raw 'stalled.txt' partly written;"
cmp -s <(head -c 65536 ec1.bin) other.bin || fail "SIGTERM while saving: the saved flash is not the image"
no_temporaries "SIGTERM while saving"

[ "$failures" = 0 ] && echo "all own-files checks passed"
exit "$failures"
