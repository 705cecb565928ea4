#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, and
# any further packages named as arguments (scripts/fuzz.sh adds clang 16).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/cli.sh"
cli_options $# "$@"
for name in "$@"; do
  case $name in
    [a-z0-9]*[!a-z0-9+.-]* | [!a-z0-9]* | ?) cli_fail "not a Debian package name: \"$name\"" ;;
  esac
done
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
mapfile -t packages < <(tr ' ' '\n' < "$here/packages.txt" | grep -v '^$')
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
