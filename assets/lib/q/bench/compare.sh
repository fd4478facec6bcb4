#!/bin/sh
# Runs the Q programs of this folder (every NAME.q with a twin NAME.lua) and
# their Lua 5.4 twins side by side, whole processes, each Q program as
# written and with its comments stripped (qstrip.py). Checks that every run
# prints what the Lua twin prints, and prints one table: per program and
# form the median CPU time (user + sys) of Q and of Lua, each less the
# median of an empty program on its side (the start-up), and the ratio
# Q / Lua. With --before, an older qrun runs the same programs in the same
# rounds, for a before/after table from one run. Installs lua5.4 from Debian
# when it is missing.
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
positional() {
  [ -z "$qrun" ] || { echo "compare.sh: too many arguments" >&2; usage >&2; exit 2; }
  qrun=$1
}
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --runs=*) runs=${1#--runs=}; shift ;;
    --runs) [ $# -ge 2 ] || { echo "compare.sh: --runs needs a number" >&2; usage >&2; exit 2; }
            runs=$2; shift 2 ;;
    --before=*) before=${1#--before=}; shift ;;
    --before) [ $# -ge 2 ] || { echo "compare.sh: --before needs a qrun" >&2; usage >&2; exit 2; }
              before=$2; shift 2 ;;
    --) shift
        for a in "$@"; do positional "$a"; done
        break ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) positional "$1"; shift ;;
  esac
done
case $runs in
  ''|*[!0-9]*|0) echo "compare.sh: --runs needs a positive whole number, not '$runs'" >&2; exit 2 ;;
esac
[ -n "$qrun" ] || qrun="$root/build/plain/tools/qrun/qrun"
for exe in "$qrun" ${before:+"$before"}; do
  [ -x "$exe" ] || { echo "compare.sh: cannot run $exe: build it first" >&2; exit 1; }
done
command -v python3 >/dev/null 2>&1 || { echo "compare.sh: python3 is needed" >&2; exit 1; }

if ! command -v lua5.4 >/dev/null 2>&1; then
  echo "compare.sh: installing lua5.4" >&2
  flock /tmp/apt.lock apt-get install -y -qq --no-install-recommends lua5.4 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'FUNCTION VOID main(VOID)\nENDFUNCTION;\n' > "$work/empty.q"
: > "$work/empty.lua"

# CPU microseconds of one run, appended to the file $1; its output goes to
# $work/out.
timed() {
  log=$1; shift
  python3 "$here/cputime.py" "$work/out" "$@" >> "$log"
}

median() {  # median of the numbers in a file
  sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Milliseconds of a median less the start-up, never below 0.
net() { awk -v u="$1" -v s="$2" 'BEGIN { d = u - s; if (d < 0) d = 0; printf "%.1f", d / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

# The start-up of each side, measured the same way as the programs.
: > "$work/t.q.empty"; : > "$work/t.lua.empty"; : > "$work/t.before.empty"
i=0
while [ $i -lt "$runs" ]; do
  timed "$work/t.q.empty" "$qrun" "$work/empty.q"
  timed "$work/t.lua.empty" lua5.4 "$work/empty.lua"
  [ -z "$before" ] || timed "$work/t.before.empty" "$before" "$work/empty.q"
  i=$((i + 1))
done
start_q=$(median "$work/t.q.empty")
start_lua=$(median "$work/t.lua.empty")
start_before=0
[ -z "$before" ] || start_before=$(median "$work/t.before.empty")

if [ -n "$before" ]; then
  echo "| Program | Q before (ms) | Q after (ms) | Lua 5.4 (ms) | before / Lua | after / Lua |"
  echo "|---|---|---|---|---|---|"
else
  echo "| Program | Q (ms) | Lua 5.4 (ms) | Q / Lua |"
  echo "|---|---|---|---|"
fi

status=0
for src in "$here"/*.q; do
  p=$(basename "$src" .q)
  [ -f "$here/$p.lua" ] || continue
  python3 "$here/qstrip.py" "$src" > "$work/$p.q"
  want=$(lua5.4 "$here/$p.lua")
  ok=1
  for form in "$src" "$work/$p.q"; do
    for exe in "$qrun" ${before:+"$before"}; do
      got=$("$exe" "$form" || true)
      if [ "$got" != "$want" ]; then
        echo "compare.sh: $p: $exe $form printed '$got', lua5.4 printed '$want'" >&2
        ok=0
      fi
    done
  done
  if [ $ok -eq 0 ]; then
    status=1
    continue
  fi
  for f in q q.bare before before.bare lua; do : > "$work/t.$f"; done
  i=0
  while [ $i -lt "$runs" ]; do  # interleaved, so all see the same machine
    timed "$work/t.q" "$qrun" "$src"
    timed "$work/t.q.bare" "$qrun" "$work/$p.q"
    timed "$work/t.lua" lua5.4 "$here/$p.lua"
    if [ -n "$before" ]; then
      timed "$work/t.before" "$before" "$src"
      timed "$work/t.before.bare" "$before" "$work/$p.q"
    fi
    i=$((i + 1))
  done
  l=$(net "$(median "$work/t.lua")" "$start_lua")
  for form in q q.bare; do
    name=$p
    [ $form = q ] || name="$p, no comments"
    q=$(net "$(median "$work/t.$form")" "$start_q")
    if [ -n "$before" ]; then
      bform=before${form#q}
      b=$(net "$(median "$work/t.$bform")" "$start_before")
      echo "| $name | $b | $q | $l | $(ratio "$b" "$l") | $(ratio "$q" "$l") |"
    else
      echo "| $name | $q | $l | $(ratio "$q" "$l") |"
    fi
  done
done
startups="qrun $(net "$start_q" 0) ms, lua5.4 $(net "$start_lua" 0) ms"
[ -z "$before" ] || startups="$startups, before $(net "$start_before" 0) ms"
echo "(CPU time, user + sys, medians of $runs runs each, whole processes, less the start-up" \
  "measured on an empty program: $startups; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
exit $status
