#!/usr/bin/env bash
# Demo of the installer: builds a demo browser image, serves it over HTTPS
# on a free loopback port, runs the installer in a real window against it
# (under a virtual X display when there is no DISPLAY), then prints what was
# installed and how the browser was launched.
#
#   demo/run-demo.sh [BUILD_DIR]      (default: build/default)
#
# The installer and the disk-image tool must be built in BUILD_DIR; all
# output goes to BUILD_DIR/demo/run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 1 "$@"
[ -d "${1:-$root/build/default}" ] || cli_fail "no build folder \"${1:-$root/build/default}\""
build=$(cd "${1:-$root/build/default}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$build"
fi
exec python3 "$root/demo/run_demo.py" --build-dir "$build"
