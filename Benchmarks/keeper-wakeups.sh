#!/usr/bin/env bash
# Wake-ups of the keeper at rest: MirelundKeeper run from a bundle under a sandbox root, beside a stand-in for
# the application, with the apps-blocked marker in place and the application running (so each tick finds it
# and only follows it), and the voluntary context switches of all its threads counted over a window (60 s by
# default; the first argument sets it). Then the marker is removed: the keeper ends at its next tick, so it
# costs nothing at all while no session blocks apps.
set -euo pipefail
cd "$(dirname "$0")/.."
window=${1:-60}

build_dir=${MIRELUND_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target MirelundKeeper KeeperStandInApp >/dev/null

root=$(mktemp -d /tmp/mirelund-keeper-wakeups.XXXXXX)
keeper_pid=
cleanup() {
    local status=$?
    [[ -n $keeper_pid ]] && kill "$keeper_pid" 2>/dev/null || true
    if [[ -f $root/record ]]; then
        while read -r pid _; do kill "$pid" 2>/dev/null || true; done <"$root/record"
    fi
    rm -rf "$root"
    exit "$status"
}
trap cleanup EXIT
bundle=$root/opt/Mirelund.app/Contents/MacOS
mkdir -p "$bundle" "$root/config" "$root/var/lib/com.example.mirelund.keeper"
install -m 0755 "$build_dir/bin/MirelundKeeper" "$bundle/MirelundKeeper"
install -m 0755 "$build_dir/Tests/KeeperStandInApp" "$bundle/Mirelund"
touch "$root/var/lib/com.example.mirelund.keeper/apps-blocked"

MIRELUND_ROOT=$root XDG_CONFIG_HOME=$root/config MIRELUND_STAND_IN_RECORD=$root/record \
    "$bundle/MirelundKeeper" 2>"$root/keeper.log" &
keeper_pid=$!
for _ in $(seq 100); do
    [[ -s $root/record ]] && break
    sleep 0.1
done
[[ -s $root/record ]] || { cat "$root/keeper.log"; exit 1; }
sleep 2 # let the open's own work settle

# tid<TAB>name<TAB>switches for every thread of the keeper
switches() {
    for task in /proc/"$keeper_pid"/task/*; do
        printf '%s\t%s\t%s\n' "${task##*/}" "$(cat "$task/comm")" \
            "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status")"
    done
}
declare -A before
while IFS=$'\t' read -r tid _ count; do before[$tid]=$count; done < <(switches)
sleep "$window"
total=0
echo "with the marker, voluntary context switches over ${window} s, by thread:"
while IFS=$'\t' read -r tid name count; do
    delta=$(( count - ${before[$tid]:-0} ))
    total=$(( total + delta ))
    printf '  %-8s %-16s %d\n' "$tid" "$name" "$delta"
done < <(switches)
awk -v t="$total" -v w="$window" 'BEGIN { printf "all threads: %d over %d s = %.2f per second\n", t, w, t / w }'

rm "$root/var/lib/com.example.mirelund.keeper/apps-blocked"
for _ in $(seq 30); do
    kill -0 "$keeper_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$keeper_pid" 2>/dev/null; then
    echo "without the marker: still running" >&2
    exit 1
fi
wait "$keeper_pid" || true
keeper_pid=
echo "without the marker: the keeper has ended (no wake-ups)"
