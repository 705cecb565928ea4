#!/usr/bin/env bash
# Sets up, builds and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
if [ -x build/default/bin/demo ]; then
  exec build/default/bin/demo "$@"
fi
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- ctest --preset default -j "$(nproc)"
