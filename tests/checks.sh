# Shared by the shell test scripts (sourced): counted checks and waiting for processes.
# A script calls `check` for each expectation and ends with `finish`, which prints the counts
# and gives the script's status.

passed=0
failed=0

check() {  # name, expected, actual
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

# Sets $status to the status a background process exits with, or "running" if it has not
# exited within 60 s, so that a broken shutdown fails the test instead of hanging it. (Not
# through $(...): a subshell cannot wait for this shell's children.)
reap() {  # pid
  status=running
  for _ in $(seq 600); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return
    fi
    sleep 0.1
  done
}

# Waits up to 60 s for a line matching a pattern (grep) in a file.
wait_for_line() {  # file, pattern
  for _ in $(seq 600); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts a private X server and exports DISPLAY; sets $xvfb_pid. Xvfb picks a free display
# number and writes it to a fifo once it accepts clients. -noreset: by default the server
# resets when its last client leaves, and a client that connects meanwhile is refused. Ends
# the script when the server does not start.
start_xvfb() {  # work folder, more Xvfb arguments...
  local work=$1 number
  shift
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset "$@" \
    3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! read -r -t 60 number <"$work/displayfd" || [[ ! $number =~ ^[0-9]+$ ]]; then
    failed=$((failed + 1))
    echo "FAIL Xvfb did not start"
    cat "$work/xvfb.log"
    finish
    exit 1
  fi
  export DISPLAY=":$number"
}

# Starts the reference platform on a free port, adds it to the script's $pids and sets
# $platform_url. Ends the script when the platform does not start.
start_platform() {  # platform program, work folder
  "$1" --port 0 >"$2/platform.log" 2>&1 &
  pids+=($!)
  if ! wait_for_line "$2/platform.log" "listening on"; then
    failed=$((failed + 1))
    echo "FAIL the reference platform did not start"
    cat "$2/platform.log"
    finish
    exit 1
  fi
  platform_url=$(sed -n 's/.* listening on \(http[^ ]*\)$/\1/p' "$2/platform.log")
}

finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
