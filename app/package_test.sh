#!/usr/bin/env bash
# The Debian package: cpack makes morvek_VERSION_amd64.deb from the build; its control fields
# name the runtime libraries' packages (no development package), it holds the stripped program,
# its desktop entry and its icon and nothing else, and the program unpacked from it (dpkg -x,
# as apt would place it) starts on a private X server (Xvfb) with a fresh home, against the
# reference platform: its page gets its first answer, the catalogue reaches its store, and
# closing the window ends it with status 0.
#   package_test.sh BUILD_DIR VERSION MORVEK REFERENCE_PLATFORM XWINDOW
set -u
build=$1 version=$2 morvek=$3 platform=$4 xwindow=$5
title="Morvek Beta"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../tests/checks.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The package, written into the scratch folder (its staging files too), not into the build.
if ! timeout 120 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  echo "FAIL cpack"
  cat "$work/cpack.log"
  exit 1
fi
deb=$work/out/morvek_${version}_amd64.deb
check "the package is named morvek_VERSION_amd64.deb" yes \
  "$([[ -f $deb ]] && echo yes || echo "no: $(ls "$work/out")")"
[[ -f $deb ]] || { finish; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
check "Package" morvek "$(field Package)"
check "Version" "$version" "$(field Version)"
check "Architecture" amd64 "$(field Architecture)"
check "Section" devel "$(field Section)"
check "a Maintainer with an address" yes \
  "$([[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && echo yes || echo "no: $(field Maintainer)")"
# A summary line and a longer text, in lines that fit 80 columns as apt and dpkg show them.
description=$(field Description)
check "a Description with a summary and more" yes \
  "$( (($(wc -l <<<"$description") >= 2)) && echo yes || echo "no: $description")"
check "the Description's lines fit 80 columns" "" "$(awk 'length > 80' <<<"$description")"
check "no Homepage" "" "$(field Homepage)"
check "an Installed-Size" yes "$([[ $(field Installed-Size) =~ ^[0-9]+$ ]] && echo yes || echo no)"

# Depends, one package name per entry (alternatives and versions dropped).
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//' | sort -u)
# The runtime packages of the libraries the program links, by the name pattern Debian gives them
# (the number is the library's ABI version, which changes between releases).
while read -r runtime pattern; do
  check "Depends names the $runtime runtime" yes \
    "$(grep -qE "^$pattern\$" <<<"$depends" && echo yes || echo "no: $(tr '\n' ' ' <<<"$depends")")"
done <<'RUNTIMES'
WebKitGTK-4.1 libwebkit2gtk-4\.1-[0-9]+
GTK-3 libgtk-3-[0-9]+
libsecret libsecret-1-[0-9]+
libsodium libsodium[0-9]+
libcurl libcurl[0-9]+
SQLite libsqlite3-[0-9]+
ICU libicu[0-9]+
RE2 libre2-[0-9]+
libfyaml libfyaml[0-9]+
RUNTIMES
check "Depends names no development package" "" "$(grep -E -- '-dev$' <<<"$depends")"

# The files: the program, its desktop entry, its icon twice; no test, benchmark or other tool.
check "the package holds the program, its entry and its icon only" \
  "./usr/bin/morvek ./usr/share/applications/morvek.desktop ./usr/share/icons/hicolor/1024x1024/apps/morvek.png ./usr/share/pixmaps/morvek.png" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ' | sed 's/ $//')"

root=$work/root
dpkg -x "$deb" "$root"
installed=$root/usr/bin/morvek
check "the program is executable" yes "$([[ -x $installed ]] && echo yes || echo no)"
check "the program has no debug information" "" \
  "$(readelf --section-headers --wide "$installed" | grep -o '\.debug_[a-z_]*' | sort -u | tr '\n' ' ')"
# It is the program that was built, with only the symbols and debug information stripped.
strip -o "$work/stripped" "$morvek"
check "the program is the built one, stripped" yes \
  "$(cmp -s "$work/stripped" "$installed" && echo yes || echo no)"
check "the program looks for no library in the build tree" "" \
  "$(readelf --dynamic "$installed" | grep -E 'R(UN)?PATH')"

# The unpacked program in a window, with a home as fresh as a new user's and no session bus
# (the store keeps its key in a file there).
start_xvfb "$work"
pids+=("$xvfb_pid")

start_platform "$platform" "$work"

mkdir "$work/home"
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME LD_LIBRARY_PATH
export HOME=$work/home DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
export MORVEK_TEMPLATES_URL=$platform_url/templates.json
"$installed" >"$work/morvek.log" 2>&1 &
morvek_pid=$!
pids+=("$morvek_pid")
check "the page got its first answer" 0 \
  "$(wait_for_line "$work/morvek.log" 'msg="page got its first answer"'; echo $?)"
check "the window is shown" 0 "$("$xwindow" wait "$title" --timeout 30 >/dev/null; echo $?)"
# The catalogue the start fetched from the platform reaches the store in the new home: as many
# templates as the platform lists.
listed=$(curl -sS --max-time 30 "$MORVEK_TEMPLATES_URL" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)["templates"]))' 2>&1)
stored=""
for _ in $(seq 60); do
  stored=$(python3 -c '
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM templates").fetchone()[0])
' "$HOME/.config/morvek/morvek.db" 2>/dev/null)
  [[ $stored == "$listed" ]] && break
  sleep 0.5
done
check "the platform's catalogue reached the store" "$listed" "$stored"
"$xwindow" close "$title" >/dev/null
reap "$morvek_pid"
check "morvek exits 0 when its window closes" 0 "$status"

if ((failed > 0)); then
  echo "--- morvek.log"
  cat "$work/morvek.log"
fi
finish
