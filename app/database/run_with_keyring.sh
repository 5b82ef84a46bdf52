#!/bin/sh
# Runs a test program in a private D-Bus session with a gnome-keyring Secret Service whose
# login keyring is created and unlocked with a throwaway password. Nothing of the user's
# own session or keyrings is touched.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export MORVEK_TEST_KEYRING=1 MORVEK_TEST_KEYRING_PASSWORD=throwaway-password
dbus-run-session -- sh -c '
  printf "%s" "$MORVEK_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@"
