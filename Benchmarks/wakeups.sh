#!/usr/bin/env bash
# Wake-ups of a running daemon at rest: MirelundDaemon under a sandbox root with a session running, and the
# voluntary context switches of all its threads counted over a window (60 s by default; the first argument
# sets it), given per thread and scaled to a minute and to 120 s. The ticks themselves account for one wake
# of the ticker thread each 15 s. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-60}

if [[ $(id -u) -ne 0 ]]; then
    echo "The daemon runs as root and only admits programs installed by root; run this as root." >&2
    exit 1
fi

build_dir=${MIRELUND_BUILD_DIR:-build}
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

# name<TAB>switches for every thread of the daemon
switches() {
    for task in /proc/"$daemon_pid"/task/*; do
        printf '%s\t%s\n' "$(cat "$task/comm")" "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")"
    done
}
declare -A before
while IFS=$'\t' read -r name count; do before[$name]=$(( ${before[$name]:-0} + count )); done < <(switches)
sleep "$window"
declare -A after
while IFS=$'\t' read -r name count; do after[$name]=$(( ${after[$name]:-0} + count )); done < <(switches)

total=0
echo "voluntary context switches over ${window} s, by thread name:"
for name in "${!after[@]}"; do
    delta=$(( after[$name] - ${before[$name]:-0} ))
    total=$(( total + delta ))
    printf '  %-24s %d\n' "$name" "$delta"
done
awk -v t="$total" -v w="$window" 'BEGIN { printf "all threads: %d over %d s = %.1f per minute, %.1f per 120 s\n", t, w, t * 60 / w, t * 120 / w }'
