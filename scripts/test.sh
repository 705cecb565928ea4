#!/usr/bin/env bash
# Sets up, builds from scratch (through ccache when it is on) and runs every
# test once, in the AddressSanitizer + UndefinedBehaviorSanitizer build. The
# optimised build is made first, without tests, so that the installer, the
# disk-image tool and the benchmarks keep compiling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
t_setup=$(date +%s)
bash scripts/setup.sh

# Lets ccache hit across different checkout folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs=$(nproc)

stamp() { date +%s; }
run_ui() { xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@"; }

t0=$(stamp)
rm -rf build/default build/sanitize
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
t1=$(stamp)
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
t2=$(stamp)
# Tests wait part of the time on child processes, servers and windows.
run_ui ctest --preset sanitize -j $((jobs * 2))
t3=$(stamp)

echo
echo "Times ($jobs jobs):"
printf '%-36s %5ds\n' "setup" $((t0 - t_setup)) \
  "optimised build (no tests)" $((t1 - t0)) \
  "sanitizer build" $((t2 - t1)) \
  "tests (sanitizer build)" $((t3 - t2)) \
  "total" $((t3 - t_setup))
if command -v ccache >/dev/null && [ "${CCACHE_DISABLE:-}" = "" ]; then
  ccache --show-stats | grep -iE 'hits|misses' | head -3 || true
fi
