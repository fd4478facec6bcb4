#!/bin/sh
# Prepares the 32-bit ARM (armhf) target root for the cross build:
# installs the cross compiler and qemu-user when they are missing, then
# downloads the armhf packages of the libraries the build links and unpacks
# them into ROOT (default build/armhf-root). Debian's armhf -dev packages of
# libbson and glog conflict with the native ones, so they are unpacked, not
# installed. Idempotent: a complete root is left alone.
set -eu
cd "$(dirname "$0")/.."
ROOT=${1:-build/armhf-root}
PACKAGES="libbson-1.0-0 libbson-dev libgoogle-glog0v6 libgoogle-glog-dev \
libgflags2.2 libgflags-dev libgtest-dev libgmock-dev libunwind8 libunwind-dev \
liblzma5"

scripts/setup.sh --armhf

stamp="$ROOT/.complete"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$PACKAGES" ]; then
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

debs=$(mktemp -d)
trap 'rm -rf "$debs"' EXIT
chmod 777 "$debs"  # apt downloads as its own unprivileged user
echo "armhf-root: downloading armhf packages into $ROOT" >&2
pkgs=""
for p in $PACKAGES; do pkgs="$pkgs $p:armhf"; done
# shellcheck disable=SC2086
(cd "$debs" && apt-get download -qq $pkgs >/dev/null)

rm -rf "$ROOT"
mkdir -p "$ROOT"
for d in "$debs"/*.deb; do
  dpkg -x "$d" "$ROOT"
done
echo "$PACKAGES" >"$stamp"
