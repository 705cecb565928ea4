#!/usr/bin/env bash
# Builds a demo disk image (.dmg) of the browser.
#
#   make-image.sh --out FILE.dmg [--bundle DIR.app] [--no-bundle] [--size-mb N]
#                 [--chunks zlib|bzip2|lzfse|raw] [--random-payload]
#
#   --bundle DIR.app  the application bundle to put at the volume's root
#                     (default: the demo browser next to this script)
#   --no-bundle       a volume without any application bundle (only a
#                     read-me file and the usual Applications link)
#   --size-mb N       pads the bundle with N MB of payload that compresses
#                     like a real application's files (the payload lands in
#                     the bundle's Resources, as a real browser's would)
#   --chunks KIND     how the image's chunks are compressed (default zlib)
#   --random-payload  the payload is random bytes, which no chunk kind
#                     compresses
#
# The volume is ISO 9660 with Rock Ridge (-R: the files' own modes, as a
# real image keeps them) and without Joliet, so modes and links survive
# extraction; it is wrapped in UDIF by make-dmg.py.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/cli.sh"
bundle="$here/../browser/QuorREL Kavel.app"
out=""
with_bundle=1
size_mb=0
chunks=zlib
random_payload=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) cli_usage; exit 0 ;;
    --out | --bundle | --size-mb | --chunks) [ $# -ge 2 ] || cli_fail "$1 needs a value" ;;
  esac
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --bundle) bundle="$2"; shift 2 ;;
    --no-bundle) with_bundle=0; shift ;;
    --size-mb) size_mb="$2"; shift 2 ;;
    --chunks) chunks="$2"; shift 2 ;;
    --random-payload) random_payload=1; shift ;;
    *) cli_fail "unknown argument \"$1\"" ;;
  esac
done
[ -n "$out" ] || cli_fail "--out is required"
case $size_mb in '' | *[!0-9]*) cli_fail "--size-mb must be a whole number, got \"$size_mb\"" ;; esac
case $chunks in zlib | bzip2 | lzfse | raw) ;; *) cli_fail "--chunks must be zlib, bzip2, lzfse or raw, got \"$chunks\"" ;; esac
[ "$with_bundle" = 0 ] || [ -d "$bundle" ] || cli_fail "no application bundle at \"$bundle\""

stage=$(mktemp -d "${TMPDIR:-/tmp}/kavel-image.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/volume"
ln -s /Applications "$stage/volume/Applications"
printf 'Drag QuorREL Kavel to Applications to install it.\n' > "$stage/volume/README.txt"
if [ "$with_bundle" = 1 ]; then
  cp -a "$bundle" "$stage/volume/"
  if [ "$size_mb" -gt 0 ]; then
    name=$(basename "$bundle")
    mkdir -p "$stage/volume/$name/Contents/Resources"
    payload="$stage/volume/$name/Contents/Resources/payload.bin"
    if [ "$random_payload" = 1 ]; then
      head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$payload"
    else
      python3 "$here/make-payload.py" "$size_mb" "$payload"
    fi
  fi
fi
xorriso -as mkisofs -R -V "QuorREL Kavel" -quiet -o "$stage/volume.iso" "$stage/volume" 2>/dev/null
mkdir -p "$(dirname "$out")"
python3 "$here/../../tools/make-dmg.py" --chunks "$chunks" "$stage/volume.iso" "$out"
