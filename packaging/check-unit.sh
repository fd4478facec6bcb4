#!/bin/sh
# Scores the service's sandboxing with systemd-analyze security (offline,
# from the unit file alone): fails above an exposure of 2.0 ("OK") or on any
# setting systemd does not know. Prints the score and what stays exposed.
#   check-unit.sh [UNIT]     default: packaging/kv920-buzzer.service
set -eu
cd "$(dirname "$0")/.."
unit=${1:-packaging/kv920-buzzer.service}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
# --threshold counts on the scale of 0 to 100: 20 is an exposure of 2.0.
systemd-analyze security --offline=true --threshold=20 --no-pager "$unit" >"$out" 2>&1 || rc=$?
if grep -iE "unknown (key|section)|failed to parse|invalid" "$out" >&2; then
  echo "check-unit: $unit has settings systemd does not take" >&2
  exit 1
fi
grep '✗' "$out" | sed -E 's/ {2,}/  /g' >&2 || true
score=$(sed -nE 's/.*Overall exposure level for [^:]+: ([0-9.]+).*/\1/p' "$out")
[ -n "$score" ] || { cat "$out" >&2; echo "check-unit: no score" >&2; exit 1; }
echo "check-unit: $(basename "$unit") exposure $score" >&2
[ "$rc" = 0 ] || { echo "check-unit: exposure $score is above 2.0" >&2; exit 1; }
