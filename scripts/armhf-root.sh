#!/bin/sh
# Prepares the 32-bit ARM (armhf) target root for the cross build:
# installs the cross compiler and qemu-user when they are missing, then
# downloads the armhf packages of the libraries the build links and unpacks
# them into ROOT (default build/armhf-root). Debian's armhf -dev packages
# conflict with the native ones, so they are unpacked, not installed.
# Idempotent: a complete root is left alone.
#
# The root holds the -dev packages named below and the libraries they need
# at run time (what apt installs for them on an empty system), without the C
# library, the compiler's runtime and their headers: the cross toolchain
# brings its own, and a second copy in the root would hide its headers.
# For dpkg-shlibdeps, which computes the armhf package's Depends, the
# packages' symbols and shlibs files are gathered in ROOT/DEBIAN/ (the
# place of a package being built), and ROOT/toolchain/ holds a copy of the
# toolchain's C and C++ libraries with the symbols files of Debian's armhf
# libc6, libstdc++6 and libgcc-s1, so that those are named by their Debian
# packages, and iconv's converters (gconv) from libc6.
# The .debs are kept in build/deb-cache/armhf/ (shared with scripts/package.sh).
set -eu
cd "$(dirname "$0")/.."
ROOT=${1:-build/armhf-root}
# pkg-config reads the modules that libmicrohttpd.pc's Requires.private
# names (gnutls and what gnutls.pc names) even for a shared link.
PC_ONLY="libgnutls28-dev nettle-dev libtasn1-6-dev libidn2-dev libp11-kit-dev"
# The libraries the build links (with their headers) and the test frameworks.
DEV="libbson-dev libgoogle-glog-dev libgflags-dev libunwind-dev libgtest-dev libgmock-dev \
libmicrohttpd-dev libxslt1-dev libxml2-dev $PC_ONLY"
# Their libraries; apt adds what these need at run time.
RUNTIME="libbson-1.0-0 libgoogle-glog0v6 libgflags2.2 libunwind8 libmicrohttpd12 libxslt1.1 \
libxml2"
# Brought by the cross toolchain; only their symbols files are used.
TOOLCHAIN="libc6 libstdc++6 libgcc-s1"
TOOLCHAIN_SKIP="$TOOLCHAIN gcc-12-base libcrypt1"
TOOLCHAIN_LIBS=/usr/arm-linux-gnueabihf/lib

scripts/setup.sh --armhf

stamp="$ROOT/.complete"
# What the root holds; a change of the lists or of its layout makes it anew.
want="$DEV | $RUNTIME | $TOOLCHAIN | symbols, shlibs, gconv"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi
# The armhf package lists arrive with an update after adding the architecture.
if ! apt-cache show libbson-dev:armhf >/dev/null 2>&1; then
  echo "armhf-root: updating package lists" >&2
  apt-get update -qq >/dev/null
fi

cache="$PWD/build/deb-cache/armhf"
mkdir -p "$cache"
chmod 777 "$cache"  # apt downloads as its own unprivileged user

# What apt installs for the runtime libraries on an empty system, as
# NAME=VERSION, without the toolchain's packages.
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
args=""
for p in $RUNTIME; do args="$args $p:armhf"; done
# shellcheck disable=SC2086
plan=$(apt-get install -s --no-install-recommends -o Dir::State::status="$empty" \
  -o Debug::NoLocking=1 $args 2>&1) || { echo "$plan" >&2; exit 1; }
runtime=$(echo "$plan" | sed -nE 's/^Inst ([^ :]+)(:armhf)? \(([^ ]+) .*/\1=\3/p')
selected=""
for entry in $runtime; do
  case " $TOOLCHAIN_SKIP " in *" ${entry%%=*} "*) continue ;; esac
  selected="$selected $entry"
done
for p in $DEV $TOOLCHAIN; do
  v=$(apt-cache policy "$p:armhf" | sed -nE 's/^  Candidate: (.+)/\1/p')
  [ -n "$v" ] && [ "$v" != "(none)" ] || { echo "armhf-root: no $p:armhf" >&2; exit 1; }
  selected="$selected $p=$v"
done

# deb NAME=VERSION: the cached file of the package (empty until downloaded).
deb() {
  n=${1%%=*} v=${1#*=}
  for f in "$cache/${n}_$(echo "$v" | sed 's/:/%3a/')_armhf.deb" \
    "$cache/${n}_$(echo "$v" | sed 's/:/%3a/')_all.deb"; do
    [ -f "$f" ] && { echo "$f"; return 0; }
  done
  return 0
}
need=""
for entry in $selected; do
  [ -n "$(deb "$entry")" ] || need="$need ${entry%%=*}:armhf=${entry#*=}"
done
if [ -n "$need" ]; then
  echo "armhf-root: downloading into $cache:$need" >&2
  # shellcheck disable=SC2086
  (cd "$cache" && apt-get download -qq $need >/dev/null)
fi

rm -rf "$ROOT"
mkdir -p "$ROOT/DEBIAN" "$ROOT/toolchain/DEBIAN" "$ROOT/toolchain/lib"
: >"$ROOT/DEBIAN/symbols"
: >"$ROOT/DEBIAN/shlibs"
: >"$ROOT/toolchain/DEBIAN/symbols"
: >"$ROOT/toolchain/DEBIAN/shlibs"
count=0
bytes=0
for entry in $selected; do
  f=$(deb "$entry")
  [ -n "$f" ] || { echo "armhf-root: ${entry%%=*} was not downloaded" >&2; exit 1; }
  dest=$ROOT
  case " $TOOLCHAIN " in *" ${entry%%=*} "*) dest=$ROOT/toolchain ;; esac
  if [ "$dest" = "$ROOT" ]; then
    dpkg-deb -x "$f" "$ROOT"
    count=$((count + 1))
    bytes=$((bytes + $(stat -c %s "$f")))
  fi
  for member in symbols shlibs; do
    dpkg-deb --info "$f" "$member" >>"$dest/DEBIAN/$member" 2>/dev/null || true
  done
  # The cross toolchain's C library comes without iconv's converters
  # (gconv): those of Debian's armhf libc6, for the emulator (GCONV_PATH).
  if [ "${entry%%=*}" = libc6 ]; then
    dpkg-deb --fsys-tarfile "$f" | tar -x -C "$ROOT/toolchain" --wildcards './usr/lib/*/gconv/*'
  fi
done
# The toolchain's copies of the libraries its symbols files describe.
for soname in $(sed -nE 's/^([^ *|#][^ ]*\.so[^ ]*) .*/\1/p' "$ROOT/toolchain/DEBIAN/symbols"); do
  if [ -f "$TOOLCHAIN_LIBS/$soname" ]; then
    cp -L "$TOOLCHAIN_LIBS/$soname" "$ROOT/toolchain/lib/$soname"
  fi
done
echo "armhf-root: $count packages ($((bytes / 1024)) KiB of .debs), $(du -sk "$ROOT" | cut -f1) KiB unpacked in $ROOT" >&2
echo "$want" >"$stamp"
