#!/usr/bin/env bash
# The application as a person starts it, on a virtual desktop (Xvfb with openbox) with a session bus and a tray of
# its own, run as the user nobody:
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

cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target MirelundBundle TrayWatcher >/dev/null
work=$(mktemp -d /tmp/mirelund-application.XXXXXX)
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
cmake --install "$build_dir" --component Bundle --prefix "$work/programs" >/dev/null
person=65534
as_person=(setpriv --reuid=$person --regid=$person --clear-groups)
# A home as a login leaves it, with its configuration folder.
mkdir -p "$work/home/.config" "$work/run" "$work/root/etc"
printf '127.0.0.1\tlocalhost\n' >"$work/root/etc/hosts"
chmod 755 "$work"
chown -R $person:$person "$work/home" "$work/run"
chmod 700 "$work/run"

await() { # <file> <text>
    for _ in $(seq 200); do
        grep -qF "$2" "$1" && return 0
        sleep 0.05
    done
    cat "$1" >&2
    return 1
}
milliseconds() { date +%s%3N; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)

for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
bus=unix:path=$work/run/bus
"${as_person[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -S $work/run/bus ]] && break; sleep 0.05; done
"${as_person[@]}" "$build_dir/Tests/TrayWatcher" "$bus" >"$work/tray.log" 2>&1 &
pids+=($!)
await "$work/tray.log" watching
sleep 1 # let the desktop settle before the clock starts

launch() { # <arguments>…
    "${as_person[@]}" env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="$bus" MIRELUND_ROOT="$work/root" PATH=/usr/bin:/bin \
        "$work/programs/Mirelund.app/Contents/MacOS/Mirelund" "$@" 2>"$work/app.log" &
    app_pid=$!
    pids+=($app_pid)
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
await "$work/app.log" "serving 3 scene"
sleep 3
count_switches "$app_pid"

echo "== the tray's panel open and nothing changing"
item=$(sed -n 's/^registered [^ ]* //p' "$work/tray.log" | tail -n 1)
"${as_person[@]}" busctl --address="$bus" call "$item" /StatusNotifierItem org.kde.StatusNotifierItem Activate ii 640 24
await "$work/app.log" "window menubar opened"
sleep 5 # let the page load and connect
count_switches "$app_pid"
