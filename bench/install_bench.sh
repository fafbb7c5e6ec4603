#!/usr/bin/env bash
# Installs with the real updater from nginx on loopback and prints these figures:
#  - peak resident memory of up.ryx installing one 1 GiB file against installing one 1 MiB file (the
#    updater streams every download to disk, so the difference must stay far below the file size);
#  - the throughput of the updater's download streamed to its staging file (its run for a 256 MiB
#    file less its run for a 1-byte file, which is the start-up, manifest and install around it)
#    against `curl -o` of the same file from the same server in the same run, best of three each,
#    for a signed release (checked by SHA-256) and an unsigned one (checked by MD5, whose own time
#    over the file, `md5sum` from the page cache, is printed beside it: on loopback it is the floor).
#   bench/install_bench.sh [build folder, default build]
# The build folder must hold bin/up.ryx, bin/qiwu-release and tests/record_args. Needs nginx, curl
# and GNU time. The updater runs with Qt's offscreen platform: no display is needed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"

work="$(mktemp -d /tmp/qiwu-install-bench-XXXXXX)"
source "$here/tests/support/loopback-nginx.sh"
cleanup() {
    stop_loopback_nginx
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/tree/files"
start_loopback_nginx "$work/nginx" "$work/tree"
port=$nginx_port

release_key="$work/release-key.pem"
public_key=$("$build/bin/qiwu-release" keygen "$release_key")
signed=""
# A unit "bench" whose one file is files/NAME/NAME, released signed when $signed is set.
publish() {
    mkdir -p "$work/tree/app/bench"
    local signing=()
    [[ -n "$signed" ]] && signing=(--key "$release_key" --unit bench --sequence 1)
    "$build/bin/qiwu-release" "${signing[@]}" "$work/tree/files/$1" "http://127.0.0.1:$port/files/$1/" \
        "$work/tree/app/bench/1.txt" >/dev/null
}
# A fresh install with the program of unit "bench" and nothing else.
fresh_install() {
    rm -rf "$work/install"
    mkdir -p "$work/install/app/bench"
    cp "$build/bin/up.ryx" "$work/install/up.ryx"
    cp "$build/tests/record_args" "$work/install/app/bench/bench.ryx"
    printf '[settings]\r\nupdate_host=127.0.0.1:%s\r\n' "$port" >"$work/install/qiwu.ini"
    [[ -n "$signed" ]] && printf 'release_keys=%s\r\n' "$public_key" >>"$work/install/qiwu.ini"
    printf '[wm]\r\nrun=bench\r\n' >"$work/install/ryxtx.ini"
}
export QT_QPA_PLATFORM=offscreen QIWU_RECORD_FILE="$work/record.txt"
# Installs files/NAME with the updater; prints its peak resident KiB, then its seconds.
install_with_updater() {
    publish "$1"
    fresh_install
    sync
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$work/install/up.ryx" 2>/dev/null
    cmp -s "$work/tree/files/$1/$1" "$work/install/app/bench/$1" || { echo "the updater did not install $1" >&2; exit 1; }
    cat "$work/time.txt"
}
best() { sort -n | head -1; }

for name in one small medium large; do mkdir -p "$work/tree/files/$name.bin"; done
head -c 1 /dev/urandom >"$work/tree/files/one.bin/one.bin"
head -c $(( 1 << 20 )) /dev/urandom >"$work/tree/files/small.bin/small.bin"
head -c $(( 256 << 20 )) /dev/urandom >"$work/tree/files/medium.bin/medium.bin"
head -c $(( 1 << 30 )) /dev/urandom >"$work/tree/files/large.bin/large.bin"

small_kib=$(install_with_updater small.bin | cut -d' ' -f1)
large_kib=$(install_with_updater large.bin | cut -d' ' -f1)
rm -rf "$work/install" "$work/tree/files/large.bin"
printf 'peak memory: 1 GiB file %d KiB, 1 MiB file %d KiB, %.1f MiB more (at most 64)\n' \
    "$large_kib" "$small_kib" "$(echo "($large_kib - $small_kib) / 1024" | bc -l)"

curl_s=$(for i in 1 2 3; do
    rm -f "$work/curl.bin"
    sync
    /usr/bin/time -f '%e' -o "$work/time.txt" curl -s -o "$work/curl.bin" "http://127.0.0.1:$port/files/medium.bin/medium.bin"
    cat "$work/time.txt"
done | best)
md5_s=$(for i in 1 2 3; do
    /usr/bin/time -f '%e' -o "$work/time.txt" md5sum "$work/curl.bin" >/dev/null
    cat "$work/time.txt"
done | best)
# Prints the updater's download time of 256 MiB, less what is around it.
download_time() {
    local base whole
    base=$(for i in 1 2 3; do install_with_updater one.bin | cut -d' ' -f2; done | best)
    whole=$(for i in 1 2 3; do install_with_updater medium.bin | cut -d' ' -f2; done | best)
    echo "$whole - $base" | bc -l
}
signed=yes
signed_s=$(download_time)
signed=""
unsigned_s=$(download_time)
printf 'download of 256 MiB, curl -o %.2f s:\n' "$curl_s"
printf '  signed release:   updater %.2f s, ratio %.2f of curl'"'"'s throughput (at least 0.9)\n' \
    "$signed_s" "$(echo "$curl_s / $signed_s" | bc -l)"
printf '  unsigned release: updater %.2f s, ratio %.2f of curl'"'"'s throughput; its MD5 alone, md5sum %.2f s: ratio %.2f of that floor\n' \
    "$unsigned_s" "$(echo "$curl_s / $unsigned_s" | bc -l)" "$md5_s" "$(echo "$md5_s / $unsigned_s" | bc -l)"
