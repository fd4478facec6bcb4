#!/bin/sh
# Fuzzes the libraries: builds the libFuzzer programs (clang-14, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz and runs
# each over a copy of its corpus for a fixed time, several at once. Any
# report fails the run; the input that caused it is kept in
# build/fuzz/artifacts/. Once the fault is mended, copy that input into the
# target's corpus folder (corpus/<target>/ beside its *_fuzz.cc) so the
# ordinary test suite replays it from then on.
#
#   sh scripts/fuzz.sh [--seconds N | --minutes N] [--jobs N] [--seed N] [TARGET...]
#
# --seed fixes libFuzzer's random seed, so that a run over the same tree
# tries the same inputs in the same order (the test command uses it); by
# default every run draws a new seed and explores further.
#
# TARGET names a program from build/fuzz/fuzzers.txt (for example
# tesskit_xconfig_fuzz); without one every program runs.
set -eu
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,18s/^# \{0,1\}//p' "$0"
}

# One program: fuzz.sh --one NAME PROGRAM CORPUS SECONDS SEED
if [ "${1:-}" = "--one" ]; then
  name=$2 exe=$3 corpus=$4 seconds=$5 seed=${6:-0}
  work=build/fuzz/work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" build/fuzz/artifacts
  # New inputs go to the work copy; the corpus in the tree is only read.
  if TMPDIR=${fuzz_tmp:-${TMPDIR:-/tmp}} "$exe" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$name-" \
      "$work/corpus" "$corpus" </dev/null >"build/fuzz/$name.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$name.log")
    echo "fuzz: $name: clean (${runs:-?} runs in ${seconds} s)" >&2
  else
    echo "fuzz: $name: FAILED, see build/fuzz/$name.log" >&2
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "build/fuzz/$name.log" | head -n 8 >&2
    touch "build/fuzz/$name.failed"
  fi
  exit 0
fi

seconds=20
seed=0
jobs=$(nproc)
# The targets that work on files write and flush them on every input; a
# memory file system keeps that fast.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export fuzz_tmp=/dev/shm
fi
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=${2:?}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --minutes) seconds=$((${2:?} * 60)); shift 2 ;;
    --minutes=*) seconds=$((${1#*=} * 60)); shift ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    --seed) seed=${2:?}; shift 2 ;;
    --seed=*) seed=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
case "$seconds$jobs" in
  *[!0-9]*) echo "fuzz: --seconds, --minutes and --jobs take whole numbers" >&2; exit 2 ;;
esac
[ "$seconds" -gt 0 ] && [ "$jobs" -gt 0 ] || { echo "fuzz: time and jobs must be above 0" >&2; exit 2; }

mkdir -p build
echo "fuzz: building the fuzz programs in build/fuzz (log: build/fuzz.log)" >&2
if ! { CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DQUORVI_FUZZ=ON \
         -DQUORVI_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVI_WERROR=ON &&
       cmake --build build/fuzz -j "$jobs" --target quorvi_fuzzers; } >build/fuzz.log 2>&1; then
  tail -n 40 build/fuzz.log >&2
  echo "fuzz: the build failed" >&2
  exit 1
fi

list=build/fuzz/run.txt
: >"$list"
while read -r name exe corpus; do
  if [ $# -gt 0 ]; then
    wanted=no
    for t in "$@"; do [ "$t" = "$name" ] && wanted=yes; done
    [ $wanted = yes ] || continue
  fi
  echo "$name $exe $corpus" >>"$list"
done <build/fuzz/fuzzers.txt
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "fuzz: no such fuzz program: $*" >&2
  exit 2
fi
rm -f build/fuzz/*.failed
echo "fuzz: $count programs, ${seconds} s each, $jobs at a time" >&2
xargs -P "$jobs" -L 1 sh -c 'exec sh "$0" --one "$1" "$2" "$3" '"$seconds $seed" "$0" <"$list"

failed=$(find build/fuzz -maxdepth 1 -name '*.failed' | wc -l)
echo "fuzz: $((count - failed)) clean, $failed failed" >&2
[ "$failed" -eq 0 ]
