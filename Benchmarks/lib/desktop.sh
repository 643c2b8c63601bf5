# shellcheck shell=bash
# Shared by the benchmarks that run the application as the user nobody on a virtual desktop; sourced, with `work`
# set to the benchmark's own folder, `build_dir` to the build folder and `pids` to an array. Every process started
# here is added to `pids`, for `stop_started` to end.

person=65534
as_person=(setpriv "--reuid=$person" "--regid=$person" --clear-groups)

await() { # <file> <text>
    for _ in $(seq 200); do
        grep -qF "$2" "$1" && return 0
        sleep 0.05
    done
    cat "$1" >&2
    return 1
}

# Ends the processes in `pids`, the last started first, and the widget host the application started, which runs
# on its own.
stop_started() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pkill -KILL -f -- "$work/" 2>/dev/null || true
}

# The person's home as a login leaves it, with its configuration folder, and the same home under the sandbox root,
# where the application keeps its data; and a runtime folder only they can read.
make_person_folders() { # <sandbox root>
    mkdir -p "$work/home/.config" "$work/run"
    chmod 755 "$work" "$1"
    chown -R $person:$person "$work/home" "$work/run"
    chmod 700 "$work/run"
    (umask 022 && mkdir -p "$1$work/home")
    chown $person:$person "$1$work/home"
}

# Xvfb with openbox, exported as DISPLAY.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    openbox >/dev/null 2>&1 &
    pids+=($!)
}

# The person's session bus at `bus`, and a tray on it that logs to $work/tray.log.
start_session() {
    bus=unix:path=$work/run/bus
    "${as_person[@]}" dbus-daemon --session --nofork --nopidfile --address="$bus" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [[ -S $work/run/bus ]] && break; sleep 0.05; done
    "${as_person[@]}" "$build_dir/Tests/TrayWatcher" "$bus" >"$work/tray.log" 2>&1 &
    pids+=($!)
    await "$work/tray.log" watching
}

start_desktop() {
    start_display
    start_session
}
