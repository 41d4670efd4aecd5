#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package into a booted Debian 12 container and checks both units under a real
# systemd: readiness and status, the ports and who may open them, stop, restart after a crash, the
# journal's lines and priorities, the runtime folder systemd may link elsewhere, the user unit of a
# lingering user, and what installing, upgrading, removing and purging the package do to the services.
#
# Usage: systemd-check.sh [PACKAGE.deb]   (without one, scripts/package.sh builds it)
# Runs as root. The container's root is made once with debootstrap and kept outside the repository
# ($TOLVEX_CI_CACHE, default /var/cache/tolvex-ci); each run boots it with a throw-away overlay, so the
# cached root stays as debootstrap left it. The packages apt fetches are kept there too.
# Anything that keeps the container from booting is a failure, never a skip.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${TOLVEX_CI_CACHE:-/var/cache/tolvex-ci}
root=$cache/bookworm-root
archives=$cache/apt-archives
failures=0

die() {
    echo "systemd-check: $*" >&2
    exit 1
}
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
expect_equal() { # WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected \"$2\", got \"$3\""; fi
}

[ "$(id -u)" -eq 0 ] || die "it boots a container and must run as root"
for tool in debootstrap systemd-nspawn nsenter python3; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done

if [ $# -ge 1 ]; then
    package=$(readlink -f "$1")
else
    bash scripts/package.sh >/dev/null
    package=$(readlink -f "$(ls -t build-package/tolvex_*.deb | head -n 1)")
fi
[ -f "$package" ] || die "no package $package"

# The mirror this machine's apt uses for Debian itself.
mirror() {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^deb / && !/security/ { print $2; exit }
             /^URIs:/ && !/security/ { print $2; exit }'
}

started=$(date +%s)
if [ ! -d "$root" ]; then
    url=$(mirror)
    [ -n "$url" ] || die "no Debian mirror in /etc/apt/sources.list*"
    mkdir -p "$cache"
    rm -rf "$root.partial"
    echo "making the container's root from $url (once)"
    debootstrap --variant=minbase --include=systemd,dbus,systemd-sysv bookworm "$root.partial" "$url" \
        >"$cache/debootstrap.log" 2>&1 || die "debootstrap failed, see $cache/debootstrap.log"
    mv "$root.partial" "$root"
fi
mkdir -p "$archives"

# Each wait polls until its condition holds, with a deadline generous enough for a loaded machine.
wait_until() { # SECONDS COMMAND...
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

work=$(mktemp -d)
nspawn_pid=
container_ended() { ! kill -0 "$nspawn_pid" 2>/dev/null; }
cleanup() {
    if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
        # SIGTERM asks the container's systemd to shut down.
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        wait_until 60 container_ended || kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cp "$package" "$work/"
systemd-nspawn -D "$root" -b --register=no --keep-unit --volatile=overlay --console=read-only \
    -M "tolvex-check-$$" --bind-ro="$work":/mnt/tolvex --bind="$archives":/var/cache/apt/archives \
    >"$work/boot.log" 2>&1 &
nspawn_pid=$!
leader_found() {
    leader=$(ps -o pid= -o comm= --ppid "$nspawn_pid" | awk '$2 == "systemd" { print $1; exit }')
    [ -n "$leader" ]
}
leader=
if ! wait_until 60 leader_found; then
    cat "$work/boot.log" >&2
    die "the container did not boot"
fi
leader_found
# A command in the container, with a clean environment.
c() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
booted() { c systemctl is-system-running | grep -Eqx 'running|degraded'; }
if ! wait_until 120 booted; then
    cat "$work/boot.log" >&2
    die "the container's systemd did not finish booting"
fi
pass "container booted in $(($(date +%s) - started)) s since the start"

apt_get() { c env DEBIAN_FRONTEND=noninteractive apt-get -q "$@" >>"$work/apt.log" 2>&1; }
# libpam-systemd gives a lingering user a service manager, as on any full Debian system.
apt_get update && apt_get install -y --no-install-recommends "/mnt/tolvex/$(basename "$package")" libpam-systemd ||
    die "the package did not install: $(cat "$work/apt.log")"
pass "package installed with the container's apt"

unit=tolvex-gateway.service
show() { c systemctl show -p "$2" --value "$1"; }
# The user unit, as the user who runs it.
user_systemctl() { c runuser -u carol -- env XDG_RUNTIME_DIR="/run/user/$carol" systemctl --user "$@"; }
# A loopback port nobody listens on now, from the host's free ones (the container shares its network).
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# --- installing: the package makes the group, reloads systemd, enables and starts nothing ----------------
expect_equal "the package enables no service" disabled "$(c systemctl is-enabled "$unit" || true)"
expect_equal "the package starts no service" inactive "$(show "$unit" ActiveState)"
c getent group tolvex-admin >/dev/null && pass "the group tolvex-admin exists" || fail "no group tolvex-admin"

c useradd -m -G dialout alice
c useradd -m bob

# --- the gateway unit ------------------------------------------------------------------------------------
server_port=$(free_port)
closed_port=$(free_port)
c systemctl start "$unit" || fail "systemctl start $unit"
expect_equal "an empty gateway is ready and says so" "0 ports, 0 links up, 0 applications" \
    "$(show "$unit" StatusText)"
gateway_add() { c tolvex --system add "$@" >/dev/null; }
gateway_add COM1 --tcp-server "127.0.0.1:$server_port" || fail "tolvex add COM1 on the gateway"
gateway_add COM2 --tcp-client "127.0.0.1:$closed_port" || fail "tolvex add COM2 on the gateway"
c systemctl restart "$unit" || fail "systemctl restart $unit"
# Type=notify: start returns at READY=1, which comes once the stored ports are made.
expect_equal "READY comes once the stored ports are made" "2 ports, 0 links up, 0 applications" \
    "$(show "$unit" StatusText)"
expect_equal "a gateway port belongs to dialout, mode 0660" "dialout 660" \
    "$(c stat -L -c '%G %a' /run/tolvex/COM1)"

# A member of dialout reads what a loopback peer sends; a user outside cannot open the port.
read_port() { # USER PORT-PATH OUTPUT
    c runuser -u "$1" -- timeout 60 head -c 12 "$2" >"$3" 2>&1 || true
}
send_to() { c bash -c "exec 3<>/dev/tcp/127.0.0.1/$1 && printf hello-tolvex >&3"; }
status_is() { [ "$(show "$1" StatusText)" = "$2" ]; }
user_status_is() { [ "$(user_systemctl show -p StatusText --value tolvex.service)" = "$1" ]; }
read_port alice /run/tolvex/COM1 "$work/alice" &
reader=$!
wait_until 60 status_is "$unit" "2 ports, 0 links up, 1 application" ||
    fail "the status does not follow an application opening a port: $(show "$unit" StatusText)"
send_to "$server_port" || fail "the peer could not connect to COM1's server"
wait "$reader"
expect_equal "a member of dialout receives the peer's bytes" hello-tolvex "$(cat "$work/alice")"
if c runuser -u bob -- sh -c 'exec 3<>/run/tolvex/COM1' 2>/dev/null; then
    fail "a user outside dialout opened a gateway port"
else
    pass "a user outside dialout cannot open a gateway port"
fi

journal() { c journalctl --no-pager -o cat "$@"; }
grep -qx "COM1: port /run/tolvex/COM1" <<<"$(journal -u "$unit")" && pass "the journal tells each port made" ||
    fail "the journal does not tell \"COM1: port /run/tolvex/COM1\""
warnings=$(journal -u "$unit" -p warning)
grep -q "^COM2 -> 127.0.0.1:$closed_port: \[111\] Connection refused" <<<"$warnings" &&
    pass "journalctl -p warning shows a failing link" || fail "a failing link is not a warning: $warnings"
grep -q "COM1: port" <<<"$warnings" && fail "events are logged as warnings" || pass "events are not warnings"

c systemctl stop "$unit" || fail "systemctl stop $unit"
expect_equal "stopping ends with success" success "$(show "$unit" Result)"
expect_equal "stopping ends with exit code 0" 0 "$(show "$unit" ExecMainStatus)"
c test -e /run/tolvex/COM1 && fail "a port is left after stop" || pass "stop removes the ports"
grep -qx "COM1: port removed" <<<"$(journal -u "$unit")" && pass "the journal tells each port removed" ||
    fail "the journal does not tell \"COM1: port removed\""

c systemctl start "$unit" || fail "systemctl start $unit again"
crashed=$(show "$unit" MainPID)
c bash -c "kill -KILL $crashed"
restarted() {
    local pid
    pid=$(show "$unit" MainPID)
    [ "$pid" != 0 ] && [ "$pid" != "$crashed" ] && [ "$(show "$unit" ActiveState)" = active ] &&
        c test -e /run/tolvex/COM1
}
wait_until 60 restarted && pass "after kill -9 systemd starts the gateway again with its ports" ||
    fail "the gateway was not restarted with its ports after kill -9"

# systemd keeps a preserved runtime folder in /run/private and links /run/tolvex to it.
c mkdir -p "/etc/systemd/system/$unit.d"
c sh -c "printf '[Service]\nRuntimeDirectoryPreserve=yes\n' >/etc/systemd/system/$unit.d/preserve.conf"
c systemctl daemon-reload
c systemctl restart "$unit" || fail "the gateway does not start with RuntimeDirectoryPreserve=yes"
c test -L /run/tolvex && pass "with RuntimeDirectoryPreserve=yes /run/tolvex is a link" ||
    fail "with RuntimeDirectoryPreserve=yes /run/tolvex is no link (nothing was checked)"
expect_equal "with the folder linked the ports are made as before" "dialout 660" \
    "$(c stat -L -c '%G %a' /run/tolvex/COM1 2>&1)"

# --- the user unit of a lingering user, beside the running gateway ----------------------------------------
c useradd -m carol
carol=$(c id -u carol)
c loginctl enable-linger carol
wait_until 60 c test -S "/run/user/$carol/systemd/private" || die "carol's service manager did not start"
user_port=$(free_port)
user_systemctl start tolvex.service || fail "systemctl --user start tolvex"
expect_equal "the user unit is ready and says so" "0 ports, 0 links up, 0 applications" \
    "$(user_systemctl show -p StatusText --value tolvex.service)"
c runuser -u carol -- env HOME=/home/carol XDG_RUNTIME_DIR="/run/user/$carol" \
    tolvex add COM1 --tcp-server "127.0.0.1:$user_port" >/dev/null || fail "tolvex add COM1 as carol"
user_link=/run/user/$carol/tolvex/COM1
expect_equal "a user unit's port is its user's alone, mode 0600" "carol 600" "$(c stat -L -c '%U %a' "$user_link")"
read_port carol "$user_link" "$work/carol" &
reader=$!
wait_until 60 user_status_is "1 port, 0 links up, 1 application" ||
    fail "the user unit's status does not follow an application"
send_to "$user_port" || fail "the peer could not connect to carol's COM1"
wait "$reader"
expect_equal "the user receives the peer's bytes" hello-tolvex "$(cat "$work/carol")"
c runuser -u bob -- sh -c "exec 3<>$user_link" 2>/dev/null && fail "another user opened carol's port" ||
    pass "another user cannot open a user unit's port"

expect_equal "the user's own Tolvex has the common creation block" carol \
    "$(c stat -c %U /dev/shm/Tolvex_Create_VSP_Information 2>&1)"
c test -e /dev/shm/Tolvex_Gateway_Create_VSP_Information && pass "the gateway has a creation block of its own" ||
    fail "the gateway has no creation block of its own: $(c ls -l /dev/shm)"

crashed=$(user_systemctl show -p MainPID --value tolvex.service)
c bash -c "kill -KILL $crashed"
user_restarted() {
    local pid
    pid=$(user_systemctl show -p MainPID --value tolvex.service)
    [ "$pid" != 0 ] && [ "$pid" != "$crashed" ] && c test -e "$user_link"
}
wait_until 60 user_restarted && pass "after kill -9 the user unit starts again with its ports" ||
    fail "the user unit was not restarted with its ports after kill -9"
user_systemctl stop tolvex.service || fail "systemctl --user stop tolvex"
expect_equal "the user unit stops with success" success "$(user_systemctl show -p Result --value tolvex.service)"
c test -e "$user_link" && fail "a port of the user unit is left after stop" || pass "stop removes the user's ports"
# As root, --user-unit would look for root's own units only.
user_journal=$(journal _SYSTEMD_USER_UNIT=tolvex.service _UID="$carol")
grep -qx "COM1: port $user_link" <<<"$user_journal" && pass "the journal tells the user unit's ports" ||
    fail "the journal does not tell \"COM1: port $user_link\""
if [ -z "$user_journal" ] || grep -q "Permission denied" <<<"$user_journal"; then
    fail "the user's Tolvex was refused beside the gateway: $user_journal"
else
    pass "the user's Tolvex runs beside the gateway unrefused"
fi

# --- upgrading, removing and purging ----------------------------------------------------------------------
c systemctl enable "$unit" >/dev/null 2>&1
user_systemctl enable --now tolvex.service >/dev/null 2>&1
before=$(show "$unit" MainPID)
user_before=$(user_systemctl show -p MainPID --value tolvex.service)
apt_get install -y --reinstall "/mnt/tolvex/$(basename "$package")" || fail "the package did not install again"
expect_equal "an upgrade reloads systemd" no "$(show "$unit" NeedDaemonReload)"
after=$(show "$unit" MainPID)
[ "$after" != 0 ] && [ "$after" != "$before" ] && pass "an upgrade restarts the running gateway" ||
    fail "an upgrade did not restart the running gateway ($before, then $after)"
user_after=$(user_systemctl show -p MainPID --value tolvex.service)
[ "$user_after" != 0 ] && [ "$user_after" != "$user_before" ] && pass "an upgrade restarts a running user unit" ||
    fail "an upgrade did not restart the running user unit ($user_before, then $user_after)"

apt_get remove -y tolvex || fail "apt-get remove tolvex"
expect_equal "removing the package stops the gateway" inactive "$(show "$unit" ActiveState)"
expect_equal "removing the package stops the user units" inactive \
    "$(user_systemctl show -p ActiveState --value tolvex.service)"
expect_equal "a removed package's gateway unit is masked" masked "$(c systemctl is-enabled "$unit" || true)"
c dpkg --purge tolvex >/dev/null || fail "dpkg --purge tolvex"
links=$(c find /etc/systemd/system -name "$unit")
expect_equal "purging removes the enable links and the mask" "" "$links"

echo "systemd-check: $failures failures, $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
