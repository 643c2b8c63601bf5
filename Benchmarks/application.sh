#!/usr/bin/env bash
# The application as a person starts it, installed with its background component registered under a sandbox root,
# on a virtual desktop (Xvfb with openbox) with a session bus and a tray of its own, run as the user nobody:
#   - cold launch to the first painted window (Chromium included) and to the tray item registered, in ms;
#   - the application's resident memory, and its browser windows' apart;
#   - its wake-ups (voluntary context switches of all its threads) over a window (60 s by default) with no window
#     open, and with the tray's panel open and nothing changing.
#
#     Benchmarks/application.sh [window]        run as root
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-60}
build_dir=${MIRELUND_BUILD_DIR:-build}
source Benchmarks/lib/switches.sh
source Benchmarks/lib/desktop.sh

cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target MirelundBundle TrayWatcher >/dev/null
work=$(mktemp -d /tmp/mirelund-application.XXXXXX)
pids=()
cleanup() {
    local status=$?
    stop_started
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
root=$work/root
(umask 022 && mkdir -p "$root/opt" "$root/etc")
cmake --install "$build_dir" --component Bundle --prefix "$root/opt" >/dev/null
bundle=$root/opt/Mirelund.app/Contents/MacOS
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
# The background component registered, as onboarding leaves it, so that a login launch opens no window.
MIRELUND_ROOT="$root" "$bundle/mirelund-services" register
make_person_folders "$root"
milliseconds() { date +%s%3N; }

start_desktop
sleep 1 # let the desktop settle before the clock starts

launch() { # <arguments>…
    "${as_person[@]}" env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="$bus" MIRELUND_ROOT="$root" PATH=/usr/bin:/bin \
        "$bundle/Mirelund" "$@" 2>"$work/app.log" &
    app_pid=$!
    pids+=("$app_pid")
}
resident() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

echo "== cold launch"
start=$(milliseconds)
launch
# A window that vanishes while xdotool looks ends its search with an X error: look again.
painted=
registered=
for _ in $(seq 1500); do
    [[ -z $registered ]] && grep -q registered "$work/tray.log" && registered=$(milliseconds)
    [[ -z $painted ]] && xdotool search --onlyvisible --name '^Mirelund$' >/dev/null 2>&1 && painted=$(milliseconds)
    [[ -n $painted && -n $registered ]] && break
    sleep 0.02
done
echo "to the first painted window: $((painted - start)) ms; to the tray item registered: $((registered - start)) ms"
sleep 3
browsers=0
for pid in $(pgrep -u $person chromium || true); do browsers=$((browsers + $(resident "$pid"))); done
echo "resident memory: Mirelund $(( $(resident "$app_pid") / 1024 )) MiB; its browser windows $((browsers / 1024)) MiB"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

echo "== no window open (a login launch, with a tray)"
launch --login-item
await "$work/app.log" "scene(s) on"
sleep 3
count_switches "$app_pid"

echo "== the tray's panel open and nothing changing"
item=$(sed -n 's/^registered [^ ]* //p' "$work/tray.log" | tail -n 1)
"${as_person[@]}" busctl --address="$bus" call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 640 24
await "$work/app.log" "window menubar opened"
sleep 5 # let the page load and connect
count_switches "$app_pid"
