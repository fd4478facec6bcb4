#!/bin/sh
# Checks the test command's bookkeeping on a tiny project: a variant's ctest
# counts, a variant that fails to configure and a failing step all reach the
# summary, whose last line totals them and whose status fails the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(testrun_fixture NONE)
if(BROKEN)
  message(FATAL_ERROR "broken on purpose")
endif()
enable_testing()
add_test(NAME one COMMAND true)
add_test(NAME two COMMAND true)
add_test(NAME three COMMAND false)
CMAKE

fail() { echo "testrun_test: $*" >&2; exit 1; }

# expect NAME WANT-LAST-LINE WANT-STATUS COMMANDS
expect() {
  rc=0
  (testrun_root=$work testrun_jobs=2; . "$here/testrun.sh"; eval "$4"; summary) \
    >"$work/out" 2>"$work/err" || rc=$?
  last=$(tail -n 1 "$work/out")
  [ "$last" = "$2" ] || fail "$1: last line '$last', want '$2'"
  [ "$rc" = "$3" ] || fail "$1: status $rc, want $3"
}

expect passing "3 passed, 0 failed" 0 'step a true; step b true; step c true'
expect mixed "3 passed, 3 failed" 1 'run good; run broken -DBROKEN=ON; step yes true; step no false'
grep -Eq '^good +3 +1 ' "$work/out" || fail "no line for variant good: $(cat "$work/out")"
grep -q 'configure failed' "$work/out" || fail "broken variant not reported"
grep -q '== good: build' "$work/err" || fail "build phase not announced"
grep -q '== good: test' "$work/err" || fail "test phase not announced"
echo "testrun_test: ok"
