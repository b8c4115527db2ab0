#!/bin/sh
# Runs a program inside a session bus of its own, with gnome-keyring's Secret Service started
# unlocked in a home folder of its own, so the user's real keyring is never touched.
#   with_keyring.sh PROGRAM [ARGUMENTS...]
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/thevorn_keyring_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
status=0
# The daemon makes the "login" keyring from the password on its standard input and unlocks it
# (an empty password makes no keyring at all). It leaves when the bus ends.
dbus-run-session -- sh -c '
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@" || status=$?
exit "$status"
