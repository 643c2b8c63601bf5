#!/usr/bin/env bash
# The bundle's mirelund-services run as the application runs it, through the real pkexec and polkit: polkitd on a
# private system bus, in a mount namespace whose /run/dbus, polkit rules and actions are the test's own (setuid
# pkexec reaches the system bus only at its fixed place). The bundle lies in a temp root, so the tool works on
# that root, as it derives it from its own place. A rule of the test lets "nobody" run our action and refuses
# anyone else, and anything that would fall back to pkexec's generic action. It checks that
#   - our action file is loaded and names the tool: "nobody" switches filtering on and off, and the
#     configuration reads so;
#   - a refused user is told no administrator approved the change, and the configuration stays as it was.
#
#   services-through-pkexec.sh <build folder> <runner>
#
# Needs root, unshare, pkexec, polkitd and dbus-daemon; exits 77 (skipped) with the reason where they are not.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

polkitd=/usr/lib/polkit-1/polkitd
[[ -x $polkitd ]] || polkitd=/usr/libexec/polkitd

# What the runner says, run as the user `uid` with the arguments that follow.
runAs() {
    local uid=$1
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all \
        env -i PATH=/usr/bin:/bin "$work/runner" "$@" 2>&1 || true
}

if [[ ${1:-} == --inside ]]; then
    work=$2
    mount --make-rprivate /
    mount --bind "$work/run-dbus" /run/dbus
    mount --bind "$work/rules" /etc/polkit-1/rules.d
    mount --bind "$work/no-rules" /usr/share/polkit-1/rules.d
    mount --bind "$work/actions" /usr/share/polkit-1/actions
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
    for _ in $(seq 100); do [[ -S /run/dbus/system_bus_socket ]] && break; sleep 0.05; done
    [[ -S /run/dbus/system_bus_socket ]] || { cat "$work/bus.log"; fail "the private system bus did not start"; }
    "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
    owned() {
        dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'
    }
    for _ in $(seq 200); do owned && break; sleep 0.05; done
    owned || { cat "$work/polkitd.log"; fail "polkitd did not take its name on the private bus"; }

    expect() {
        local what=$1 wanted=$2 said
        said=$(runAs 65534 --configuration "$work")
        [[ $said == "$wanted" ]] || fail "$what, the configuration reads \"$said\""
    }
    for step in enable-filtering:enabled disable-filtering:disabled; do
        said=$(runAs 65534 "$work/opt/Mirelund.app/Contents" "${step%%:*}")
        [[ $said == done ]] || { cat "$work/polkitd.log"; fail "${step%%:*} as nobody: $said"; }
        expect "after ${step%%:*}" "${step##*:}"
    done
    said=$(runAs 1 "$work/opt/Mirelund.app/Contents" enable-filtering)
    [[ $said == "SMAppServiceErrorDomain 1 An administrator did not approve the change." ]] ||
        fail "refused, the runner says: $said"
    expect "after a refused enable-filtering" disabled
    echo "passed"
    exit 0
fi

build=${1:?build folder}
runner=${2:?runner}
[[ $(id -u) -eq 0 ]] || skip "needs root to give a mount namespace its own system bus and polkit"
[[ -u /usr/bin/pkexec ]] || skip "pkexec is not installed setuid"
[[ -x $polkitd ]] || skip "polkitd is not installed"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
command -v setpriv >/dev/null && command -v unshare >/dev/null || skip "setpriv or unshare is not installed"
[[ -d /run/dbus && -d /etc/polkit-1/rules.d && -d /usr/share/polkit-1/rules.d && -d /usr/share/polkit-1/actions ]] ||
    skip "polkit's or the bus's folders are missing"
unshare --mount true 2>/dev/null || skip "this machine does not allow new mount namespaces"

work=$(mktemp -d /var/tmp/mirelund-pkexec.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/opt" "$work/run-dbus" "$work/rules" "$work/no-rules" "$work/actions"
cmake --install "$build" --component Bundle --prefix "$work/opt" >/dev/null
install -m 0755 "$runner" "$work/runner"
tool=$work/opt/Mirelund.app/Contents/MacOS/mirelund-services
# The action as it ships, naming the tool where this bundle lies.
sed "s|>/opt/Mirelund.app/Contents/MacOS/mirelund-services<|>$tool<|" \
    "$work/opt/Mirelund.app/Contents/Resources/polkit-1/actions/com.example.mirelund.services.policy" \
    >"$work/actions/com.example.mirelund.services.policy"
grep -q ">$tool<" "$work/actions/com.example.mirelund.services.policy" || fail "the action names no tool to replace"
cat >"$work/rules/00-mirelund-test.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id == "com.example.mirelund.services" && subject.user == "nobody") return polkit.Result.YES;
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
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
  </policy>
</busconfig>
BUS

# The namespace, its bus and polkitd end with this script however it ends.
timeout --kill-after=5 50 setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --mount-proc --kill-child \
    "$0" --inside "$work"
