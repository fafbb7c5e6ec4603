#!/usr/bin/env bash
# Delta patches against their peers, on two pairs of consecutive releases:
#  - libcrypto.so.3 from Debian's libssl3 3.0.20-1~deb12u2 and 3.0.22-1~deb12u2 (fetched with
#    `apt-get download`), code nobody here wrote;
#  - our own `platform` built from two consecutive commits (by default the one before HEAD and HEAD).
# For each pair: our patch's size against the whole new file compressed with `zstd -19` and against
# bsdiff's patch, and the best of three times to apply it against bspatch's on the same pair. Then the
# bytes the real updater fetches to bring a unit holding both old files up to the new release, with
# the patches the release tool publishes, against the whole new files' size (the demo server on
# loopback counts what it sent).
#   bench/delta_bench.sh [build folder, default build] [older commit, default HEAD~1] [newer, default HEAD]
# The build folder must hold bin/delta_bench, bin/up.ryx, bin/qiwu-release, bin/qiwu-demo-server and
# tests/record_args. Needs bsdiff, zstd and git. The updater runs with Qt's offscreen platform.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
older="$(git -C "$here" rev-parse "${2:-HEAD~1}")"
newer="$(git -C "$here" rev-parse "${3:-HEAD}")"
work="$(mktemp -d /tmp/qiwu-delta-bench-XXXXXX)"
server_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    git -C "$here" worktree remove --force "$work/tree" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

best_of_three() {
    local best=""
    for _ in 1 2 3; do
        local start end took
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        took=$(echo "$end - $start" | bc -l)
        if [[ -z "$best" ]] || (($(echo "$took < $best" | bc -l))); then best=$took; fi
    done
    echo "$best"
}

compare() {
    local name=$1 old=$2 new=$3
    local size zstd_size bsdiff_size ours ours_bytes ours_seconds bspatch_seconds
    size=$(stat -c %s "$new")
    zstd_size=$(zstd -19 -q -c "$new" | wc -c)
    bsdiff "$old" "$new" "$work/patch.bsdiff"
    bsdiff_size=$(stat -c %s "$work/patch.bsdiff")
    ours=$("$build/bin/delta_bench" "$old" "$new" "$work/patch.ours" "$work/out")
    ours_bytes=$(awk '{print $2}' <<<"$ours")
    ours_seconds=$(awk '{print $4}' <<<"$ours")
    bspatch_seconds=$(best_of_three bspatch "$old" "$work/out.bspatch" "$work/patch.bsdiff")
    cmp -s "$work/out.bspatch" "$new"
    printf '%s: new file %d bytes; our patch %d bytes\n' "$name" "$size" "$ours_bytes"
    printf '  against zstd -19 of the whole file (%d): %.3f\n' "$zstd_size" "$(echo "$ours_bytes / $zstd_size" | bc -l)"
    printf '  against bsdiff (%d): %.3f (the mark: at most 0.9)\n' "$bsdiff_size" "$(echo "$ours_bytes / $bsdiff_size" | bc -l)"
    printf '  apply %.3f s against bspatch %.3f s: %.2f times its time\n' "$ours_seconds" "$bspatch_seconds" \
        "$(echo "$ours_seconds / $bspatch_seconds" | bc -l)"
}

# The library pair.
(cd "$work" && apt-get download -q libssl3=3.0.20-1~deb12u2 libssl3=3.0.22-1~deb12u2 >/dev/null 2>&1)
for version in 3.0.20 3.0.22; do
    dpkg-deb -x "$work"/libssl3_"$version"-1~deb12u2_amd64.deb "$work/$version"
done
compare libcrypto.so.3 "$work/3.0.20/usr/lib/x86_64-linux-gnu/libcrypto.so.3" \
    "$work/3.0.22/usr/lib/x86_64-linux-gnu/libcrypto.so.3"

# Our launcher, built at two consecutive commits in one worktree, so that the paths the build records
# are the same in both.
git -C "$here" worktree add -q --detach "$work/tree" "$older"
cmake -S "$work/tree" -B "$work/tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQIWU_BUILD_TESTS=OFF -DQIWU_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/tree/build" -j2 --target platform >/dev/null
cp "$work/tree/build/bin/platform" "$work/platform.previous"
git -C "$work/tree" checkout -q --detach "$newer"
cmake --build "$work/tree/build" -j2 --target platform >/dev/null
compare platform "$work/platform.previous" "$work/tree/build/bin/platform"

# A whole update of a unit "bench" holding both files, from the old release to the new.
mkdir -p "$work/old/lib" "$work/new/lib" "$work/served/app/bench"
cp "$work/3.0.20/usr/lib/x86_64-linux-gnu/libcrypto.so.3" "$work/old/lib/libcrypto.so.3"
cp "$work/3.0.22/usr/lib/x86_64-linux-gnu/libcrypto.so.3" "$work/new/lib/libcrypto.so.3"
cp "$work/platform.previous" "$work/old/lib/platform"
cp "$work/tree/build/bin/platform" "$work/new/lib/platform"
for release in old new; do cp "$build/tests/record_args" "$work/$release/bench.ryx"; done
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cp -r "$work/new" "$work/served/files"
public_key=$("$build/bin/qiwu-release" keygen "$work/key.pem")
"$build/bin/qiwu-release" --key "$work/key.pem" --unit bench --previous "$work/old" \
    --patches "$work/served/patches" "http://127.0.0.1:$port/patches/" \
    "$work/new" "http://127.0.0.1:$port/files/" "$work/served/app/bench/1.txt" >/dev/null
"$build/bin/qiwu-demo-server" --port "$port" "$work/served" >"$work/server.log" &
server_pid=$!
for ((i = 0; i < 100; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
mkdir -p "$work/install/app"
cp -r "$work/old" "$work/install/app/bench"
cp "$build/bin/up.ryx" "$work/install/up.ryx"
printf '[settings]\r\nupdate_host=127.0.0.1:%s\r\nrelease_keys=%s\r\n' "$port" "$public_key" >"$work/install/qiwu.ini"
printf '[wm]\r\nrun=bench\r\n' >"$work/install/ryxtx.ini"
QT_QPA_PLATFORM=offscreen QIWU_RECORD_FILE="$work/record.txt" "$work/install/up.ryx"
for file in lib/libcrypto.so.3 lib/platform; do
    cmp -s "$work/new/$file" "$work/install/app/bench/$file" || { echo "the updater did not install $file" >&2; exit 1; }
done
whole=$(($(stat -c %s "$work/new/lib/libcrypto.so.3") + $(stat -c %s "$work/new/lib/platform")))
fetched=$(awk '$1 == "GET" && ($2 ~ "^/files/" || $2 ~ "^/patches/") { sum += $4 } END { print sum + 0 }' "$work/server.log")
printf 'whole update of both files: fetched %d bytes against %d for the whole files: %.3f\n' "$fetched" "$whole" \
    "$(echo "$fetched / $whole" | bc -l)"
