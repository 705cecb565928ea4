#!/bin/sh
# Remakes the reference images of view tests: runs a test binary with
# NVK_RECORD_REFERENCE_IMAGES=1 so each reference comparison writes its
# PNG into the module's tests/references folder (and fails, as a reminder).
# Review every new image by eye before committing it.
#
#   scripts/record-reference-images.sh build/sanitize/ui-toolkit/ui_toolkit_tests 'ReferenceImageTests.*'
set -eu
. "$(dirname "$0")/lib/cli.sh"
cli_options 2 "$@"
[ "$#" -ge 1 ] || cli_fail "no test binary given"
binary=$1
filter=${2:-*}
[ -f "$binary" ] && [ -x "$binary" ] || cli_fail "not an executable test binary: \"$binary\""
NVK_RECORD_REFERENCE_IMAGES=1 "$binary" --gtest_filter="$filter" || true
echo "Recorded; review the images under */tests/references before committing."
