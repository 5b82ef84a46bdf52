#!/usr/bin/env bash
# Starts Xvfb on a free display and checks morvek-xwindow against small test clients:
# waiting for a window that appears later (by _NET_WM_NAME and by WM_NAME alone), screen and
# window screenshots, closing through WM_DELETE_WINDOW, titles that are not there, and no
# display at all.
#   xwindow_test.sh PATH/TO/morvek-xwindow PATH/TO/xwindow_test_client
set -u
tool=$1
client=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/checks.sh"
# Width, height and the first pixel (hex RGB) of a PNG. The first pixel of the first row
# is stored unchanged by every PNG row filter, so no unfiltering is needed.
png_facts() {  # file
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, width, height, idat = 8, 0, 0, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height = struct.unpack(">II", body[:8])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
print(f"{width}x{height} {raw[1:4].hex()}")
EOF
}

work=$(mktemp -d)
pids=()
xvfb_pid=
cleanup() {
  # Clients first, so none of them complains that the server went away.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${pids[@]}" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# Without a display every command says so and exits 2.
check "no display status" 2 "$(env -u DISPLAY "$tool" wait anything 2>"$work/err"; echo $?)"
check "no display message" 1 "$(grep -c 'cannot open display' "$work/err")"
check "unknown command" 2 "$(DISPLAY=:0 "$tool" frobnicate x 2>/dev/null; echo $?)"

# -br: a black root window, which the screenshot checks below rely on.
start_xvfb "$work" -br

# A screen with no windows is one colour: what a caller recognises as blank.
check "blank screenshot" "1280x900 colours=1" "$("$tool" screenshot "$work/blank.png")"

# wait starts before the window exists and sees it once it is mapped.
title="Morvek Beta — test ✓"
"$tool" wait "$title" --timeout 60 >"$work/wait.out" 2>&1 &
waiter=$!
"$client" "$title" "#3366cc" 40 40 >/dev/null &
utf8_client=$!
pids+=("$utf8_client")
reap "$waiter"
check "wait status" 0 "$status"
check "wait prints a window id" 1 "$(grep -cE '^0x[0-9a-f]+$' "$work/wait.out")"

"$client" "Legacy title" "#e0a030" 600 300 --wm-name-only >/dev/null &
legacy_client=$!
pids+=("$legacy_client")
check "wait by WM_NAME" 0 "$("$tool" wait "Legacy title" --timeout 60 >/dev/null; echo $?)"

# A window that exists with the title but is not mapped is not waited for.
coproc hidden { exec "$client" "Hidden title" "#ffffff" 900 600 --unmapped; }
pids+=("$hidden_PID")
read -r -t 60 line <&"${hidden[0]}"
check "unmapped client ready" created "$line"
check "unmapped is no match" 1 "$("$tool" wait "Hidden title" --timeout 0 2>/dev/null; echo $?)"

# Titles match whole: a prefix of a window's title is no match.
check "prefix is no match" "1 " \
  "$("$tool" wait "Morvek Beta" --timeout 0.3 2>/dev/null; echo "$? ")"

# The whole screen: black plus the two windows' colours.
check "screen screenshot" "1280x900 colours=3" "$("$tool" screenshot "$work/screen.png")"
check "screen PNG" "1280x900 000000" "$(png_facts "$work/screen.png")"
# One window: exactly its area, in its own colour.
check "window screenshot" "320x240 colours=1" \
  "$("$tool" screenshot "$work/window.png" --window "Legacy title")"
check "window PNG" "320x240 e0a030" "$(png_facts "$work/window.png")"

# close does what a window manager's close button does: the client exits 0 on its own.
check "close status" 0 "$("$tool" close "$title"; echo $?)"
reap "$utf8_client"
check "client closed" 0 "$status"
check "closed window is gone" 1 "$("$tool" wait "$title" --timeout 0 >/dev/null 2>&1; echo $?)"
check "close by WM_NAME" 0 "$("$tool" close "Legacy title"; echo $?)"
reap "$legacy_client"
check "legacy client closed" 0 "$status"

# Titles that are not there.
check "close missing" 1 "$("$tool" close "No such window" 2>"$work/err"; echo $?)"
check "close missing message" 1 "$(grep -c 'no window titled "No such window"' "$work/err")"
check "screenshot of a missing window" 1 \
  "$("$tool" screenshot "$work/none.png" --window "No such window" 2>/dev/null; echo $?)"

finish
