#!/usr/bin/env bash
# Runs `morvek-tasks run` on the files under testdata/run and checks results, exit
# statuses, the files the runs write, and signal handling. A failing command makes the
# engine check connectivity, so the test runs in a private network namespace where
# nothing leaves the machine and the check answers "offline" at once.
set -u
if [[ -z ${MORVEK_IN_NETNS:-} ]]; then
  if ! unshare -n true 2>/dev/null; then
    echo "cli_run_test: needs a private network namespace (unshare -n, as root)" >&2
    exit 1
  fi
  exec unshare -n env MORVEK_IN_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

tool=$1
testdata=$2/run
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/checks.sh"
json() { /usr/bin/python3 -c "import json,sys; d=json.loads(sys.stdin.read().splitlines()[-1]); print($1)"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bootstrap: every kind of step, and a failure with its skipped dependents.
"$tool" run "$testdata/bootstrap.yaml" --workdir "$work" --env APP_NAME="My App" --env X=a=b \
  --json --stop-background >"$work/out" 2>"$work/err"
check "bootstrap exit status" 1 $?
check "bootstrap steps" \
  "tools:success env:success broken:failed build:success after-broken:skipped serve:success after-that:skipped probe:success" \
  "$(json "' '.join(s['step_id']+':'+s['status'] for s in d['steps'])" <"$work/out")"
check "bootstrap success" False "$(json "d['success']" <"$work/out")"
check "broken step" "3 True" "$(json "[s for s in d['steps'] if s['step_id']=='broken'][0]['exit_code'], [s for s in d['steps'] if s['step_id']=='broken'][0]['network_error']" <"$work/out" | tr -d '(),')"
check "server reached" 1 "$(grep -c '^<h1>My App</h1>$' "$work/out")"
check "skip line" 1 "$(grep -c '^::warning title=Skipped::After that — Depends on failed step: After the broken step$' "$work/out")"
check ".env" $'# Name of the application\nAPP_NAME=My App\n\nGREETING=hello' "$(cat "$work/.env")"
# This run's server only: other suites run servers of the same kind at the same time.
servers_here() {
  for pid in $(pgrep -f 'http.server.*--directory public'); do
    [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$work" ]] && echo "$pid"
  done
  true
}
check "server stopped" "" "$(servers_here)"

# The platform token and a variable marked secret show as *** on standard output.
"$tool" run "$testdata/secrets.yaml" --workdir "$work" --env MORVEK_API_TOKEN=mvk_cli_0123456789 \
  --env DB_PASSWORD=hunter2-long >"$work/out" 2>"$work/err"
check "secrets exit status" 0 $?
check "secrets hidden" "token is ***, password ***" "$(grep '^token is' "$work/out")"
check "no secret anywhere" 0 "$(cat "$work/out" "$work/err" | grep -c -e mvk_cli_0123456789 -e hunter2-long)"

# Runs that cannot start and wrong arguments exit with 2.
"$tool" run "$testdata/bootstrap.yaml" --workdir "$work" >/dev/null 2>"$work/err"
check "missing variable status" 2 $?
check "missing variable message" "steprunner: required environment variable not set: APP_NAME" "$(cat "$work/err")"
"$tool" run "$testdata/bootstrap.yaml" --env NOEQUALS >/dev/null 2>&1
check "bad --env" 2 $?
"$tool" run >/dev/null 2>&1
check "no file" 2 $?

# Background processes stay until SIGINT, then go.
rm -f "$work/server.pid"
"$tool" run "$testdata/long-running.yaml" --workdir "$work" >"$work/out" 2>&1 &
runner=$!
for _ in $(seq 100); do grep -q "press Ctrl-C" "$work/out" && break; sleep 0.1; done
server=$(cat "$work/server.pid")
check "still waiting" 0 "$(kill -0 "$runner" 2>/dev/null; echo $?)"
kill -INT "$runner"
wait "$runner"
check "after SIGINT exit status" 0 $?
check "server gone after SIGINT" 1 "$(kill -0 "$server" 2>/dev/null; echo $?)"

# SIGINT during the run cancels it; the result still comes, and nothing is left running.
rm -f "$work/server.pid"
"$tool" run "$testdata/long-running.yaml" --workdir "$work" --env LONG=1 --json >"$work/out" 2>&1 &
runner=$!
for _ in $(seq 100); do [[ -s $work/server.pid ]] && break; sleep 0.1; done
server=$(cat "$work/server.pid")
sleep 2.5
kill -INT "$runner"
wait "$runner"
check "cancelled run exit status" 1 $?
check "cancelled step" "failed -1" "$(json "d['steps'][1]['status'], d['steps'][1]['exit_code']" <"$work/out" | tr -d "(),'")"
check "server gone after cancel" 1 "$(kill -0 "$server" 2>/dev/null; echo $?)"

finish
