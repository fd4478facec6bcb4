#!/bin/sh
# Writes the gzipped man page of one program from its --help with help2man:
#   manpage.sh OUT NAME DESCRIPTION VERSION BUILT INSTALLED INCLUDE PROGRAM...
# INCLUDE is a help2man include file with further sections (FILES, SEE
# ALSO...), or "-" for none. PROGRAM... are the command words that run the
# program (the cross build's emulator first). Where the help names BUILT
# (the module of this build), the page names INSTALLED (the packaged
# module). The page's date comes from SOURCE_DATE_EPOCH, so the same tree
# writes the same page.
# help2man runs "manpage.sh --filter BUILT INSTALLED PROGRAM... --help".
set -eu
if [ "$1" = --filter ]; then
  built=$2 installed=$3; shift 3
  "$@" | sed "s|$built|$installed|g"
  exit 0
fi
out=$1 name=$2 description=$3 version=$4 built=$5 installed=$6 include=$7; shift 7
page="${out%.gz}"
include_option=""
[ "$include" = - ] || include_option="--include=$include"
# help2man takes the program's name from the command's last word.
help2man --no-info --no-discard-stderr --name="$description" --version-string="$version" \
  --output="$page" ${include_option:+"$include_option"} "sh $0 --filter $built $installed $*"
grep -q "^\.TH \"\{0,1\}$(echo "$name" | tr '[:lower:]' '[:upper:]')" "$page" ||
  { echo "manpage: $page is not the page of $name" >&2; exit 1; }
gzip -9nf "$page"
