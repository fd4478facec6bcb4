#!/bin/sh
# Whole-process comparison of a profile open against inih's parse of the
# same 1 MB file: each side runs as its own process RUNS times (default 20),
# alternating, and the script prints the median CPU time, minor page faults,
# peak memory above start-up and (for the profile) the heap the open profile
# holds, with their ratios.
# Usage: scripts/bench-profile.sh [BUILD-DIR] [RUNS]   (default build/plain)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/plain}
runs=${2:-20}
case "$runs" in ''|*[!0-9]*) echo "bench-profile: RUNS must be a number: $runs" >&2; exit 2;; esac
scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 6 --target xconfig_probe >/dev/null
probe=$(find "$build" -name xconfig_probe -type f -perm -u+x | head -n 1)
[ -n "$probe" ] || { echo "bench-profile: xconfig_probe was not built" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$probe" write "$dir/bench.ini"
bytes=$(wc -c <"$dir/bench.ini")

i=0
while [ "$i" -lt "$runs" ]; do
  "$probe" xconfig "$dir/bench.ini" >>"$dir/xconfig.txt"
  "$probe" inih "$dir/bench.ini" >>"$dir/inih.txt"
  i=$((i + 1))
done

# median FIELD FILE: the median of one key=value field over the runs.
median() {
  sed -n "s/.*$1=\([0-9-]*\).*/\1/p" "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

echo "profile of $bytes bytes, $runs runs a side (medians):"
for side in xconfig inih; do
  printf '  %-8s cpu %6s us  minflt %6s  mem %6s kB  heap %6s kB\n' "$side" \
    "$(median cpu_us "$dir/$side.txt")" "$(median minflt "$dir/$side.txt")" \
    "$(median mem_kb "$dir/$side.txt")" "$(median heap_kb "$dir/$side.txt")"
done
awk -v a="$(median cpu_us "$dir/xconfig.txt")" -v b="$(median cpu_us "$dir/inih.txt")" \
    -v fa="$(median minflt "$dir/xconfig.txt")" -v fb="$(median minflt "$dir/inih.txt")" \
    -v m="$(median mem_kb "$dir/xconfig.txt")" -v h="$(median heap_kb "$dir/xconfig.txt")" \
    -v n="$bytes" \
    'BEGIN { printf "ratio xconfig / inih: cpu %.2fx, minflt %.2fx; xconfig memory above start-up %.2fx the file size, heap of the open profile %.2fx\n", a / b, fa / fb, m * 1024 / n, h * 1024 / n }'
