#!/usr/bin/env bash
# Serving many installs: nginx with the release tree's configuration (packaging/nginx) serving the
# demo's signed release tree on loopback, and a bounded number of update checks at once
# (bench/ServeBench.cpp: the updater's own manifest fetch and judgement), first fetching the manifest
# whole every time, then asking with the validators of the copy kept from the last check. Prints for
# each the checks per second, the latency of a check at the 50th and 99th percentile, and the bytes
# per check as nginx counted them (response and request); then the conditional run as a ratio of the
# whole one.
#   bench/serve_bench.sh [concurrent checks, default 16] [seconds each, default 5] [build folder]
# The build folder (default build-bench, as bench/run.sh configures it) gets serve_bench and the demo
# release tree built.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
concurrent="${1:-16}"
seconds="${2:-5}"
build="$(cd "${3:-$here/build-bench}" && pwd)"
cmake --build "$build" -j2 --target serve_bench demo_release >/dev/null
tree="$build/demo/release"
key=$(cat "$build/demo/release-key.pem.pub")

work="$(mktemp -d)"
source "$here/tests/support/loopback-nginx.sh"
cleanup() {
    stop_loopback_nginx
    rm -rf "$work"
}
trap cleanup EXIT
start_loopback_nginx "$work" "$tree" "$here/packaging/nginx/qiwu-release-tree.conf"
port=$nginx_port

address="http://127.0.0.1:$port/app/notes/1.txt"
declare -A rate bytes
for mode in whole conditional; do
    : >"$work/access.log"
    kill -USR1 "$nginx_pid" # reopen the log
    "$build/bin/serve_bench" "$address" notes "$key" "$concurrent" "$seconds" "$mode" >"$work/$mode.txt"
    kill -USR1 "$nginx_pid" # flush
    sleep 0.5
    rate[$mode]=$(awk '/^per_second/ { print $2 }' "$work/$mode.txt")
    bytes[$mode]=$(awk '{ sent += $2; asked += $3; n++ } END { printf "%.0f %.0f", sent / n, asked / n }' "$work/access.log")
    statuses=$(awk '{ print $1 }' "$work/access.log" | sort | uniq -c | awk '{ printf "%s x%s ", $2, $1 }')
    printf '%-11s %s checks/s, p50 %s ms, p99 %s ms; per check %s bytes sent, %s asked (%s)\n' "$mode" \
        "${rate[$mode]}" "$(awk '/^p50_ms/ { print $2 }' "$work/$mode.txt")" \
        "$(awk '/^p99_ms/ { print $2 }' "$work/$mode.txt")" "${bytes[$mode]% *}" "${bytes[$mode]#* }" "$statuses"
done
awk -v cw="${rate[conditional]}" -v ww="${rate[whole]}" -v cb="${bytes[conditional]% *}" -v wb="${bytes[whole]% *}" \
    'BEGIN { printf "conditional against whole: %.2f of the bytes sent per check, %.2f times the checks per second\n", cb / wb, cw / ww }'
