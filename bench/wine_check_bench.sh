#!/usr/bin/env bash
# The update check of an unchanged install with a warm digest cache, as the user waits for it: a whole
# run of up.ryx from its start to the start of the unit's program, over the same tree (files of random
# content, a signed manifest, the demo server on loopback), by the Linux build and by the Windows build
# under Wine, in one run. Beside them, the start of a program that does nothing under Wine: the part of
# a Wine run that is Wine's own, which the Windows updater does not pay on Windows.
# Each time is the best of several runs.
#   bench/wine_check_bench.sh [files, default 500] [megabytes in all, default 256] [build folder]
#                             [Windows build folder]
# The build folders (default build-bench, as bench/run.sh configures it, and build-windows, as
# scripts/test.sh --windows makes it) must hold the programs already, or are built.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-500}"
megabytes="${2:-256}"
build="$(cd "${3:-$here/build-bench}" && pwd)"
windows="$(cd "${4:-$here/build-windows}" && pwd)"
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    # Both updaters show their window, and Wine wants a session of its own.
    exec "$here/tests/support/with-display.sh" "$here/tests/support/with-wine.sh" "$windows/wine-prefix" \
        bash "$0" "$files" "$megabytes" "$build" "$windows"
fi
cmake --build "$build" -j2 --target up qiwu-release qiwu-demo-server record_args >/dev/null
cmake --build "$windows" -j2 --target up record_args >/dev/null

work="$(mktemp -d /tmp/qiwu-wine-bench-XXXXXX)"
servers=()
cleanup() {
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/qiwu-release" keygen "$work/key.pem" >"$work/key.pub"
bytes_each=$(( megabytes * 1024 * 1024 / files ))
echo "making $files files of $bytes_each bytes in $work" >&2
mkdir -p "$work/data"
for (( i = 0; i < files; i++ )); do
    folder="$work/data/d$(( i / 100 ))"
    mkdir -p "$folder"
    head -c "$bytes_each" /dev/urandom >"$folder/f$i.dat"
done

# One tree and install per edition: the same data, each edition's own program (a test program that
# only records its start), the same signed manifest form.
declare -A best
source "$here/bench/best-of.sh"
export QIWU_RECORD_FILE="$work/record.txt"
for edition in linux windows; do
    tree="$work/$edition/tree"
    install="$work/$edition/install"
    mkdir -p "$tree/files" "$tree/app/tool" "$install"
    cp -R "$work/data" "$tree/files/tool"
    if [ "$edition" = linux ]; then
        cp "$build/tests/record_args" "$tree/files/tool/tool.ryx"
        cp "$build/bin/up.ryx" "$install/"
        updater=("$install/up.ryx")
    else
        cp "$windows/tests/record_args.exe" "$tree/files/tool/tool.ryx"
        cp "$windows/bin/up.ryx" "$install/"
        updater=(wine "$install/up.ryx")
    fi
    "$build/bin/qiwu-demo-server" --port 0 "$tree" >"$work/$edition-server.log" &
    servers+=($!)
    for (( wait = 0; wait < 100; wait++ )); do
        port=$(sed -n 's/.* at http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/p' "$work/$edition-server.log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    "$build/bin/qiwu-release" --key "$work/key.pem" --sequence 1 --unit tool "$tree/files/tool" \
        "http://127.0.0.1:$port/files/tool/" "$tree/app/tool/1.txt" >/dev/null
    printf '[settings]\r\nupdate_host=127.0.0.1:%s\r\nrelease_keys=%s\r\nstart_watch_seconds=1\r\n' \
        "$port" "$(cat "$work/key.pub")" >"$install/qiwu.ini"
    printf '[wm]\r\nrun=tool\r\n' >"$install/ryxtx.ini"
    # The first run installs every file, the second leaves the digest cache warm.
    "${updater[@]}" >/dev/null 2>&1
    "${updater[@]}" >/dev/null 2>&1
    cmp -s "$tree/files/tool/d0/f0.dat" "$install/app/tool/d0/f0.dat" ||
        { echo "wine_check_bench: the $edition updater did not install the unit" >&2; exit 1; }
    best[$edition]=$(best_of 5 "${updater[@]}")
done
wine_start=$(best_of 5 wine "$windows/tests/record_args.exe")

printf 'warm update check, %d files, %d MB, whole up.ryx runs: Linux %.3f s, Windows under Wine %.3f s\n' \
    "$files" "$megabytes" "${best[linux]}" "${best[windows]}"
printf '  Wine against Linux: %.2f times the time; a program that does nothing takes %.3f s to start under Wine,\n' \
    "$(echo "${best[windows]} / ${best[linux]}" | bc -l)" "$wine_start"
printf '  so the Windows run beyond that start: %.2f times the Linux run\n' \
    "$(echo "(${best[windows]} - $wine_start) / ${best[linux]}" | bc -l)"
