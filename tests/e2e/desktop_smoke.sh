#!/usr/bin/env bash
# The desktop program in a real window on a private X server (Xvfb), against the reference
# platform, with a home and configuration directory of its own:
#  1. morvek starts, the page loads, makes its first call and gets its answer, the window shows
#     the first screen (not the loading screen before it), the catalogue reaches the store; the
#     user signs in (the keyboard presses "Sign in with Google", the login page the program
#     hands to the system browser is followed through the platform's pages to the program's
#     callback) and the window shows the application frame; the user installs the Static Site
#     sample through the gallery and the project dialog (mouse and keyboard), and the project
#     folder and its recent-project entry appear; VS Code opens it from the result screen and
#     both rows of that run finish; the failing sample's run shows its failed step's error lines
#     in full in a scrolling list; a template whose step prints a million lines reaches its
#     result screen and its run log holds all of the output; a template's readme opens in the gallery and shows its text
#     (parsed by the page's worker); closing the window (as a window manager does:
#     WM_DELETE_WINDOW) ends the program with status 0;
#  2. morvek-smoke (the same program with one tracked background process) stops that process
#     when its window closes, and also exits 0.
#   desktop_smoke.sh MORVEK MORVEK_SMOKE REFERENCE_PLATFORM XWINDOW DEVSERVER
# With MORVEK_SMOKE_PHOTO_DIR set (CTest sets build/screenshots/desktop), the photographs of the
# window that the checks looked at are kept there.
set -u
morvek=$1 smoke=$2 platform=$3 xwindow=$4 devserver=$5
title="Morvek Beta"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../checks.sh"

# Photographs the window into $work/NAME.png until REGION (X,Y,WIDTH,HEIGHT) holds at least
# MIN pixels of one of the COLOURS (RRGGBB), for up to 60 s. Sets $pixels to the last count;
# fails when the count was not reached. The window's layout is fixed at 1200 x 800, so a
# screen is recognised by what it draws where.
wait_for_pixels() {  # name, region, min, colours...
  local name=$1 region=$2 min=$3 deadline=$((SECONDS + 60))
  shift 3
  while :; do
    shot=$("$xwindow" screenshot "$work/$name.png" --window "$title")
    pixels=$(python3 "$here/count_pixels.py" "$work/$name.png" --region "$region" "$@")
    [[ $pixels =~ ^[0-9]+$ ]] || pixels=0
    ((pixels >= min)) && return 0
    ((SECONDS >= deadline)) && return 1
    sleep 0.5
  done
}

work=$(mktemp -d)
pids=()
xvfb_pid=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid"
  # Every photograph the checks looked at, to see what a failing check saw.
  if [[ -n ${MORVEK_SMOKE_PHOTO_DIR:-} ]]; then
    mkdir -p "$MORVEK_SMOKE_PHOTO_DIR" && cp "$work"/*.png "$MORVEK_SMOKE_PHOTO_DIR/" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"

start_platform "$platform" "$work"
# A template whose one step prints a million lines, more than the page can take as they come:
# the window's page still reaches the result. Its card comes last in the gallery.
verbose_body=$(python3 -c 'import json, sys; print(json.dumps({
  "id": "verbose-build", "name": "Verbose Build", "description": "Prints a million lines.",
  "bootstrap": "version: \"1\"\nsteps:\n  - id: flood\n    name: Print a million lines\n"
               "    type: command\n    run: seq -f \"line %.0f\" 1 1000000\n"}))')
check "the platform takes the verbose template" 200 "$(curl -sS -o /dev/null -w '%{http_code}' \
  --max-time 30 -H 'Content-Type: application/json' -d "$verbose_body" "$platform_url/__ref/templates")"

# A home of its own, and no session bus: the store keeps its key in a file there.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
export MORVEK_TEMPLATES_URL=$platform_url/templates.json
mkdir -p "$XDG_CONFIG_HOME"
# The system browser: a stand-in xdg-open that notes the address it is given. The program
# runs its helpers with the login shell's PATH, so the home's profile puts it first there.
mkdir -p "$HOME/bin"
cat >"$HOME/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$1" >>"$MORVEK_SMOKE_OPENED"
OPENER
chmod +x "$HOME/bin/xdg-open"
# VS Code: a stand-in `code` that answers the version check and notes where it was started.
cat >"$HOME/bin/code" <<'EDITOR'
#!/bin/sh
[ "$1" = --version ] && { echo "1.0.0 (stand-in)"; exit 0; }
printf '%s %s\n' "$PWD" "$*" >>"$MORVEK_SMOKE_EDITOR"
EDITOR
chmod +x "$HOME/bin/code"
echo 'PATH="$HOME/bin:$PATH"' >"$HOME/.profile"
export MORVEK_SMOKE_OPENED=$work/opened.txt MORVEK_SMOKE_EDITOR=$work/editor.txt

# The platform service address is a setting of the store: set through the back-end's own
# operation, which the dev bridge serves for a moment.
"$devserver" --port 0 >"$work/devserver.log" 2>&1 &
devserver_pid=$!
wait_for_line "$work/devserver.log" "listening on" || { echo "FAIL dev bridge"; exit 1; }
bridge_url=$(sed -n 's/.* listening on \(http[^ ]*\)$/\1/p' "$work/devserver.log")
bridge_call() {  # JSON body of one call
  curl -sS --max-time 30 -H "X-Morvek-Token: ${bridge_url##*token=}" \
    -H 'Content-Type: application/json' -d "$1" "${bridge_url%%/\?token=*}/__bridge/call"
}
dev_home=$HOME/Developer
check "the platform address is set" '{"ok":true,"result":null}' \
  "$(bridge_call "{\"method\": \"SetAuthServiceURL\", \"args\": [\"$platform_url\"]}")"
check "the development home is set" '{"ok":true,"result":null}' \
  "$(bridge_call "{\"method\": \"SetDevHomeDir\", \"args\": [\"$dev_home\"]}")"
# The project dialog starts in the mode chosen last: the standard install.
check "the install mode is set" '{"ok":true,"result":null}' \
  "$(bridge_call '{"method": "SetSetting", "args": ["install_mode", "standard"]}')"
kill "$devserver_pid"
reap "$devserver_pid"

# 1. The program itself.
"$morvek" >"$work/morvek.log" 2>&1 &
morvek_pid=$!
pids+=("$morvek_pid")
check "the page loaded" 0 "$(wait_for_line "$work/morvek.log" 'msg="page loaded"'; echo $?)"
check "the page made its first call" 0 \
  "$(wait_for_line "$work/morvek.log" 'msg="page made its first call"'; echo $?)"
check "the page got its first answer" 0 \
  "$(wait_for_line "$work/morvek.log" 'msg="page got its first answer"'; echo $?)"
check "the window is shown" 0 "$("$xwindow" wait "$title" --timeout 30 >/dev/null; echo $?)"
# With the answer in, the first screen replaces the loading screen. Only the first screen has
# the logo mark, drawn in the brand colour (the page's light or dark one, from its style
# sheet); the loading screen is text on the background, with as many colours from smoothing
# but none of those. Photograph the window until the mark shows, for up to 30 s.
# The page's colours, the dark and the light value of each.
colours() { sed -n "s/^ *--$1: #\([0-9a-fA-F]\{6\}\);.*/\1/p" "$here/../../frontend/src/index.css"; }
brand_colours=$(colours brand)
wait_for_pixels window 0,0,1200,800 100 $brand_colours
check "the screenshot is of the window" "1200x800" "${shot%% *}"
check "the first screen is drawn" yes \
  "$( ((pixels >= 100)) && echo yes || echo "no: $pixels pixels of the brand colours $brand_colours ($shot)")"
if [[ -n ${MORVEK_SMOKE_SCREENSHOT:-} ]]; then cp "$work/window.png" "$MORVEK_SMOKE_SCREENSHOT"; fi
check "the catalogue reached the store" 6 "$(python3 -c '
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM templates").fetchone()[0])
' "$XDG_CONFIG_HOME/morvek/morvek.db" 2>&1)"

# Signing in. The first Tab in the page reaches "Sign in with Google"; Return presses it.
window_id=$("$xwindow" wait "$title")
xdotool windowfocus --sync "$((window_id))" key --delay 100 Tab Return
check "the login page went to the browser" 0 "$(wait_for_line "$MORVEK_SMOKE_OPENED" "^http"; echo $?)"
login_page=$(head -n 1 "$MORVEK_SMOKE_OPENED" 2>/dev/null)
check "the login page is the platform's" yes \
  "$([[ $login_page == "$platform_url/auth/google/login?return_to=%2Fauth%2Fhandoff"* ]] && echo yes || echo "no: $login_page")"
curl -sS -L --max-redirs 5 --max-time 30 "$login_page" -o "$work/callback.html" 2>"$work/curl.log"
check "the browser shows the sign-in's success" 1 "$(grep -c 'Signed in successfully!' "$work/callback.html" 2>/dev/null)"
# The frame's sidebar (200 px wide, below the 37.5 px title bar) is one solid colour, the light
# or the dark one; the sign-in screen has a gradient there.
sidebar_colours=$(colours sidebar)
wait_for_pixels frame 10,60,180,700 113400 $sidebar_colours
check "the window shows the application frame" yes \
  "$( ((pixels >= 113400)) && echo yes || echo "no: $pixels of 126000 sidebar pixels in $sidebar_colours")"
if [[ -n ${MORVEK_SMOKE_FRAME_SCREENSHOT:-} ]]; then cp "$work/frame.png" "$MORVEK_SMOKE_FRAME_SCREENSHOT"; fi
check "the sign-in is stored" yes "$(python3 -c '
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT value FROM settings WHERE key = ?", ("auth_user",)).fetchone()
print("yes" if row and "ada@example.test" in row[0] else f"no: {row}")
' "$XDG_CONFIG_HOME/morvek/morvek.db" 2>&1)"

# Installing a sample through the page. The window is 1200 x 800 and the layout fixed at that
# size, so the controls sit where the screenshots of these screens show them; before each
# press the test waits until the window draws the screen that has the control.
xdotool mousemove --window "$((window_id))" 69 177 click 1   # "Templates" in the sidebar
check "the gallery shows the Static Site" 0 \
  "$(wait_for_pixels gallery 960,450,100,20 50 $(colours fg); echo $?)"   # its "Start building"
if [[ -n ${MORVEK_SMOKE_GALLERY_SCREENSHOT:-} ]]; then cp "$work/gallery.png" "$MORVEK_SMOKE_GALLERY_SCREENSHOT"; fi
xdotool mousemove --window "$((window_id))" 1009 460 click 1  # Static Site's "Start building"
check "the project dialog asks for a name" 0 \
  "$(wait_for_pixels naming 320,556,180,12 1000 $brand_colours; echo $?)"  # "Prepare installation"
# The name field has the focus: replace the suggestion, and Enter prepares the project.
xdotool key --delay 100 ctrl+a && xdotool type --delay 50 smoke-site && xdotool key Return
check "the project dialog asks for the variables" 0 \
  "$(wait_for_pixels variables 320,516,180,12 1000 $brand_colours; echo $?)"  # "Start installation"
xdotool mousemove --window "$((window_id))" 600 533 click 1   # "Start installation"
project=$dev_home/smoke-site
recent=""
deadline=$((SECONDS + 120))
while ((SECONDS < deadline)); do
  recent=$(python3 -c '
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT name FROM recent_projects WHERE path = ?", (sys.argv[2],)).fetchone()
print(row[0] if row else "")
' "$XDG_CONFIG_HOME/morvek/morvek.db" "$project" 2>/dev/null)
  [[ -n $recent ]] && break
  sleep 1
done
# The result screen follows the last step: its "Close" is drawn in the brand colour, where it
# stands once the site's server answered ("Running at …" in the result and on the server's row).
check "the dialog shows the result" 0 \
  "$(wait_for_pixels installed 830,651,56,28 500 $brand_colours; echo $?)"
if [[ -n ${MORVEK_SMOKE_INSTALL_SCREENSHOT:-} ]]; then cp "$work/installed.png" "$MORVEK_SMOKE_INSTALL_SCREENSHOT"; fi
check "the installed project is a recent project" smoke-site "$recent"
check "the project folder holds the built site" yes \
  "$([[ -f $project/public/index.html ]] && echo yes || echo "no: $(ls -R "$dev_home" 2>&1 | head -20)")"

# Opening it in a coding tool from the result screen: "More tools", then "VS Code".
xdotool mousemove --window "$((window_id))" 800 665 click 1   # "More tools"
check "the tool menu opens" 0 \
  "$(wait_for_pixels menu 500,437,200,12 2000 ffffff 0e1a14; echo $?)"  # its surface (#fff, #0e1a14) over the rows
xdotool mousemove --window "$((window_id))" 347 478 click 1   # "VS Code" in the menu
started_in=""
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  started_in=$(head -1 "$MORVEK_SMOKE_EDITOR" 2>/dev/null)
  [[ -n $started_in ]] && break
  sleep 1
done
check "VS Code was started in the project folder" "$project ." "$started_in"
check "the dialog says the project opened" 0 \
  "$(wait_for_pixels opened 309,570,160,20 40 $brand_colours; echo $?)"  # "Opened in VS Code"
if [[ -n ${MORVEK_SMOKE_OPENED_SCREENSHOT:-} ]]; then cp "$work/opened.png" "$MORVEK_SMOKE_OPENED_SCREENSHOT"; fi
# Both rows of the tool's run ("Verify VS Code", "Open project in VS Code") finished: green
# check marks, not the grey of a pending step.
for row_top in 612 654; do
  check "the tool run's row at $row_top is done" yes "$(
    green=$(python3 "$here/count_pixels.py" "$work/opened.png" --region "318,$row_top,18,18" --hue green)
    ((green >= 8)) && echo yes || echo "no: $green green pixels"
  )"
done

# The dashboard lists the project, with VS Code as its one-click tool now.
xdotool key Escape                                            # closes the finished dialog
check "the dialog closes" 0 \
  "$(wait_for_pixels closed 10,60,180,700 113400 $sidebar_colours; echo $?)"  # no dimmed sidebar
xdotool mousemove --window "$((window_id))" 69 145 click 1    # "Projects" in the sidebar
check "the dashboard is shown" 0 \
  "$(wait_for_pixels dashboard 330,172,36,36 40 $brand_colours; echo $?)"  # "Start from a template"
if [[ -n ${MORVEK_SMOKE_DASHBOARD_SCREENSHOT:-} ]]; then cp "$work/dashboard.png" "$MORVEK_SMOKE_DASHBOARD_SCREENSHOT"; fi

# A failed run, read in the window: the sample whose compile step fails. Its rows keep their
# full height and the list scrolls, so the failed step's error lines can be read.
xdotool mousemove --window "$((window_id))" 69 177 click 1   # "Templates" in the sidebar
check "the gallery is back" 0 \
  "$(wait_for_pixels gallery-again 960,450,100,20 50 $(colours fg); echo $?)"
xdotool mousemove --window "$((window_id))" 379 460 click 1  # Broken Build's "Start building"
check "the failing sample asks for a name" 0 \
  "$(wait_for_pixels naming-broken 320,556,180,12 1000 $brand_colours; echo $?)"
xdotool key --delay 100 ctrl+a && xdotool type --delay 50 smoke-broken && xdotool key Return
check "the failing sample asks for its variable" 0 \
  "$(wait_for_pixels variables-broken 420,478,400,14 1000 $brand_colours; echo $?)"  # "Start installation"
xdotool mousemove --window "$((window_id))" 645 485 click 1   # "Start installation"
check "the dialog shows the failure" 0 \
  "$(wait_for_pixels failed 320,700,260,14 1000 $brand_colours; echo $?)"  # "Try again" below the list
# The failed row is the one with a red frame and cross. Below its title, seven lines of output
# (the commands, the compiler's error, the network warning) in 17 px lines: the whole band is ink
# on the row's background, none of it cut off. A reader scrolls the list (the wheel, one notch
# at a time, at most ten) until they show; the window is photographed after each notch.
failed_row_in_full() {
  failed_top=$(python3 "$here/count_pixels.py" "$work/failed.png" --per-row \
    --region 318,320,18,360 --hue red:45 | awk '$2 > 0 { print $1; exit }')  # not a warning's orange
  [[ -n $failed_top ]] || return 1
  ink=$(python3 "$here/count_pixels.py" "$work/failed.png" \
    --region "320,$((failed_top + 40)),540,$((7 * 17 + 2))" --ink)
  ((failed_top + 40 + 7 * 17 <= 675 && ink >= 3500))
}
for notch in $(seq 10); do
  failed_row_in_full && break
  xdotool mousemove --window "$((window_id))" 600 450 click 5
  sleep 0.5
  "$xwindow" screenshot "$work/failed.png" --window "$title" >/dev/null
done
if [[ -n ${MORVEK_SMOKE_FAILED_SCREENSHOT:-} ]]; then cp "$work/failed.png" "$MORVEK_SMOKE_FAILED_SCREENSHOT"; fi
check "the failed step's row is in view" yes "$([[ -n $failed_top ]] && echo yes || echo no)"
check "the failed step's error lines are drawn in full" yes "$(
  failed_row_in_full && echo yes || echo "no: row at ${failed_top:-none}, ${ink:-no} pixels of text"
)"
xdotool key Escape                                            # closes the finished dialog

# A million lines in the window: every step change and the completion still reach the page,
# which shows the result; the lines it could not take are counted, and the log has them all.
check "the gallery shows again" 0 \
  "$(wait_for_pixels gallery-verbose 960,450,100,20 50 $(colours fg); echo $?)"
xdotool mousemove --window "$((window_id))" 695 748 click 1  # Verbose Build's "Start building"
check "the verbose template asks for a name" 0 \
  "$(wait_for_pixels naming-verbose 320,556,180,12 1000 $brand_colours; echo $?)"
xdotool key --delay 100 ctrl+a && xdotool type --delay 50 smoke-verbose && xdotool key Return
verbose_log=""
deadline=$((SECONDS + 180))
while ((SECONDS < deadline)); do
  verbose_log=$(ls "$XDG_STATE_HOME"/morvek/runs/smoke-verbose-*.log 2>/dev/null | head -1)
  [[ -n $verbose_log ]] && tail -c 200 "$verbose_log" | grep -q '^::endgroup::$' && break
  sleep 1
done
# Every byte the step printed is in the log, in order. (The engine reports what one read of the
# pipe holds, trimmed: a line that two reads share shows as two lines, a space at the cut goes.)
check "the run's log holds all of its output" yes "$(
  logged=$(grep -v '^::' "$verbose_log" 2>/dev/null | tr -d ' \n' | sha256sum)
  printed=$(seq -f 'line %.0f' 1 1000000 | tr -d ' \n' | sha256sum)
  [[ $logged == "$printed" ]] && echo yes || echo "no: $(wc -l <"$verbose_log" 2>&1) lines in ${verbose_log:-no log}"
)"
check "the dialog shows the verbose run's result" 0 \
  "$(wait_for_pixels verbose-result 830,527,56,28 500 $brand_colours; echo $?)"  # its "Close"
xdotool key Escape                                            # closes the finished dialog

# A readme, parsed by a worker of the window's page: "Show details" on a card opens it below,
# and its text (headings, a table, code) fills the panel. "Loading readme…" or "This readme
# could not be shown" would be one line at the panel's top, above the region counted here.
check "the gallery shows after the verbose run" 0 \
  "$(wait_for_pixels gallery-after 960,450,100,20 50 $(colours fg); echo $?)"
xdotool mousemove --window "$((window_id))" 610 398 click 1   # Python JSON API's "Show details"
readme_ink=0
deadline=$((SECONDS + 60))
while :; do
  "$xwindow" screenshot "$work/readme.png" --window "$title" >/dev/null
  readme_ink=$(python3 "$here/count_pixels.py" "$work/readme.png" --region 575,500,240,200 --ink)
  [[ $readme_ink =~ ^[0-9]+$ ]] || readme_ink=0
  ((readme_ink >= 1500 || SECONDS >= deadline)) && break
  sleep 0.5
done
check "the readme's text shows in the window" yes \
  "$( ((readme_ink >= 1500)) && echo yes || echo "no: $readme_ink pixels of text")"

"$xwindow" close "$title" >/dev/null
reap "$morvek_pid"
check "morvek exits 0 when its window closes" 0 "$status"

# 2. A tracked background process is stopped when the window closes.
export MORVEK_SMOKE_PIDFILE=$work/tracked.pid
"$smoke" >"$work/smoke.log" 2>&1 &
smoke_pid=$!
pids+=("$smoke_pid")
check "the smoke program's page made its first call" 0 \
  "$(wait_for_line "$work/smoke.log" 'msg="page made its first call"'; echo $?)"
tracked=$(cat "$MORVEK_SMOKE_PIDFILE" 2>/dev/null)
check "the tracked process runs" yes "$([[ -n $tracked ]] && kill -0 "$tracked" 2>/dev/null && echo yes || echo no)"
"$xwindow" close "$title" >/dev/null
reap "$smoke_pid"
check "morvek-smoke exits 0 when its window closes" 0 "$status"
check "the tracked process is gone" gone "$(kill -0 "$tracked" 2>/dev/null && echo running || echo gone)"

# In the sanitizer build, undefined behaviour is reported without ending the program (one
# known false report of WebKit's would, see ubsan_reports.py); every other report fails here.
check "no undefined behaviour reported" 0 \
  "$(python3 "$here/ubsan_reports.py" "$work/morvek.log" "$work/smoke.log")"

if ((failed > 0)); then
  for log in morvek smoke; do echo "--- $log.log"; cat "$work/$log.log" 2>/dev/null; done
fi
finish
