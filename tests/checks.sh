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

finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
