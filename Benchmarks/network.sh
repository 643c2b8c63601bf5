#!/usr/bin/env bash
# The live content filter's cost to new connections, measured in a network namespace of its own joined by veth
# to another that holds an echo server (nothing of the machine's is filtered):
#   - the latency of a new TCP connection (the handshake alone, and with its first byte echoed, where a flow
#     that waits for its first data is decided), median and p99 over <count> connections one after another;
#   - connections per second from four threads at once, with MirelundFilter pinned to one core, and the flows it
#     decided per second of its own CPU time, which is what one core of it decides when nothing else limits it.
# Each is taken without a filter, with the filter running idle (no session), with a session that blocks a
# site and an app (every new flow is handed to the provider, which names the flow's app), and with that session
# while 2,000 more processes hold 50 sockets each, as a busy machine's programs do: finding a flow's app must
# cost no more there, so the last line gives that round's flows per CPU-second over the mean of the session's
# rounds before and after it. The server, the probe
# and the filter run at the highest CPU priority, so that other work on a shared machine shows as little as it
# can in the figures. Run as root from the
# source folder after building MirelundDaemon, mirelund-pf, MirelundFilter, mirelund-services, ServicePeerApp,
# NetworkEchoServer and StandInAlpha (the script says which are missing):
#
#   Benchmarks/network.sh [build folder (build)] [count (10000)] [seconds of each rate (5)]
#
# With MIRELUND_PERF=<folder> set, the filter's rate phases are also recorded with `perf record -g` into
# <folder>/<n>.data, for a profile of where its time goes.
set -euo pipefail
build=${1:-build}
count=${2:-10000}
seconds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# The daemon and its peers admit only programs installed by root in folders only root can write.
programs=$(mktemp -d /run/mirelund-network-programs.XXXXXX)
root=$work/root
near=mirelund-bench-$$
far=mirelund-bench-far-$$
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
cleanup() {
    local status=$?
    stop_all
    if [[ $status -ne 0 ]]; then
        for log in "$work/daemon.log" "$work/filter.log"; do
            [[ -s $log ]] && echo "--- $log" >&2 && tail -n 20 "$log" >&2
        done
    fi
    # Whatever of ours still runs in the namespaces (nothing else can be in them) ends with them.
    for ns in "$near" "$far"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
        ip netns delete "$ns" 2>/dev/null || true
    done
    rm -rf "$work" "$programs"
}
trap cleanup EXIT

built=("$build/bin/MirelundDaemon" "$build/bin/mirelund-pf" "$build/bin/MirelundFilter" "$build/bin/mirelund-services"
    "$build/Tests/ServicePeerApp" "$build/Tests/NetworkEchoServer" "$build/Tests/StandInAlpha")
for program in "${built[@]}"; do
    [[ -x $program ]] && continue
    echo "$program is not built: cmake --build $build --target MirelundDaemon mirelund-pf MirelundFilter" \
        "mirelund-services ServicePeerApp NetworkEchoServer StandInAlpha" >&2
    exit 1
done
c++ -std=c++2b -O2 -o "$work/ConnectProbe" "$here/Network/ConnectProbe.cpp" -pthread
c++ -std=c++2b -O2 -o "$work/SocketHolders" "$here/Network/SocketHolders.cpp"
install -m 0755 "$build/bin/MirelundDaemon" "$build/bin/mirelund-pf" "$build/bin/MirelundFilter" "$programs/"
install -m 0755 "$build/Tests/ServicePeerApp" "$programs/mirelund-client"
install -m 0755 "$build/Tests/NetworkEchoServer" "$programs/"
# The services tool runs only from inside the application's bundle, as the product installs it.
services="$programs/Mirelund.app/Contents/MacOS/mirelund-services"
install -D -m 0755 "$build/bin/mirelund-services" "$services"
mkdir -p "$root/etc" "$root/usr/share/applications"
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
# The app the session blocks; the probe is not it, so every connection is allowed after its inspection.
install -D -m 0755 "$build/Tests/StandInAlpha" "$root/opt/alpha/alpha"
printf '[Desktop Entry]\nType=Application\nName=Alpha\nExec=/opt/alpha/alpha\n' \
    >"$root/usr/share/applications/org.example.alpha.desktop"
team=$(printf 'local:0' | openssl dgst -sha256 -binary | base32 | cut -c1-10)

ip netns add "$near"
ip netns add "$far"
ip -n "$near" link set lo up
ip -n "$far" link set lo up
ip -n "$near" link add mlb-near type veth peer name mlb-far netns "$far"
ip -n "$near" address add 198.51.100.1/24 dev mlb-near
ip -n "$far" address add 198.51.100.2/24 dev mlb-far
ip -n "$near" link set mlb-near up
ip -n "$far" link set mlb-far up
# A veth hands a packet to the far namespace's TCP within the sender's own system call, so every packet the
# filter lets go would charge the server's receive work to the filter's CPU time. Spread over the other cores
# (receive packet steering), that work runs where it would on another machine: off the filter's core, at the
# price of an interrupt between cores per packet, which adds to every latency. MIRELUND_FAR_STEERING=1 turns it
# on for the per-core figure.
if [[ ${MIRELUND_FAR_STEERING:-0} != 0 ]]; then
    ip netns exec "$far" sh -c "printf '%x' $(( ((1 << $(nproc)) - 1) & ~(1 << 7) )) >/sys/class/net/mlb-far/queues/rx-0/rps_cpus"
fi
ip netns exec "$far" nice -n -20 "$programs/NetworkEchoServer" 198.51.100.2:7 >/dev/null &
server=$!
# Started through exec alone, so that $! of a program started in the background is the program itself.
in_near=(ip netns exec "$near" env MIRELUND_ROOT="$root")
client() { "$programs/mirelund-client" "$root" "$@"; }
await_health() { # <text the health answer must hold>
    for _ in $(seq 100); do
        [[ $(client health 2>/dev/null) == *"$1"* ]] && return 0
        sleep 0.1
    done
    echo "the daemon's health never held $1" >&2
    tail -n 20 "$work/daemon.log" "$work/filter.log" >&2
    exit 1
}
# The CPU time the filter has used, in clock ticks.
filter_ticks() { awk '{ print $14 + $15 }' "/proc/$filter/stat"; }
# The packets handed to the filter's queue so far (its last packet id).
queued_packets() { ip netns exec "$near" awk '$1 == 7411 { print $8 }' /proc/net/netfilter/nfnetlink_queue; }
filter=
profiles=0
# The figures without a filter, the floor each later round is given against.
floor_connect=
floor_exchange=
floor_rate=
# The flows per filter CPU-second of the last round.
last_per_core=
# <figure> <its floor>: how many times the floor it is.
times() { awk -v f="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", f / b; else print "-" }'; }
measure() { # <label>
    local latency rate before queued per_flow=- per_core=-
    # Conntrack entries of the previous round would only slow the next one down.
    ip netns exec "$near" conntrack -F >/dev/null 2>&1 || true
    latency=$("${in_near[@]}" nice -n -20 "$work/ConnectProbe" latency 198.51.100.2 7 "$count")
    [[ -n $filter ]] && before=$(filter_ticks) && queued=$(queued_packets)
    local recording=
    if [[ -n $filter && -n ${MIRELUND_PERF:-} ]]; then
        mkdir -p "$MIRELUND_PERF"
        profiles=$((profiles + 1))
        perf record -q -g -p "$filter" -o "$MIRELUND_PERF/$profiles.data" -- sleep "$seconds" 2>/dev/null &
        recording=$!
    fi
    rate=$("${in_near[@]}" nice -n -20 taskset -c 0-3 "$work/ConnectProbe" rate 198.51.100.2 7 "$seconds" 4)
    rate=$(sed -n 's/^rate //p' <<<"$rate")
    [[ -n $recording ]] && wait "$recording"
    # The flows the filter decided per second of its own CPU time: what one core of it can decide, whatever
    # limits the probe on a loaded machine.
    if [[ -n $filter ]]; then
        per_core=$(awk -v r="$rate" -v s="$seconds" -v t=$(($(filter_ticks) - before)) -v hz="$(getconf CLK_TCK)" \
            'BEGIN { if (t > 0) printf "%.0f", r * s / (t / hz); else print "-" }')
        per_flow=$(awk -v r="$rate" -v s="$seconds" -v q=$(($(queued_packets) - queued)) \
            'BEGIN { if (r > 0) printf "%.1f", q / (r * s); else print "-" }')
    fi
    last_per_core=$per_core
    # A line the probe did not print reads as "-", so the columns never shift.
    local connect connect_p99 exchange exchange_p99
    read -r connect connect_p99 <<<"$(sed -n 's/^connect //p' <<<"$latency")"
    read -r exchange exchange_p99 <<<"$(sed -n 's/^exchange //p' <<<"$latency")"
    local over_floor=
    if [[ -z $floor_rate ]]; then
        floor_connect=$connect floor_exchange=$exchange floor_rate=$rate
    else
        over_floor="   over no filter: connect x$(times "$connect" "$floor_connect"),"
        over_floor+=" exchange x$(times "$exchange" "$floor_exchange"), rate x$(times "$rate" "$floor_rate")"
    fi
    printf '%-40s connect median/p99 %6s %6s us   exchange median/p99 %6s %6s us   %6s conn/s   %6s flows/CPU-s   %4s queued/flow%s\n' \
        "$1" "${connect:--}" "${connect_p99:--}" "${exchange:--}" "${exchange_p99:--}" "$rate" "$per_core" \
        "$per_flow" "$over_floor"
}

echo "$count connections one after another; $seconds s of connections from four threads; filter on core 7;" \
    "far end's receive work steered off it: ${MIRELUND_FAR_STEERING:-0}"
measure "no filter"

# Filtering on, as the application switches it on: the services tool writes the filter's configuration.
MIRELUND_ROOT="$root" "$services" enable-filtering
"${in_near[@]}" "$programs/MirelundDaemon" 2>"$work/daemon.log" &
pids+=($!)
"${in_near[@]}" nice -n -20 taskset -c 7 "$programs/MirelundFilter" 2>"$work/filter.log" &
filter=$!
pids+=("$filter")
await_health '"outcome":"applied"'
# Every thread of the filter, those it starts later included, stays on core 7.
taskset -a -p -c 7 "$filter" >/dev/null
measure "filter, no session"

client start '{"domains":["example.com"],"duration":3600,"apps":[{"bundleID":"org.example.alpha","teamID":"'"$team"'","name":"Alpha"}]}' >/dev/null
await_health '"ruleCount":2'
measure "filter, session with a site and an app"
before=$last_per_core
"${in_near[@]}" "$work/SocketHolders" 2000 50 >"$work/holders.out" &
holders=$!
pids+=("$holders")
for _ in $(seq 600); do
    [[ -s $work/holders.out ]] && break
    sleep 0.1
done
[[ $(cat "$work/holders.out") == ready ]] || { echo "the 2,000 socket holders never got ready" >&2; exit 1; }
measure "the same, 2,000 processes x 50 sockets more"
crowded=$last_per_core
# Gone with their parent. The session is measured again without them, so that a machine whose load drifts
# during the run weighs on both sides of the ratio alike.
kill "$holders"
wait "$holders" 2>/dev/null || true
measure "the session again, without them"
alone=$(awk -v a="$before" -v b="$last_per_core" 'BEGIN { printf "%.0f", (a + b) / 2 }')
echo "flows per filter CPU-second with the session: $alone (goal 20000), the mean of the rounds without the" \
    "2,000 processes; with them: $crowded, x$(times "$crowded" "$alone") of it (goal x0.90)"
stop_all
kill "$server"
