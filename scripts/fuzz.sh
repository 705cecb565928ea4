#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, build/fuzz) and runs one of
# them, or each in turn, starting from its saved corpus:
#
#   scripts/fuzz.sh [TARGET] [SECONDS]     (default: every target, 60 s each)
#
# New inputs are collected in a scratch folder and then merged into the
# target's corpus folder, keeping only those that add coverage (libFuzzer's
# -merge=1); review and commit them with the change. Crashes, leaks,
# time-outs and out-of-memory inputs are written to build/fuzz/findings/TARGET/
# and listed at the end; the script then exits non-zero.
#
# Installs what it needs first, as scripts/test.sh does: the project's
# packages and clang 16 with its libFuzzer runtime (llvm-16 for symbolised
# stacks), which CI does not install. To check that every target still
# builds before landing, without fuzzing: scripts/fuzz.sh "" 0.
# Settings: BUILD_JOBS (compile jobs, default 3), FUZZ_ARGS (more libFuzzer
# options, e.g. "-rss_limit_mb=4096 -max_len=65536").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 2 "$@"
only=${1:-}
seconds=${2:-60}
case $seconds in '' | *[!0-9]*) cli_fail "SECONDS must be a whole number, got \"$seconds\"" ;; esac
cd "$root"
build=build/fuzz

bash scripts/setup.sh clang-16 libclang-rt-16-dev llvm-16
if ! command -v clang++-16 >/dev/null || [ -z "$(find /usr/lib/llvm-16 -name 'libclang_rt.fuzzer-x86_64.a' -print -quit 2>/dev/null)" ]; then
  echo "fuzz.sh: clang 16 or its libFuzzer runtime is missing after the install" >&2
  exit 2
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
[ -f "$build/CMakeCache.txt" ] || cmake --preset fuzz >/dev/null

targets=()
for f in "$build"/fuzz-targets/*.txt; do
  name=$(basename "$f" .txt)
  if [ -z "$only" ] || [ "$name" = "$only" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz target named '$only'; there are:" >&2
  ls "$build"/fuzz-targets | sed 's/\.txt$//' >&2
  exit 2
fi
echo "fuzz.sh: building ${#targets[@]} fuzz targets with clang 16 ($build)..."
cmake --build "$build" -j "${BUILD_JOBS:-3}" --target "${targets[@]}"
if [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: built ${#targets[@]} fuzz targets"
  exit 0
fi

symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
summary=()
found=0
for name in "${targets[@]}"; do
  { read -r binary; read -r corpus; } <"$build/fuzz-targets/$name.txt"
  findings="$root/$build/findings/$name"
  scratch="$root/$build/new-inputs/$name"
  log="$root/$build/findings/$name.log"
  mkdir -p "$findings" "$scratch" "$corpus"
  before=$(find "$findings" -type f | wc -l)
  echo "== $name: ${seconds}s from $corpus"
  # The corpus folder is read only here; what the run finds goes to scratch.
  # -fork keeps fuzzing past a finding, so one fault does not end the run.
  # shellcheck disable=SC2086
  "$binary" -max_total_time="$seconds" -timeout=25 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$findings/" ${FUZZ_ARGS:-} "$scratch" "$corpus" >"$log" 2>&1 || true
  # Empty when the target printed no progress (it failed at once); the run goes on.
  execs=$(grep -o 'exec/s\|#[0-9]*' "$log" | grep '^#' | tail -1 | tr -d '#' || true)
  "$binary" -merge=1 ${FUZZ_ARGS:-} "$corpus" "$scratch" >>"$log" 2>&1 || true
  rm -rf "$scratch"
  after=$(find "$findings" -type f | wc -l)
  new=$((after - before))
  found=$((found + new))
  summary+=("$(printf '%-48s %12s executions  %3d new findings' "$name" "${execs:-?}" "$new")")
done

echo
echo "Executions and findings (logs and inputs in $build/findings/):"
printf '%s\n' "${summary[@]}"
[ "$found" -eq 0 ]
