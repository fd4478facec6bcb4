#!/bin/sh
# Builds the Debian packages for amd64 and for armhf (the cross build) with
# Debian's hardening flags (dpkg-buildflags, hardening=+all) and checks them:
#   - dpkg-deb --info and --contents of each: architecture, version, the
#     files (programs, module, man pages, docs, the service's files), no test
#     files, Depends with versions and the libraries the pages need;
#   - each runtime package in a clean root that holds only it and the
#     packages its Depends name (and theirs), resolved by apt against an
#     empty package database and unpacked from .debs cached in
#     build/deb-cache/: there buzzerhost prints its usage, runs a simulated
#     device (--simulate --polls=2) and serves the status pages (--http=0),
#     amd64 in a bubblewrap sandbox whose / is that root, armhf under
#     qemu-arm with that root as its library prefix. A library the Depends
#     leave out fails it;
#   - the service's restrictions on the amd64 root (packaging/check-sandbox.sh);
#   - the amd64 package installed with dpkg on a minimal Debian system,
#     then purged (packaging/check-install.sh).
#
# The package builds configure without the tests (-DBUILD_TESTING=OFF, and
# GoogleTest and Google Benchmark hidden from CMake), so they also show that
# the libraries, module and programs build without them.
# The packages are left in build/package-amd64/ and build/package-armhf/,
# the clean roots in build/package-root-amd64/ and build/package-root-armhf/.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
version=$(sed -nE 's/^project\(kv920_buzzer VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
cache="$PWD/build/deb-cache"

fail() { echo "package: $*" >&2; exit 1; }

# build NAME ARCH CMAKE-ARGS...: configure, build and pack build/NAME with
# the Debian build flags of ARCH. The cache is made anew, so that the flags
# are always today's.
build() {
  name=$1 arch=$2; shift 2
  log="build/$name.log"
  mkdir -p build
  echo "== package: $name" >&2
  flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH=$arch dpkg-buildflags --get "$1"; }
  rm -f "build/$name/CMakeCache.txt"
  CFLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" CXXFLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    LDFLAGS="$(flags LDFLAGS)" \
    cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUORVI_PACKAGE=ON -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DQUORVI_WERROR=ON "$@" >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: configure failed, see $log"; }
  cmake --build "build/$name" -j "$jobs" >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: build failed, see $log"; }
  rm -f "build/$name"/*.deb
  (cd "build/$name" && cpack -G DEB) >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; fail "$name: cpack failed, see $log"; }
}

# check DEB ARCH TRIPLET FILE...: the package's fields and that it holds the
# files (paths from /, with @ for the multiarch folder).
check() {
  deb=$1 arch=$2 triplet=$3; shift 3
  [ -f "$deb" ] || fail "$deb was not made"
  info=$(dpkg-deb --info "$deb")
  echo "$info" | grep -q "^ Architecture: $arch\$" || fail "$deb: architecture is not $arch"
  echo "$info" | grep -q "^ Version: $version\$" || fail "$deb: version is not $version"
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for f in "$@"; do
    path="./$(echo "$f" | sed "s|@|$triplet|")"
    echo "$contents" | grep -qx "$path" || fail "$deb lacks $path"
  done
  # Test helpers stay out of the packages.
  if echo "$contents" | grep -E '(_test|testutil|test_util|report_capture)\.' >/dev/null; then
    fail "$deb holds test files"
  fi
}

# check_depends DEB PACKAGE...: Depends names each PACKAGE, with a version,
# and nothing without one.
check_depends() {
  deb=$1; shift
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "package: $(basename "$deb"): Depends: $depends" >&2
  for p in "$@"; do
    echo ", $depends" | grep -qF ", $p (>= " ||
      fail "$deb: Depends lacks $p with a version: $depends"
  done
  echo "$depends" | tr ',' '\n' | grep -v '(' | grep . >/dev/null &&
    fail "$deb: Depends names a package without a version: $depends"
  return 0
}

# ELF machine of a file: 62 x86-64, 40 ARM.
elf_machine() {
  od -An -tu2 -j18 -N2 "$1" | tr -d ' '
}

# clean_root DEB ARCH ROOT: ROOT anew with DEB and the packages that apt
# installs for it on a system that has no package at all (Depends and
# Pre-Depends, no Recommends); their .debs in root_debs.
clean_root() {
  deb=$1 arch=$2 root=$3
  mkdir -p "$cache/$arch"
  chmod 777 "$cache/$arch"  # apt downloads as its own unprivileged user
  empty=$(mktemp)
  plan=$(apt-get install -s --no-install-recommends -o Dir::State::status="$empty" \
    -o Debug::NoLocking=1 "./$deb" 2>&1) ||
    { rm -f "$empty"; echo "$plan" >&2; fail "$deb: apt cannot resolve its Depends"; }
  rm -f "$empty"
  # "Inst NAME[:ARCH] (VERSION ... [ARCH])" for each package, the one
  # checked too.
  wanted=$(echo "$plan" | sed -nE 's/^Inst ([^ :]+)(:[a-z0-9]+)? \(([^ ]+) .*\[([a-z0-9]+)\].*/\1:\4=\3/p' |
    grep -v "^kv920-buzzer:")
  [ -n "$wanted" ] || { echo "$plan" >&2; fail "$deb: apt planned no packages"; }
  need=""
  for w in $wanted; do
    pkg=${w%%:*} rest=${w#*:}
    a=${rest%%=*} v=${rest#*=}
    file="${pkg}_$(echo "$v" | sed 's/:/%3a/')_$a.deb"
    [ -f "$cache/$arch/$file" ] || need="$need $pkg:$a=$v"
  done
  if [ -n "$need" ]; then
    echo "package: downloading into $cache/$arch:$need" >&2
    # Lists older than the archive name versions it no longer has: once
    # more after an update.
    # shellcheck disable=SC2086
    if ! (cd "$cache/$arch" && apt-get download -qq $need >/dev/null); then
      [ -z "${updated:-}" ] || fail "cannot download$need"
      updated=1
      apt-get update -qq >/dev/null || fail "cannot update the package lists"
      clean_root "$@"
      return 0
    fi
  fi
  rm -rf "$root"
  mkdir -p "$root"
  root_debs=""
  for w in $wanted; do
    pkg=${w%%:*} rest=${w#*:}
    a=${rest%%=*} v=${rest#*=}
    f="$cache/$arch/${pkg}_$(echo "$v" | sed 's/:/%3a/')_$a.deb"
    dpkg-deb -x "$f" "$root"
    root_debs="$root_debs $f"
  done
  dpkg-deb -x "$deb" "$root"
  # Mount points for the sandboxes.
  mkdir -p "$root/tmp" "$root/dev" "$root/proc" "$root/var/lib/kv920-buzzer/devices"
  echo "package: $(basename "$deb") in a clean root of $(echo "$wanted" | wc -w) packages," \
    "$(du -sk "$root" | cut -f1) KiB" >&2
}

# in_root ARCH ROOT PROGRAM ARGS...: runs ROOT's PROGRAM with only ROOT's
# files: amd64 with ROOT as / (bubblewrap), armhf under qemu-arm with ROOT
# as its prefix, no library path of its own and the machine's armhf
# libraries hidden (bubblewrap).
in_root() {
  arch=$1 root=$2 prog=$3; shift 3
  if [ "$arch" = amd64 ]; then
    bwrap --bind "$root" / --dev /dev --proc /proc --tmpfs /tmp --die-with-parent \
      --setenv TMPDIR /tmp -- "/usr/bin/$prog" "$@"
  else
    # qemu-arm falls back on the machine's own files for what the prefix
    # lacks: the machine's armhf libraries are hidden.
    set -- --ro-bind / / --dev /dev --proc /proc --bind "$tmp" "$tmp" -- \
      env -u LD_LIBRARY_PATH TMPDIR="$tmp" qemu-arm -L "$root" "$root/usr/bin/$prog" "$@"
    for d in /usr/lib/arm-linux-gnueabihf /lib/arm-linux-gnueabihf; do
      if [ -d "$d" ] && [ ! -L "$(dirname "$d")" ]; then
        set -- --tmpfs "$d" "$@"
      fi
    done
    bwrap --die-with-parent "$@"
  fi
}

# smoke ARCH ROOT TRIPLET: the packaged host in its clean root finds its module,
# runs a simulated device from the service's configuration folder and
# serves the pages until SIGTERM, which ends it with status 0.
smoke() {
  arch=$1 root=$2 triplet=$3
  in_root "$arch" "$root" buzzerhost --help >"$tmp/help" 2>&1 ||
    { cat "$tmp/help" >&2; fail "$arch: buzzerhost --help in the clean root failed"; }
  grep -q -- '--module' "$tmp/help" || fail "$arch: buzzerhost --help printed no usage"
  grep -qF "/usr/lib/$triplet/quorvi/libbuzzer.so" "$tmp/help" ||
    fail "$arch: the packaged buzzerhost does not default to the packaged module"
  # The example configuration, where the service reads its devices.
  cp "$root/usr/share/doc/kv920-buzzer/examples/device.json" \
    "$root/var/lib/kv920-buzzer/devices/hall.json"
  config=--config-dir=/etc/kv920-buzzer/devices
  [ "$arch" = amd64 ] || config="--config-dir=$root/var/lib/kv920-buzzer/devices"
  in_root "$arch" "$root" buzzerhost --simulate --interval=50 --polls=2 "$config" \
    >"$tmp/run" 2>&1 || { cat "$tmp/run" >&2; fail "$arch: the packaged host did not run"; }
  grep -q '"event":"connect".*"status":"OK"' "$tmp/run" ||
    { cat "$tmp/run" >&2; fail "$arch: the packaged module did not connect its device"; }

  in_root "$arch" "$root" buzzerhost --simulate --interval=50 --http=0 "$config" \
    >"$tmp/pages" 2>&1 &
  pid=$!
  # The host itself: the sandbox's or the emulator's child, not the shell.
  host_pid() {
    p=$pid
    while c=$(pgrep -P "$p" | head -n 1) && [ -n "$c" ]; do p=$c; done
    echo "$p"
  }
  # Until the pages listen and a poll was answered (at most 60 s).
  i=0
  until grep -q '"event":"http"' "$tmp/pages" && grep -q '"answered":true' "$tmp/pages"; do
    kill -0 "$pid" 2>/dev/null || { cat "$tmp/pages" >&2; fail "$arch: the host with --http ended"; }
    i=$((i + 1))
    [ "$i" -le 600 ] || { kill "$pid"; cat "$tmp/pages" >&2; fail "$arch: no pages after 60 s"; }
    sleep 0.1
  done
  port=$(sed -nE 's/.*"event":"http".*"port":([0-9]+).*/\1/p' "$tmp/pages" | head -n 1)
  ok=1
  curl -fsS "http://127.0.0.1:$port/" >"$tmp/page.html" && grep -qi '<html' "$tmp/page.html" &&
    curl -fsS "http://127.0.0.1:$port/metrics" | grep -q '^buzzerhost_polls_total' || ok=0
  kill -TERM "$(host_pid)"
  rc=0
  wait "$pid" || rc=$?
  [ "$ok" = 1 ] || { cat "$tmp/pages" >&2; fail "$arch: the packaged host served no pages"; }
  [ "$rc" = 0 ] || { cat "$tmp/pages" >&2; fail "$arch: SIGTERM ended the host with status $rc"; }
  echo "package: $arch: the packaged host ran, served its pages and stopped cleanly" >&2
}

runtime_files="usr/bin/buzzerhost usr/bin/buzzerctl usr/bin/alarmunit usr/bin/qrun
usr/bin/profiletool usr/lib/@/quorvi/libbuzzer.so usr/share/man/man1/buzzerhost.1.gz
usr/share/man/man1/buzzerctl.1.gz
usr/share/man/man1/alarmunit.1.gz usr/share/man/man1/qrun.1.gz
usr/share/man/man1/profiletool.1.gz usr/share/doc/kv920-buzzer/copyright
usr/share/doc/kv920-buzzer/changelog.gz usr/share/doc/kv920-buzzer/examples/device.json
usr/share/doc/kv920-buzzer/examples/alerts.yml lib/systemd/system/kv920-buzzer.service
usr/lib/sysusers.d/kv920-buzzer.conf etc/default/kv920-buzzer etc/kv920-buzzer/devices"
dev_files="usr/include/quorvi/app/device/device.h usr/include/quorvi/app/common/status.h
usr/include/quorvi/assets/lib/serial/xpltrace.h usr/include/quorvi/app/common/document/document.h
usr/lib/@/libquorvi_status.a usr/lib/@/libquorvi_document.a usr/lib/@/libquorvi_xmlreport.a
usr/lib/@/pkgconfig/quorvi-status.pc usr/lib/@/pkgconfig/quorvi-document.pc
usr/lib/@/cmake/quorvi/quorviConfig.cmake usr/lib/@/cmake/quorvi/quorviTargets.cmake
usr/share/doc/kv920-buzzer-dev/copyright usr/share/doc/kv920-buzzer-dev/changelog.gz"
# What the runtime package needs beyond the C and C++ libraries.
runtime_depends="libbson-1.0-0 libgoogle-glog0v6 libmicrohttpd12 libxslt1.1 libxml2"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Checks the packages of one architecture (ARCH TRIPLET ELF-MACHINE WHAT):
# their fields and files, the runtime package's Depends, and the host run
# from a clean root that holds the runtime package and its Depends.
check_packages() {
  cp_arch=$1 cp_triplet=$2 cp_machine=$3 cp_what=$4
  cp_dir=build/package-$cp_arch
  # shellcheck disable=SC2086
  check "$cp_dir/kv920-buzzer_${version}_$cp_arch.deb" "$cp_arch" "$cp_triplet" $runtime_files
  # shellcheck disable=SC2086
  check "$cp_dir/kv920-buzzer-dev_${version}_$cp_arch.deb" "$cp_arch" "$cp_triplet" $dev_files
  # shellcheck disable=SC2086
  check_depends "$cp_dir/kv920-buzzer_${version}_$cp_arch.deb" libc6 libstdc++6 $runtime_depends
  cp_root=build/package-root-$cp_arch
  clean_root "$cp_dir/kv920-buzzer_${version}_$cp_arch.deb" "$cp_arch" "$cp_root"
  [ "$(elf_machine "$cp_root/usr/lib/$cp_triplet/quorvi/libbuzzer.so")" = "$cp_machine" ] ||
    fail "the $cp_arch module is not $cp_what"
  smoke "$cp_arch" "$cp_root" "$cp_triplet"
}

build package-amd64 amd64
check_packages amd64 x86_64-linux-gnu 62 "an x86-64 file"
sh packaging/check-sandbox.sh build/package-root-amd64 ||
  fail "the host did not run under the service's restrictions"
# shellcheck disable=SC2086
sh packaging/check-install.sh build/package-debian-amd64 \
  "build/package-amd64/kv920-buzzer_${version}_amd64.deb" $root_debs || fail "the package did not install"

scripts/armhf-root.sh "$PWD/build/armhf-root"
# CMake picks Debian's multiarch library folder only for native builds.
build package-armhf armhf -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/armhf.cmake" \
  -DQUORVI_ARMHF_ROOT="$PWD/build/armhf-root" -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf
check_packages armhf arm-linux-gnueabihf 40 "an ARM file"

echo "package: amd64 and armhf packages built and checked:" >&2
ls build/package-amd64/*.deb build/package-armhf/*.deb >&2
