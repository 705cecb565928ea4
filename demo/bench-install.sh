#!/usr/bin/env bash
# Benchmark of the installer against curl + 7zz + cp, its peak memory by
# image size and its start-up latency (see demo/bench_install.py).
#
#   demo/bench-install.sh [BUILD_DIR] [extra options of bench_install.py]
#
# BUILD_DIR defaults to build/default (an optimised build). Runs under a
# virtual X display when there is no DISPLAY.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
case ${1:-} in
  -h | --help) cli_usage; echo; exec python3 "$root/demo/bench_install.py" --help ;;
  -*) ;;
  *) if [ $# -gt 0 ]; then [ -d "$1" ] || cli_fail "no build folder \"$1\""; fi ;;
esac
# Options of bench_install.py may come without a build folder before them.
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$(cd "$1" && pwd)
  shift
else
  [ -d "$root/build/default" ] || cli_fail "no build folder \"$root/build/default\" (scripts/run.sh builds it)"
  build=$(cd "$root/build/default" && pwd)
fi
# The benchmark's options are checked before a display is started.
python3 "$root/demo/bench_install.py" --build-dir "$build" "$@" --check-arguments
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$build" "$@"
fi
exec python3 "$root/demo/bench_install.py" --build-dir "$build" "$@"
