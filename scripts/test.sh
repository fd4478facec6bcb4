#!/bin/sh
# Builds the whole project and runs the whole test suite: plainly, then under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer
# report fails the command.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run() {  # run NAME CMAKE-ARGS...
  name=$1; shift
  echo "== $name: configure and build" >&2
  cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs" >/dev/null
  echo "== $name: test" >&2
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --timeout 300
}

run plain -DQUORVI_SANITIZE=OFF
run sanitize -DQUORVI_SANITIZE=ON -DQUORVI_BENCHMARKS=OFF

# The real target: 32-bit ARM Linux, cross-built and run under qemu-arm.
scripts/armhf-root.sh "$PWD/build/armhf-root"
run armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
  -DQUORVI_ARMHF_ROOT="$PWD/build/armhf-root" -DQUORVI_BENCHMARKS=OFF
