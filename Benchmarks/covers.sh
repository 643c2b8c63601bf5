#!/usr/bin/env bash
# Blocked apps on screen, with the application installed and its background component registered under a
# sandbox root (the daemon in a network namespace of its own), run as the user nobody on a virtual desktop (Xvfb
# with openbox) with a session bus and a tray, and a session that blocks one of two stand-in apps (the filter
# beside the daemon, since a session that blocks apps needs it):
#   - front-app change to cover painted: from the root window's _NET_ACTIVE_WINDOW naming the blocked app's
#     window (asked for by the probe itself, so no tool's start is counted) to the screen's pixel there showing
#     the cover, in ms, over a number of rounds (20 by default), each after Return has dismissed the cover;
#   - the application's wake-ups (voluntary context switches of all its threads) over a window (60 s by
#     default) with the cover up over the blocked app and nothing changing, then with the other app in front
#     and the blocked one hidden.
#
#     Benchmarks/covers.sh [rounds] [window]        run as root
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
window=${2:-60}
build_dir=${MIRELUND_BUILD_DIR:-build}
source Benchmarks/lib/switches.sh
source Benchmarks/lib/desktop.sh

if [[ $(id -u) -ne 0 ]]; then
    echo "The daemon runs as root and only admits programs installed by root; run this as root." >&2
    exit 1
fi
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target MirelundBundle ServicePeerApp StandInAlpha StandInBravo TrayWatcher >/dev/null
# In /run, which only root writes, with a short name: the daemon's socket paths must fit the kernel's 107 bytes.
work=$(mktemp -d /run/mirelund-covers.XXXXXX)
root=$work/root
namespace=mirelund-covers-$$
pids=()
cleanup() {
    local status=$?
    stop_started
    ip netns pids "$namespace" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns delete "$namespace" 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
c++ -std=c++2b -O2 -o "$work/CoverProbe" Benchmarks/Covers/CoverProbe.cpp -lxcb -lxcb-ewmh
# The daemon admits a client installed where only root can change it.
install -m 0755 "$build_dir/Tests/ServicePeerApp" "$work/mirelund-client"
(umask 022 && mkdir -p "$root/opt" "$root/etc" "$root/usr/share/applications")
cmake --install "$build_dir" --component Bundle --prefix "$root/opt" >/dev/null
bundle=$root/opt/Mirelund.app/Contents/MacOS
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
for app in alpha bravo; do
    install -D -m 0755 "$build_dir/Tests/StandIn${app^}" "$root/opt/$app/$app"
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/opt/%s/%s\n' "${app^}" "$app" "$app" \
        >"$root/usr/share/applications/org.example.$app.desktop"
done
team=$(printf 'local:0' | openssl dgst -sha256 -binary | base32 | cut -c1-10)
MIRELUND_ROOT="$root" "$bundle/mirelund-services" register

make_person_folders "$root"
start_desktop

windows=()
for app in alpha bravo; do
    "${as_person[@]}" env -i DISPLAY="$DISPLAY" "$root/opt/$app/$app" window &
    pids+=($!)
    found=
    for _ in $(seq 100); do
        found=$(xdotool search --classname "^${app^}\$" 2>/dev/null | head -n 1) && [[ -n $found ]] && break
        sleep 0.05
    done
    windows+=("$found")
done
alpha=${windows[0]}
bravo=${windows[1]}
# A login launch: no window of the application's own opens, only its tray item.
"${as_person[@]}" env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
    DBUS_SESSION_BUS_ADDRESS="$bus" MIRELUND_ROOT="$root" PATH=/usr/bin:/bin "$bundle/Mirelund" --login-item \
    2>"$work/app.log" &
app_pid=$!
pids+=($app_pid)
await "$work/tray.log" registered

# A point of Alpha's window, near its corner, where the cover shows its backdrop.
xdotool windowactivate --sync "$alpha" 2>/dev/null || true
sleep 1
eval "$(xdotool getwindowgeometry --shell "$alpha")"
x=$((X + 20))
y=$((Y + 20))
red=$("$work/CoverProbe" sample "$x" "$y")

# The daemon last, as the session starts: without a session it ends itself once idle.
ip netns add "$namespace"
ip netns exec "$namespace" env MIRELUND_ROOT="$root" "$bundle/MirelundDaemon" 2>"$work/daemon.log" &
pids+=($!)
await "$work/daemon.log" "listening on com.example.mirelund.daemon"
# A session that blocks apps needs the filter on and reporting.
MIRELUND_ROOT="$root" "$bundle/mirelund-services" enable-filtering
ip netns exec "$namespace" env MIRELUND_ROOT="$root" "$bundle/MirelundFilter" 2>"$work/filter.log" &
pids+=($!)
await "$work/filter.log" "daemon answered: idle"
for _ in $(seq 50); do
    [[ $("$work/mirelund-client" "$root" health) == *'"filter"'* ]] && break
    sleep 0.1
done
request='{"domains":["example.com"],"duration":3600,"apps":[{"bundleID":"org.example.alpha","teamID":"'$team'","name":"Alpha"}]}'
started=$("$work/mirelund-client" "$root" start "$request")
[[ $started == ok* ]] || { echo "$started" >&2; exit 1; }
# Once the application knows the session, Alpha is covered where it is in front and hidden where it is not;
# brought to the front again, it is covered.
for _ in $(seq 150); do
    [[ $("$work/CoverProbe" sample "$x" "$y") != "$red" ]] && break
    sleep 0.2
done
xdotool windowactivate "$alpha" 2>/dev/null || true
sleep 3 # the cover fully painted
cover=$("$work/CoverProbe" sample "$x" "$y")
[[ $cover != "$red" ]] || { echo "Alpha was not covered" >&2; cat "$work/app.log" >&2; exit 1; }
echo "== front-app change to cover painted (Alpha's window $red, the cover $cover at $x,$y)"
"$work/CoverProbe" measure "$alpha" "$x" "$y" "$cover" "$rounds"

echo "== wake-ups with the cover up over Alpha and nothing changing"
sleep 3
count_switches "$app_pid"
echo "== wake-ups with Bravo in front, Alpha hidden and nothing changing"
xdotool key Return
sleep 3
[[ $(xprop -id "$alpha" WM_STATE) == *Iconic* ]] || { echo "Alpha was not hidden" >&2; exit 1; }
xdotool windowactivate "$bravo" 2>/dev/null || true
sleep 3
count_switches "$app_pid"
