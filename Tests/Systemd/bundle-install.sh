#!/usr/bin/env bash
# The bundle as the install rules lay it out, in a temp root: every program and file in its place, the units
# registered there by the bundle's own tool and checked by systemd's verifier against the machine's own units,
# the polkit action well formed and naming the bundle's tool, every desktop entry, the AppStream record and the
# manual pages valid, and every program answering --help and --version as a person runs it. Then
# scripts/install and --remove on temp roots as if systemd ran them and as if it did not.
#
#   bundle-install.sh <build folder>
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }

build=$(realpath "${1:?build folder}")
sources=$(realpath "$(dirname "$0")/../..")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# The build is settled: configured and built again, as scripts/install and scripts/test do, the bundle's
# programs are neither compiled nor linked again.
cmake -S "$sources" -B "$build" >/dev/null
again=$(cmake --build "$build" --target MirelundBundle 2>&1) || fail "building again: $again"
if grep -E "Building|Linking|Reading the licences" <<<"$again"; then fail "building again did work"; fi

cmake --install "$build" --component Bundle --prefix "$root/opt" >/dev/null
contents=$root/opt/Mirelund.app/Contents

programs=(Mirelund mirelund MirelundDaemon MirelundFilter MirelundKeeper MirelundWidgets mirelund-pf mirelund-services)
for program in "${programs[@]}"; do
    [[ -x $contents/MacOS/$program ]] || fail "no program $program"
done
for file in Info.json Resources/Web/page.js Resources/Web/canvas.js Resources/Web/fonts/Inter-Regular.otf \
    Resources/Web/icons/LICENSE Library/systemd/user/com.example.mirelund.keeper.service \
    Resources/bash-completion/completions/mirelund Resources/man/man1/mirelund.1 Resources/man/man1/Mirelund.1 \
    Resources/metainfo/com.example.mirelund.app.metainfo.xml; do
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
validated=$(appstreamcli validate --no-net --pedantic "$contents"/Resources/metainfo/*.xml 2>&1) || fail "$validated"
for page in "$contents"/Resources/man/man1/*; do
    warned=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warned ]] || fail "man --warnings ${page##*/}: $warned"
done
# Where bash-completion itself says it looks.
if completions=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null); then
    [[ $completions == /usr/share/bash-completion/completions ]] || fail "bash-completion looks in $completions"
fi
# The command's completion offers its actions and options.
completed=$(bash -c "source '$contents/Resources/bash-completion/completions/mirelund' &&
    COMP_WORDS=(mirelund start --m) COMP_CWORD=2 && _mirelund && echo \"\${COMPREPLY[*]}\"") ||
    fail "the completion does not load"
[[ $completed == --minutes ]] || fail "the completion offers \"$completed\" for --m"

# Every program answers --help and --version as the person, with a runtime folder of their own and without one.
version=$(sed -n 's/.*"CFBundleShortVersionString": "\(.*\)".*/\1/p' "$contents/Info.json")
chmod 0755 "$root"
mkdir -m 0700 "$root/person-runtime"
chown 65534:65534 "$root/person-runtime"
for program in "${programs[@]}"; do
    for runtime in "XDG_RUNTIME_DIR=$root/person-runtime" "XDG_RUNTIME_DIR="; do
        for asked in --help --version; do
            said=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$runtime" setpriv --reuid=65534 --regid=65534 \
                --clear-groups "$contents/MacOS/$program" "$asked" 2>"$root/said-err") ||
                fail "$program $asked ($runtime) exited $?: $(cat "$root/said-err")"
            [[ ! -s $root/said-err ]] || fail "$program $asked wrote to standard error: $(cat "$root/said-err")"
            case $asked in
            --help) [[ $said == [Uu]sage:* ]] || fail "$program --help said: $said" ;;
            --version) [[ $said == "$program $version (build "*")" ]] || fail "$program --version said: $said" ;;
            esac
        done
    done
done

# scripts/install on temp roots laid out as a Debian system's folders, with a folder of another program's.
fresh_root() {
    local made
    made=$(mktemp -d "$root/system.XXXXXX")
    mkdir -p "$made"/{opt,etc/systemd/system,var/lib,usr/local/bin,usr/local/share/man,usr/share/polkit-1/actions}
    mkdir -p "$made/usr/local/share/applications"
    printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\nMimeType=text/x-other;\n' \
        >"$made/usr/local/share/applications/org.other.desktop"
    update-desktop-database -q "$made/usr/local/share/applications"
    echo "$made"
}
tree() { (cd "$1" && find . -printf '%p %y %m %u\n' | LC_ALL=C sort); }
install_into() { # <root> [--remove]
    MIRELUND_ROOT=$1 MIRELUND_BUILD_DIR=$build "$sources/scripts/install" "${@:2}" >"$root/install-out" 2>&1
}

echo "Without systemd: nothing is placed, and the leftovers of a failed registration are removed"
system=$(fresh_root)
before=$(tree "$system")
install_into "$system" && fail "installed on a computer that systemd does not run"
grep -q "needs systemd" "$root/install-out" || fail "the refusal does not say why: $(cat "$root/install-out")"
[[ $(tree "$system") == "$before" ]] || fail "the refused install placed something: $(diff <(echo "$before") <(tree "$system"))"
# What a registration that failed at its reload left, beside a bundle whose files were placed but half.
cmake --install "$build" --component Bundle --prefix "$system/opt" >/dev/null
cp "$system/opt/Mirelund.app/Contents/Library/systemd"/*.* "$system/etc/systemd/system/"
install -D -m 0644 "$contents/Resources/applications/com.example.mirelund.app.desktop" \
    "$system/usr/local/share/applications/com.example.mirelund.app.desktop"
mkdir "$system/opt/.Mirelund.install.interrupted"
install_into "$system" --remove || fail "--remove: $(cat "$root/install-out")"
[[ $(tree "$system") == "$before" ]] || fail "--remove left: $(diff <(echo "$before") <(tree "$system"))"
# Units whose bundle is gone already.
cp "$contents/Library/systemd"/*.* "$system/etc/systemd/system/"
install_into "$system" --remove || fail "--remove without a bundle: $(cat "$root/install-out")"
[[ $(tree "$system") == "$before" ]] || fail "--remove without a bundle left: $(diff <(echo "$before") <(tree "$system"))"

# The same on the system's own root, as the tool sees it there, in a mount namespace of its own: no systemd
# runtime folder, /usr an overlay of the machine's, /opt and the units folder its own.
if unshare --mount true 2>/dev/null && grep -qw overlay /proc/filesystems; then
    echo "The system's root without systemd: registration refused, and --remove takes what a failed one left"
    own=$(mktemp -d /var/tmp/mirelund-install.XXXXXX)
    mkdir -p "$own"/{usr,usr-work,opt}
    cmake --install "$build" --component Bundle --prefix "$own/opt" >/dev/null
    said=$(OWN=$own SOURCES=$sources BUILD=$build unshare --mount bash -s 2>&1 <<'INSIDE'
set -euo pipefail
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$OWN/usr,workdir=$OWN/usr-work" /usr
mount --bind "$OWN/opt" /opt
mount -t tmpfs tmpfs /etc/systemd/system
tool=/opt/Mirelund.app/Contents/MacOS/mirelund-services
if refused=$("$tool" register 2>&1); then echo "registered without systemd"; exit 1; fi
[[ $refused == *"needs systemd"* ]] || { echo "the refusal says: $refused"; exit 1; }
[[ -z $(ls -A /etc/systemd/system) ]] || { echo "the refused registration wrote units"; exit 1; }
cp /opt/Mirelund.app/Contents/Library/systemd/*.* /etc/systemd/system/
MIRELUND_BUILD_DIR=$BUILD "$SOURCES/scripts/install" --remove
[[ -z $(ls -A /etc/systemd/system) ]] || { echo "--remove left units: $(ls /etc/systemd/system)"; exit 1; }
[[ -z $(ls -A /opt) ]] || { echo "--remove left /opt/$(ls /opt)"; exit 1; }
if MIRELUND_BUILD_DIR=$BUILD "$SOURCES/scripts/install"; then echo "installed without systemd"; exit 1; fi
[[ -z $(ls -A /opt) ]] || { echo "the refused install placed /opt/$(ls /opt)"; exit 1; }
INSIDE
    ) || fail "$said"
    rm -rf "$own"
fi

echo "With systemd: installed, registered, installed again over it, and removed"
system=$(fresh_root)
mkdir -p "$system/run/systemd/system"
before=$(tree "$system")
install_into "$system" || fail "install: $(cat "$root/install-out")"
[[ -x $system/opt/Mirelund.app/Contents/MacOS/Mirelund ]] || fail "no bundle in /opt"
for place in usr/share/polkit-1/actions/com.example.mirelund.services.policy \
    usr/local/share/applications/com.example.mirelund.app.desktop \
    usr/local/share/metainfo/com.example.mirelund.app.metainfo.xml usr/local/share/man/man1/mirelund.1 \
    usr/local/share/man/man1/Mirelund.1 usr/share/bash-completion/completions/mirelund; do
    [[ -s $system/$place ]] || fail "not placed: /$place"
done
[[ $(readlink "$system/usr/local/bin/mirelund") == "$system/opt/Mirelund.app/Contents/MacOS/mirelund" ]] ||
    fail "the command's link leads elsewhere"
MIRELUND_ROOT=$system "$system/opt/Mirelund.app/Contents/MacOS/mirelund-services" register || fail "register"
rm "$system/etc/systemd/system/sockets.target.wants/com.example.mirelund.daemon.socket"
install_into "$system" || fail "install over a registered bundle: $(cat "$root/install-out")"
[[ -L $system/etc/systemd/system/sockets.target.wants/com.example.mirelund.daemon.socket ]] ||
    fail "the install over a registered bundle did not register it again"
mkdir -p "$system/var/lib/com.example.mirelund.daemon"
touch "$system/var/lib/com.example.mirelund.daemon/session.json"
install_into "$system" --remove && fail "removed while a session is stored"
rm -r "$system/var/lib/com.example.mirelund.daemon"
# The filter turned on, as a person does in Coverage: its configuration and record go with the removal.
MIRELUND_ROOT=$system "$system/opt/Mirelund.app/Contents/MacOS/mirelund-services" enable-filtering || fail "enable-filtering"
printf 'version=1.0/1\n' >"$system/etc/mirelund/filter-extension"
install_into "$system" --remove || fail "--remove: $(cat "$root/install-out")"
[[ $(tree "$system") == "$before" ]] || fail "--remove left: $(diff <(echo "$before") <(tree "$system"))"
echo "passed"
