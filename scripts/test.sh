#!/usr/bin/env bash
# Sets up, builds from scratch (through ccache) and runs every test, first in
# the optimised build, then under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

# Lets ccache hit across different checkout folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs=$(nproc)

stamp() { date +%s; }
report() { printf '%-28s %4ds\n' "$1" "$2"; }
run_ui() { xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@"; }

declare -A took
for preset in default sanitize; do
  rm -rf "build/$preset"
  t0=$(stamp)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  t1=$(stamp)
  run_ui ctest --preset "$preset" -j "$jobs"
  t2=$(stamp)
  took["$preset build"]=$((t1 - t0))
  took["$preset tests"]=$((t2 - t1))
done

echo
echo "Times:"
for k in "default build" "default tests" "sanitize build" "sanitize tests"; do
  report "$k" "${took[$k]}"
done
command -v ccache >/dev/null && ccache --show-stats | grep -iE 'hits|misses' | head -3 || true
