#!/usr/bin/env bash
# The bundle's mirelund-services run as the application runs it, through the real pkexec and polkit (polkit of the
# test's own, see Fixtures/polkit-namespace.sh, approving "nobody" alone). The bundle lies in a temp root, so the
# tool works on that root, as it derives it from its own place. It checks that
#   - our action file is loaded and names the tool: "nobody" installs the filter, switches filtering on and off
#     (the configuration reads so) and removes the filter again;
#   - a refused user is told no administrator approved the change, and the configuration stays as it was.
#
#   services-through-pkexec.sh <build folder> <runner>
#
# Needs root and what the polkit fixture needs; exits 77 (skipped) with the reason where they are not.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# What the runner says, run as the user `uid` with the arguments that follow.
runAs() {
    local uid=$1
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=-all \
        env -i PATH=/usr/bin:/bin "$work/runner" "$@" 2>&1 || true
}

if [[ ${1:-} == --inside ]]; then
    work=$2
    expect() {
        local what=$1 wanted=$2 said
        said=$(runAs 65534 --configuration "$work")
        [[ $said == "$wanted" ]] || fail "$what, the configuration reads \"$said\""
    }
    contents=$work/opt/Mirelund.app/Contents
    unit=$work/etc/systemd/system/com.example.mirelund.filter.service
    record=$work/etc/mirelund/filter-extension
    said=$(runAs 65534 "$contents" activate-filter)
    [[ $said == "done" ]] || fail "activate-filter as nobody: $said"
    cmp -s "$unit" "$contents/Library/systemd/com.example.mirelund.filter.service" || fail "no filter unit installed"
    [[ -f $record ]] || fail "no filter recorded as installed"
    for step in enable-filtering:enabled disable-filtering:disabled; do
        said=$(runAs 65534 "$contents" "${step%%:*}")
        [[ $said == "done" ]] || fail "${step%%:*} as nobody: $said"
        expect "after ${step%%:*}" "${step##*:}"
    done
    said=$(runAs 1 "$contents" enable-filtering)
    [[ $said == "SMAppServiceErrorDomain 1 An administrator did not approve the change." ]] ||
        fail "refused, the runner says: $said"
    expect "after a refused enable-filtering" disabled
    said=$(runAs 65534 "$contents" deactivate-filter)
    [[ $said == "done" && ! -e $record ]] || fail "deactivate-filter as nobody: $said"
    echo "passed"
    exit 0
fi

build=${1:?build folder}
runner=${2:?runner}
[[ $(id -u) -eq 0 ]] || skip "needs root to run the tool as other users"
polkit=$(dirname "$0")/../Fixtures/polkit-namespace.sh

work=$(mktemp -d /var/tmp/mirelund-pkexec.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/etc" "$work/opt"
cmake --install "$build" --component Bundle --prefix "$work/opt" >/dev/null
install -m 0755 "$runner" "$work/runner"
contents=$work/opt/Mirelund.app/Contents
timeout --kill-after=5 50 bash "$polkit" "$contents/Resources/polkit-1/actions/com.example.mirelund.services.policy" \
    "$contents/MacOS/mirelund-services" nobody bash "$0" --inside "$work"
