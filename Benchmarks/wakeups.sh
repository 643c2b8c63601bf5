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
set -euo pipefail
cd "$(dirname "$0")/.."
mode=daemon
if [[ ${1:-} == view-host ]]; then
    mode=view-host
    shift
fi
window=${1:-60}
build_dir=${MIRELUND_BUILD_DIR:-build}

source Benchmarks/lib/switches.sh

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
