#!/bin/sh
# Installs the Debian packages the project needs to build, test and run.
# Idempotent and silent when everything is present. Run as root.
# Pass --armhf to also install what the 32-bit ARM cross build needs.
set -eu

PACKAGES="build-essential cmake pkg-config libbson-dev libgoogle-glog-dev \
libgflags-dev libgtest-dev libgmock-dev libbenchmark-dev libinih-dev libxml2-utils \
libmicrohttpd-dev libxslt1-dev chromium prometheus python3-jsonschema clang-tidy-14 \
clang-format-14 clang-14 libclang-rt-14-dev lua5.4"
if [ "${1:-}" = "--armhf" ]; then
  PACKAGES="$PACKAGES crossbuild-essential-armhf qemu-user"
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
