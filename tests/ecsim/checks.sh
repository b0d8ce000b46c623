# The checks of ecsim's command-line tests, sourced by them: each failed check prints a line and
# counts in $failures. `$ecsim` is the binary under test.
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
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
# A file option that cannot work is refused before anything runs: status 64, naming the option,
# the name and the host's reason.
refused() {  # refused DESCRIPTION MESSAGE ECSIM_ARGUMENTS...
  local what=$1 message=$2
  shift 2
  "$ecsim" "$@" >/dev/null 2>err.txt
  check "$what" 64 $?
  contains "$what" err.txt "$message"
}
