#!/usr/bin/env bash
# Compiles every public header on its own (syntax only), with the include
# paths, definitions and warnings of the library that publishes it, so that
# a header that leans on what its includer happened to include before it
# fails here and not in the next user's file. Reads the compile commands of
# the sanitize build (configured here when missing). Prints one line per
# failing header with the compiler's first messages; exits non-zero when
# any fails.
#
#   scripts/check-headers.sh [jobs] [regex]     (regex: only the headers
#                                              whose path matches)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/cli.sh"
cli_options 2 "$@"
jobs=${1:-$(nproc)}
only=${2:-}
cli_count JOBS "$jobs"
[ -z "$only" ] || cli_regex REGEX "$only"
cd "$root"
build=build/sanitize
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-headers: configuring the sanitizer build..."
  cmake --preset sanitize >/dev/null
fi
# The generated headers (event schema, string catalogue, design tokens)
# that public headers include.
mapfile -t generated < <(ninja -C "$build" -t targets all | grep -E '^/[^:]*\.h: CUSTOM_COMMAND' | cut -d: -f1)
if [ "${#generated[@]}" -gt 0 ]; then
  echo "check-headers: making ${#generated[@]} generated headers..."
  ninja -C "$build" -j "$jobs" "${generated[@]}" >/dev/null
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
python3 - "$root" "$build/compile_commands.json" >"$list" <<'EOF'
import json, os, shlex, sys

root, database = sys.argv[1], sys.argv[2]
commands = json.load(open(database))

def flags_of(entry):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [args[0]], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            out.append(arg)
    return out

# The folders that publish headers: every include/ below a module, the
# build tree and test support excepted.
folders = []
for here, dirs, _ in os.walk(root):
    dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build" and d != "tests")
    if os.path.basename(here) == "include" and here != root:
        folders.append(here)
        dirs[:] = []

for folder in folders:
    # The libraries that publish the folder name it first among their -I
    # options (a user of it names it later). The flags are those of the one
    # with the most dependencies, its search path widened by the others'
    # (a module's sibling libraries share its include folder); tests and
    # benchmarks only when no library does.
    candidates = []
    for entry in commands:
        flags = flags_of(entry)
        includes = [f[2:] for f in flags if f.startswith("-I")]
        if folder not in includes:
            continue
        target = os.path.basename(os.path.dirname(os.path.dirname(entry["file"])))
        auxiliary = target.endswith(("_tests.dir", "_bench.dir", "_fuzz.dir"))
        candidates.append(((includes.index(folder), auxiliary, -len(includes)), flags))
    best = None
    if candidates:
        candidates.sort(key=lambda c: c[0])
        first = candidates[0][0][:2]
        same = [flags for rank, flags in candidates if rank[:2] == first]
        flags = list(same[0])
        seen = {f for f in flags if f.startswith(("-I", "-D"))}
        for other in same[1:]:
            for f in other:
                if f.startswith(("-I", "-D")) and f not in seen:
                    flags.insert(len(flags) - 1, f)
                    seen.add(f)
        best = (first, flags)
    for here, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            header = os.path.join(here, name)
            if best is None:
                print(json.dumps({"header": header, "flags": None}))
            else:
                print(json.dumps({"header": header, "flags": best[1]}))
EOF

check_one() {
  python3 - "$1" <<'EOF'
import json, subprocess, sys
item = json.loads(sys.argv[1])
header = item["header"]
if item["flags"] is None:
    print(f"{header}: no library builds with its folder")
    sys.exit(1)
# Included from standard input: compiling the header as the main file
# would warn about its #pragma once.
source = f'#include "{header}"\n'
result = subprocess.run(item["flags"] + ["-fsyntax-only", "-x", "c++", "-"], input=source,
                        capture_output=True, text=True)
if result.returncode != 0:
    lines = [l for l in result.stderr.splitlines() if "error" in l][:3]
    print(f"{header}:")
    for l in lines:
        print(f"    {l}")
    sys.exit(1)
EOF
}
export -f check_one

if [ -n "$only" ]; then
  grep -E "\"header\": \"[^\"]*($only)" "$list" >"$list.only" || true
  mv "$list.only" "$list"
fi
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "check-headers: no header matches${only:+ \"$only\"}" >&2
  exit 1
fi
echo "check-headers: compiling $count headers, $jobs at a time..."
if tr '\n' '\0' <"$list" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$0"'; then
  echo "check-headers: $count headers compile on their own"
else
  echo "check-headers: some of $count headers do not compile on their own" >&2
  exit 1
fi
