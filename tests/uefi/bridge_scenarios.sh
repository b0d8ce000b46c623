# The EC bridge scenarios of run_uefi_test.sh, sourced by it in its work folder: the scenario
# table, the disk's \ZYT\BRIDGE, what happens between two scenarios, and the checks.
#
# Each scenario runs one program of the bridge build; its bridge is `ecsim ec-bridge` with the
# scenario's options and the flashes the last scenario left (ec1.bin, ec2.bin). The expected
# outcome is the same program run by ecsim on the virtual notebook from the same flashes
# (oracle/, virtual time): status, EC1 and EC2 flash, and ECRom.bin for the read-back.

"$ecsim" image rom.bin >/dev/null
"$ecsim" image rom128.bin --size 131072 >/dev/null
"$ecsim" image x.bin --seed 7 >/dev/null  # the read-back's image: accepted, never flashed
# The transient bad read: the first read of 0x1234 (on the first verify pass) gives the byte's
# complement.
bad_address=0x1234
bad_value=$(printf '0x%02X' $((0xFF ^ 0x$(od -An -tx1 -j $((bad_address)) -N1 rom.bin | tr -d ' '))))

scenario_names=(flash-64k flash-128k read-back second-ec bad-read-retried ec2-stall)
scenario_lines=(
  "ZYTBURNR.EFI rom.bin /p"
  "ZYTBURNR.EFI rom128.bin /f2 /p"
  "ZYTBURNR.EFI x.bin /r /p"
  "ZYTBURN2.EFI rom.bin"
  "ZYTBURNR.EFI rom.bin /p"
  "ZYTBURN2.EFI rom.bin"
)
# The stall outlasts the timed write's 15 s by 5 s: the guest gives up between 15 and 16 s by
# its own clock, long before the EC would take the byte.
scenario_options=(
  ""
  ""
  ""
  ""
  "--fault ec1.bad-read=$bad_address:$bad_value:1"
  "--fault ec2.stall=1000:20000"
)

crc32_of() {  # CRC-32 of a file, 8 hex digits; "missing" when there is none
  if [ -f "$1" ]; then
    python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"
  else
    echo missing
  fi
}

# The expected outcomes, scenario after scenario from blank flashes, before the boot.
expected_status=() expected_ec1=() expected_ec2=()
mkdir -p oracle
cp rom.bin rom128.bin x.bin oracle/
for i in "${!scenario_names[@]}"; do
  read -r -a line <<<"${scenario_lines[$i]}"
  read -r -a options <<<"${scenario_options[$i]}"
  status=0
  (cd oracle && "$ecsim" --no-live --color never --flash ec1.bin --flash2 ec2.bin "${options[@]}" \
      "${line[0]%.EFI}" "${line[@]:1}" >"${scenario_names[$i]}.screen" 2>"${scenario_names[$i]}.summary") ||
    status=$?
  expected_status+=("$status")
  expected_ec1+=("$(crc32_of oracle/ec1.bin)")
  expected_ec2+=("$(crc32_of oracle/ec2.bin)")
  if [ "${scenario_names[$i]}" = read-back ]; then cp oracle/ECRom.bin oracle/read-back.ECRom.bin; fi
done

bridge_disk() {
  mmd -i disk.img ::/ZYT/BRIDGE
  mcopy -i disk.img "$bridge_efi_dir/ZYTBURNR.EFI" "$bridge_efi_dir/ZYTBURN2.EFI" ::/ZYT/BRIDGE/
  mcopy -i disk.img rom.bin rom128.bin x.bin ::/ZYT/BRIDGE/
  rm -f bridge.mem ec1.bin ec2.bin
}

now_s() { date +%s.%N; }
log_size() { stat -c %s serial.log 2>/dev/null || echo 0; }

actual_status=() actual_ec1=() actual_ec2=() bridge_status=() seconds=() log_from=() log_to=()
scenario_started=""

# Between scenario K-1 and K (K from 0; the marker is the shell's "ZYTSCENARIO NAME STATUS"):
# the last bridge saves and is measured, the next one starts and is serving before the shell
# goes on.
scenario_between() {
  local k=$1 marker=$2 status
  if [ "$k" -ge 1 ]; then
    local i=$((k - 1))
    status=0
    kill -TERM "$bridge" 2>/dev/null || true
    wait "$bridge" || status=$?
    bridge=""
    bridge_status[$i]=$status
    seconds[$i]=$(awk -v a="$(now_s)" -v b="$scenario_started" 'BEGIN { printf "%.1f", a - b }')
    log_to[$i]=$(log_size)
    actual_status[$i]=$(awk '{print $3}' <<<"$marker")
    actual_ec1[$i]=$(crc32_of ec1.bin)
    actual_ec2[$i]=$(crc32_of ec2.bin)
    cp ec1.bin "${scenario_names[$i]}.ec1.bin" 2>/dev/null || true
    cp ec2.bin "${scenario_names[$i]}.ec2.bin" 2>/dev/null || true
    echo "scenario ${scenario_names[$i]} ended at $((SECONDS - started)) s"
  fi
  if [ "$k" -lt "${#scenario_names[@]}" ]; then
    local name=${scenario_names[$k]}
    read -r -a options <<<"${scenario_options[$k]}"
    "$ecsim" ec-bridge --shared-memory bridge.mem --flash ec1.bin --flash2 ec2.bin "${options[@]}" \
      2>"bridge-$name.log" &
    bridge=$!
    local waited=0
    until grep -q "serving" "bridge-$name.log" 2>/dev/null; do
      if ! kill -0 "$bridge" 2>/dev/null || [ $waited -ge 100 ]; then
        echo "FAIL: the bridge for $name did not start:" >&2
        cat "bridge-$name.log" >&2
        exit 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    scenario_started=$(now_s)
    log_from[$k]=$(log_size)
  fi
}

# The checks of one scenario beyond status and flashes; each prints why it failed.
scenario_log() {  # the console text the scenario wrote, in NAME.console.txt
  local file="${scenario_names[$1]}.console.txt"
  tail -c +"$((${log_from[$1]} + 1))" serial.log | head -c "$((${log_to[$1]} - ${log_from[$1]}))" |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' > "$file" || true
  echo "$file"
}
says() { grep -a -q -F -- "$2" "$(scenario_log "$1")" || { echo "     no \"$2\" on the screen"; return 1; }; }
summary_has() { grep -q -F -- "$2" "bridge-${scenario_names[$1]}.log" || { echo "     the bridge's summary has no \"$2\""; return 1; }; }
flash_starts_with() {  # scenario, EC file, image
  cmp -s -n "$(stat -c %s "$3")" "${scenario_names[$1]}.$2.bin" "$3" || { echo "     the $2 flash does not hold $3"; return 1; }
}
read_back_is_flash() {
  mcopy -n -i disk.img ::/ZYT/BRIDGE/ECRom.bin bridge-ECRom.bin 2>/dev/null || { echo "     no ECRom.bin on the disk"; return 1; }
  head -c 65536 "${scenario_names[$1]}.ec1.bin" > ec1-first-64k.bin
  cmp -s bridge-ECRom.bin ec1-first-64k.bin || { echo "     ECRom.bin is not the EC1 flash's first 64 KiB"; return 1; }
  cmp -s bridge-ECRom.bin oracle/read-back.ECRom.bin || { echo "     ECRom.bin is not the virtual notebook's"; return 1; }
}
took_at_least() { awk -v s="${seconds[$1]}" -v m="$2" 'BEGIN { exit !(s >= m) }' || { echo "     took ${seconds[$1]} s, less than $2 s"; return 1; }; }

scenario_extra_checks() {
  local i=$1
  case ${scenario_names[$i]} in
    flash-64k) says "$i" "Flash Completely !" && flash_starts_with "$i" ec1 rom.bin ;;
    flash-128k) says "$i" "Flash Completely !" && flash_starts_with "$i" ec1 rom128.bin ;;
    read-back) says "$i" "Will be Save to file(\"ECRom.bin\")" && read_back_is_flash "$i" ;;
    second-ec) flash_starts_with "$i" ec2 rom.bin && summary_has "$i" "EC2 running" ;;
    bad-read-retried)
      says "$i" "Flash Completely !" && summary_has "$i" "fired once" &&
        summary_has "$i" "(2 attempts" ;;
    ec2-stall) summary_has "$i" "fired once" && took_at_least "$i" 15 ;;
  esac
}

bridge_checks() {
  local i verdict
  for i in "${!scenario_names[@]}"; do
    verdict=ok
    if [ -z "${actual_status[$i]:-}" ]; then
      echo "uefi scenario ${scenario_names[$i]}: did not run: FAILED"
      failures=$((failures + 1))
      continue
    fi
    local status=$((actual_status[i]))
    [ "$status" = "${expected_status[$i]}" ] || verdict=FAILED
    [ "${actual_ec1[$i]}" = "${expected_ec1[$i]}" ] || verdict=FAILED
    [ "${actual_ec2[$i]}" = "${expected_ec2[$i]}" ] || verdict=FAILED
    [ "${bridge_status[$i]}" = 0 ] || { echo "     the bridge ended with status ${bridge_status[$i]}"; verdict=FAILED; }
    scenario_extra_checks "$i" || verdict=FAILED
    echo "uefi scenario ${scenario_names[$i]}: status $status, EC1 crc32 ${actual_ec1[$i]}," \
      "EC2 crc32 ${actual_ec2[$i]}, expected status ${expected_status[$i]}," \
      "EC1 crc32 ${expected_ec1[$i]}, EC2 crc32 ${expected_ec2[$i]}: $verdict"
    local counts
    counts=$(grep -o '[0-9]* reads, [0-9]* writes in [0-9.]* s[^;]*' "bridge-${scenario_names[$i]}.log" || true)
    echo "     ${scenario_names[$i]}: ${seconds[$i]} s; EC accesses: $counts"
    if [ "$verdict" != ok ]; then failures=$((failures + 1)); fi
  done
}
