#!/usr/bin/env bash
# The bundle as the install rules lay it out, in a temp root: every program and file in its place, the units
# registered there by the bundle's own tool and checked by systemd's verifier against the machine's own units,
# the polkit action well formed and naming the bundle's tool, and every desktop entry valid.
#
#   bundle-install.sh <build folder>
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }

build=${1:?build folder}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --component Bundle --prefix "$root/opt" >/dev/null
contents=$root/opt/Mirelund.app/Contents

for program in MirelundDaemon MirelundFilter MirelundKeeper mirelund-pf mirelund-services mirelund; do
    [[ -x $contents/MacOS/$program ]] || fail "no program $program"
done
for file in Info.json Resources/Web/page.js Resources/Web/canvas.js Resources/Web/fonts/Inter-Regular.otf \
    Resources/Web/icons/LICENSE Library/systemd/user/com.example.mirelund.keeper.service \
    Resources/bash-completion/completions/mirelund; do
    [[ -s $contents/$file ]] || fail "no $file"
done
grep -q '"CFBundleVersion": "[^"]' "$contents/Info.json" || fail "Info.json carries no build number"

# The tool installs the units only from a bundle, and only the very bytes it was built with.
MIRELUND_ROOT=$root "$contents/MacOS/mirelund-services" register || fail "mirelund-services register"
mkdir -p "$root/usr/lib/systemd"
cp -r /lib/systemd/system "$root/usr/lib/systemd/"
units=(com.example.mirelund.daemon.service com.example.mirelund.daemon.socket
    com.example.mirelund.daemon.rules.socket com.example.mirelund.daemon.path com.example.mirelund.filter.service)
verified=$(cd "$root" && systemd-analyze verify --root="$root" "${units[@]}" 2>&1) || fail "$verified"
[[ -z $verified ]] || fail "systemd-analyze verify: $verified"
# The user manager's verifier takes no other root: the bundle is put at /opt in a mount namespace of its own.
if unshare --mount true 2>/dev/null; then
    mkdir -p "$root/run"
    verified=$(unshare --mount sh -c "mount --bind '$root/opt' /opt && cd '$contents/Library/systemd/user' &&
        XDG_RUNTIME_DIR='$root/run' systemd-analyze verify --user com.example.mirelund.keeper.path \
        com.example.mirelund.keeper.service" 2>&1) || fail "$verified"
    [[ -z $verified ]] || fail "systemd-analyze verify --user: $verified"
fi

policy=$contents/Resources/polkit-1/actions/com.example.mirelund.services.policy
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/opt/Mirelund.app/Contents/MacOS/mirelund-services<' \
    "$policy" || fail "the polkit action does not name the bundle's tool"
grep -q '<allow_active>auth_admin_keep</allow_active>' "$policy" || fail "the polkit action asks no administrator"
xmllint --noout "$policy" || fail "the polkit action is not well-formed XML"
shopt -s nullglob
entries=("$contents"/Resources/applications/*.desktop)
[[ ${#entries[@]} -gt 0 ]] || fail "no desktop entry"
for entry in "${entries[@]}"; do
    validated=$(desktop-file-validate "$entry" 2>&1) || fail "$validated"
done
# The command's completion offers its actions and options.
completed=$(bash -c "source '$contents/Resources/bash-completion/completions/mirelund' &&
    COMP_WORDS=(mirelund start --m) COMP_CWORD=2 && _mirelund && echo \"\${COMPREPLY[*]}\"") ||
    fail "the completion does not load"
[[ $completed == --minutes ]] || fail "the completion offers \"$completed\" for --m"
echo "passed"
