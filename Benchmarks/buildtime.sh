#!/usr/bin/env bash
# What a clean clone costs on a two-core machine: a fresh build with ccache off, pinned to two cores, then the
# test run and the fuzz build and runs, each timed. Run from the source folder:
#
#   Benchmarks/buildtime.sh [build folder (build-time)] [cores (0,1)] [fuzz seconds per target (10)]
#
# Prints the wall time of each step; for each build the time of its commands summed from .ninja_log and the CPU
# time (user + system) of every compile and link, summed and split by kind, with the ten largest (the steadiest
# figure on a busy shared machine, where waiting for a core inflates the others); the load while it ran; and last
# the run's fixed seconds, those that grow with the code, and what the run would take with the code tripled. The
# build folder is removed first.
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
# log, splits the CPU time into compiles of libraries, of tests and of benchmarks, and links, and lists the
# largest. Leaves the CPU total in $cpu_total.
build_figures() {
    awk -F'\t' 'NR > 1 && !seen[$1 FS $2 FS $5]++ { print $2 - $1, $4 }' "$1/.ninja_log" | sort -rn >"$1.units"
    awk '{ total += $1 } END { printf "summed command time (.ninja_log): %.1f s over %d commands\n", total / 1000, NR }' "$1.units"
    awk '{ print $1 + $2, $3 }' "$1.cpu" | sort -rn >"$1.units"
    awk '{ total += $1 } END { printf "summed CPU time (user + system): %.1f s over %d commands\n", total, NR }' "$1.units"
    awk '{ kind = $2 ~ /\.(o|gch)$/ ? ($2 ~ /^Tests\// ? "test compiles" : $2 ~ /^Benchmarks\// ? "benchmark compiles" : "library and program compiles") : "links and archives"
           total[kind] += $1; count[kind]++ }
         END { for (kind in total) printf "  %-28s %7.1f s over %d\n", kind, total[kind], count[kind] }' "$1.units" | sort
    echo "largest CPU times:"
    head -n 10 "$1.units" | awk '{ printf "  %6.1f s  %s\n", $1, $2 }'
    cpu_total=$(awk '{ total += $1 } END { printf "%.1f", total }' "$1.units")
    rm -f "$1.units"
}

echo "load before: $(uptime)"
seconds=$(timed "${pin[@]}" cmake -S . -B "$build" -G Ninja "${launch[@]}")
echo "configure: $seconds s"
fixed=$seconds
export MIRELUND_CPU_LOG="$build.cpu"
seconds=$(timed "${pin[@]}" cmake --build "$build" -j "$jobs")
echo "build (-j$jobs on cores $cores): $seconds s"
build_figures "$build"
compile_cpu=$cpu_total
echo "load: $(uptime)"
# A failing test is reported, and the figures still taken.
start=$(date +%s.%N)
"${pin[@]}" ctest --test-dir "$build" -j "$jobs" --output-on-failure >"$build.log" 2>&1 || true
test_seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
echo "tests (ctest -j$jobs): $test_seconds s"
grep -E 'tests passed|tests failed' "$build.log"
sed -n '/The following tests FAILED/,$p' "$build.log"
if [ "$fuzz_seconds" -gt 0 ]; then
    seconds=$(timed "${pin[@]}" cmake -S Tests/Fuzz -B "$build/fuzz" -G Ninja "${launch[@]}")
    echo "fuzz configure: $seconds s"
    fixed=$(awk -v a="$fixed" -v b="$seconds" 'BEGIN { print a + b }')
    export MIRELUND_CPU_LOG="$build/fuzz.cpu"
    seconds=$(timed "${pin[@]}" cmake --build "$build/fuzz" -j "$jobs")
    echo "fuzz build (-j$jobs): $seconds s"
    build_figures "$build/fuzz"
    compile_cpu=$(awk -v a="$compile_cpu" -v b="$cpu_total" 'BEGIN { print a + b }')
    seconds=$(timed "${pin[@]}" Tests/Fuzz/run "$build/fuzz" "$fuzz_seconds")
    echo "fuzz runs ($fuzz_seconds s each): $seconds s"
    fixed=$(awk -v a="$fixed" -v b="$seconds" 'BEGIN { print a + b }')
fi
echo "load after: $(uptime)"
# What grows with the code is its compiles, as CPU time shared out over the cores (what a quiet machine takes),
# and the test run; configuring and the fuzz runs' fixed seconds do not. The goal is a clean-clone run within
# 15 minutes on two cores: tripled, the code then still builds and tests in under 45, half of CI's 90 minutes.
awk -v f="$fixed" -v c="$compile_cpu" -v j="$jobs" -v t="$test_seconds" 'BEGIN {
    s = c / j + t
    printf "fixed %.0f s; growing with the code %.0f s (compiles %.0f s CPU / %d cores + tests %.0f s)\n", f, s, c, j, t
    printf "now %.0f s (%.1f min; goal 900 s); with the code tripled %.0f s (%.1f min; bound 2,700 s)\n",
        f + s, (f + s) / 60, f + 3 * s, (f + 3 * s) / 60 }'
rm -f "$build.log" "$launcher" "$build.cpu" "$build/fuzz.cpu"
