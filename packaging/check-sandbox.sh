#!/bin/sh
# Runs the packaged host under the restrictions of kv920-buzzer.service
# where systemd is not PID 1:
#   check-sandbox.sh ROOT
# ROOT is an unpacked root holding the runtime package and its Depends
# (scripts/package.sh makes one). In a bubblewrap sandbox the root is bound
# read-only (ProtectSystem=strict), /tmp is a fresh tmpfs (PrivateTmp), there
# is no /home or /root (ProtectHome), only the state folder
# /var/lib/kv920-buzzer is writable (StateDirectory), and the programs run
# through chroot as an unprivileged user whose only other group is dialout
# (User=, SupplementaryGroups=), with no capabilities and no new privileges
# (CapabilityBoundingSet=, NoNewPrivileges=) and the unit's umask.
# The alarm unit is the packaged alarmunit on a pseudo-terminal, the device
# hall.json in /etc/kv920-buzzer/devices, the service's --config-dir.
# Checked: 5 polls answered; a "replace" request saved the new configuration
# over hall.json in the state folder; a run without --polls, as the service
# runs, answered and serves its pages, and SIGTERM ends it with status 0.
# Run as root (bubblewrap, chroot). Exit 0 when all held.
set -eu
root=$(cd "$1" && pwd)
fail() { echo "check-sandbox: $*" >&2; exit 1; }
[ -x "$root/usr/bin/buzzerhost" ] || fail "$root holds no buzzerhost"

uid=65534                                    # nobody
gid=$(getent group nogroup | cut -d: -f3)
dialout=$(getent group dialout | cut -d: -f3)
[ -n "$gid" ] && [ -n "$dialout" ] || fail "no nogroup or dialout group here"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvi-sandbox-XXXXXX")
trap 'rm -rf "$work"' EXIT
state="$work/state"
mkdir -p "$state/devices"
chmod 0750 "$state" "$state/devices"

# The script that runs inside the sandbox, with the host's / read-only, the
# root at /mnt/sandbox, its results into /mnt/out.
cat >"$work/inside.sh" <<'EOF'
set -eu
# The command words that run a program as the service runs it (a simple
# command, so that "$!" of one started in the background is the program).
as_service="setpriv --no-new-privs -- chroot --userspec=$UID_:$GID_ --groups=$DIALOUT /mnt/sandbox"
umask 0077
$as_service /usr/bin/alarmunit >/mnt/sandbox/tmp/unit 2>/mnt/sandbox/tmp/unit.err &
unit=$!
i=0
until grep -qs '^/dev/pts/' /mnt/sandbox/tmp/unit; do
  i=$((i + 1)); [ "$i" -le 300 ] || { cat /mnt/sandbox/tmp/unit.err >&2; exit 10; }
  sleep 0.1
done
pty=$(head -n 1 /mnt/sandbox/tmp/unit)
for f in hall new; do
  mute=0; [ "$f" = new ] && mute=1
  printf '{"timeout": 500, "comstr": "%s:9600,N,8,1", "name": "hall", "id": "buzzer-1",\n "highfreq": 0, "relais": 0, "mute": %s, "alarm": 0}\n' \
    "$pty" "$mute" >/mnt/sandbox/var/lib/kv920-buzzer/$f.json
done
mv /mnt/sandbox/var/lib/kv920-buzzer/hall.json /mnt/sandbox/var/lib/kv920-buzzer/devices/hall.json
chown -R "$UID_:$GID_" /mnt/sandbox/var/lib/kv920-buzzer
rc=0
$as_service /usr/bin/buzzerhost --interval=50 --polls=5 \
  --request=3:replace=/var/lib/kv920-buzzer/new.json --config-dir=/etc/kv920-buzzer/devices \
  >/mnt/sandbox/tmp/bounded 2>&1 || rc=$?
cp /mnt/sandbox/tmp/bounded /mnt/out/bounded
[ "$rc" = 0 ] || { echo "bounded run: exit status $rc" >&2; exit 11; }

$as_service /usr/bin/buzzerhost --interval=50 --http=0 --config-dir=/etc/kv920-buzzer/devices \
  >/mnt/sandbox/tmp/service 2>&1 &
host=$!
i=0
until grep -qs '"event":"http"' /mnt/sandbox/tmp/service && grep -q '"answered":true' /mnt/sandbox/tmp/service; do
  i=$((i + 1)); [ "$i" -le 600 ] || { cp /mnt/sandbox/tmp/service /mnt/out/service; exit 12; }
  sleep 0.1
done
port=$(sed -nE 's/.*"event":"http".*"port":([0-9]+).*/\1/p' /mnt/sandbox/tmp/service | head -n 1)
curl -fsS "http://127.0.0.1:$port/metrics" >/mnt/out/metrics || true
kill -TERM "$host"
rc=0
wait "$host" || rc=$?
cp /mnt/sandbox/tmp/service /mnt/out/service
kill -TERM "$unit"
wait "$unit" || true
echo "$rc" >/mnt/out/service.rc
EOF

mkdir -p "$work/out"
bwrap --ro-bind / / --dev /dev --tmpfs /mnt --ro-bind "$root" /mnt/sandbox --dev /mnt/sandbox/dev --proc /mnt/sandbox/proc \
  --tmpfs /mnt/sandbox/tmp --bind "$state" /mnt/sandbox/var/lib/kv920-buzzer --bind "$work/out" /mnt/out \
  --unshare-pid --unshare-ipc --unshare-net --die-with-parent \
  --setenv UID_ "$uid" --setenv GID_ "$gid" --setenv DIALOUT "$dialout" --setenv TMPDIR /tmp \
  -- sh "$work/inside.sh" || {
  rc=$?
  cat "$work/out/bounded" "$work/out/service" 2>/dev/null >&2 || true
  fail "the sandboxed run failed (status $rc)"
}

out="$work/out"
answered=$(grep -c '"event":"poll".*"answered":true' "$out/bounded" || true)
[ "$answered" = 5 ] || { cat "$out/bounded" >&2; fail "$answered of 5 polls answered"; }
grep -q '"event":"request".*replace.*"status":"OK"' "$out/bounded" ||
  { cat "$out/bounded" >&2; fail "the replace request did not succeed"; }
grep -q '"mute" *: *1' "$state/devices/hall.json" ||
  { cat "$state/devices/hall.json" >&2; fail "the replaced configuration was not saved"; }
owner=$(stat -c %u "$state/devices/hall.json")
[ "$owner" = "$uid" ] || fail "the saved configuration belongs to $owner, not the service user"
grep -q '^buzzerhost_answered_polls_total{[^}]*device="hall"[^}]*} [1-9]' "$out/metrics" ||
  { cat "$out/service" >&2; fail "the service-like run served no answered polls"; }
[ "$(cat "$out/service.rc")" = 0 ] ||
  { cat "$out/service" >&2; fail "SIGTERM ended the host with status $(cat "$out/service.rc")"; }
echo "check-sandbox: 5 polls answered, replace saved in the state folder, SIGTERM ends with 0," \
  "as uid $uid with groups $gid,$dialout" >&2
