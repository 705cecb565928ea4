#!/bin/sh
# Runs one GoogleTest case as the unprivileged user "nobody", for tests of
# permission errors that skip themselves when run as root. As another user
# it exits 77 (CTest counts it as skipped): the ordinary run covers it.
#   run-unprivileged.sh <test binary> <gtest filter> [LSan suppressions]
set -eu
binary=$1 filter=$2 suppressions=${3:-}
if [ "$(id -u)" != 0 ]; then
  echo "not root: the ordinary test run covers $filter"
  exit 77
fi
# nobody cannot reach a build folder under root's home: copy what the test
# needs into a folder of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A time limit's signal still removes the copy.
trap 'exit 143' TERM INT HUP
cp "$binary" "$work/test"
mkdir "$work/tmp"
options=""
if [ -n "$suppressions" ]; then
  cp "$suppressions" "$work/lsan.supp"
  options="suppressions=$work/lsan.supp"
fi
chmod -R a+rX "$work"
chown nobody "$work/tmp"
cd "$work"
# Not exec: the shell stays to remove the copy (about 125 MB a run).
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env TMPDIR="$work/tmp" LSAN_OPTIONS="$options" "$work/test" --gtest_filter="$filter" || status=$?
exit "$status"
