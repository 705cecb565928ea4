#!/usr/bin/env bash
# Runs one command on an X display of its own (a fresh Xvfb, 1280x800 at
# 24 bits) and its own session bus, so that tests driving real windows and
# the pointer can run side by side. Xvfb picks a free display number and
# reports it once it accepts connections (-displayfd), so concurrent runs
# never race for a number.
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/nvk-display.XXXXXX")
mkfifo "$dir/ready"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/ready" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
number=""
read -r -t 30 number <"$dir/ready" || true
if [ -z "$number" ]; then
  echo "own-display.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
# The server said it is ready; make sure it answers before the test starts.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.2
done
status=0
dbus-run-session -- "$@" || status=$?
if ! kill -0 "$xvfb" 2>/dev/null; then
  echo "own-display.sh: Xvfb on $DISPLAY ended before the command did" >&2
  cat "$dir/xvfb.log" >&2
fi
exit "$status"
