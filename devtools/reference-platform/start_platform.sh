# shellcheck shell=bash
# Sourced by the reference platform's test scripts (after tests/checks.sh): starts the
# program on a free port with its standard error in a file, and sets $pid and $base
# ("http://127.0.0.1:PORT"). A program that does not report its address within 60 s fails
# the script.
start_platform() {  # program, stderr file
  coproc platform { exec "$1" --port 0 2>"$2"; }
  pid=$platform_PID
  local line=""
  read -r -t 60 line <&"${platform[0]}"
  if [[ ! $line =~ ^morvek-reference-platform\ listening\ on\ (http://127\.0\.0\.1:[0-9]+)$ ]]; then
    echo "FAIL start: printed \"$line\""
    cat "$2"
    echo "0 passed, 1 failed"
    exit 1
  fi
  base=${BASH_REMATCH[1]}
}
