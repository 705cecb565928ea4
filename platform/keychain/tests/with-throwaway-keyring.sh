#!/bin/sh
# Runs a command on a private session bus with a fresh, unlocked keyring in
# a temporary home, then removes it. Exits 77 (skipped) when the bus or the
# keyring daemon is missing.
set -u
case ${1:-} in
  -h | --help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; echo "usage: with-throwaway-keyring.sh COMMAND [ARGUMENT...]"; exit 0 ;;
  '') echo "with-throwaway-keyring.sh: no command given (--help for usage)" >&2; exit 2 ;;
esac
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
  dbus-run-session -- sh -c '
    printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
    NVK_KEYCHAIN_REAL_SERVICE=1 "$@"' sh "$@"
