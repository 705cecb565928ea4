#!/usr/bin/env bash
# Sets up, builds and runs the main job: the installer, in a real window,
# against a demo browser image served over HTTPS on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 0 "$@"
cd "$root"
bash scripts/setup.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec bash demo/run-demo.sh build/default
