#!/usr/bin/env bash
# Boots ZYTBURNR.EFI and ZYTBURN2.EFI under QEMU (q35, OVMF, TCG, no display) once and runs them
# through the UEFI shell's startup.nsh in two parts.
#
# The shipped programs, on a machine without an EC: the usage box, the option list, an image
# refused at the project prompt (answered N through QEMU's monitor), the same for ZYTBURN2, the
# LPC decode window of /s read back with the shell's pci command, and a read-back (/r /p /k,
# answered Y) that writes ECRom.bin over an older one.
#
# The EC bridge build (with --bridge-efi-dir), flashing for real through the firmware: its EC
# ports reach the virtual notebook's EC models in `ecsim ec-bridge` over QEMU's ivshmem memory.
# Each scenario gets a bridge of its own with the scenario's machine options; the shell pauses
# between scenarios while the bridge of the last one saves the flashes and the next one starts.
# The flashes go from each scenario to the next in ec1.bin and ec2.bin. What each scenario must
# give is what the same program gives on the virtual notebook alone (ecsim, virtual time), from
# the same flashes, plus the checks of its own. One line per scenario:
#   uefi scenario NAME: status N, EC1 crc32 X, EC2 crc32 Y, expected status N, ...: ok|FAILED
#
#   run_uefi_test.sh --efi-dir DIR --ecsim ECSIM --work DIR [--bridge-efi-dir DIR]
#                    [--screenshot FILE.png]
#
# The whole run is bounded: QEMU is stopped after ZYT_UEFI_TIMEOUT seconds (default 300).
set -euo pipefail

efi_dir="" bridge_efi_dir="" ecsim="" work="" screenshot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --efi-dir) efi_dir=$(realpath -m "$2"); shift 2 ;;
    --bridge-efi-dir) bridge_efi_dir=$(realpath -m "$2"); shift 2 ;;
    --ecsim) ecsim=$(realpath -m "$2"); shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --screenshot) screenshot=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$efi_dir" ] && [ -n "$ecsim" ] && [ -n "$work" ] || { echo "usage: $0 --efi-dir DIR --ecsim ECSIM --work DIR [--bridge-efi-dir DIR] [--screenshot FILE]" >&2; exit 2; }

ovmf_code=${ZYT_OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
ovmf_vars=${ZYT_OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}
timeout_s=${ZYT_UEFI_TIMEOUT:-300}
here=$(dirname "$(realpath "$0")")

rm -rf "$work"
mkdir -p "$work"
cd "$work"
started=$SECONDS

# The bridge scenarios: name, program line, the bridge's machine options (beyond the flash
# files). Read by bridge_scenarios.sh.
scenario_names=() scenario_lines=() scenario_options=()
if [ -n "$bridge_efi_dir" ]; then
  # shellcheck source=bridge_scenarios.sh
  . "$here/bridge_scenarios.sh"
fi

# The disk: a FAT volume with the programs and a sample image in \ZYT, an old ECRom.bin there,
# the bridge build and its images in \ZYT\BRIDGE, and the shell script that runs everything.
"$ecsim" image rom.bin >/dev/null
printf 'old read-back\r\n' > ecrom.old
{
  cat <<'NSH'
@echo -off
fs0:
cd \ZYT
ZYTBURNR.EFI
echo ZYTRESULT usage %lasterror%
ZYTBURNR.EFI rom.bin /ah
echo ZYTRESULT help %lasterror%
ZYTBURNR.EFI rom.bin
echo ZYTRESULT image %lasterror%
ZYTBURN2.EFI rom.bin
echo ZYTRESULT second %lasterror%
echo ZYTPCI before
pci 00 1f 00
ZYTBURNR.EFI nofile.bin /s /k
echo ZYTRESULT special %lasterror%
echo ZYTPCI after
pci 00 1f 00
ZYTBURNR.EFI rom.bin /r /p /k
echo ZYTRESULT readback %lasterror%
NSH
  if [ ${#scenario_names[@]} -gt 0 ]; then
    printf 'cd \\ZYT\\BRIDGE\necho ZYTSCENARIO begin 0\npause\n'
    for i in "${!scenario_names[@]}"; do
      printf '%s\necho ZYTSCENARIO %s %%lasterror%%\npause\n' "${scenario_lines[$i]}" "${scenario_names[$i]}"
    done
  fi
  printf 'echo ZYTDONE\nreset -s\n'
} > startup.nsh
truncate -s 32M disk.img
mformat -i disk.img -v ZYTTEST ::
mmd -i disk.img ::/ZYT
mcopy -i disk.img startup.nsh ::/startup.nsh
mcopy -i disk.img "$efi_dir/ZYTBURNR.EFI" "$efi_dir/ZYTBURN2.EFI" ::/ZYT/
mcopy -i disk.img rom.bin ::/ZYT/rom.bin
mcopy -i disk.img ecrom.old ::/ZYT/ECRom.bin
qemu_bridge=()
if [ ${#scenario_names[@]} -gt 0 ]; then
  bridge_disk
  qemu_bridge=(-object memory-backend-file,id=ec,share=on,mem-path="$work/bridge.mem",size=4096
               -device ivshmem-plain,memdev=ec)
fi
cp "$ovmf_vars" vars.fd

rm -f monitor serial.log
mkfifo monitor
qemu-system-x86_64 -machine q35 -accel tcg -m 256 -smp 1 -nodefaults -vga std \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$ovmf_code" \
  -drive if=pflash,format=raw,unit=1,file=vars.fd \
  -drive if=none,id=esp,format=raw,file=disk.img \
  -device ahci,id=ahci -device ide-hd,drive=esp,bus=ahci.0 \
  "${qemu_bridge[@]}" \
  -display none -no-reboot -serial file:serial.log -monitor stdio \
  <monitor >monitor.log 2>&1 &
qemu=$!
exec 3>monitor
bridge=""
cleanup() {
  exec 3>&- || true
  kill "$qemu" 2>/dev/null || true
  if [ -n "$bridge" ]; then kill "$bridge" 2>/dev/null || true; fi
}
trap cleanup EXIT

prompts() { { grep -a -o 'Continue(Y/N)?' serial.log 2>/dev/null || true; } | wc -l; }
markers() { grep -a -o "$1 [a-z0-9-]* [0-9a-fA-Fx]*" serial.log 2>/dev/null || true; }

# Each prompt gets its answer once it is on the screen: N for the first two (ZYTBURNR and
# ZYTBURN2 refuse the image), Y for the third (the read-back goes on). The bridge scenarios
# answer no prompt: one there is answered N, and the scenario fails.
answered=0
results=0
scenarios_seen=0
deadline=$((SECONDS + timeout_s))
while kill -0 "$qemu" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ]; then
    echo "FAIL: no end after ${timeout_s} s; the serial log so far:" >&2
    tail -c 3000 serial.log | sed 's/\x1b\[[0-9;]*[A-Za-z]//g' >&2 || true
    exit 1
  fi
  seen=$(prompts)
  # The monitor takes its commands in order: the screen is dumped before the key is sent. A key
  # sent while the program is still between its prompt and its key wait waits in the keyboard.
  if [ "$seen" -gt "$answered" ]; then
    answered=$((answered + 1))
    case $answered in
      1)
        if [ -n "$screenshot" ]; then echo "screendump $screenshot -f png" >&3; fi
        echo "sendkey n" >&3 ;;
      2) echo "sendkey n" >&3 ;;
      3) echo "sendkey y" >&3 ;;
      *) echo "sendkey n" >&3 ;;
    esac
    echo "answered prompt $answered at $((SECONDS - started)) s"
  fi
  # Progress: each program's end, with the time since the start.
  ended=$(markers ZYTRESULT)
  count=$(printf '%s' "$ended" | grep -c . || true)
  if [ "$count" -gt "$results" ]; then
    printf '%s\n' "$ended" | tail -n +$((results + 1)) | sed "s/^/ended at $((SECONDS - started)) s: /"
    results=$count
  fi
  # A bridge scenario ended (or the first is due): its bridge saves, the next one starts, and the
  # shell's pause gets its key.
  ended=$(markers ZYTSCENARIO)
  count=$(printf '%s' "$ended" | grep -c . || true)
  while [ "$count" -gt "$scenarios_seen" ]; do
    marker=$(printf '%s\n' "$ended" | sed -n "$((scenarios_seen + 1))p")
    scenario_between "$scenarios_seen" "$marker"
    scenarios_seen=$((scenarios_seen + 1))
    echo "sendkey spc" >&3
  done
  sleep 0.2
done
wait "$qemu" || true
echo "QEMU ended after $((SECONDS - started)) s"

# The log without colour and cursor escapes.
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' serial.log | tr -d '\r' > console.txt

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
has() { grep -a -q -F -- "$1" console.txt; }
status_of() { grep -a -o "ZYTRESULT $1 [0-9A-Fa-fx]*" console.txt | head -1 | awk '{print $3}'; }
status_is() { local got; got=$(status_of "$1"); [ "$((got))" = "$2" ] 2>/dev/null || { echo "     $1: status '$got', expected $2"; return 1; }; }

check "usage box shown" has "USAGE : ZYTBURNR romfile"
check "usage: status 0" status_is usage 0
check "option list shown" has "/ah -> Help"
check "option list: status 1" status_is help 1
check "project prompt shown" has "The project name of ROM file is different with system. Continue(Y/N)?"
check "prompt answered N: status 3" status_is image 3
check "ZYTBURN2 banner shown" has "Flash Memory Download Utility for 2'nd EC"
check "ZYTBURN2 answered N: status 3" status_is second 3
check "missing image reported" has "Can not open file !"
check "/s /k without image: status 3" status_is special 3
check "read-back: status 0" status_is readback 0
check "read-back message shown" has "Will be Save to file(\"ECRom.bin\")"
check "all runs ended" has "ZYTDONE"

# The LPC bridge's registers 0x80-0x87 from the two pci dumps (before and after the /s run).
pci_bytes() {  # the 8 bytes at 0x80 of the dump after the marker, as hex pairs
  awk -v marker="ZYTPCI $1" '
    index($0, marker) { on = 1; next }
    on && /ZYTRESULT|ZYTPCI/ { exit }
    on && match($0, /^ *0*80: /) {
      line = substr($0, RSTART + RLENGTH)
      gsub(/[^0-9A-Fa-f ]/, " ", line)
      n = split(line, b, " ")
      out = ""
      for (i = 1; i <= n && i <= 8; i++) out = out b[i] " "
      print toupper(out)
      exit
    }' console.txt
}
before=$(pci_bytes before)
after=$(pci_bytes after)
echo "     LPC 0x80-0x87 before /s: $before"
echo "     LPC 0x80-0x87 after  /s: $after"
lpc_window_open() {
  read -r -a a <<<"$after"
  read -r -a b <<<"$before"
  [ "${#a[@]}" -eq 8 ] && [ "${#b[@]}" -eq 8 ] &&
    [ "${a[0]}${a[1]}" = "0000" ] && [ "${a[2]}${a[3]}" = "FFFF" ] &&
    [ "${a[4]}${a[5]}" = "2133" ] && [ "${a[6]}${a[7]}" = "${b[6]}${b[7]}" ]
}
check "/s: LPC 0x80=0000 0x82=FFFF 0x84=3321, 0x86-0x87 kept" lpc_window_open

# The files: the image untouched, ECRom.bin replaced by the 64 KiB read back (0xFF: no EC).
mcopy -n -i disk.img ::/ZYT/rom.bin rom.after
mcopy -n -i disk.img ::/ZYT/ECRom.bin ecrom.after
head -c 65536 /dev/zero | tr '\0' '\377' > ecrom.expected
check "image file unchanged" cmp -s rom.bin rom.after
check "ECRom.bin replaced: 65536 bytes read back" cmp -s ecrom.expected ecrom.after
check "no temporary file left" bash -c "! mdir -i disk.img ::/ZYT 2>/dev/null | grep -qi 'ECROM.*TMP\|ECRom~'"

if [ -n "$screenshot" ]; then
  check "screen picture saved" test -s "$screenshot"
fi

if [ ${#scenario_names[@]} -gt 0 ]; then
  bridge_checks
fi

echo "$((SECONDS - started)) s in all"
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; console log: $work/console.txt"
  exit 1
fi
echo "all checks passed"
