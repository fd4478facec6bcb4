#!/bin/sh
# Builds the Debian packages for amd64 and for armhf (the cross build) and
# checks them: dpkg-deb --info and --contents of each, the architecture of the
# module inside, and the amd64 runtime package unpacked into a temporary root,
# whose buzzerhost prints its usage and runs a simulated device on the module
# unpacked beside it.
#
# The package builds configure without the tests (-DBUILD_TESTING=OFF, and
# GoogleTest and Google Benchmark hidden from CMake), so they also show that
# the libraries, module and programs build without them.
# The packages are left in build/package-amd64/ and build/package-armhf/.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
version=$(sed -nE 's/^project\(kv920_buzzer VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

fail() { echo "package: $*" >&2; exit 1; }

build() {  # build NAME CMAKE-ARGS...: configure, build and pack build/NAME
  name=$1; shift
  log="build/$name.log"
  mkdir -p build
  echo "== package: $name" >&2
  cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DQUORVI_WERROR=ON "$@" >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: configure failed, see $log"; }
  cmake --build "build/$name" -j "$jobs" >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: build failed, see $log"; }
  rm -f "build/$name"/*.deb
  (cd "build/$name" && cpack -G DEB) >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: cpack failed, see $log"; }
}

# check DEB ARCH TRIPLET FILE...: the package's fields and that it holds the
# files (paths below /usr, with @ for the multiarch folder).
check() {
  deb=$1 arch=$2 triplet=$3; shift 3
  [ -f "$deb" ] || fail "$deb was not made"
  info=$(dpkg-deb --info "$deb")
  echo "$info" | grep -q "^ Architecture: $arch\$" || fail "$deb: architecture is not $arch"
  echo "$info" | grep -q "^ Version: $version\$" || fail "$deb: version is not $version"
  contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
  for f in "$@"; do
    path="./usr/$(echo "$f" | sed "s|@|$triplet|")"
    echo "$contents" | grep -qx "$path" || fail "$deb lacks $path"
  done
  # Test helpers stay out of the packages.
  if echo "$contents" | grep -E '(_test|testutil|test_util|report_capture)\.' >/dev/null; then
    fail "$deb holds test files"
  fi
}

# ELF machine of a file: 62 x86-64, 40 ARM.
elf_machine() {
  od -An -tu2 -j18 -N2 "$1" | tr -d ' '
}

runtime_files="bin/buzzerhost bin/alarmunit bin/qrun bin/profiletool lib/@/quorvi/libbuzzer.so"
dev_files="include/quorvi/app/device/device.h include/quorvi/app/common/status.h
include/quorvi/assets/lib/serial/xpltrace.h include/quorvi/app/common/document/document.h
lib/@/libquorvi_status.a lib/@/libquorvi_document.a lib/@/pkgconfig/quorvi-status.pc
lib/@/pkgconfig/quorvi-document.pc lib/@/cmake/quorvi/quorviConfig.cmake
lib/@/cmake/quorvi/quorviTargets.cmake"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

build package-amd64
amd64=build/package-amd64
# shellcheck disable=SC2086
check "$amd64/kv920-buzzer_${version}_amd64.deb" amd64 x86_64-linux-gnu $runtime_files
# shellcheck disable=SC2086
check "$amd64/kv920-buzzer-dev_${version}_amd64.deb" amd64 x86_64-linux-gnu $dev_files

root="$tmp/root"
dpkg-deb -x "$amd64/kv920-buzzer_${version}_amd64.deb" "$root"
host="$root/usr/bin/buzzerhost"
module="$root/usr/lib/x86_64-linux-gnu/quorvi/libbuzzer.so"
[ "$(elf_machine "$module")" = 62 ] || fail "the amd64 module is not an x86-64 file"
"$host" --help >"$tmp/help" 2>&1 || fail "buzzerhost --help from the unpacked package failed"
grep -q -- '--module' "$tmp/help" || fail "buzzerhost --help printed no usage"
grep -qF "$module" "$tmp/help" ||
  fail "the unpacked buzzerhost does not default to the module unpacked beside it"
"$host" --simulate --interval=50 --polls=2 tools/buzzerhost/demo.json >"$tmp/run" 2>&1 ||
  { cat "$tmp/run" >&2; fail "the unpacked buzzerhost did not run a simulated device"; }
grep -q '"event":"connect".*"status":"OK"' "$tmp/run" ||
  { cat "$tmp/run" >&2; fail "the unpacked module did not connect its device"; }

scripts/armhf-root.sh "$PWD/build/armhf-root"
# CMake picks Debian's multiarch library folder only for native builds.
build package-armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
  -DQUORVI_ARMHF_ROOT="$PWD/build/armhf-root" -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf
armhf=build/package-armhf
# shellcheck disable=SC2086
check "$armhf/kv920-buzzer_${version}_armhf.deb" armhf arm-linux-gnueabihf $runtime_files
# shellcheck disable=SC2086
check "$armhf/kv920-buzzer-dev_${version}_armhf.deb" armhf arm-linux-gnueabihf $dev_files
dpkg-deb -x "$armhf/kv920-buzzer_${version}_armhf.deb" "$tmp/armhf"
[ "$(elf_machine "$tmp/armhf/usr/lib/arm-linux-gnueabihf/quorvi/libbuzzer.so")" = 40 ] ||
  fail "the armhf module is not an ARM file"

echo "package: amd64 and armhf packages built and checked:" >&2
ls "$amd64"/*.deb "$armhf"/*.deb >&2
