#!/usr/bin/env bash
# Sets up, builds from scratch (through ccache when it is on) and runs every
# test once, in the AddressSanitizer + UndefinedBehaviorSanitizer build, which
# also compiles the installer, the disk-image tool and the benchmarks. The
# times of the phases it reached are printed at the end, also when one fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 0 "$@"
cd "$root"
jobs=$(nproc)

stamp() { date +%s; }
run_ui() { xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@"; }

started=$(stamp)
phase_start=$started
phase=""
finished=()
# begin NAME: the previous phase ended, NAME begins.
begin() {
  local now
  now=$(stamp)
  if [ -n "$phase" ]; then
    finished+=("$(printf '%-36s %5ds' "$phase" $((now - phase_start)))")
  fi
  phase=$1
  phase_start=$now
}
report() {
  local status=$? now
  now=$(stamp)
  echo
  echo "Times ($jobs jobs):"
  for line in "${finished[@]}"; do echo "$line"; done
  if [ "$status" -eq 0 ]; then
    printf '%-36s %5ds\n' "$phase" $((now - phase_start))
  else
    printf '%-36s %5ds  FAILED\n' "$phase" $((now - phase_start))
  fi
  printf '%-36s %5ds\n' "total" $((now - started))
  slowest_steps
  if command -v ccache >/dev/null && [ "${CCACHE_DISABLE:-}" = "" ]; then
    ccache --show-stats | grep -iE 'hits|misses' | head -3 || true
  fi
}
# The ten slowest compile steps of the build, from Ninja's log (seconds of
# each step; scripts/build-cost.sh has the sums per module).
slowest_steps() {
  local log=build/sanitize/.ninja_log
  [ -f "$log" ] || return 0
  echo
  echo "Slowest compile steps:"
  awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 }
               END { for (o in t) printf "%8.1fs  %s\n", t[o], o }' "$log" | sort -rn | sed -n 1,10p || true
}
trap report EXIT

begin "setup"
bash scripts/setup.sh

# Lets ccache hit across different checkout folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

begin "sanitizer build"
rm -rf build/sanitize
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
begin "tests (sanitizer build)"
# Tests wait part of the time on child processes, servers and windows.
run_ui ctest --preset sanitize -j $((jobs * 2))
