#!/usr/bin/env bash
# Runs the built morvek-devserver as a user would: start-up failures and their messages,
# then a real start against the reference platform, with the template operations and the
# settings operations through the HTTP bridge, and a clean stop.
set -u
devserver=$1
platform=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/checks.sh"
matches() {  # name, regular expression, actual
  if [[ $3 =~ $2 ]]; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected to match: %s\n  actual: %s\n' "$1" "$2" "$3"
  fi
}
json() { /usr/bin/python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Reads "... listening on URL" from a program's output file into $url.
wait_for_url() {  # file, pid
  url=""
  for _ in $(seq 300); do
    url=$(sed -n 's/.* listening on \(http[^ ]*\)$/\1/p' "$1" | head -n 1)
    [[ -n $url ]] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Start-up failures: one line with date and time on standard error, exit status 1.
date_prefix='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
env -u HOME -u XDG_CONFIG_HOME MORVEK_TEMPLATES_URL=http://127.0.0.1:1/none "$devserver" \
  >/dev/null 2>"$work/err"
check "no config dir status" 1 $?
matches "no config dir message" \
  "${date_prefix}Failed to get user config directory: neither \\\$XDG_CONFIG_HOME nor \\\$HOME are defined$" \
  "$(cat "$work/err")"

touch "$work/a-file"
HOME=$work XDG_CONFIG_HOME=$work/a-file MORVEK_TEMPLATES_URL=http://127.0.0.1:1/none \
  "$devserver" >/dev/null 2>"$work/err"
check "unwritable config dir status" 1 $?
matches "unwritable config dir message" \
  "${date_prefix}Failed to initialize database: failed to create database directory: .*Not a directory$" \
  "$(grep Failed "$work/err")"

mkdir -p "$work/site"
echo '{"version": "1", "templates": [{"id": "", "name": "No id"}]}' >"$work/site/templates.json"
/usr/bin/python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/site.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "port" "$work/site.log" && break; sleep 0.1; done
site_port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/site.log" | head -n 1)
HOME=$work XDG_CONFIG_HOME=$work/config-noid \
  MORVEK_TEMPLATES_URL=http://127.0.0.1:$site_port/templates.json "$devserver" >/dev/null 2>"$work/err"
check "entry without id status" 1 $?
matches "entry without id message" \
  "${date_prefix}Failed to initialize database: failed to seed data: template \"No id\" has empty slug; cannot reconcile$" \
  "$(grep Failed "$work/err")"

# A real start against the reference platform.
"$platform" --port 0 >"$work/platform.out" 2>"$work/platform.err" &
pids+=($!)
wait_for_url "$work/platform.out" $! || { echo "the reference platform did not start"; exit 1; }
platform_url=$url

start_devserver() {
  HOME=$work XDG_CONFIG_HOME=$work/config MORVEK_TEMPLATES_URL=$platform_url/templates.json \
    "$devserver" --port 0 >"$work/dev.out" 2>"$work/dev.err" &
  devserver_pid=$!
  pids+=($devserver_pid)
  wait_for_url "$work/dev.out" $devserver_pid || { cat "$work/dev.err"; echo "no devserver"; exit 1; }
  matches "devserver line" '^http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{48}$' "$url"
  base=${url%%/\?token=*}
  token=${url##*token=}
}
call() {  # method, JSON arguments
  curl -s -X POST "$base/__bridge/call" -H "X-Morvek-Token: $token" \
    -d "{\"method\": \"$1\", \"args\": $2}"
}
start_devserver

check "403 without token" 403 "$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/__bridge/call" -d '{}')"
templates=$(call GetTemplates '[]')
check "five templates" 5 "$(echo "$templates" | json "len(d['result'])")"
hostile_free=1
for id in $(echo "$templates" | json "' '.join(str(t['id']) for t in d['result'])"); do
  icon=$(call GetTemplateIcon "[$id]" | json "d['result']")
  [[ $icon == *"<svg"* ]] || { hostile_free=0; echo "no icon for $id"; }
  [[ $icon == *"<script"* || $icon == *"onload"* || $icon == *"javascript:"* ]] && hostile_free=0
done
check "icons sanitised" 1 "$hostile_free"
first=$(echo "$templates" | json "d['result'][0]['id']")
readme=$(call GetTemplateReadme "[$first]" | json "d['result']")
matches "readme" '\|.*\|' "$readme"

check "missing setting" "setting 'nope' not found" "$(call GetSetting '["nope"]' | json "d['error']")"
call SetDevHomeDir '["/Users/dev/my projects"]' >/dev/null
check "dev home" "/Users/dev/my projects" "$(call GetDevHomeDir '[]' | json "d['result']")"
check "empty url" "URL cannot be empty" "$(call SetAuthServiceURL '[""]' | json "d['error']")"
call SetAuthServiceURL '["http://127.0.0.1:9/platform"]' >/dev/null
check "new url" "http://127.0.0.1:9/platform" "$(call GetAuthServiceURL '[]' | json "d['result']")"

# SIGTERM ends it with status 0; the settings survive a restart.
kill -TERM "$devserver_pid"
wait "$devserver_pid"
check "devserver exit status" 0 $?
start_devserver
check "url after restart" "http://127.0.0.1:9/platform" "$(call GetAuthServiceURL '[]' | json "d['result']")"
check "dev home after restart" "/Users/dev/my projects" "$(call GetDevHomeDir '[]' | json "d['result']")"

finish
