#!/usr/bin/env bash
# Starts morvek-reference-platform on a free port and checks its account side through HTTP
# as the desktop program and a browser use it: the sign-in redirects (with refused
# targets), the REST endpoints and their errors, the /__ref/ test controls, and that no
# token value shows in the request log or on standard error.
#   reference_platform_account_test.sh PATH/TO/morvek-reference-platform
set -u
server=$1
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../tests/checks.sh"
source "$here/start_platform.sh"

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
start_platform "$server" "$work/log"

# call METHOD PATH [curl arguments]: prints the status; the body lands in $work/body and
# the headers in $work/headers.
call() {
  local method=$1 path=$2
  shift 2
  curl -s -o "$work/body" -D "$work/headers" -w '%{http_code}' -X "$method" "$@" "$base$path"
}
# Same, with the sign-in cookie TOKEN and, when given, a JSON body.
as() {  # TOKEN METHOD PATH [BODY]
  local token=$1 method=$2 path=$3
  if (($# > 3)); then
    call "$method" "$path" -b "auth_token=$token" -H 'Content-Type: application/json' --data-raw "$4"
  else
    call "$method" "$path" -b "auth_token=$token"
  fi
}
json() { /usr/bin/python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
body() { json "$1" <"$work/body"; }
header() {  # NAME: the last answer's header value
  sed -n "s/^$1: \(.*\)\r$/\1/Ip" "$work/headers"
}
# Whether the last answer is the platform's JSON error, {"error": TEXT} (compact, so a plain
# match does; many answers are checked and a Python start costs more than the request).
json_error() {
  [[ $(header Content-Type) == application/json && $(<"$work/body") =~ ^\{\"error\":\"[^\"]+\"\}$ ]] &&
    echo True
}
set_cookie_token() { header Set-Cookie | sed -n 's/^auth_token=\([^;]*\);.*/\1/p'; }
query_escape() { python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

# Every token value handed out, to look for in the logs at the end.
seen_tokens=()
sign_in() {  # prints a new sign-in token of the default organisation
  call GET "/auth/google/login?return_to=%2F" >/dev/null
  set_cookie_token
}

# --- Sign-in pages -------------------------------------------------------------------------

# Login: provider, return_to (raw; escaped here), expected status. A 302 goes to
# return_to with a sign-in cookie; the others set no cookie.
while IFS='|' read -r provider return_to expected; do
  name="login $provider \"$return_to\""
  status=$(call GET "/auth/$provider/login?return_to=$(query_escape "$return_to")")
  check "$name: status" "$expected" "$status"
  cookie=$(header Set-Cookie)
  if [[ $expected == 302 ]]; then
    check "$name: location" "$return_to" "$(header Location)"
    check "$name: cookie attributes" "Path=/; HttpOnly" "${cookie#*; }"
    token=$(set_cookie_token)
    seen_tokens+=("$token")
    check "$name: cookie signs in" 200 "$(as "$token" GET /auth/me)"
  else
    check "$name: no cookie" "" "$cookie"
    check "$name: JSON error" True "$(json_error)"
  fi
done <<'EOF'
google|/|302
microsoft|/auth/handoff?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback|302
google|//evil.example/|400
google|https://evil.example/|400
google|/\evil.example|400
google|/	/evil.example|400
google|evil.example|400
google||400
apple|/|404
Google|/|404
EOF
check "login without return_to" 400 "$(call GET /auth/google/login)"

# Handoff: redirect_uri (raw; escaped here), expected status, expected Location with TOKEN
# standing for the new sign-in token.
while IFS='|' read -r redirect_uri expected location; do
  name="handoff \"$redirect_uri\""
  status=$(call GET "/auth/handoff?redirect_uri=$(query_escape "$redirect_uri")")
  check "$name: status" "$expected" "$status"
  if [[ $expected == 302 ]]; then
    actual=$(header Location)
    token=$(python3 -c 'import sys,urllib.parse as u; print(u.parse_qs(u.urlsplit(sys.argv[1]).query)["token"][0])' "$actual")
    seen_tokens+=("$token")
    check "$name: location" "$location" "${actual/"$token"/TOKEN}"
    check "$name: token signs in" 200 "$(as "$token" GET /auth/me)"
  else
    check "$name: JSON error" True "$(json_error)"
  fi
done <<'EOF'
http://127.0.0.1:5000/callback|302|http://127.0.0.1:5000/callback?token=TOKEN
http://127.0.0.1:5000/callback?state=a%20b|302|http://127.0.0.1:5000/callback?state=a%20b&token=TOKEN
http://127.0.0.1:5000/callback?|302|http://127.0.0.1:5000/callback?token=TOKEN
http://127.0.0.1:5000/cb#part|302|http://127.0.0.1:5000/cb?token=TOKEN#part
https://127.0.0.1:5000/callback|400|
http://localhost:5000/callback|400|
http://127.0.0.1/callback|400|
http://127.0.0.1:/callback|400|
http://127.0.0.1:0/callback|400|
http://127.0.0.1:65536/callback|400|
http://127.0.0.1.evil.example:5000/callback|400|
http://user@127.0.0.1:5000/callback|400|
http://127.0.0.1:5000@evil.example/callback|400|
http://127.0.0.1:5000\@evil.example/callback|400|
http://127.0.0.1:5000/call back|400|
//127.0.0.1:5000/callback|400|
/callback|400|
|400|
EOF

# --- Authentication ------------------------------------------------------------------------

# Every signed-in endpoint refuses a request without the cookie and one with an unknown token.
while read -r method path request_body; do
  for cookie in "" "auth_token=mvs_0123456789abcdef"; do
    name="$method $path with cookie \"$cookie\""
    status=$(call "$method" "$path" -H "Cookie: $cookie" -H 'Content-Type: application/json' \
      --data-raw "$request_body")
    check "$name" "401 True" "$status $(json_error)"
  done
done <<'EOF'
GET /auth/me
GET /api/auth/v1/tokens/mine
POST /api/auth/v1/tokens {}
DELETE /api/auth/v1/tokens/tok_1
GET /api/auth/v1/portal/context
GET /api/auth/v1/portal/profile
PUT /api/auth/v1/portal/profile/theme {"theme":"dark"}
POST /auth/switch-org {"organization_id":"x"}
EOF

# --- The user and its organisations --------------------------------------------------------

team_token=$(sign_in)
seen_tokens+=("$team_token")
check "portal context" 200 "$(as "$team_token" GET /api/auth/v1/portal/context)"
cp "$work/body" "$work/context"
check "context keys" "user memberships default_org_id" "$(body "' '.join(d)")"
check "portal user" "id name email: Ada Demo ada@example.test" \
  "$(body "' '.join(d['user']) + ': ' + d['user']['name'] + ' ' + d['user']['email']")"
check "membership keys" "organization role: id name slug org_type" \
  "$(body "' '.join(sorted({' '.join(m) + ': ' + ' '.join(m['organization']) for m in d['memberships']}))")"
check "memberships in order" "team Demo Team demo-team owner|personal Ada Demo ada-demo member" \
  "$(body "'|'.join(' '.join([m['organization'][k] for k in ('org_type', 'name', 'slug')] + [m['role']])
      for m in d['memberships'])")"
team_id=$(body "d['memberships'][0]['organization']['id']")
personal_id=$(body "d['memberships'][1]['organization']['id']")
user_id=$(body "d['user']['id']")
check "default organisation is the team" "$team_id" "$(body "d['default_org_id']")"
check "user id present" True "$(body "bool(d['user']['id'])")"

check "me" 200 "$(as "$team_token" GET /auth/me)"
check "me body" \
  "{'user_id': '$user_id', 'email': 'ada@example.test', 'name': 'Ada Demo', 'organization_id': '$team_id', 'org_role': 'owner'}" \
  "$(body d)"

# --- API tokens ----------------------------------------------------------------------------

check "no tokens at first" '{"tokens":[]}' "$(as "$team_token" GET /api/auth/v1/tokens/mine >/dev/null; cat "$work/body")"
now=$(date +%s)
declare -a token_ids
for expiry in none $((now + 3600)) 1; do
  if [[ $expiry == none ]]; then request_body='{}'; else request_body="{\"expires_at\":$expiry}"; fi
  check "create $request_body" 201 "$(as "$team_token" POST /api/auth/v1/tokens "$request_body")"
  check "create $request_body: keys" "id token user_id expires_at is_expired" \
    "$(body "' '.join(d['api_token'])")"
  check "create $request_body: owner" "$user_id" "$(body "d['api_token']['user_id']")"
  token_ids+=("$(body "d['api_token']['id']")")
  seen_tokens+=("$(body "d['api_token']['token']")")
done
valid_api_token=${seen_tokens[-3]}
expired_api_token=${seen_tokens[-1]}
check "tokens are distinct" 3 "$(printf '%s\n' "${seen_tokens[@]: -3}" | sort -u | wc -l)"
check "list" 200 "$(as "$team_token" GET /api/auth/v1/tokens/mine)"
check "list order" "${token_ids[*]}" "$(body "' '.join(t['id'] for t in d['tokens'])")"
check "list expiries" "0 $((now + 3600)) 1" "$(body "' '.join(str(t['expires_at']) for t in d['tokens'])")"
check "list is_expired" "False False True" "$(body "' '.join(str(t['is_expired']) for t in d['tokens'])")"
check "list keys" "id token user_id expires_at is_expired" \
  "$(body "' '.join(sorted({' '.join(t) for t in d['tokens']}))")"

while read -r request_body; do
  check "create with $request_body" 400 "$(as "$team_token" POST /api/auth/v1/tokens "$request_body")"
done <<'EOF'
not json
[]
{"expires_at":"soon"}
{"expires_at":-5}
{"expires_at":1.5}
{"expires_at":null}
EOF
check "create with an empty body" 400 "$(call POST /api/auth/v1/tokens -b "auth_token=$team_token" --data-raw '')"

check "delete" 200 "$(as "$team_token" DELETE "/api/auth/v1/tokens/${token_ids[1]}")"
check "delete again" 404 "$(as "$team_token" DELETE "/api/auth/v1/tokens/${token_ids[1]}")"
check "delete unknown" 404 "$(as "$team_token" DELETE /api/auth/v1/tokens/tok_unknown)"
as "$team_token" GET /api/auth/v1/tokens/mine >/dev/null
check "list after delete" "${token_ids[0]} ${token_ids[2]}" "$(body "' '.join(t['id'] for t in d['tokens'])")"
# The id segment is percent-decoded: every byte escaped still names the token.
as "$team_token" POST /api/auth/v1/tokens '{}' >/dev/null
escaped_id=$(body "''.join('%%%02X' % b for b in d['api_token']['id'].encode())")
seen_tokens+=("$(body "d['api_token']['token']")")
check "delete by escaped id" 200 "$(as "$team_token" DELETE "/api/auth/v1/tokens/$escaped_id")"
check "escaped id deleted" 2 "$(as "$team_token" GET /api/auth/v1/tokens/mine >/dev/null; body "len(d['tokens'])")"

# --- Theme ---------------------------------------------------------------------------------

check "theme unset" '200 ' "$(as "$team_token" GET /api/auth/v1/portal/profile) $(body "d['theme_preference']")"
for theme in dark Blue!; do
  check "set theme $theme" "204 " "$(as "$team_token" PUT /api/auth/v1/portal/profile/theme "{\"theme\":\"$theme\"}") $(cat "$work/body")"
  check "theme $theme kept" "$theme" "$(as "$team_token" GET /api/auth/v1/portal/profile >/dev/null; body "d['theme_preference']")"
done
while read -r request_body; do
  check "set theme with $request_body" 400 "$(as "$team_token" PUT /api/auth/v1/portal/profile/theme "$request_body")"
done <<'EOF'
{}
{"theme":3}
dark
EOF
check "theme unchanged by refused bodies" 'Blue!' "$(as "$team_token" GET /api/auth/v1/portal/profile >/dev/null; body "d['theme_preference']")"

# --- Switching organisation ----------------------------------------------------------------

check "switch to personal" 200 "$(as "$team_token" POST /auth/switch-org "{\"organization_id\":\"$personal_id\"}")"
check "switch cookie attributes" "Path=/; HttpOnly" "$(header Set-Cookie | cut -d' ' -f2-)"
personal_token=$(set_cookie_token)
seen_tokens+=("$personal_token")
check "switch gives a new token" True "$([[ -n $personal_token && $personal_token != "$team_token" ]] && echo True)"
as "$personal_token" GET /auth/me >/dev/null
check "me after switch" "$personal_id member" "$(body "d['organization_id'], d['org_role']" | tr -d "(),'")"
as "$team_token" GET /auth/me >/dev/null
check "old token still acts for the team" "$team_id owner" "$(body "d['organization_id'], d['org_role']" | tr -d "(),'")"
check "switch to a foreign organisation" 403 "$(as "$team_token" POST /auth/switch-org '{"organization_id":"org_elsewhere"}')"
check "foreign switch sets no cookie" "" "$(header Set-Cookie)"
for request_body in '{"organization_id":5}' '{}' 'org'; do
  check "switch with $request_body" 400 "$(as "$team_token" POST /auth/switch-org "$request_body")"
done
# A browser signed in for the personal organisation hands that organisation on.
call GET "/auth/handoff?redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb" -b "auth_token=$personal_token" >/dev/null
handoff_token=$(header Location | sed -n 's/.*[?&]token=\([^&#]*\).*/\1/p')
seen_tokens+=("$handoff_token")
as "$handoff_token" GET /auth/me >/dev/null
check "handoff keeps the browser's organisation" "$personal_id" "$(body "d['organization_id']")"

# --- Feedback ------------------------------------------------------------------------------

feedback() {  # AUTHORIZATION-HEADER BODY
  call POST /api/feedback -H "$1" -H 'Content-Type: application/json' --data-raw "$2"
}
check "feedback without a bearer" 401 "$(feedback 'X-None: 1' '{"message":"a"}')"
check "feedback with the sign-in cookie only" 401 \
  "$(call POST /api/feedback -b "auth_token=$team_token" --data-raw '{"message":"a"}')"
check "feedback with a sign-in token as bearer" 401 "$(feedback "Authorization: Bearer $team_token" '{"message":"a"}')"
check "feedback with an unknown bearer" 401 "$(feedback 'Authorization: Bearer mvk_00' '{"message":"a"}')"
check "feedback with an expired token" 401 "$(feedback "Authorization: Bearer $expired_api_token" '{"message":"a"}')"
check "feedback without a message" 400 "$(feedback "Authorization: Bearer $valid_api_token" '{"msg":"a"}')"
check "feedback" 201 "$(feedback "Authorization: Bearer $valid_api_token" '{"message":"first words"}')"
check "more feedback" 201 "$(feedback "Authorization: Bearer $valid_api_token" '{"message":"second, ünïcode"}')"
check "feedback kept in order" '["first words","second, ünïcode"]' "$(curl -s "$base/__ref/feedback")"

# --- Test controls -------------------------------------------------------------------------

curl -s "$base/__ref/requests" >"$work/requests"
check "request log leaves out the controls" "" "$(json "' '.join(r['path'] for r in d if r['path'].startswith('/__ref'))" <"$work/requests")"
check "request log: last entry" "{'method': 'POST', 'path': '/api/feedback', 'status': 201}" "$(json "d[-1]" <"$work/requests")"
check "request log: handoff without its query" True \
  "$(json "{'method': 'GET', 'path': '/auth/handoff', 'status': 302} in d and {'method': 'GET', 'path': '/auth/handoff', 'status': 400} in d" <"$work/requests")"
check "request log: paths only" "" "$(json "' '.join(r['path'] for r in d if '?' in r['path'])" <"$work/requests")"

# A planned failure answers the next COUNT matching requests, then ends; other methods and
# paths are untouched.
check "plan failure" 200 "$(call POST /__ref/fail --data-raw '{"method":"POST","path":"/api/feedback","status":503,"count":2}')"
for attempt in 1 2; do
  check "planned failure $attempt" "503 True" \
    "$(feedback "Authorization: Bearer $valid_api_token" "{\"message\":\"lost $attempt\"}") $(json_error)"
done
check "other requests answered while a failure is planned" 200 "$(as "$team_token" GET /auth/me)"
check "after the planned failures" 201 "$(feedback "Authorization: Bearer $valid_api_token" '{"message":"third"}')"
check "failed requests not handled" '["first words","second, ünïcode","third"]' "$(curl -s "$base/__ref/feedback")"
check "failures in the request log" "503 503 200 201" \
  "$(curl -s "$base/__ref/requests" | json "' '.join(str(r['status']) for r in d[-4:])")"
check "failure without count: one" 200 "$(call POST /__ref/fail --data-raw '{"method":"GET","path":"/auth/me","status":500}')"
check "one planned failure" "500 200" "$(as "$team_token" GET /auth/me) $(as "$team_token" GET /auth/me)"
while read -r request_body; do
  check "plan $request_body" 400 "$(call POST /__ref/fail --data-raw "$request_body")"
done <<'EOF'
{"path":"/auth/me","status":500,"count":1}
{"method":"GET","path":"auth/me","status":500,"count":1}
{"method":"GET","path":"/auth/me","status":200,"count":1}
{"method":"GET","path":"/auth/me","status":500,"count":0}
{"method":"POST","path":"/__ref/reset","status":500,"count":1}
[]
EOF
check "refused plans plan nothing" 200 "$(as "$team_token" GET /auth/me)"

# No token value anywhere in the request log or on standard error.
curl -s "$base/__ref/requests" >"$work/requests"
for token in "${seen_tokens[@]}"; do
  check "token ${token:0:8}... not in the request log" 0 "$(grep -c -F -- "$token" "$work/requests")"
  check "token ${token:0:8}... not on stderr" 0 "$(grep -c -F -- "$token" "$work/log")"
done
check "stderr request lines carry no query" 0 "$(grep 'msg=request' "$work/log" | grep -c '[?]')"
check "stderr logs requests" True "$(grep -q 'msg=request method=GET path=/auth/handoff status=302' "$work/log" && echo True)"

# Reset: back to the start state.
call POST /__ref/fail --data-raw '{"method":"GET","path":"/auth/me","status":500,"count":5}' >/dev/null
check "reset" 200 "$(call POST /__ref/reset --data-raw '')"
check "reset forgets feedback" "[]" "$(curl -s "$base/__ref/feedback")"
check "reset forgets the request log" "[]" "$(curl -s "$base/__ref/requests")"
check "reset forgets sign-in tokens" 401 "$(as "$team_token" GET /auth/me)"
check "reset forgets API tokens" 401 "$(feedback "Authorization: Bearer $valid_api_token" '{"message":"x"}')"
fresh_token=$(sign_in)
check "reset forgets planned failures" 200 "$(as "$fresh_token" GET /auth/me)"
check "no tokens after reset" '{"tokens":[]}' "$(as "$fresh_token" GET /api/auth/v1/tokens/mine >/dev/null; cat "$work/body")"
check "no theme after reset" '' "$(as "$fresh_token" GET /api/auth/v1/portal/profile >/dev/null; body "d['theme_preference']")"
check "request log restarts" "GET /auth/me 401|POST /api/feedback 401|GET /auth/google/login 302|GET /auth/me 200|GET /api/auth/v1/tokens/mine 200|GET /api/auth/v1/portal/profile 200" \
  "$(curl -s "$base/__ref/requests" | json "'|'.join(f\"{r['method']} {r['path']} {r['status']}\" for r in d)")"

# SIGTERM stops it cleanly (a sanitizer build reports leaks through this status too).
kill -TERM "$pid"
reap "$pid"
check "exit status after SIGTERM" 0 "$status"

finish
