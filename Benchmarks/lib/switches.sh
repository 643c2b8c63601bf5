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
