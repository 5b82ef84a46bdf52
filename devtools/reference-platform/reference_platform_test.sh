#!/usr/bin/env bash
# Starts morvek-reference-platform on a free port and checks the template host through
# HTTP: the manifest and its addresses, every bootstrap file (validated by morvek-tasks),
# an icon, a readme, unknown paths, and a clean stop on SIGTERM.
#   reference_platform_test.sh PATH/TO/morvek-reference-platform PATH/TO/morvek-tasks
set -u
server=$1
tasks=$2
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../tests/checks.sh"
source "$here/start_platform.sh"
json() { /usr/bin/python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
fetch() {  # URL, body file; prints "STATUS CONTENT-TYPE"
  curl -s -o "$2" -w '%{http_code} %{content_type}' "$1"
}

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

start_platform "$server" "$work/log"

# The manifest: five templates, every address on this server.
check "manifest status" "200 application/json" "$(fetch "$base/templates.json" "$work/manifest")"
check "manifest version" 1 "$(json "d['version']" <"$work/manifest")"
check "template count" 5 "$(json "len(d['templates'])" <"$work/manifest")"
check "entry keys" \
  "id name description category bootstrap_url cowork_prompt_url repo_url template_path icon_url readme_url" \
  "$(json "' '.join(sorted({' '.join(t) for t in d['templates']}))" <"$work/manifest")"
check "addresses on this server" "" "$(json "' '.join(t[k] for t in d['templates'] for k in t
    if k.endswith('_url') and not t[k].startswith('$base/'))" <"$work/manifest")"
# The addresses name this server's own listening address, whatever Host a client sends.
curl -s -o "$work/foreign" -H 'Host: evil.invalid:1' "$base/templates.json"
check "addresses ignore the Host header" "" "$(json "' '.join(t[k] for t in d['templates'] for k in t
    if k.endswith('_url') and not t[k].startswith('$base/'))" <"$work/foreign")"
check "an advanced template" True "$(json "any(t['category'] == 'advanced' for t in d['templates'])" \
  <"$work/manifest")"

# Every bootstrap file is a valid task file.
while read -r id url; do
  check "$id bootstrap type" "200 text/yaml; charset=utf-8" "$(fetch "$url" "$work/bootstrap.yaml")"
  check "$id bootstrap valid" ok "$("$tasks" validate - <"$work/bootstrap.yaml" 2>&1)"
done < <(json "'\n'.join(t['id'] + ' ' + t['bootstrap_url'] for t in d['templates'])" <"$work/manifest")

first() { json "d['templates'][0]['$1']" <"$work/manifest"; }
check "icon type" "200 image/svg+xml" "$(fetch "$(first icon_url)" "$work/icon.svg")"
check "icon is SVG" 1 "$(grep -c '^<svg ' "$work/icon.svg")"
check "readme type" "200 text/markdown; charset=utf-8" "$(fetch "$(first readme_url)" "$work/README.md")"
check "readme heading" "# $(first name)" "$(head -n 1 "$work/README.md")"
check "prompt type" "200 text/markdown; charset=utf-8" \
  "$(fetch "$(first cowork_prompt_url)" "$work/prompt.md")"
check "repository page" "200 text/html; charset=utf-8" "$(fetch "$(first repo_url)" "$work/repo.html")"
check "one repository" 1 "$(json "len({t['repo_url'] for t in d['templates']})" <"$work/manifest")"
# A template's folder in the repository, named after it: the page proposes the name.
check "template folders" "" "$(json "' '.join(t['id'] for t in d['templates']
    if t['template_path'] != 'templates/' + t['category'] + '/' + t['id'])" <"$work/manifest")"
check "repository lists the folders" 1 "$(grep -c "<li>$(first template_path) (" "$work/repo.html")"

# Unknown templates, files and paths.
check "unknown template" "404 application/json" "$(fetch "$base/templates/nope/bootstrap.yaml" "$work/x")"
check "unknown file" 404 "$(fetch "$base/templates/$(first id)/secrets.txt" "$work/x" | cut -d' ' -f1)"
check "outside the samples" 404 "$(fetch "$base/templates/$(first id)/..%2F..%2Fcatalogue.json" "$work/x" |
  cut -d' ' -f1)"
check "unknown path" 404 "$(fetch "$base/nope" "$work/x" | cut -d' ' -f1)"

# Templates added by a test: listed after the samples, served as given, kept until reset.
post() {  # path, JSON body; prints the status
  curl -s -o "$work/answer" -w '%{http_code}' -X POST -d "$2" "$base$1"
}
check "add a template" 200 "$(post /__ref/templates \
  '{"id": "added-one", "name": "Added", "bootstrap": "version: \"1\"\nsteps: []\n"}')"
check "add a failing template" 200 "$(post /__ref/templates \
  '{"id": "gone", "name": "Gone", "description": "No file", "category": "api", "bootstrap_status": 404}')"
fetch "$base/templates.json" "$work/manifest" >/dev/null
check "added templates listed last" "added-one gone" "$(json "' '.join(t['id'] for t in d['templates'][5:])" <"$work/manifest")"
check "added template defaults" "starter ''" "$(json "d['templates'][5]['category'] + ' ' + repr(d['templates'][5]['description'])" <"$work/manifest")"
check "added bootstrap" "200 text/yaml; charset=utf-8" "$(fetch "$base/templates/added-one/bootstrap.yaml" "$work/added.yaml")"
check "added bootstrap text" "$(printf 'version: "1"\nsteps: []')" "$(cat "$work/added.yaml")"
check "added icon" "200 image/svg+xml" "$(fetch "$base/templates/added-one/icon.svg" "$work/x")"
check "added readme" "# Added" "$(fetch "$base/templates/added-one/README.md" "$work/x" >/dev/null; head -n 1 "$work/x")"
check "add a template with its own icon and readme" 200 "$(post /__ref/templates \
  '{"id": "own-files", "name": "Own", "bootstrap": "x", "icon": "<svg/>", "readme": "# Mine"}')"
check "own icon" "<svg/>" "$(fetch "$base/templates/own-files/icon.svg" "$work/x" >/dev/null; cat "$work/x")"
check "own readme" "# Mine" "$(fetch "$base/templates/own-files/README.md" "$work/x" >/dev/null; cat "$work/x")"
check "failing bootstrap" 404 "$(fetch "$base/templates/gone/bootstrap.yaml" "$work/x" | cut -d' ' -f1)"
check "re-adding replaces" 200 "$(post /__ref/templates '{"id": "gone", "name": "Back", "bootstrap": "x"}')"
check "replaced bootstrap" 200 "$(fetch "$base/templates/gone/bootstrap.yaml" "$work/x" | cut -d' ' -f1)"
for body in '{"id": "static-site", "name": "Taken", "bootstrap": "x"}' \
  '{"id": "Bad_Id", "name": "X", "bootstrap": "x"}' '{"id": "x", "bootstrap": "x"}' \
  '{"id": "x", "name": "X"}' '{"id": "x", "name": "X", "bootstrap": "x", "bootstrap_status": 404}' \
  '{"id": "x", "name": "X", "bootstrap_status": 200}' '{"id": "x", "name": "X", "bootstrap": "x", "icon": 1}' \
  '[]'; do
  check "refused: $body" 400 "$(post /__ref/templates "$body")"
done
check "reset" 200 "$(post /__ref/reset '{}')"
fetch "$base/templates.json" "$work/manifest" >/dev/null
check "added templates gone after reset" 5 "$(json "len(d['templates'])" <"$work/manifest")"
check "added files gone after reset" 404 "$(fetch "$base/templates/added-one/bootstrap.yaml" "$work/x" | cut -d' ' -f1)"

# SIGTERM stops it cleanly.
kill -TERM "$pid"
wait "$pid"
check "exit status after SIGTERM" 0 $?

finish
