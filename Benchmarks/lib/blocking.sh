# shellcheck shell=bash
# Shared by the benchmarks that run the application as a person does while a session blocks apps; sourced after
# desktop.sh, with `work` set to the benchmark's own folder (in /run, with a short name: the daemon's socket paths
# must fit the kernel's 107 bytes), `build_dir` to the build folder and `pids` to an array. Run as root.

if [[ $(id -u) -ne 0 ]]; then
    echo "The daemon runs as root and only admits programs installed by root; run this as root." >&2
    exit 1
fi

root=$work/root
namespace=mirelund-bench-$$

# Ends what was started, the daemon's network namespace and the work folder.
stop_blocking() {
    stop_started
    ip netns pids "$namespace" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns delete "$namespace" 2>/dev/null || true
    rm -rf "$work"
}

# The bundle installed with its background component registered under the sandbox root, and two stand-in apps,
# Alpha and Bravo, installed as desktop entries; the person's folders made.
install_with_stand_ins() {
    cmake --build "$build_dir" --target MirelundBundle ServicePeerApp StandInAlpha StandInBravo TrayWatcher >/dev/null
    # The daemon admits a client installed where only root can change it.
    install -m 0755 "$build_dir/Tests/ServicePeerApp" "$work/mirelund-client"
    (umask 022 && mkdir -p "$root/opt" "$root/etc" "$root/usr/share/applications")
    cmake --install "$build_dir" --component Bundle --prefix "$root/opt" >/dev/null
    bundle=$root/opt/Mirelund.app/Contents/MacOS
    printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
    for app in alpha bravo; do
        install -D -m 0755 "$build_dir/Tests/StandIn${app^}" "$root/opt/$app/$app"
        printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/opt/%s/%s\n' "${app^}" "$app" "$app" \
            >"$root/usr/share/applications/org.example.$app.desktop"
    done
    MIRELUND_ROOT="$root" "$bundle/mirelund-services" register
    make_person_folders "$root"
}

# Opens each stand-in app's window as the person; their X windows in `alpha` and `bravo`.
open_stand_ins() {
    local app found windows=()
    for app in alpha bravo; do
        "${as_person[@]}" env -i DISPLAY="$DISPLAY" "$root/opt/$app/$app" window &
        pids+=($!)
        found=
        for _ in $(seq 100); do
            found=$(xdotool search --classname "^${app^}\$" 2>/dev/null | head -n 1) && [[ -n $found ]] && break
            sleep 0.05
        done
        windows+=("$found")
    done
    alpha=${windows[0]}
    bravo=${windows[1]}
}

# A login launch, as the person: no window of the application's own opens, only its tray item. Its pid in `app_pid`.
launch_at_login() {
    "${as_person[@]}" env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="$bus" MIRELUND_ROOT="$root" PATH=/usr/bin:/bin "$bundle/Mirelund" --login-item \
        2>"$work/app.log" &
    app_pid=$!
    pids+=("$app_pid")
    await "$work/tray.log" registered
}

# The daemon in a network namespace of its own, and the filter beside it, which a session that blocks apps needs;
# then a session of an hour that blocks Alpha.
start_session_blocking_alpha() {
    local team request started
    team=$(printf 'local:0' | openssl dgst -sha256 -binary | base32 | cut -c1-10)
    ip netns add "$namespace"
    ip netns exec "$namespace" env MIRELUND_ROOT="$root" "$bundle/MirelundDaemon" 2>"$work/daemon.log" &
    pids+=($!)
    await "$work/daemon.log" "listening on com.example.mirelund.daemon"
    MIRELUND_ROOT="$root" "$bundle/mirelund-services" enable-filtering
    ip netns exec "$namespace" env MIRELUND_ROOT="$root" "$bundle/MirelundFilter" 2>"$work/filter.log" &
    pids+=($!)
    await "$work/filter.log" "daemon answered: idle"
    for _ in $(seq 50); do
        [[ $("$work/mirelund-client" "$root" health) == *'"filter"'* ]] && break
        sleep 0.1
    done
    request='{"domains":["example.com"],"duration":3600,"apps":[{"bundleID":"org.example.alpha","teamID":"'$team'","name":"Alpha"}]}'
    started=$("$work/mirelund-client" "$root" start "$request")
    [[ $started == ok* ]] || { echo "$started" >&2; exit 1; }
}
