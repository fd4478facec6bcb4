#!/bin/sh
# Runs the Q programs of this folder and their Lua 5.4 twins side by side,
# whole processes, checks that each pair prints the same result, and prints
# the median wall time of each and the ratio Q / Lua. With --before, an
# older qrun runs the same programs in the same rounds, for a before/after
# table from one run. Installs lua5.4 from Debian when it is missing.
set -eu

usage() {
  cat <<'EOF'
usage: compare.sh [--runs N] [--before OLD_QRUN] [QRUN]

  QRUN              the qrun to measure (default: build/plain/tools/qrun/qrun)
  --runs N          runs of each program, odd (default 21)
  --before OLD_QRUN also measure OLD_QRUN on the same programs, in the same rounds
  --help            show this text
EOF
}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
runs=21
before=""
qrun=""
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --runs) [ $# -ge 2 ] || { echo "compare.sh: --runs needs a number" >&2; usage >&2; exit 1; }
            runs=$2; shift 2 ;;
    --before) [ $# -ge 2 ] || { echo "compare.sh: --before needs a qrun" >&2; usage >&2; exit 1; }
              before=$2; shift 2 ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 1 ;;
    *) [ -z "$qrun" ] || { echo "compare.sh: too many arguments" >&2; usage >&2; exit 1; }
       qrun=$1; shift ;;
  esac
done
case $runs in
  ''|*[!0-9]*|0) echo "compare.sh: --runs needs a positive whole number, not '$runs'" >&2; exit 1 ;;
esac
[ -n "$qrun" ] || qrun="$root/build/plain/tools/qrun/qrun"
for exe in "$qrun" $before; do
  [ -x "$exe" ] || { echo "compare.sh: cannot run $exe: build it first" >&2; exit 1; }
done

if ! command -v lua5.4 >/dev/null 2>&1; then
  echo "compare.sh: installing lua5.4" >&2
  flock /tmp/apt.lock apt-get install -y -qq --no-install-recommends lua5.4 >/dev/null
fi

# Wall time of one run in microseconds; its output goes to $out.
out=$(mktemp)
trap 'rm -f "$out" "$out".*' EXIT
timed() {
  t0=$(date +%s%N)
  "$@" > "$out"
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

median() {  # median of the numbers in a file
  sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ms() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

programs="loop calls fib arrays concat"
status=0
if [ -n "$before" ]; then
  echo "| Program | Q before (ms) | Q after (ms) | Lua 5.4 (ms) | before / Lua | after / Lua |"
  echo "|---|---|---|---|---|---|"
else
  echo "| Program | Q (ms) | Lua 5.4 (ms) | Q / Lua |"
  echo "|---|---|---|---|"
fi
for p in $programs; do
  want=$(lua5.4 "$here/$p.lua")
  got=$("$qrun" "$here/$p.q")
  if [ "$got" != "$want" ]; then
    echo "compare.sh: $p: qrun printed '$got', lua5.4 printed '$want'" >&2
    status=1
    continue
  fi
  if [ -n "$before" ] && [ "$("$before" "$here/$p.q")" != "$want" ]; then
    echo "compare.sh: $p: $before printed another result than lua5.4" >&2
    status=1
    continue
  fi
  : > "$out.q"; : > "$out.lua"; : > "$out.before"
  i=0
  while [ $i -lt "$runs" ]; do  # interleaved, so both see the same machine
    timed "$qrun" "$here/$p.q" >> "$out.q"
    timed lua5.4 "$here/$p.lua" >> "$out.lua"
    [ -z "$before" ] || timed "$before" "$here/$p.q" >> "$out.before"
    i=$((i + 1))
  done
  q=$(median "$out.q"); l=$(median "$out.lua")
  if [ -n "$before" ]; then
    b=$(median "$out.before")
    echo "| $p | $(ms "$b") | $(ms "$q") | $(ms "$l") | $(ratio "$b" "$l") | $(ratio "$q" "$l") |"
  else
    echo "| $p | $(ms "$q") | $(ms "$l") | $(ratio "$q" "$l") |"
  fi
done
echo "(medians of $runs runs each, whole processes; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
exit $status
