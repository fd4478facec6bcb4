#!/bin/sh
# The main job: builds the buzzer module, its host and the simulated alarm
# unit in build/demo, then runs the host against the simulated unit: connect,
# read the version and the unit's status, poll a few reports, switch relay
# and buzzer on once so the report changes, and shut down cleanly.
# Every line the host prints is one JSON object.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "== demo: configure and build" >&2
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_BENCHMARKS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target buzzer buzzerhost alarmunit_main >/dev/null

out=$(mktemp)
trap 'rm -f "$out" "$out.rc"' EXIT
echo "== demo: host against the simulated alarm unit" >&2
{
  rc=0
  build/demo/tools/buzzerhost/buzzerhost \
    --module="$PWD/build/demo/app/device/buzzer/adapter/libbuzzer.so" \
    --simulate --interval=300 --polls=5 \
    --request=version --request=status --request=3:set=1,1 \
    tools/buzzerhost/demo.json || rc=$?
  echo "$rc" >"$out.rc"
} | tee "$out"

fail() { echo "demo: $*" >&2; exit 1; }
[ "$(cat "$out.rc")" = 0 ] || fail "the host exited with status $(cat "$out.rc")"
grep -q '"event":"connect".*"status":"OK"' "$out" || fail "the device did not connect"
grep -q '"event":"request".*"request":"3:set=1,1","status":"OK"' "$out" ||
  fail "switching relay and buzzer failed"
grep -q '"event":"report".*"RELAIS" : 0, "BUZZER_ALARM" : 0' "$out" ||
  fail "no report before the switch"
grep -q '"event":"report".*"RELAIS" : 1, "BUZZER_ALARM" : 1' "$out" ||
  fail "the report did not change after the switch"
grep -q '"event":"release"' "$out" || fail "the device was not released"
echo "== demo: done" >&2
