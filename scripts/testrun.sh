# Test-run bookkeeping for scripts/test.sh, sourced by it (POSIX sh).
#
#   run NAME CMAKE-ARGS...   configure build/NAME, build it, run its ctest suite
#   step NAME COMMAND...     a check that is not a ctest suite: one test, passed
#                            when COMMAND exits 0
#   summary                  prints one line per variant and step, then the last
#                            line "N passed, M failed"; returns 1 when M > 0
#
# Each variant is announced with its phases on standard error. A failing
# phase is recorded and the run goes on, so the summary always comes out.
# Build output goes to build/NAME.log; its tail is shown when the build fails.

testrun_root=${testrun_root:-$PWD}
testrun_jobs=${testrun_jobs:-$(nproc)}
testrun_table=$(mktemp)
trap 'rm -f "$testrun_table"' EXIT

# record NAME TESTS FAILED SECONDS NOTE
testrun_record() {
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>"$testrun_table"
}

testrun_say() {
  echo "== $*" >&2
}

run() {
  rn_name=$1; shift
  rn_start=$(date +%s)
  rn_dir="$testrun_root/build/$rn_name"
  rn_log="$testrun_root/build/$rn_name.log"
  mkdir -p "$testrun_root/build"
  testrun_say "$rn_name: configure"
  # A toolchain file's *_INIT flags reach only a new cache: a build folder
  # configured before a file under cmake/ changed starts afresh.
  if [ -f "$rn_dir/CMakeCache.txt" ] &&
      [ -n "$(find "$testrun_root/cmake" -newer "$rn_dir/CMakeCache.txt" -print 2>/dev/null | head -n 1)" ]; then
    rm -f "$rn_dir/CMakeCache.txt"
  fi
  if ! cmake -S "$testrun_root" -B "$rn_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
      >"$rn_log" 2>&1; then
    tail -n 40 "$rn_log" >&2
    testrun_record "$rn_name" 0 1 $(($(date +%s) - rn_start)) "configure failed, see $rn_log"
    testrun_say "$rn_name: configure failed"
    return 0
  fi
  testrun_say "$rn_name: build"
  if ! cmake --build "$rn_dir" -j "$testrun_jobs" >>"$rn_log" 2>&1; then
    tail -n 40 "$rn_log" >&2
    testrun_record "$rn_name" 0 1 $(($(date +%s) - rn_start)) "build failed, see $rn_log"
    testrun_say "$rn_name: build failed"
    return 0
  fi
  testrun_say "$rn_name: test"
  rn_out="$rn_dir/ctest.out"
  rn_rc="$rn_dir/ctest.rc"
  { ctest --test-dir "$rn_dir" --output-on-failure -j "$testrun_jobs" --timeout 300
    echo $? >"$rn_rc"; } 2>&1 | tee "$rn_out"
  # ctest ends with "NN% tests passed, F tests failed out of T".
  rn_line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$rn_out" | tail -n 1)
  rn_total=$(echo "$rn_line" | sed -nE 's/.* out of ([0-9]+).*/\1/p')
  rn_failed=$(echo "$rn_line" | sed -nE 's/.* ([0-9]+) tests? failed out of.*/\1/p')
  rn_note=""
  if [ -z "$rn_total" ]; then
    rn_total=0; rn_failed=1; rn_note="no test summary from ctest"
  elif [ "$(cat "$rn_rc")" -ne 0 ] && [ "$rn_failed" -eq 0 ]; then
    rn_failed=1; rn_note="ctest exited $(cat "$rn_rc")"
  fi
  testrun_record "$rn_name" "$rn_total" "$rn_failed" $(($(date +%s) - rn_start)) "$rn_note"
  testrun_say "$rn_name: $rn_total tests, $rn_failed failed"
  return 0
}

step() {
  st_name=$1; shift
  st_start=$(date +%s)
  testrun_say "$st_name: run"
  if "$@"; then
    testrun_record "$st_name" 1 0 $(($(date +%s) - st_start)) ""
    testrun_say "$st_name: passed"
  else
    st_rc=$?
    testrun_record "$st_name" 1 1 $(($(date +%s) - st_start)) "exited $st_rc"
    testrun_say "$st_name: failed (exit $st_rc)"
  fi
  return 0
}

summary() {
  echo "== summary"
  printf "%-16s %7s %7s %8s  %s\n" variant tests failed seconds ""
  sm_pass=0; sm_fail=0
  while IFS="$(printf '\t')" read -r sm_name sm_tests sm_failed sm_secs sm_note; do
    printf '%-16s %7s %7s %8s  %s\n' "$sm_name" "$sm_tests" "$sm_failed" "$sm_secs" "$sm_note"
    sm_ok=$((sm_tests - sm_failed))
    [ "$sm_ok" -lt 0 ] && sm_ok=0
    sm_pass=$((sm_pass + sm_ok))
    sm_fail=$((sm_fail + sm_failed))
  done <"$testrun_table"
  echo "$sm_pass passed, $sm_fail failed"
  [ "$sm_fail" -eq 0 ]
}
