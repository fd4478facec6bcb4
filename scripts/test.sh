#!/bin/sh
# Builds the whole project and runs the whole test suite: plainly, then under
# AddressSanitizer and UndefinedBehaviorSanitizer, the tests that run threads
# under ThreadSanitizer. Any failure or sanitizer report fails the command.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest_args=""  # extra ctest arguments for the next run

run() {  # run NAME CMAKE-ARGS...
  name=$1; shift
  echo "== $name: configure and build" >&2
  cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs" >/dev/null
  echo "== $name: test" >&2
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --timeout 300 $ctest_args
  ctest_args=""
}

run plain -DQUORVI_SANITIZE=OFF
run sanitize -DQUORVI_SANITIZE=ON -DQUORVI_BENCHMARKS=OFF
ctest_args="-L threads"
run tsan -DQUORVI_TSAN=ON -DQUORVI_BENCHMARKS=OFF

# The real target: 32-bit ARM Linux, cross-built and run under qemu-arm.
scripts/armhf-root.sh "$PWD/build/armhf-root"
run armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
  -DQUORVI_ARMHF_ROOT="$PWD/build/armhf-root" -DQUORVI_BENCHMARKS=OFF
