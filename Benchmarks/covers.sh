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

cmake -S . -B "$build_dir" -G Ninja >/dev/null
work=$(mktemp -d /run/mirelund-covers.XXXXXX)
pids=()
source Benchmarks/lib/blocking.sh
cleanup() {
    local status=$?
    stop_blocking
    exit "$status"
}
trap cleanup EXIT
c++ -std=c++2b -O2 -o "$work/CoverProbe" Benchmarks/Covers/CoverProbe.cpp -lxcb -lxcb-ewmh
install_with_stand_ins
start_desktop
open_stand_ins
launch_at_login

# A point of Alpha's window, near its corner, where the cover shows its backdrop.
xdotool windowactivate --sync "$alpha" 2>/dev/null || true
sleep 1
eval "$(xdotool getwindowgeometry --shell "$alpha")"
x=$((X + 20))
y=$((Y + 20))
red=$("$work/CoverProbe" sample "$x" "$y")

# The daemon last, as the session starts: without a session it ends itself once idle.
start_session_blocking_alpha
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
