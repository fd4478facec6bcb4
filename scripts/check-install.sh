#!/bin/sh
# Installs a build into a temporary prefix and builds the consumer program of
# testing/install against the installed files twice: through the CMake package
# (find_package) and through pkg-config. Both must build, run and print the
# same line.  Usage: check-install.sh BUILD-DIR [C++-COMPILER]
set -eu
build=$1
cxx=${2:-c++}
src=$(cd "$(dirname "$0")/../testing/install" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

cmake -S "$src" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$tmp/cmake" >/dev/null
by_cmake=$("$tmp/cmake/consumer")

pcdir=$(dirname "$(find "$tmp/prefix" -name quorvi-document.pc)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs \
  quorvi-device quorvi-document quorvi-serial quorvi-logging)
# shellcheck disable=SC2086
"$cxx" -std=c++17 -o "$tmp/consumer-pc" "$src/consumer.cc" $flags
by_pc=$("$tmp/consumer-pc")

expected='{ "name" : "consumer", "state" : 4 } 9600E72 Failed: consumer: checked'
for got in "$by_cmake" "$by_pc"; do
  if [ "$got" != "$expected" ]; then
    echo "check-install: the consumer printed '$got', expected '$expected'" >&2
    exit 1
  fi
done
echo "check-install: find_package and pkg-config consumers built and ran"
