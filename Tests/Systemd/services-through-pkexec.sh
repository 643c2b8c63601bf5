#!/usr/bin/env bash
# The bundle's mirelund-services run as the application runs it, through the real pkexec and polkit: polkitd on a
# private system bus, in a mount namespace whose /run/dbus, polkit rules and actions are the test's own (setuid
# pkexec reaches the system bus only at its fixed place). The bundle lies in a temp root, so the tool works on
# that root, as it derives it from its own place. Only our action is registered, and a rule of the test lets
# "nobody" run it and refuses anyone else. It checks that
#   - our action file is loaded and names the tool: "nobody" installs the filter, switches filtering on and off
#     (the configuration reads so) and removes the filter again;
#   - a refused user is told no administrator approved the change, and the configuration stays as it was.
#
#   services-through-pkexec.sh <build folder> <runner>
#
# Needs root, unshare, pkexec, polkitd, dbus-daemon and gdbus; exits 77 (skipped) with the reason where they are not.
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
    # The bus forks once it listens; polkitd is waited for by its name.
    dbus-daemon --config-file="$work/bus.conf" --fork --nopidfile >"$work/bus.log" 2>&1 ||
        { cat "$work/bus.log"; fail "the private system bus did not start"; }
    "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
    gdbus wait --system --timeout 20 org.freedesktop.PolicyKit1 ||
        { cat "$work/polkitd.log"; fail "polkitd did not take its name on the private bus"; }

    expect() {
        local what=$1 wanted=$2 said
        said=$(runAs 65534 --configuration "$work")
        [[ $said == "$wanted" ]] || fail "$what, the configuration reads \"$said\""
    }
    contents=$work/opt/Mirelund.app/Contents
    unit=$work/etc/systemd/system/com.example.mirelund.filter.service
    record=$work/etc/mirelund/filter-extension
    said=$(runAs 65534 "$contents" activate-filter)
    [[ $said == done ]] || { cat "$work/polkitd.log"; fail "activate-filter as nobody: $said"; }
    cmp -s "$unit" "$contents/Library/systemd/com.example.mirelund.filter.service" || fail "no filter unit installed"
    [[ -f $record ]] || fail "no filter recorded as installed"
    for step in enable-filtering:enabled disable-filtering:disabled; do
        said=$(runAs 65534 "$contents" "${step%%:*}")
        [[ $said == done ]] || fail "${step%%:*} as nobody: $said"
        expect "after ${step%%:*}" "${step##*:}"
    done
    said=$(runAs 1 "$contents" enable-filtering)
    [[ $said == "SMAppServiceErrorDomain 1 An administrator did not approve the change." ]] ||
        fail "refused, the runner says: $said"
    expect "after a refused enable-filtering" disabled
    said=$(runAs 65534 "$contents" deactivate-filter)
    [[ $said == done && ! -e $record ]] || fail "deactivate-filter as nobody: $said"
    echo "passed"
    exit 0
fi

build=${1:?build folder}
runner=${2:?runner}
[[ $(id -u) -eq 0 ]] || skip "needs root to give a mount namespace its own system bus and polkit"
[[ -u /usr/bin/pkexec ]] || skip "pkexec is not installed setuid"
[[ -x $polkitd ]] || skip "polkitd is not installed"
command -v dbus-daemon >/dev/null && command -v gdbus >/dev/null || skip "dbus-daemon or gdbus is not installed"
command -v setpriv >/dev/null && command -v unshare >/dev/null || skip "setpriv or unshare is not installed"
[[ -d /run/dbus && -d /etc/polkit-1/rules.d && -d /usr/share/polkit-1/rules.d && -d /usr/share/polkit-1/actions ]] ||
    skip "polkit's or the bus's folders are missing"
unshare --mount true 2>/dev/null || skip "this machine does not allow new mount namespaces"

work=$(mktemp -d /var/tmp/mirelund-pkexec.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/etc" "$work/opt" "$work/run-dbus" "$work/rules" "$work/no-rules" "$work/actions"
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
    <allow send_type="*"/>
    <allow receive_type="*"/>
  </policy>
</busconfig>
BUS

# The namespace, and its bus and polkitd with it, end with this script however it ends.
timeout --kill-after=5 50 setpriv --pdeathsig KILL \
    unshare --mount --propagation private --pid --fork --mount-proc --kill-child bash "$0" --inside "$work"
