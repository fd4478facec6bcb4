#!/bin/sh
# lintian over the packages that scripts/package.sh built: fails on any
# error or warning, prints every tag (info ones too).
#   check-lintian.sh [DEB...]   default: build/package-{amd64,armhf}/*.deb
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/package-amd64/*.deb build/package-armhf/*.deb
for deb in "$@"; do
  [ -f "$deb" ] || { echo "check-lintian: no $deb (run scripts/package.sh first)" >&2; exit 1; }
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
# lintian notes that it runs as root; the test command does.
lintian --fail-on=error,warning --display-info "$@" >"$out" 2>&1 || rc=$?
grep -v '^running with root privileges' "$out" >&2 || true
echo "check-lintian: $# packages, $(grep -c '^E:' "$out" || true) errors," \
  "$(grep -c '^W:' "$out" || true) warnings, $(grep -c '^I:' "$out" || true) info tags" >&2
[ "$rc" = 0 ]
