#!/bin/sh
# Builds the whole project and runs the whole test suite: plainly, under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests that run threads
# under ThreadSanitizer, and cross-built for 32-bit
# ARM under qemu-arm. Each variant is announced with its configure, build and
# test phases; the run ends with a summary per variant and a last line
# "N passed, M failed". Any failure or sanitizer report fails the command.
#
# A further variant is one line:     run NAME CMAKE-ARGS...
# A check that is not a ctest suite: step NAME COMMAND...
set -u
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
testrun_root=$PWD
. scripts/testrun.sh

# Every build fails on any compiler warning.
run plain -DQUORVI_WERROR=ON -DQUORVI_SANITIZE=OFF
# clang-tidy over the project's sources, from the plain build's compile commands.
step tidy sh scripts/tidy.sh build/plain
# Every C++ source formatted as .clang-format says.
step format sh scripts/format.sh --check
run sanitize -DQUORVI_WERROR=ON -DQUORVI_SANITIZE=ON -DQUORVI_BENCHMARKS=OFF
# ThreadSanitizer: only the tests that run threads (label "threads").
run tsan -DQUORVI_WERROR=ON -DQUORVI_TSAN=ON -DQUORVI_BENCHMARKS=OFF

# Each libFuzzer program for 20 s over its corpus, under the sanitizers,
# with a fixed seed so that the same tree tries the same inputs.
step fuzz sh scripts/fuzz.sh --seconds 20 --seed 1

# The real target: 32-bit ARM Linux, cross-built and run under qemu-arm.
if scripts/armhf-root.sh "$PWD/build/armhf-root"; then
  run armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
    -DQUORVI_ARMHF_ROOT="$PWD/build/armhf-root" -DQUORVI_BENCHMARKS=OFF -DQUORVI_WERROR=ON
else
  testrun_record armhf 0 1 0 "target root failed"
fi

# Debian packages for amd64 and armhf from builds without the tests, checked
# with dpkg-deb, each runtime package run in a clean root of its Depends, the
# amd64 host under the service's restrictions.
step packages env JOBS="$testrun_jobs" sh scripts/package.sh
# lintian over the four packages: no error, no warning.
step lintian sh packaging/check-lintian.sh
# The service's sandboxing as systemd-analyze security scores it: 2.0 at most.
step unit-security sh packaging/check-unit.sh
# The alerting rules' tests.
step alert-rules promtool test rules packaging/alerts_test.yml

summary
