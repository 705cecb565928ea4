#!/usr/bin/env bash
# Runs the chosen tests over and over in the sanitizer build, at twice the
# core count, beside a CPU load, to find the ones that fail only now and then:
#
#   scripts/stress-tests.sh [REGEX] [REPEATS]     (default: every test, 30)
#
# Each test (one process per test, named Suite.Test) runs until it fails or
# has passed REPEATS times (CTest's --repeat until-fail); the failures and
# time-outs are listed at the end and the script then exits non-zero. The
# build is brought up to date first.
# Settings: STRESS_JOBS (tests at once, default twice the cores),
# STRESS_LOAD (busy processes beside them, default one a core),
# BUILD_JOBS (compile jobs, default one a core), STRESS_NO_BUILD=1 (run the
# test programs already built, build nothing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 2 "$@"
regex=${1:-.}
repeats=${2:-30}
cli_regex REGEX "$regex"
cli_count REPEATS "$repeats"
cd "$root"
cores=$(nproc)
jobs=${STRESS_JOBS:-$((cores * 2))}
load=${STRESS_LOAD:-$cores}
build_jobs=${BUILD_JOBS:-$cores}

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [ "${STRESS_NO_BUILD:-}" != 1 ]; then
  [ -f build/sanitize/CMakeCache.txt ] || cmake --preset sanitize >/dev/null
  echo "Bringing the sanitizer build (build/sanitize) up to date..."
  cmake --build --preset sanitize -j "$build_jobs"
fi

hogs=()
stop_load() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
for ((i = 0; i < load; i++)); do
  bash -c 'while :; do :; done' &
  hogs+=($!)
done

log=build/sanitize/stress-tests.log
echo "Tests matching '$regex', up to $repeats runs each, $jobs at a time, beside $load busy processes; log: $log"
started=$(date +%s)
status=0
# Window tests need a display; the rest do not mind one.
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session --)
else
  run=()
fi
# One process per test, so that a flaky test is named and runs alone.
NVK_CTEST_PER_TEST=1 "${run[@]}" ctest --preset sanitize -R "$regex" --repeat until-fail:"$repeats" -j "$jobs" >"$log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))

grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "Failed or timed out:"
  sed -n '/^The following tests FAILED:/,$p' "$log" | tail -n +2
  [ -s "$log" ] && ! grep -q '^The following tests FAILED:' "$log" && tail -20 "$log"
fi
echo "Elapsed: ${elapsed}s"
exit "$status"
