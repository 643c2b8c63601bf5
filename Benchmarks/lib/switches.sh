# shellcheck shell=bash
# Shared by the wake-up benchmarks; sourced, with `window` set to the seconds to count over.

# Counts the voluntary context switches of every thread of `pid` over the window and prints them by thread
# name, then the total scaled to a minute and to 120 s.
count_switches() {
    local pid=$1 name count delta total=0
    local -A before after
    # A thread that ends while it is read is passed over: only threads alive at both readings count in full.
    switches() {
        local task name count
        for task in /proc/"$pid"/task/*; do
            name=$(cat "$task/comm" 2>/dev/null) || continue
            count=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null) || continue
            [[ -n $name && -n $count ]] || continue
            printf '%s\t%s\n' "$name" "$count"
        done
    }
    while IFS=$'\t' read -r name count; do before[$name]=$(( ${before[$name]:-0} + count )); done < <(switches)
    sleep "$window"
    while IFS=$'\t' read -r name count; do after[$name]=$(( ${after[$name]:-0} + count )); done < <(switches)
    echo "voluntary context switches over ${window} s, by thread name:"
    for name in "${!after[@]}"; do
        delta=$(( after[$name] - ${before[$name]:-0} ))
        total=$(( total + delta ))
        printf '  %-24s %d\n' "$name" "$delta"
    done
    awk -v t="$total" -v w="$window" \
        'BEGIN { printf "all threads: %d over %d s = %.1f per minute, %.1f per 120 s, %.2f per second\n", t, w, t * 60 / w, t * 120 / w, t / w }'
}

# Every file name `pid`'s threads pass to a system call over `seconds`, with how often: a program at rest names
# none. Counted apart from `count_switches`, since tracing stops the threads it follows.
files_named() { # <pid> <seconds>
    local trace status=0
    trace=$(mktemp)
    timeout -s INT "$2" strace -f -qq -e trace=%file -o "$trace" -p "$1" 2>"$trace.error" || status=$?
    # Ended by the timeout as it should, or refused (another tracer holds the process).
    if [[ $status -ne 124 ]]; then
        echo "files named: not traced: $(cat "$trace.error")"
        rm -f "$trace" "$trace.error"
        return
    fi
    echo "files named over $2 s:"
    # A call on a descriptor alone names the empty path.
    grep -o '"[^"]*"' "$trace" | grep -vx '""' | sort | uniq -c | sort -rn | sed 's/^/  /' >"$trace.names" || true
    if [[ -s $trace.names ]]; then cat "$trace.names"; else echo "  none"; fi
    rm -f "$trace" "$trace.names" "$trace.error"
}
