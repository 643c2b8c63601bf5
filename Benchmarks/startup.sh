#!/bin/sh
# Whole-process figures of the daemon beside its floors: the time from exec to its control socket accepting a
# connection, and its resident memory once idle, against a program that only binds and listens on a Unix
# socket (start) and a one-thread Asio listener (memory). Run as root from the source folder after a build:
#
#   Benchmarks/startup.sh [build folder (build)] [runs (21)]
#
# Prints the median of each figure and its ratio to the floor.
set -eu
build=${1:-build}
runs=${2:-21}
here=$(cd "$(dirname "$0")" && pwd)
daemon=$(cd "$build/bin" && pwd)/MirelundDaemon
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for program in StartupProbe FloorListener FloorAsioListener; do
    c++ -std=c++2b -O2 -o "$work/$program" "$here/Startup/$program.cpp" -pthread
done

# Prints "<median ms> <median kB> <threads> <median CPU ms>" of `runs` starts of the program given after the
# socket.
measure() {
    socket=$1
    shift
    : >"$work/figures"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/root" && mkdir -p "$work/root"
        "$work/StartupProbe" "$socket" 500 "$@" >>"$work/figures"
        i=$((i + 1))
    done
    ms=$(cut -d' ' -f1 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    kb=$(cut -d' ' -f2 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    threads=$(cut -d' ' -f3 "$work/figures" | sort -n | tail -1)
    cpu=$(cut -d' ' -f4 "$work/figures" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$ms $kb $threads $cpu"
}

floor=$(measure "$work/floor.sock" "$work/FloorListener" "$work/floor.sock")
asio=$(measure "$work/asio.sock" "$work/FloorAsioListener" "$work/asio.sock")
export MIRELUND_ROOT="$work/root"
mirelund=$(measure "$work/root/run/mirelund/sockets/com.example.mirelund.daemon" "$daemon" 2>/dev/null)

set -- $floor
floorMs=$1
floorCpu=$4
set -- $asio
asioKb=$2
set -- $mirelund
echo "start: exec to accepting (median of $runs)"
echo "  floor listener   ${floorMs} ms, ${floorCpu} ms on the CPU"
echo "  MirelundDaemon   $1 ms  ($(echo "$1 / $floorMs" | bc -l | cut -c1-4)x), $4 ms on the CPU"
echo "resident memory, idle"
echo "  Asio listener    ${asioKb} kB"
echo "  MirelundDaemon   $2 kB  ($(echo "$2 / $asioKb" | bc -l | cut -c1-4)x), $3 threads"
