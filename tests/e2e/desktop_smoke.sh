#!/usr/bin/env bash
# The desktop program in a real window on a private X server (Xvfb), against the reference
# platform, with a home and configuration directory of its own:
#  1. morvek starts, the page loads, makes its first call and gets its answer, the window shows
#     the first screen (not the loading screen before it), the catalogue reaches the store, and
#     closing the window (as a window manager does: WM_DELETE_WINDOW) ends the program with
#     status 0;
#  2. morvek-smoke (the same program with one tracked background process) stops that process
#     when its window closes, and also exits 0.
#   desktop_smoke.sh MORVEK MORVEK_SMOKE REFERENCE_PLATFORM XWINDOW
set -u
morvek=$1 smoke=$2 platform=$3 xwindow=$4
title="Morvek Beta"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../checks.sh"

work=$(mktemp -d)
pids=()
xvfb=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 60 number <"$work/displayfd" || [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "FAIL Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$number"

"$platform" --port 0 >"$work/platform.log" 2>&1 &
pids+=($!)
wait_for_line "$work/platform.log" "listening on" || { echo "FAIL platform"; exit 1; }
platform_url=$(sed -n 's/.* listening on \(http[^ ]*\)$/\1/p' "$work/platform.log")

# A home of its own, and no session bus: the store keeps its key in a file there.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
export MORVEK_TEMPLATES_URL=$platform_url/templates.json
mkdir -p "$XDG_CONFIG_HOME"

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
brand_colours=$(sed -n 's/^ *--brand: #\([0-9a-fA-F]\{6\}\);.*/\1/p' "$here/../../frontend/src/index.css")
brand_pixels=0
deadline=$((SECONDS + 30))
while :; do
  shot=$("$xwindow" screenshot "$work/window.png" --window "$title")
  brand_pixels=$(python3 "$here/count_pixels.py" "$work/window.png" $brand_colours)
  [[ $brand_pixels =~ ^[0-9]+$ ]] || brand_pixels=0
  ((brand_pixels >= 100 || SECONDS >= deadline)) && break
  sleep 0.5
done
check "the screenshot is of the window" "1200x800" "${shot%% *}"
check "the first screen is drawn" yes \
  "$( ((brand_pixels >= 100)) && echo yes || echo "no: $brand_pixels pixels of the brand colours $brand_colours ($shot)")"
if [[ -n ${MORVEK_SMOKE_SCREENSHOT:-} ]]; then cp "$work/window.png" "$MORVEK_SMOKE_SCREENSHOT"; fi
check "the catalogue reached the store" 5 "$(python3 -c '
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM templates").fetchone()[0])
' "$XDG_CONFIG_HOME/morvek/morvek.db" 2>&1)"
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

if ((failed > 0)); then
  for log in morvek smoke; do echo "--- $log.log"; cat "$work/$log.log" 2>/dev/null; done
fi
finish
