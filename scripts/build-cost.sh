#!/usr/bin/env bash
# What a build spent, from Ninja's log: compile seconds per module (library
# and tests apart) and link seconds per target, each sorted, most first.
# Run it after a build from scratch so that the log holds every step once:
#   scripts/build-cost.sh [BUILD_DIR]        (default: build/sanitize)
# Times are per step, so they add up to CPU time, not to the wall clock of a
# parallel build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 1 "$@"
build=${1:-$root/build/sanitize}
log="$build/.ninja_log"
[ -d "$build" ] || cli_fail "no build folder \"$build\""
[ -f "$log" ] || { echo "$cli_name: no Ninja log in $build: build it first" >&2; exit 1; }
python3 - "$log" <<'PY'
import collections, signal, sys

# Quiet when piped into head.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)

# The log keeps one line per run of a step; the last one counts.
steps = {}
for line in open(sys.argv[1]):
    if line.startswith('#'):
        continue
    start, end, _, output, _ = line.rstrip('\n').split('\t')
    steps[output] = (int(end) - int(start)) / 1000

compile_by = collections.defaultdict(lambda: [0.0, 0])
links = []
other = 0.0
for output, seconds in steps.items():
    if output.endswith('.o'):
        module, _, rest = output.partition('/CMakeFiles/')
        target = rest.split('/', 1)[0].removesuffix('.dir')
        if '_bench' in target:
            kind = 'bench'
        elif target.endswith('_tests') or target.endswith('_replay') or target == 'nvk_corpus_replays' or '/tests/' in rest:
            kind = 'tests'
        elif target.endswith('_fuzz'):
            kind = 'fuzz'
        else:
            kind = 'library'
        entry = compile_by[(module, kind)]
        entry[0] += seconds
        entry[1] += 1
    elif output.endswith('.a') or '.' not in output.rsplit('/', 1)[-1]:
        links.append((seconds, output))
    else:
        other += seconds

total_compile = sum(v[0] for v in compile_by.values())
print(f"Compile, per module ({total_compile:.0f} s in all):")
for (module, kind), (seconds, count) in sorted(compile_by.items(), key=lambda kv: -kv[1][0]):
    print(f"  {seconds:8.1f} s  {module:<36} {kind:<8} {count:4d} units")
by_kind = collections.Counter()
for (_, kind), (seconds, _) in compile_by.items():
    by_kind[kind] += seconds
print("  by kind: " + ", ".join(f"{kind} {seconds:.0f} s" for kind, seconds in by_kind.most_common()))
links.sort(reverse=True)
print(f"\nLink and archive, per target ({sum(s for s, _ in links):.0f} s in all):")
for seconds, output in links:
    print(f"  {seconds:8.1f} s  {output}")
print(f"\nOther steps (code generation, resources): {other:.0f} s")
PY
