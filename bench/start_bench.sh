#!/usr/bin/env bash
# Times the launcher's starts against the demo server on a free loopback port, under a display of its
# own, each beside its peer in the same run (best of several runs each):
#   - the user start cycle (launcher, updater, launcher started with "-ryx" and registered under "pt"
#     in section "jb" of ryxtx.ini) of an unchanged install, against a direct "-ryx" start to the same
#     registration: both times, their difference and their ratio;
#   - a "-ryx" start to the catalogue page loaded (its line in platform.log), against pane_peer, a
#     bare Qt WebEngine window loading the same page from the same server.
#   bench/start_bench.sh [runs, default 5] [build folder, default build-bench]
# The build folder is configured and the programs it needs are built there.
set -euo pipefail
shopt -s inherit_errexit
here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
build="${2:-$here/build-bench}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac

if [[ -z "${DISPLAY:-}" ]]; then
    exec "$here/tests/support/with-display.sh" "$0" "$runs" "$build"
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIWU_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target demo_release pane_peer >/dev/null

export QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
# The web engine refuses to start as root unless its sandbox is off.
[[ "$(id -u)" -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

work="$(mktemp -d /tmp/qiwu-start-bench-XXXXXX)"
install="$work/install"
server_pid=""
peer_pid=""

# Every program running from the bench's install folder, by process id.
install_pids() {
    local process exe
    for process in /proc/[0-9]*; do
        exe=$(readlink "$process/exe" 2>/dev/null) || continue
        case "$exe" in "$install"/*) echo "${process#/proc/}" ;; esac
    done
}

# Ends the launchers and updaters of the install folder and waits until none is left.
end_install_programs() {
    local pid
    for pid in $(install_pids); do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 200); do
        [[ -z "$(install_pids)" ]] && return 0
        tick
    done
    echo "programs of the install folder did not end" >&2
    return 1
}

cleanup() {
    end_install_programs || true
    [[ -n "$peer_pid" ]] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A pause of 5 ms without starting a process, so that waiting takes next to nothing from the programs
# being timed: a read with a timeout on a pipe nothing writes to.
mkfifo "$work/tick"
exec 9<>"$work/tick"
tick() { read -r -t 0.005 -u 9 || true; }

# Waits until file has a line that matches the extended pattern; false after 60 s.
wait_line() {
    local file=$1 pattern=$2 line
    for _ in $(seq 12000); do
        if [[ -f "$file" ]]; then
            while IFS= read -r line; do
                [[ "$line" =~ $pattern ]] && return 0
            done <"$file"
        fi
        tick
    done
    echo "no line matching '$pattern' in $file" >&2
    return 1
}

# Waits until a window id is registered under "pt" in section "jb" of the state file; false after 60 s.
wait_registered() {
    local file="$install/ryxtx.ini" line section
    for _ in $(seq 12000); do
        if [[ -f "$file" ]]; then
            section=""
            while IFS= read -r line; do
                line=${line%$'\r'}
                [[ "$line" == \[*\] ]] && section=$line
                [[ "$section" == "[jb]" && "$line" =~ ^pt=[1-9] ]] && return 0
            done <"$file"
        fi
        tick
    done
    echo "the launcher did not register" >&2
    return 1
}

mkdir -p "$work/tree" "$install"
"$build/bin/qiwu-demo-server" --port 0 "$work/tree" >"$work/server.log" &
server_pid=$!
wait_line "$work/server.log" '^qiwu-demo-server: serving ' || { cat "$work/server.log" >&2; exit 1; }
host=$(sed -n '1s|.* at http://\([^/]*\)/.*|\1|p' "$work/server.log")
sh "$build/demo/compose-release.sh" "$work/tree" "$host" >/dev/null

# An install that is up to date: the launcher, its branding and the updater as released, and the
# settings that name the server and trust the release key.
cp "$work/tree/files/platform/platform" "$work/tree/files/platform/reg.ryx" "$work/tree/files/up/up.ryx" \
    "$install/"
printf '[settings]\r\nupdate_host=%s\r\nsite_host=%s\r\npay_host=%s\r\nrelease_keys=%s\r\n' \
    "$host" "$host" "$host" "$(tr -d '\r\n' <"$build/demo/release-key.pem.pub")" >"$install/qiwu.ini"
catalogue="http://$host/csapp"

# One start of each kind; prints its seconds.
user_cycle() {
    rm -f "$install/ryxtx.ini"
    local start=$EPOCHREALTIME
    "$install/platform" >/dev/null 2>&1 &
    wait_registered
    echo "$EPOCHREALTIME - $start" | bc
    end_install_programs
}

# Prints the seconds to the registration and to the catalogue page loaded.
direct_start() {
    rm -f "$install/ryxtx.ini" "$install/platform.log"
    local start=$EPOCHREALTIME
    "$install/platform" -ryx >/dev/null 2>&1 &
    wait_registered
    local registered=$EPOCHREALTIME
    wait_line "$install/platform.log" "catalogue: page loaded $catalogue"
    echo "$registered - $start" | bc
    echo "$EPOCHREALTIME - $start" | bc
    end_install_programs
}

peer_start() {
    rm -f "$work/peer.txt"
    local start=$EPOCHREALTIME
    "$build/bin/pane_peer" "$catalogue" >"$work/peer.txt" 2>/dev/null &
    peer_pid=$!
    wait_line "$work/peer.txt" "^loaded "
    echo "$EPOCHREALTIME - $start" | bc
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
    peer_pid=""
}

# A first round loads the files into the cache, the updater's records and the panes' disk cache.
user_cycle >/dev/null
direct_start >/dev/null
peer_start >/dev/null
# The launcher's and the updater's files; the catalogue pages show pictures from the other units.
unit_files='^GET /files/(platform|up)/'
if grep -Eq "$unit_files" "$work/server.log"; then
    echo "the unchanged install fetched files:" >&2
    grep -E "$unit_files" "$work/server.log" >&2
    exit 1
fi

best() { sort -g | head -n 1; }
cycles=() directs=() loads=() peers=()
for (( i = 0; i < runs; i++ )); do
    cycles+=("$(user_cycle)")
    mapfile -t both < <(direct_start)
    directs+=("${both[0]}")
    loads+=("${both[1]}")
    peers+=("$(peer_start)")
done
grep -Eq "$unit_files" "$work/server.log" && { echo "the unchanged install fetched files" >&2; exit 1; }
checks=$(grep -c '^GET /app/1.txt 200 ' "$work/server.log" || true)
(( checks == runs + 1 )) || { echo "$checks update checks for $(( runs + 1 )) user starts" >&2; exit 1; }

cycle=$(printf '%s\n' "${cycles[@]}" | best)
direct=$(printf '%s\n' "${directs[@]}" | best)
load=$(printf '%s\n' "${loads[@]}" | best)
peer=$(printf '%s\n' "${peers[@]}" | best)
printf 'user start cycle to registration %.3f s, direct "-ryx" start %.3f s (best of %d): difference %.3f s (mark: at most 0.3 s), ratio %.2f\n' \
    "$cycle" "$direct" "$runs" "$(echo "$cycle - $direct" | bc)" "$(echo "$cycle / $direct" | bc -l)"
printf '"-ryx" start to the catalogue page loaded %.3f s, bare Qt WebEngine window %.3f s (best of %d): ratio %.2f (mark: at most 1.2)\n' \
    "$load" "$peer" "$runs" "$(echo "$load / $peer" | bc -l)"
