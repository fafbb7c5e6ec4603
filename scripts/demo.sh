#!/usr/bin/env bash
# The main job: installs what is missing, builds everything with the demo release tree, serves that
# tree on 127.0.0.1:8080 in place of the maker's servers, and starts the launcher from a fresh install
# folder that holds nothing but the launcher, its settings and the floor of release sequences. The launcher fetches the updater, the
# updater brings the launcher up to date (program and branding), and the launcher comes up on the
# online catalogue, where a click on "添加" installs and starts a demo application.
#
# With a display the demo runs until the launcher exits (tray icon, right click, 退出); the server is
# stopped then. Without one ($DISPLAY empty) it runs on its own X display, walks through the stages,
# saves a screenshot of each in artifacts/demo/ and stops everything.
#
#   QIWU_BUILD_DIR   the build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${QIWU_BUILD_DIR:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
tree=$build/demo/release
install=$build/demo/install
shots=$root/artifacts/demo

say() { printf 'demo: %s\n' "$*"; }

# The web engine refuses to start as root unless its sandbox is off.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# ---- stages that need a display ----------------------------------------------------------------

server_pid=""
stop_all() {
    # Only what this demo started: the server, and the programs running from the demo's install folder.
    local pid exe
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        case "$exe" in "$install"/*) kill "$pid" 2>/dev/null || true ;; esac
    done
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}

start_server() {
    mkdir -p "$shots"
    local log=$shots/server.log
    "$build/bin/qiwu-demo-server" "$tree" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
        grep -q 'serving' "$log" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q 'serving' "$log" 2>/dev/null; then
        cat "$log" >&2
        say "the demo server did not start; is port 8080 taken?" >&2
        server_pid=""
        exit 1
    fi
    say "$(head -n 1 "$log")"
}

make_install() {
    rm -rf "$install"
    mkdir -p "$install"
    cp "$build/bin/platform" "$install/"
    # The floor of the release the build made: the first start already refuses anything signed before.
    cp "$build/packaging/release.seq" "$install/"
    # The install trusts the key the build signed the demo release with.
    local release_keys
    release_keys=$(tr -d '\r\n' <"$build/demo/release-key.pem.pub")
    printf '[settings]\r\nupdate_host=127.0.0.1\r\nsite_host=127.0.0.1:8080\r\npay_host=127.0.0.1:8080\r\nrelease_keys=%s\r\n' \
        "$release_keys" >"$install/qiwu.ini"
    say "fresh install folder: $install (platform, release.seq, qiwu.ini with the demo's release key)"
}

# The window registered under key in section "jb" of the launcher's state file, empty until then.
registered() {
    local file=$install/ryxtx.ini
    [ -f "$file" ] || return 0
    sed -n '/^\[jb\]/,/^\[/p' "$file" | tr -d '\r' | sed -n "s/^$1=//p" | head -n 1
}

wait_registered() {
    local key=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        [ -n "$(registered "$key")" ] && return 0
        sleep 0.1
    done
    return 1
}

# True while the launcher or the updater of the demo's install folder runs. Each starts the other
# before it ends, so a hand-over never looks like the end.
launcher_running() {
    local pid exe
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        case "$exe" in "$install/platform" | "$install/up.ryx") return 0 ;; esac
    done
    return 1
}

shot() {
    import -window root "$shots/$1.png"
    say "screenshot $1.png: $2"
}

# Clicks at x,y inside the launcher's main window. The mouse first rests on a blank spot of the window,
# because the first mouse move over a catalogue pane counts as a click there.
click_in_launcher() {
    local x=$1 y=$2 X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(registered pt)")"
    xdotool mousemove $((X + 400)) $((Y + 20)) && sleep 0.3
    xdotool mousemove $((X + x)) $((Y + y)) && sleep 0.3
    xdotool click 1
}

run_headless() {
    export QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
    rm -rf "$shots"
    mkdir -p "$shots"
    trap stop_all EXIT
    start_server
    make_install
    "$install/platform" >"$shots/platform.log" 2>&1 &
    # The fresh install has no branding file yet (it comes with the launcher's update): the launcher
    # says so once and goes on when the message is closed.
    sleep 4
    shot 01-no-branding-yet "the user start in the fresh folder: the branding file is missing, once"
    xdotool key Return
    if ! wait_registered pt 90; then
        shot 02-no-launcher "the launcher did not register within 90 s"
        say "FAILED: the launcher did not come up registered" >&2
        return 1
    fi
    sleep 8 # the catalogue pages load
    shot 02-launcher "up.ryx fetched, the launcher updated and registered: the first-use message"
    xdotool key Return
    sleep 1
    shot 03-catalogue "the online catalogue (/csapp), the featured list (/topapp)"

    click_in_launcher 734 547 # "立即开通" (named ryxpay)
    sleep 4
    shot 04-purchase "the purchase window on the payment page (/pay/)"
    # Closed through the window manager (Alt+F4), as a user would; only when it did open.
    local purchase
    purchase=$(xdotool search --name '购买系统' 2>/dev/null | head -n 1 || true)
    if [ -n "$purchase" ]; then
        xdotool windowactivate --sync "$purchase" && xdotool key alt+F4
        sleep 1
    fi

    click_in_launcher 162 276 # "添加" of the notes card
    if wait_registered notes 60; then
        sleep 2
        shot 05-notes "notes.ryx downloaded, installed and started; it registered its window"
    else
        shot 05-no-notes "notes did not register within 60 s"
    fi

    click_in_launcher 991 315 # "添加" of stock in the featured list
    if wait_registered stock 60; then
        sleep 2
        shot 06-stock "stock.ryx installed and started from the featured list"
    else
        shot 06-no-stock "stock did not register within 60 s"
    fi

    click_in_launcher 787 153 # "刷新" above the installed applications
    sleep 1
    shot 07-installed "the installed applications after a refresh: both demo applications"

    click_in_launcher 920 86 # the catalogue button: /app
    sleep 4
    shot 08-all-apps "the catalogue button shows the full catalogue (/app)"
    say "done; screenshots in $shots"
}

run_with_display() {
    trap stop_all EXIT
    trap 'exit 130' INT TERM
    start_server
    make_install
    "$install/platform" &
    say "the launcher starts; the demo ends when it exits (tray icon, right click, 退出)"
    sleep 1
    while launcher_running; do sleep 1; done
    if [ -z "$(registered pt)" ]; then
        say "the launcher never came up registered; requests in $shots/server.log" >&2
        return 1
    fi
}

if [ "${1:-}" = "--stages" ]; then
    run_headless
    exit $?
fi

# ---- install, build --------------------------------------------------------------------------------

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2
cmake --build "$build" -j2 --target demo_release

if [ -z "${DISPLAY:-}" ]; then
    say "no display: running the demo on Xvfb, screenshots go to artifacts/demo/"
    QIWU_BUILD_DIR=$build tests/support/with-display.sh bash scripts/demo.sh --stages
else
    run_with_display
fi
