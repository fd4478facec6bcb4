#!/bin/sh
# Checks the alarmunit command line: usage on -h and --help with status 0,
# bad usage refused with status 2 and its reason. Arguments: the command
# that starts alarmunit (an emulator's words first, in a cross build).
fail() { echo "commandLine_test: $*" >&2; exit 1; }

# expect STATUS TEXT ARGS...: the run's status and a text in its output.
expect() {
  want=$1 text=$2; shift 2
  out=$("$@" 2>&1 </dev/null)
  rc=$?
  [ "$rc" = "$want" ] || fail "$*: status $rc, want $want: $out"
  case $out in *"$text"*) ;; *) fail "$*: no '$text' in: $out" ;; esac
}

expect 0 "usage: alarmunit" "$@" --help
expect 0 "0x04 mute" "$@" -h
expect 2 "alarmunit: unknown option '--bogus' (see --help)" "$@" --bogus
expect 2 "alarmunit: option '--verbose' takes no value" "$@" --verbose=1
expect 2 "more than one SETTINGS argument" "$@" state=1 delay=5
expect 2 "alarmunit: " "$@" -- state=999

# Scripted units: a script error gives the interpreter's report and status 1,
# EXIT its code; a program that never waits still stops on SIGINT.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'FUNCTION VOID main(VOID)\n  NOTE("x");\n  nosuch = 1;\nENDFUNCTION;\n' >"$tmp/bad.q"
printf 'FUNCTION VOID main(VOID)\n  EXIT(7);\nENDFUNCTION;\n' >"$tmp/exit.q"
printf 'FUNCTION VOID main(VOID)\n  INT i;\n  REPEAT i++; UNTIL (1);\nENDFUNCTION;\n' >"$tmp/busy.q"
expect 1 "  nosuch = 1;
** undefined identifier or function call ** in line 3" "$@" --script="$tmp/bad.q"
expect 7 "/dev/" "$@" --script="$tmp/exit.q"
expect 2 "alarmunit: cannot read the script $tmp/none.q" "$@" --script="$tmp/none.q"
expect 2 "bad script setting 'n'" "$@" --script="$tmp/exit.q,n"
expect 2 "SETTINGS do not go with --script" "$@" --script="$tmp/exit.q" state=1
"$@" --script="$tmp/busy.q" >"$tmp/out" 2>&1 </dev/null &
pid=$!
tries=0
until grep -q /dev/ "$tmp/out"; do
  tries=$((tries + 1))
  [ "$tries" -lt 400 ] || { kill -KILL "$pid"; fail "busy script: no terminal: $(cat "$tmp/out")"; }
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "busy script: status $rc after SIGINT: $(cat "$tmp/out")"
echo "commandLine_test: ok"
