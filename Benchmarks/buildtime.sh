#!/usr/bin/env bash
# What a clean clone costs on a two-core machine: a fresh build with ccache off, pinned to two cores, then the
# test run and the fuzz build and runs, each timed. Run from the source folder:
#
#   Benchmarks/buildtime.sh [build folder (build-time)] [cores (0,1)] [fuzz seconds per target (10)]
#
# Prints the wall time of each step; for each build the time of its commands summed from .ninja_log and the CPU
# time (user + system) of every compile and link, summed, with the ten largest (the steadiest figure on a busy
# shared machine, where waiting for a core inflates the others); and the load while it ran. The build folder is
# removed first.
set -euo pipefail
build=${1:-build-time}
cores=${2:-0,1}
fuzz_seconds=${3:-10}
jobs=$(( $(tr ',' '\n' <<<"$cores" | wc -l) ))
export CCACHE_DISABLE=1
pin=(taskset -c "$cores")

rm -rf "$build"
mkdir -p "$build"
build=$(cd "$build" && pwd)
# Each compile and link appends "<user s> <system s> <output>" to $MIRELUND_CPU_LOG.
launcher="$build.launcher"
cat >"$launcher" <<'EOF'
#!/bin/sh
out=
previous=
for argument in "$@"; do
    [ "$previous" = -o ] && out=$argument
    previous=$argument
done
exec /usr/bin/time -a -o "$MIRELUND_CPU_LOG" -f "%U %S $out" "$@"
EOF
chmod +x "$launcher"
launch=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher")

# Prints "<seconds>" of the command given.
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$build.log" 2>&1 || { tail -n 40 "$build.log"; return 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

# Sums the commands of a build folder's .ninja_log (each once, though it may list several outputs) and its CPU
# log, and lists the largest.
build_figures() {
    awk -F'\t' 'NR > 1 && !seen[$1 FS $2 FS $5]++ { print $2 - $1, $4 }' "$1/.ninja_log" | sort -rn >"$1.units"
    awk '{ total += $1 } END { printf "summed command time (.ninja_log): %.1f s over %d commands\n", total / 1000, NR }' "$1.units"
    echo "slowest commands:"
    head -n 10 "$1.units" | awk '{ printf "  %6.1f s  %s\n", $1 / 1000, $2 }'
    awk '{ print $1 + $2, $3 }' "$1.cpu" | sort -rn >"$1.units"
    awk '{ total += $1 } END { printf "summed CPU time (user + system): %.1f s over %d commands\n", total, NR }' "$1.units"
    echo "largest CPU times:"
    head -n 10 "$1.units" | awk '{ printf "  %6.1f s  %s\n", $1, $2 }'
    rm -f "$1.units"
}

echo "load before: $(uptime)"
"${pin[@]}" cmake -S . -B "$build" -G Ninja "${launch[@]}" >/dev/null
export MIRELUND_CPU_LOG="$build.cpu"
seconds=$(timed "${pin[@]}" cmake --build "$build" -j "$jobs")
echo "build (-j$jobs on cores $cores): $seconds s"
build_figures "$build"
echo "load: $(uptime)"
seconds=$(timed "${pin[@]}" ctest --test-dir "$build" -j "$jobs" --output-on-failure)
echo "tests (ctest -j$jobs): $seconds s"
grep -E 'tests passed|tests failed' "$build.log"
if [ "$fuzz_seconds" -gt 0 ]; then
    "${pin[@]}" cmake -S Tests/Fuzz -B "$build/fuzz" -G Ninja "${launch[@]}" >/dev/null
    export MIRELUND_CPU_LOG="$build/fuzz.cpu"
    seconds=$(timed "${pin[@]}" cmake --build "$build/fuzz" -j "$jobs")
    echo "fuzz build (-j$jobs): $seconds s"
    build_figures "$build/fuzz"
    seconds=$(timed "${pin[@]}" Tests/Fuzz/run "$build/fuzz" "$fuzz_seconds")
    echo "fuzz runs ($fuzz_seconds s each): $seconds s"
fi
echo "load after: $(uptime)"
rm -f "$build.log" "$launcher" "$build.cpu" "$build/fuzz.cpu"
