#!/usr/bin/env bash
# The installed bundle under a real systemd: a system manager booted in namespaces of its own (processes,
# mounts, network), with /opt holding the bundle as the install rules lay it out, /etc an overlay of the
# machine's (so the hosts file the daemon blocks in is the namespace's own), and /run and /var/lib empty. It
# registers the units through the bundle's own tool and checks that
#   - the daemon and the filter work under the units' sandboxing: health with the filter's report, a session
#     started by a peer run as another user, and the block in the hosts file;
#   - unregistering leaves the running daemon serving its session, and registering again reaches it;
#   - a daemon that fails at once, again and again, is started again each time and puts no unit into a failed
#     state, and once it is whole again it resumes the session;
#   - another build put at the daemon's path takes the daemon's place mid-session as the unit's main process,
#     and a file that ends at once in its place leaves the daemon serving, its journal saying why.
# Before that, scripts/install runs there as on a computer of its own (/usr an overlay of the machine's): it
# installs, registers again over a registered bundle, and --remove takes the units and every placed file away.
#
#   units-under-systemd.sh <build folder> <app peer> <program with the daemon's identity that ends at once>
#
# Needs root, unshare and systemd; exits 77 (skipped) with the reason where the machine does not allow it.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

if [[ ${1:-} == --boot ]]; then
    # Inside the new namespaces, as their first process: lay out the file system and become systemd.
    work=$2
    mount --make-rprivate /
    # The namespace's own processes, as its manager numbers them.
    mount -t proc -o nosuid,nodev,noexec proc /proc
    mount -t tmpfs -o mode=0755 tmpfs /run
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc,workdir=$work/etc-work" /etc
    mount -t tmpfs -o mode=0755 tmpfs /etc/systemd/system
    # The package database stays readable, for the install script's look at what is installed.
    mount --bind /var/lib/dpkg "$work/dpkg"
    mount -t tmpfs -o mode=0755 tmpfs /var/lib
    mkdir /var/lib/dpkg
    mount --move "$work/dpkg" /var/lib/dpkg
    mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/usr,workdir=$work/usr-work" /usr
    mount --bind "$work/opt" /opt
    # The machine's devices and kernel settings are not this manager's to touch.
    mount -o remount,bind,ro /sys 2>/dev/null || true
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' >/etc/hosts
    # Only the journal runs beside our units: everything else the standard targets pull in is masked.
    for wanted in /lib/systemd/system/*.target.wants/*; do
        unit=$(basename "$wanted")
        [[ $unit == systemd-journald* ]] || ln -sf /dev/null "/etc/systemd/system/$unit"
    done
    printf '[Unit]\nDescription=Mirelund units under test\n' >/etc/systemd/system/mirelund-test.target
    ip link set lo up
    exec env container=mirelund-test /lib/systemd/systemd --system --unit=mirelund-test.target \
        --log-target=journal-or-kmsg
fi

build=${1:?build folder}
peer=${2:?app peer}
probe=${3:?probe daemon}
[[ $(id -u) -eq 0 ]] || skip "needs root to boot a system manager in namespaces"
[[ -x /lib/systemd/systemd ]] || skip "systemd is not installed"
command -v unshare >/dev/null || skip "unshare is not installed"
unshare --pid --fork --mount --net true 2>/dev/null || skip "this machine does not allow new namespaces"
grep -qw overlay /proc/filesystems || skip "this kernel has no overlay file system"

work=$(mktemp -d /var/tmp/mirelund-systemd.XXXXXX)
manager=
cleanup() {
    [[ -n $manager ]] && kill -9 "$manager" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir -p "$work/etc" "$work/etc-work" "$work/usr" "$work/usr-work" "$work/dpkg" "$work/opt/MirelundTest"
cmake --install "$build" --component Bundle --prefix "$work/opt" >/dev/null
install -m 0755 "$peer" "$work/opt/MirelundTest/mirelund-client"
install -m 0755 "$probe" "$work/opt/MirelundTest/probe-daemon"
# A program that fails at once, as one whose every start crashes would; it counts its starts by unit.
printf '#!/bin/sh\necho started >>"/var/lib/failing-starts-$1"\nexit 1\n' >"$work/opt/MirelundTest/failing"
chmod 0755 "$work/opt/MirelundTest/failing"

# The namespaces, and everything in them, end with this script however it ends.
setpriv --pdeathsig KILL unshare --kill-child --pid --fork --mount --net --uts --ipc "$0" --boot "$work" \
    >"$work/boot.log" 2>&1 &
inside() { nsenter --target "$manager" --mount --pid --net -- "$@"; }
for _ in $(seq 200); do
    manager=$(pgrep -f -n -- "--unit=mirelund-test.target" || true)
    [[ -n $manager ]] && [[ $(inside systemctl is-system-running 2>/dev/null) =~ ^(running|degraded)$ ]] && break
    sleep 0.1
done
[[ -n $manager ]] || { cat "$work/boot.log"; skip "systemd did not boot in the namespaces"; }

bundle=/opt/Mirelund.app/Contents/MacOS
daemon=com.example.mirelund.daemon.service
filter=com.example.mirelund.filter.service
units=("$daemon" com.example.mirelund.daemon.socket com.example.mirelund.daemon.rules.socket
    com.example.mirelund.daemon.path "$filter")
show() { inside systemctl show -P "$2" "$1"; }
journal() { inside journalctl --no-pager -q -o cat "$@" || true; }
# As another user, as the application runs; a line for a refusal or a failure is no success.
client() { inside setpriv --reuid=65534 --regid=65534 --clear-groups /opt/MirelundTest/mirelund-client / "$@"; }
await() { # <what> <command...>: the command succeeds within 30 s
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    journal
    fail "$what"
}
no_unit_failed() {
    local unit
    for unit in "${units[@]}"; do
        [[ $(show "$unit" ActiveState) != failed ]] || fail "$unit failed: $(show "$unit" Result)"
    done
}
answers() { [[ $(client "$@") == ok* ]]; }
filter_applied() { [[ $(client health) == *'"outcome":"applied"'* ]]; }
session_rules_applied() { [[ $(client health) == *'"ruleCount":1,'* ]]; }
session_running() { [[ $(client session) == "ok {"* ]]; }
blocked() { inside grep -q "BEGIN MIRELUND" /etc/hosts; }

echo "scripts/install: installed, registered, installed again over it, and removed"
sources=$(realpath "$(dirname "$0")/../..")
install_inside() {
    inside env MIRELUND_BUILD_DIR="$build" "$sources/scripts/install" "$@" >"$work/install.log" 2>&1 ||
        fail "scripts/install $*: $(cat "$work/install.log")"
}
sockets_and_path=(com.example.mirelund.daemon.socket com.example.mirelund.daemon.rules.socket
    com.example.mirelund.daemon.path)
install_inside
inside test -x "$bundle/Mirelund" || fail "scripts/install placed no bundle"
inside "$bundle/mirelund-services" register || fail "register"
# Registered, but with nothing running: only a registration by the next install starts the sockets again.
inside "$bundle/mirelund-services" unregister || fail "unregister"
inside touch /etc/systemd/system/com.example.mirelund.daemon.service
install_inside
for unit in "${sockets_and_path[@]}"; do
    [[ $(show "$unit" ActiveState) == active ]] || fail "installing over a registered bundle left $unit inactive"
done
install_inside --remove
for unit in "${units[@]}"; do
    inside test ! -e "/etc/systemd/system/$unit" || fail "--remove left the unit $unit"
    [[ $(show "$unit" ActiveState) != active ]] || fail "--remove left $unit active"
done
for place in /opt/Mirelund.app /usr/local/bin/mirelund /usr/share/bash-completion/completions/mirelund \
    /usr/share/polkit-1/actions/com.example.mirelund.services.policy /usr/local/share/applications \
    /usr/local/share/metainfo /usr/local/share/man/man1/mirelund.1 /usr/local/share/icons; do
    inside test ! -e "$place" || fail "--remove left $place"
done
# The rest runs on the bundle as the install rules lay it out.
cmake --install "$build" --component Bundle --prefix "$work/opt" >/dev/null

echo "Registering through the bundle's tool"
inside "$bundle/mirelund-services" register || fail "register"
for unit in com.example.mirelund.daemon.socket com.example.mirelund.daemon.rules.socket \
    com.example.mirelund.daemon.path; do
    [[ $(show "$unit" ActiveState) == active ]] || fail "$unit is $(show "$unit" ActiveState)"
done

echo "Installing the filter and switching filtering on through the bundle's tool"
inside "$bundle/mirelund-services" activate-filter || fail "activate-filter"
inside "$bundle/mirelund-services" enable-filtering || fail "enable-filtering"

echo "The daemon and the filter at work under their sandboxing"
await "the daemon answers health" answers health
await "the filter's report reaches the daemon" filter_applied
request='{"domains":["example.com"],"duration":600}'
started=$(client start "$request")
[[ $started == ok* ]] || fail "start: $started"
blocked || fail "no block in the hosts file"
await "the filter applies the session's rules" session_rules_applied
[[ $(show $daemon ActiveState) == active ]] || fail "the daemon is not active"

echo "Unregistering leaves the running session's daemon serving"
pid=$(show $daemon MainPID)
inside "$bundle/mirelund-services" unregister || fail "unregister"
for unit in com.example.mirelund.daemon.socket com.example.mirelund.daemon.rules.socket \
    com.example.mirelund.daemon.path; do
    [[ $(show "$unit" ActiveState) != active ]] || fail "$unit still active after unregistering"
done
[[ $(show $daemon MainPID) == "$pid" ]] || fail "the daemon was stopped or replaced"
session_running || fail "the session is not served after unregistering"
blocked || fail "the block left the hosts file"
echo "Registering again reaches the same daemon"
inside "$bundle/mirelund-services" register || fail "register again"
await "the session is served after registering again" session_running
[[ $(show $daemon MainPID) == "$pid" ]] || fail "registering again replaced the daemon"

echo "A daemon and a filter that fail at every start are started again, and nothing gives up"
# Makes <unit> fail at once at each start from now on, and ends its running process as a crash would.
fail_always() { # <unit> <main pid>
    inside mkdir -p "/run/systemd/system/$1.d"
    printf '[Service]\nExecStart=\nExecStart=/opt/MirelundTest/failing %s\nRestartSec=100ms\n' "$1" |
        inside tee "/run/systemd/system/$1.d/failing.conf" >/dev/null
    inside systemctl daemon-reload
    inside kill -9 "$2"
}
heal() { # <unit>
    inside rm "/run/systemd/system/$1.d/failing.conf"
    inside systemctl daemon-reload
}
failed_often() { [[ $(inside cat "/var/lib/failing-starts-$1" 2>/dev/null | wc -l) -ge 12 ]]; }
fail_always $daemon "$pid"
fail_always $filter "$(show $filter MainPID)"
# Connections meanwhile start the daemon through its sockets too; each waits for an answer on its own.
for _ in $(seq 3); do client health >/dev/null 2>&1 & done
await "the failing daemon is started again and again" failed_often $daemon
await "the failing filter is started again and again" failed_often $filter
no_unit_failed
heal $daemon
heal $filter
await "the whole daemon resumes the session" session_running
await "the whole filter applies the session's rules again" session_rules_applied
blocked || fail "the block left the hosts file"
no_unit_failed

echo "Another build at the daemon's path takes its place mid-session, as the unit's main process"
# Put in place as an update does: written beside, then renamed over the daemon's file.
replace_daemon() { # <file>
    inside install -m 0755 "$1" "$bundle/.MirelundDaemon.incoming"
    inside mv "$bundle/.MirelundDaemon.incoming" "$bundle/MirelundDaemon"
}
pid=$(show $daemon MainPID)
invocation=$(show $daemon InvocationID)
inside cp "$bundle/MirelundDaemon" /run/another-build
# Bytes past the program's last section change its content and nothing else.
printf 'another build' | inside tee -a /run/another-build >/dev/null
replace_daemon /run/another-build
# Polled through systemd alone: a request would put the handover off by its quiet period.
main_pid_moved() { [[ $(show $daemon MainPID) != "$pid" && $(show $daemon MainPID) != 0 ]]; }
await "the successor becomes the unit's main process" main_pid_moved
successor=$(show $daemon MainPID)
[[ $(show $daemon InvocationID) == "$invocation" ]] ||
    fail "systemd started the daemon anew instead of taking the successor: $(journal -u $daemon | tail -40)"
[[ $(inside readlink "/proc/$successor/exe") == "$bundle/MirelundDaemon" ]] ||
    fail "the main process is not the new build"
gone() { ! inside test -e "/proc/$1"; }
await "the daemon that handed over ends" gone "$pid"
session_running || fail "the session is not served after the handover"
blocked || fail "the block left the hosts file at the handover"
journal -u $daemon | grep -qF "handing over mid-session" || fail "the journal does not tell of the handover"
no_unit_failed

echo "A successor that ends before it serves leaves the daemon serving its session"
replace_daemon /opt/MirelundTest/probe-daemon
stayed() { journal -u $daemon | grep -qF -- "— staying: the successor ended before it served"; }
await "the daemon says why it stays" stayed
[[ $(show $daemon MainPID) == "$successor" ]] || fail "the daemon let go of the unit for a successor that did not serve"
session_running || fail "the session is not served after the failed handover"
blocked || fail "the block left the hosts file after the failed handover"
no_unit_failed
for unit in "${units[@]}"; do
    [[ $(show "$unit" ActiveState) == active ]] || fail "$unit is $(show "$unit" ActiveState) at the end"
done
echo "passed"
