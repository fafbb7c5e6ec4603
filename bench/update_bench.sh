#!/usr/bin/env bash
# Times an update check of an install that is already up to date (nothing to download), from the
# start of up.ryx to the started program, beside md5sum over the same files, and prints the ratio.
# The check reads and digests every file, so md5sum is its natural floor.
#   bench/update_bench.sh [files, default 2000] [megabytes in all, default 1024] [build folder]
# The build folder must hold bin/up.ryx, bin/qiwu-release, bin/qiwu-demo-server and
# tests/record_args (default: build-proc). The demo server listens on 127.0.0.1:8080.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-2000}"
megabytes="${2:-1024}"
build="$(cd "${3:-$here/build-proc}" && pwd)"

if [[ -z "${DISPLAY:-}" ]]; then
    exec "$here/tests/support/with-display.sh" "$0" "$files" "$megabytes" "$build"
fi

work="$(mktemp -d /tmp/qiwu-update-bench-XXXXXX)"
server_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

published="$work/tree/app/bench/files"
install="$work/install"
mkdir -p "$published" "$install/app"
bytes_each=$(( megabytes * 1024 * 1024 / files ))
echo "making $files files of $bytes_each bytes in $work" >&2
# Spread over folders of 100, as an application's data would be.
for (( i = 0; i < files; i++ )); do
    folder="$published/d$(( i / 100 ))"
    mkdir -p "$folder"
    head -c "$bytes_each" /dev/urandom >"$folder/f$i.dat"
done
cp "$build/tests/record_args" "$published/bench.ryx"
"$build/bin/qiwu-release" "$published" "http://127.0.0.1:8080/app/bench/files/" "$work/tree/app/bench/1.txt" >&2
cp -r "$published" "$install/app/bench"
cp "$build/bin/up.ryx" "$install/up.ryx"
printf '[settings]\r\nupdate_host=127.0.0.1\r\n' >"$install/qiwu.ini"
printf '[wm]\r\nrun=bench\r\n' >"$install/ryxtx.ini"

for (( i = 0; i < 120; i++ )); do
    (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null || break
    sleep 0.5
done
"$build/bin/qiwu-demo-server" "$work/tree" >"$work/server.log" &
server_pid=$!
for (( i = 0; i < 100; i++ )); do
    grep -q serving "$work/server.log" 2>/dev/null && break
    sleep 0.1
done
grep -q serving "$work/server.log" || { echo "the demo server did not start" >&2; exit 1; }

now() { date +%s.%N; }
# Both read from a warm cache: the first pass loads it.
find "$install/app/bench" -type f -print0 | xargs -0 cat >/dev/null

export QIWU_RECORD_FILE="$work/record.txt"
start=$(now)
"$install/up.ryx"
for (( i = 0; i < 6000; i++ )); do
    [[ -s "$QIWU_RECORD_FILE" ]] && break
    sleep 0.005
done
[[ -s "$QIWU_RECORD_FILE" ]] || { echo "the updater started no program" >&2; exit 1; }
update=$(echo "$(now) - $start" | bc)

start=$(now)
find "$install/app/bench" -type f -print0 | xargs -0 md5sum >/dev/null
md5=$(echo "$(now) - $start" | bc)

grep -q '^GET /app/bench/1.txt 200 ' "$work/server.log" || { echo "the manifest was not fetched" >&2; exit 1; }
downloads=$(grep -c '^GET /app/bench/files/' "$work/server.log" || true)
[[ "$downloads" == 0 ]] || { echo "the check downloaded $downloads files from an unchanged install" >&2; exit 1; }
printf 'files %d, %d MB: update check %.3f s, md5sum %.3f s, ratio %.2f\n' \
    "$files" "$megabytes" "$update" "$md5" "$(echo "$update / $md5" | bc -l)"
