#!/usr/bin/env bash
# Delta patches against their peers, on two pairs of consecutive releases:
#  - libcrypto.so.3 from Debian's libssl3 3.0.20-1~deb12u2 and 3.0.22-1~deb12u2 (fetched with
#    `apt-get download`), code nobody here wrote;
#  - our own `platform` built from the commit before HEAD and from HEAD.
# For each pair: our patch's size against the whole new file compressed with `zstd -19` and against
# bsdiff's patch, and the best of three times to apply it against bspatch's on the same pair.
#   bench/delta_bench.sh [build folder, default build]
# The build folder must hold bin/delta_bench. Needs bsdiff, zstd and git.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
work="$(mktemp -d /tmp/qiwu-delta-bench-XXXXXX)"
cleanup() {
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
git -C "$here" worktree add -q --detach "$work/tree" HEAD~1
cmake -S "$work/tree" -B "$work/tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQIWU_BUILD_TESTS=OFF -DQIWU_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$work/tree/build" -j2 --target platform >/dev/null
cp "$work/tree/build/bin/platform" "$work/platform.previous"
git -C "$work/tree" checkout -q --detach "$(git -C "$here" rev-parse HEAD)"
cmake --build "$work/tree/build" -j2 --target platform >/dev/null
compare platform "$work/platform.previous" "$work/tree/build/bin/platform"
