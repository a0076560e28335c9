#!/usr/bin/env bash
# The demo under Wine, beside the Linux demo of the demo preset: the check
# CHECK, run in the fresh folder FOLDER, which is kept for a look afterwards.
# usage: demo_test.sh CHECK WINE WINDOWS_DEMO LINUX_DEMO FOLDER
#   CHECK: linux-bytes, one-key or old-log-kept
set -euo pipefail
support=$(cd "$(dirname "$0")/../support" && pwd)
# shellcheck source=tests/support/skip.sh
source "$support/skip.sh"
# shellcheck source=tests/support/masked.sh
source "$support/masked.sh"
# CMake leaves out what is empty: no Wine found, or no QUILLET_HOST_DEMO.
(($# == 5)) || skip "the build names no Wine or no Linux demo (QUILLET_HOST_DEMO); the presets name both"
check=$1 wine=$2 windows_demo=$3 linux_demo=$4 runs=$5

fail() {
  echo "Windows demo: $*"
  exit 1
}

fresh() {
  rm -rf "$1" && mkdir -p "$1"
}

# With its input at its end the demo runs through, exits with 0, and writes
# the Linux demo's logs with each line end as CR LF: no bare LF, no CR CR LF.
# The page declares the lane's Western code page where Linux declares UTF-8.
check_logs_are_the_linux_bytes() {
  local windows=$runs/without-input linux=$runs/linux status=0 log
  local western='s/<meta charset="utf-8">/<meta charset="windows-1252">/; s/$/\r/'
  fresh "$windows" && fresh "$linux"
  (cd "$linux" && "$linux_demo" </dev/null >/dev/null)
  (cd "$windows" && "$wine" "$windows_demo" </dev/null >output 2>&1) || status=$?
  ((status == 0)) || fail "exit status $status with input at its end"
  for log in log.log log.html; do
    [[ -f $windows/$log ]] || fail "no $log"
    if ! cmp <(masked "$linux/$log" | sed "$western") <(masked "$windows/$log"); then
      fail "$log is not the Linux demo's bytes with CR LF line ends and the Western code page"
    fi
  done
}

# On a terminal the demo waits in its pause, and one key without Enter ends
# it. The pause is the command interpreter's, whose words are Wine's own.
check_one_key_ends_the_pause() {
  local dir=$runs/on-a-terminal keys status waited
  fresh "$dir"
  keys=$dir/keys
  mkfifo "$keys"
  (cd "$dir" && exec script -qfec "'$wine' '$windows_demo'" /dev/null <"$keys" >terminal 2>&1; ) &
  local demo=$!
  exec {key}>"$keys"
  # The seventh row's entry is the last before the pause: 13 lines in all.
  for ((waited = 0; waited < 300; ++waited)); do
    [[ -f $dir/log.log && $(wc -l <"$dir/log.log") -ge 13 ]] && break
    sleep 0.1
  done
  sleep 1
  if ! kill -0 "$demo" 2>/dev/null || grep -q "PROGRAM ENDED" "$dir/log.log"; then
    exec {key}>&-
    fail "the demo did not wait for a key on a terminal"
  fi
  printf x >&"$key"
  for ((waited = 0; waited < 100; ++waited)); do
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  exec {key}>&-
  if kill -0 "$demo" 2>/dev/null; then
    kill "$demo"
    fail "one key did not end the pause"
  fi
  status=0
  wait "$demo" || status=$?
  ((status == 0)) || fail "exit status $status after the key"
  grep -q "PROGRAM ENDED" "$dir/log.log" || fail "no closing entry after the key"
}

# An old log that cannot be removed is reported as an unknown exception; the
# report ends with CR LF like every console line.
check_an_old_log_that_cannot_be_removed() {
  local dir=$runs/old-log-kept status=0
  fresh "$dir"
  mkdir "$dir/log.html" && touch "$dir/log.html/inside"
  (cd "$dir" && "$wine" "$windows_demo" </dev/null >output 2>&1) || status=$?
  ((status == 0)) || fail "exit status $status after an error"
  [[ $(head -n 1 "$dir/output") == $'Unknown Exception Thrown\r' ]] ||
    fail "the report of an old log that cannot be removed reads: $(head -n 1 "$dir/output")"
  [[ -f $dir/log.html/inside ]] || fail "the old log's content was removed"
}

[[ -x $linux_demo ]] ||
  skip "the Linux demo $linux_demo is not built (cmake --preset demo && cmake --build --preset demo)"
rm -rf "$runs" && mkdir -p "$runs"
case $check in
  linux-bytes) check_logs_are_the_linux_bytes ;;
  one-key) check_one_key_ends_the_pause ;;
  old-log-kept) check_an_old_log_that_cannot_be_removed ;;
  *) fail "no check $check" ;;
esac
