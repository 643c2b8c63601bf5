#!/usr/bin/env bash
# Wake-ups at rest, as voluntary context switches of all a program's threads counted over a window (60 s by
# default), given per thread and scaled to a minute.
#
#     Benchmarks/wakeups.sh [window]            the daemon under a sandbox root with a session running; the
#                                               ticks themselves account for one wake of the ticker thread each
#                                               15 s. Run as root.
#     Benchmarks/wakeups.sh view-host [window]  the web host serving the view layer's fixture scene, first with no
#                                               page open, then with one page open in headless Chromium and
#                                               nothing changing. Needs node and Chromium (CHROMIUM names another).
#     Benchmarks/wakeups.sh application [window]
#                                               the installed application, run as the user nobody on a virtual
#                                               desktop with a tray: at rest after a login launch, with no window
#                                               and no session (goal: at most 15 a minute, none of them a watcher's
#                                               look at a file); then with a session that blocks a stand-in app,
#                                               the app covered and nothing changing (goal: at most 1.5 a second).
#                                               Each count is followed by the files the application named in
#                                               system calls over a further 20 s. Run as root.
#     Benchmarks/wakeups.sh widgets [window]    the installed widget host, run as the user nobody on a virtual
#                                               desktop, over the first minute after it placed a widget whose window
#                                               shows (goal: at most 10 beyond its timeline's entries; with no
#                                               session the start widget's timeline has none due in that minute),
#                                               then the same minute counted from the host's start. Its browser is
#                                               not counted: it is Chromium's work, and its own program.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=daemon
if [[ ${1:-} == view-host || ${1:-} == application || ${1:-} == widgets ]]; then
    mode=$1
    shift
fi
window=${1:-60}
build_dir=${MIRELUND_BUILD_DIR:-build}

source Benchmarks/lib/switches.sh

if [[ $mode == application ]]; then
    source Benchmarks/lib/desktop.sh
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
    # In /run, with a short name: the daemon's socket paths must fit the kernel's 107 bytes.
    work=$(mktemp -d /run/mirelund-wakeups.XXXXXX)
    pids=()
    source Benchmarks/lib/blocking.sh
    trap 'status=$?; stop_blocking; exit $status' EXIT
    install_with_stand_ins
    start_desktop
    launch_at_login
    await "$work/app.log" "scene(s) on"
    # The launch's reads find no daemon (none runs without a session); the last of their looks again comes a minute
    # after the launch.
    sleep 75
    echo "== the application at rest: no window, no session (goal: at most 15 a minute, none from a watcher)"
    count_switches "$app_pid"
    files_named "$app_pid" 20

    open_stand_ins
    start_session_blocking_alpha
    # Alpha in front is covered once the application knows the session: the cover is its only window.
    xdotool windowactivate "$alpha" 2>/dev/null || true
    for _ in $(seq 150); do
        xdotool search --class '^Mirelund$' >/dev/null 2>&1 && break
        sleep 0.2
    done
    xdotool search --class '^Mirelund$' >/dev/null 2>&1 || { echo "Alpha was not covered" >&2; exit 1; }
    sleep 5 # the cover's page loaded and connected
    echo "== a session that blocks Alpha, Alpha covered and nothing changing (goal: at most 1.5 a second)"
    count_switches "$app_pid"
    files_named "$app_pid" 20
    exit 0
fi

if [[ $mode == widgets ]]; then
    source Benchmarks/lib/desktop.sh
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
    cmake --build "$build_dir" --target MirelundBundle >/dev/null
    work=$(mktemp -d /tmp/mirelund-wakeups-widgets.XXXXXX)
    pids=()
    trap 'status=$?; stop_started; rm -rf "$work"; exit $status' EXIT
    root=$work/root
    (umask 022 && mkdir -p "$root/opt" "$root/etc")
    cmake --install "$build_dir" --component Bundle --prefix "$root/opt" >/dev/null
    bundle=$root/opt/Mirelund.app/Contents/MacOS
    make_person_folders "$root"
    start_desktop
    "${as_person[@]}" env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="$bus" MIRELUND_ROOT="$root" PATH=/usr/bin:/bin "$bundle/MirelundWidgets" --add small \
        2>"$work/widgets.log" &
    host_pid=$!
    pids+=("$host_pid")
    started=$(date +%s)
    shown=
    for _ in $(seq 300); do
        shown=$(xdotool search --onlyvisible --class '^Mirelund$' 2>/dev/null | head -n 1) && [[ -n $shown ]] && break
        sleep 0.1
    done
    [[ -n $shown ]] || { echo "the widget's window did not show" >&2; cat "$work/widgets.log" >&2; exit 1; }
    echo "== the widget host in the first minute its widget's window shows (goal: at most 10 beyond its timeline's entries, none due here)"
    echo "-- its first 5 s, while the page loads in the window"
    window=5 count_switches "$host_pid"
    echo "-- the rest of that minute"
    window=$((window - 5)) count_switches "$host_pid"
    # The same minute with what came before the window showed: connecting to the display, starting the browser and
    # framing its window. Threads that have ended are not in it.
    echo "-- all of it since the host started and placed its widget, $(($(date +%s) - started)) s ago, by thread:"
    for task in /proc/"$host_pid"/task/*; do
        printf '  %-24s %s\n' "$(cat "$task/comm")" "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")"
    done
    echo "its window's frame: $(xprop -id "$shown" _MOTIF_WM_HINTS) and $(xprop -id "$shown" _NET_WM_STATE)"
    exit 0
fi

if [[ $mode == view-host ]]; then
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
    cmake --build "$build_dir" --target UiWebFixture MirelundWebResources >/dev/null
    work=$(mktemp -d /tmp/mirelund-wakeups-view-host.XXXXXX)
    fixture_pid=
    page_pid=
    cleanup() {
        local status=$?
        exec 3>&- 4>&- 2>/dev/null || true
        [[ -n $page_pid ]] && wait "$page_pid" 2>/dev/null || true
        [[ -n $fixture_pid ]] && wait "$fixture_pid" 2>/dev/null || true
        rm -rf "$work"
        exit "$status"
    }
    trap cleanup EXIT
    # Each serves until its standard input closes.
    mkfifo "$work/fixture-in" "$work/page-in"
    "$build_dir/Tests/UiWebFixture" "$work/address" "$build_dir/Resources/Web" <"$work/fixture-in" \
        >"$work/url" 2>"$work/fixture.log" &
    fixture_pid=$!
    exec 3>"$work/fixture-in"
    for _ in $(seq 100); do
        [[ -s $work/url ]] && break
        sleep 0.1
    done
    url=$(head -n 1 "$work/url")
    [[ -n $url ]] || { cat "$work/fixture.log"; exit 1; }
    sleep 2 # let the start's own work settle
    echo "== the web host with no page open"
    count_switches "$fixture_pid"

    node --input-type=module -e '
        import { launchChromium } from "./Tests/Browser/harness.mjs";
        const browser = await launchChromium(() => {});
        const page = await browser.newPage();
        await page.goto(process.argv[1], { waitUntil: "load" });
        await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
        console.log("connected");
        process.stdin.resume();
        process.stdin.on("end", async () => { await browser.close(); process.exit(0); });
    ' "$url" <"$work/page-in" >"$work/page.log" 2>&1 &
    page_pid=$!
    exec 4>"$work/page-in"
    for _ in $(seq 300); do
        grep -q connected "$work/page.log" && break
        kill -0 "$page_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q connected "$work/page.log" || { cat "$work/page.log"; exit 1; }
    sleep 2 # let the page's first size reports settle
    echo "== the web host with one page open and nothing changing"
    count_switches "$fixture_pid"
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "The daemon runs as root and only admits programs installed by root; run this as root." >&2
    exit 1
fi

cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target MirelundDaemon mirelund-pf ServicePeerApp >/dev/null

programs=$(mktemp -d /run/mirelund-wakeups-programs.XXXXXX)
root=$(mktemp -d /tmp/mirelund-wakeups-root.XXXXXX)
daemon_pid=
cleanup() {
    local status=$?
    if [[ -n $daemon_pid ]]; then
        kill "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    rm -rf "$programs" "$root"
    exit "$status"
}
trap cleanup EXIT
install -m 0755 "$build_dir/bin/MirelundDaemon" "$build_dir/bin/mirelund-pf" "$programs/"
install -m 0755 "$build_dir/Tests/ServicePeerApp" "$programs/mirelund-client"
mkdir -p "$root/etc"
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"

MIRELUND_ROOT=$root "$programs/MirelundDaemon" 2>"$root/daemon.log" &
daemon_pid=$!
for _ in $(seq 100); do
    grep -q "listening on com.example.mirelund.daemon" "$root/daemon.log" && break
    sleep 0.1
done
grep -q "listening on com.example.mirelund.daemon" "$root/daemon.log" || { cat "$root/daemon.log"; exit 1; }
started=$("$programs/mirelund-client" "$root" start "{\"domains\":[\"example.com\"],\"duration\":$((window + 600))}")
[[ $started == ok* ]] || { echo "$started" >&2; exit 1; }
sleep 2 # let the start's own work settle
count_switches "$daemon_pid"
