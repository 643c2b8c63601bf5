#!/bin/sh
# Whole-process figures of the daemon beside its floors: the time from exec to its control socket accepting a
# connection, and its resident memory once settled, against a program that only binds and listens on a Unix
# socket (start) and a one-thread Asio listener (memory). Both are taken twice: idle, under an empty root, and
# with a session running, under a root that holds a session the daemon resumes at launch (made once by
# starting a session through the application's peer). Run as root from the source folder after building
# MirelundDaemon, mirelund-pf and ServicePeerApp:
#
#   Benchmarks/startup.sh [build folder (build)] [runs (21)]
#
# Prints the median of each figure and its ratio to the floor, and the slowest start beside the floor's.
set -eu
build=${1:-build}
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
daemon=$(cd "$build/bin" && pwd)/MirelundDaemon
work=$(mktemp -d)
# The daemon admits only peers installed by root in folders only root can write.
programs=$(mktemp -d /run/mirelund-startup-programs.XXXXXX)
seeding=
trap 'if [ -n "$seeding" ]; then kill "$seeding" 2>/dev/null || true; fi; rm -rf "$work" "$programs"' EXIT

for program in StartupProbe FloorListener FloorAsioListener; do
    c++ -std=c++2b -O2 -o "$work/$program" "$here/Startup/$program.cpp" -pthread
done

# Prints "<median ms> <median kB> <threads> <median CPU ms> <slowest ms> <most CPU ms>" of `runs` starts of the
# program given after the socket, each under a fresh copy of the folder $seed (empty when unset) at $work/root.
measure() {
    socket=$1
    shift
    : >"$work/figures"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/root" && mkdir -p "$work/root"
        if [ -n "${seed:-}" ]; then cp -a "$seed/." "$work/root/"; fi
        "$work/StartupProbe" "$socket" 500 "$@" >>"$work/figures"
        i=$((i + 1))
    done
    ms=$(cut -d' ' -f1 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    kb=$(cut -d' ' -f2 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    threads=$(cut -d' ' -f3 "$work/figures" | sort -n | tail -1)
    cpu=$(cut -d' ' -f4 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    slowest=$(cut -d' ' -f1 "$work/figures" | sort -n | tail -1)
    mostCpu=$(cut -d' ' -f4 "$work/figures" | sort -n | tail -1)
    echo "$ms $kb $threads $cpu $slowest $mostCpu"
}

floor=$(measure "$work/floor.sock" "$work/FloorListener" "$work/floor.sock")
asio=$(measure "$work/asio.sock" "$work/FloorAsioListener" "$work/asio.sock")
export MIRELUND_ROOT="$work/root"
control=run/mirelund/sockets/com.example.mirelund.daemon
mirelund=$(measure "$work/root/$control" "$daemon" 2>/dev/null)

# A root that holds a running session: one started through the peer, its daemon then killed, so that the
# session file and the hosts file's block are left as a crash would leave them.
install -m 0755 "$daemon" "$(dirname "$daemon")/mirelund-pf" "$programs/"
install -m 0755 "$build/Tests/ServicePeerApp" "$programs/mirelund-client"
seed=$work/seed
mkdir -p "$seed/etc"
printf '127.0.0.1\tlocalhost\n' >"$seed/etc/hosts"
MIRELUND_ROOT=$seed "$programs/MirelundDaemon" 2>"$work/seed.log" &
seeding=$!
tries=0
until [ -S "$seed/$control" ] || [ "$tries" -ge 100 ]; do sleep 0.1; tries=$((tries + 1)); done
started=$("$programs/mirelund-client" "$seed" start '{"domains":["example.com"],"duration":3600}')
kill -KILL "$seeding" && wait "$seeding" 2>/dev/null || true
seeding=
case $started in ok*) ;; *) echo "could not start a session: $started" >&2; cat "$work/seed.log" >&2; exit 1 ;; esac
rm -rf "$seed/run"
withSession=$(measure "$work/root/$control" "$daemon" 2>/dev/null)

ratio() { echo "$1 / $2" | bc -l | cut -c1-4; }
set -- $floor
floorMs=$1
floorCpu=$4
floorSlowest=$5
floorMostCpu=$6
set -- $asio
asioKb=$2
set -- $mirelund
echo "start: exec to accepting (median of $runs)"
echo "  floor listener   ${floorMs} ms, ${floorCpu} ms on the CPU; slowest ${floorSlowest} ms, ${floorMostCpu} ms on the CPU"
echo "  MirelundDaemon   $1 ms  ($(ratio "$1" "$floorMs")x), $4 ms on the CPU ($(ratio "$4" "$floorCpu")x)"
echo "    slowest        $5 ms  ($(ratio "$5" "$floorSlowest")x), $6 ms on the CPU ($(ratio "$6" "$floorMostCpu")x)"
echo "resident memory, idle"
echo "  Asio listener    ${asioKb} kB"
echo "  MirelundDaemon   $2 kB  ($(ratio "$2" "$asioKb")x), $3 threads"
set -- $withSession
echo "with a session resumed at launch"
echo "  start            $1 ms  ($(ratio "$1" "$floorMs")x), $4 ms on the CPU ($(ratio "$4" "$floorCpu")x)"
echo "    slowest        $5 ms  ($(ratio "$5" "$floorSlowest")x), $6 ms on the CPU ($(ratio "$6" "$floorMostCpu")x)"
echo "  resident memory  $2 kB  ($(ratio "$2" "$asioKb")x), $3 threads"
