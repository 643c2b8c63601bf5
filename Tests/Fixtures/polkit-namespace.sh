#!/usr/bin/env bash
# Runs a command where the real pkexec asks a polkit of the test's own: polkitd on a private system bus, in a mount
# namespace whose /run/dbus, polkit rules and actions are the test's (setuid pkexec reaches the system bus only at
# its fixed place). Only our action is registered, naming the bundle's tool at `tool`, and a rule approves it for
# `user` and refuses anyone else. The command's status is the script's; the bus and polkitd end with it.
#
#   polkit-namespace.sh <action file as shipped> <tool> <approved user> <command...>
#
# Needs root, unshare, pkexec, polkitd, dbus-daemon and gdbus; exits 77 (skipped) with the reason where they are not.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

polkitd=/usr/lib/polkit-1/polkitd
[[ -x $polkitd ]] || polkitd=/usr/libexec/polkitd

if [[ ${1:-} == --inside ]]; then
    work=$2
    shift 2
    mount --make-rprivate /
    mount --bind "$work/run-dbus" /run/dbus
    mount --bind "$work/rules" /etc/polkit-1/rules.d
    mount --bind "$work/no-rules" /usr/share/polkit-1/rules.d
    mount --bind "$work/actions" /usr/share/polkit-1/actions
    # Both end with this script, even when it is killed.
    setpriv --pdeathsig KILL dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
    bus=$!
    for _ in $(seq 400); do [[ -S $work/run-dbus/system_bus_socket ]] || ! kill -0 "$bus" 2>/dev/null && break; sleep 0.05; done
    [[ -S $work/run-dbus/system_bus_socket ]] || { cat "$work/bus.log"; fail "the private system bus did not start"; }
    setpriv --pdeathsig KILL "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
    polkit=$!
    gdbus wait --system --timeout 20 org.freedesktop.PolicyKit1 ||
        { cat "$work/polkitd.log"; fail "polkitd did not take its name on the private bus"; }
    status=0
    "$@" || status=$?
    kill "$polkit" "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    exit "$status"
fi

action=${1:?action file}
tool=${2:?tool}
user=${3:?approved user}
shift 3
[[ $# -gt 0 ]] || fail "no command to run"
[[ $(id -u) -eq 0 ]] || skip "needs root to give a mount namespace its own system bus and polkit"
[[ -u /usr/bin/pkexec ]] || skip "pkexec is not installed setuid"
[[ -x $polkitd ]] || skip "polkitd is not installed"
command -v dbus-daemon >/dev/null && command -v gdbus >/dev/null || skip "dbus-daemon or gdbus is not installed"
command -v setpriv >/dev/null && command -v unshare >/dev/null || skip "setpriv or unshare is not installed"
[[ -d /run/dbus && -d /etc/polkit-1/rules.d && -d /usr/share/polkit-1/rules.d && -d /usr/share/polkit-1/actions ]] ||
    skip "polkit's or the bus's folders are missing"
unshare --mount true 2>/dev/null || skip "this machine does not allow new mount namespaces"

work=$(mktemp -d /var/tmp/mirelund-polkit.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/run-dbus" "$work/rules" "$work/no-rules" "$work/actions"
# The action as it ships, naming the tool where this bundle lies.
sed "s|>/opt/Mirelund.app/Contents/MacOS/mirelund-services<|>$tool<|" "$action" \
    >"$work/actions/com.example.mirelund.services.policy"
grep -q ">$tool<" "$work/actions/com.example.mirelund.services.policy" || fail "the action names no tool to replace"
cat >"$work/rules/00-mirelund-test.rules" <<RULES
polkit.addRule(function(action, subject) {
    if (action.id == "com.example.mirelund.services" && subject.user == "$user") return polkit.Result.YES;
    return polkit.Result.NO;
});
RULES
cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="*"/>
    <allow receive_type="*"/>
  </policy>
</busconfig>
BUS

status=0
unshare --mount --propagation private bash "$0" --inside "$work" "$@" || status=$?
exit "$status"
