#!/usr/bin/env bash
# The updater's check of an unchanged install against its manifest (bench/CheckBench.cpp: the check
# module itself, in one process, without the start of up.ryx around it), over files of random content
# with all of them in the page cache, beside two peers over the same files in the same run:
#  - warm: the check with its digest cache in place, against md5sum (mark: at most 0.05 of its time)
#    and against a find that prints each file's size, times and inode, a walk that reads only what the
#    cache compares and so the floor (mark: at most 2 times its time);
#  - cold: the first check after the cache was deleted, which reads and digests every file, against
#    md5sum (mark: at most 1.05).
# Each time is the best of several rounds; find and md5sum are timed as whole processes.
#   bench/update_bench.sh [files, default 2000] [megabytes in all, default 1024] [build folder]
# The build folder (default build-bench, as bench/run.sh configures it) gets check_bench built.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-2000}"
megabytes="${2:-1024}"
build="$(cd "${3:-$here/build-bench}" && pwd)"
cmake --build "$build" -j2 --target check_bench >/dev/null
bench="$build/bin/check_bench"

work="$(mktemp -d /tmp/qiwu-update-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

unit="$work/install/app/bench"
bytes_each=$(( megabytes * 1024 * 1024 / files ))
echo "making $files files of $bytes_each bytes in $work" >&2
# Spread over folders of 100, as an application's data would be.
for (( i = 0; i < files; i++ )); do
    folder="$unit/d$(( i / 100 ))"
    mkdir -p "$folder"
    head -c "$bytes_each" /dev/urandom >"$folder/f$i.dat"
done
# The manifest, made with md5sum: its short digest is digits 9 to 24. This also loads the page cache.
{
    printf '[v]1[/v][up]\r\n'
    (cd "$unit" && find . -type f -printf '%P\0' | xargs -0 md5sum) |
        while read -r digest name; do
            printf '%s|%s|http://127.0.0.1:8080/%s\r\n' "${name//\//\\}" "${digest:8:16}" "$name"
        done
    printf '[/up]'
} >"$work/1.txt"

source "$here/bench/best-of.sh"
md5_all() { find "$unit" -type f -print0 | xargs -0 md5sum; }
stat_all() { find "$unit" -type f -printf '%s %T@ %C@ %i\n'; }

md5=$(best_of 3 md5_all)
walk=$(best_of 10 stat_all)
result="$("$bench" "$work/install" bench "$work/1.txt" 5)"
cold=$(awk '$1 == "cold" { print $2 }' <<<"$result")
warm=$(awk '$1 == "warm" { print $2 }' <<<"$result")
reads=$(awk '$1 == "warm_reads" { print $2 }' <<<"$result")

ratio() { echo "$1 / $2" | bc -l; }
verdict() { (( $(echo "$1 <= $2" | bc) )) && echo "meets" || echo "MISSES"; }
printf 'update check, %d files, %d MB, page cache warm: md5sum %.3f s, find %.4f s\n' \
    "$files" "$megabytes" "$md5" "$walk"
printf '  cache warm: %.4f s (%s reads of file content), %.3f of md5sum (mark 0.05, %s), %.2f times find (mark 2, %s)\n' \
    "$warm" "$reads" "$(ratio "$warm" "$md5")" "$(verdict "$(ratio "$warm" "$md5")" 0.05)" \
    "$(ratio "$warm" "$walk")" "$(verdict "$(ratio "$warm" "$walk")" 2)"
printf '  cache deleted: %.3f s, %.2f of md5sum (mark 1.05, %s)\n' \
    "$cold" "$(ratio "$cold" "$md5")" "$(verdict "$(ratio "$cold" "$md5")" 1.05)"
