#!/bin/sh
# Installs the runtime package with dpkg on a minimal Debian system of this
# machine's release (debootstrap, variant minbase, with systemd), then
# removes and purges it:
#   check-install.sh ROOT DEB [DEPENDENCY.deb...]
# ROOT is made anew; the base system's .debs are kept in
# build/deb-cache/debootstrap/. DEPENDENCY.debs are what DEB's Depends need
# (scripts/package.sh passes those of its clean root).
# Checked after installing: the service's user exists and is in dialout; the
# state folder belongs to it, and /etc/kv920-buzzer/devices leads there;
# /etc/default/kv920-buzzer is a conffile; systemd-analyze verify takes the
# unit as installed (its man page aside: minbase has no man). After purging: no file of the package is left, nor the
# state folder. Run as root. Exit 0 when all held.
set -eu
cd "$(dirname "$0")/.."
root=$1 deb=$2; shift 2
fail() { echo "check-install: $*" >&2; exit 1; }
cache="$PWD/build/deb-cache/debootstrap"
mkdir -p "$cache"

# The release and the archive apt already uses for it.
. /etc/os-release
suite=$VERSION_CODENAME
mirror=$(apt-cache policy libc6 |
  sed -nE "s|^ +[0-9]+ (https?://[^ ]+) $suite/main [a-z0-9]+ Packages\$|\\1|p" | head -n 1)
[ -n "$mirror" ] || fail "apt names no archive for $suite/main"

rm -rf "$root"
log="$root.log"
debootstrap --variant=minbase --include=systemd --cache-dir="$cache" "$suite" "$root" \
  "$mirror" >"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "debootstrap failed, see $log"; }

# in_system COMMAND...: COMMAND inside the minimal system.
in_system() {
  bwrap --bind "$root" / --dev /dev --proc /proc --tmpfs /tmp --tmpfs /run --die-with-parent \
    -- "$@"
}
mkdir -p "$root/var/cache/kv920-debs"
for d in "$@"; do cp "$d" "$root/var/cache/kv920-debs/"; done
cp "$deb" "$root/var/cache/kv920-debs/"
in_system sh -c 'dpkg -i /var/cache/kv920-debs/*.deb' >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; fail "dpkg -i failed, see $log"; }

user=$(in_system getent passwd kv920-buzzer) || fail "no user kv920-buzzer after installing"
groups=$(in_system id -nG kv920-buzzer)
echo " $groups " | grep -q " dialout " || fail "kv920-buzzer is not in dialout: $groups"
owner=$(in_system stat -c '%U %a' /var/lib/kv920-buzzer/devices)
[ "$owner" = "kv920-buzzer 750" ] || fail "the state folder is $owner, not kv920-buzzer 750"
[ "$(in_system readlink -f /etc/kv920-buzzer/devices)" = /var/lib/kv920-buzzer/devices ] ||
  fail "/etc/kv920-buzzer/devices does not lead to the state folder"
in_system dpkg-query -W -f='${Conffiles}\n' kv920-buzzer | grep -q ' /etc/default/kv920-buzzer ' ||
  fail "/etc/default/kv920-buzzer is not a conffile"
in_system systemd-analyze verify --man=no /lib/systemd/system/kv920-buzzer.service >"$root.verify" 2>&1 ||
  { cat "$root.verify" >&2; fail "systemd-analyze verify refused the installed unit"; }
if [ -s "$root.verify" ]; then
  cat "$root.verify" >&2
  fail "systemd-analyze verify complained about the installed unit"
fi

files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}')
in_system dpkg --purge kv920-buzzer >>"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "purge failed"; }
for f in $files /var/lib/kv920-buzzer; do
  [ ! -e "$root$f" ] && [ ! -L "$root$f" ] || fail "$f is left after purging"
done
echo "check-install: installed on a minimal $suite system (user ${user%%:*} in dialout," \
  "state folder, conffile, unit verified) and purged" >&2
