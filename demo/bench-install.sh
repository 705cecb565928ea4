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
build=$(cd "${1:-$root/build/default}" && pwd)
shift || true
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$build" "$@"
fi
exec python3 "$root/demo/bench_install.py" --build-dir "$build" "$@"
