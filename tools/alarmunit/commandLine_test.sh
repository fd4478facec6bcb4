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
echo "commandLine_test: ok"
