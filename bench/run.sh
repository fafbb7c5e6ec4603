#!/usr/bin/env bash
# Builds the benchmarks and runs every one the README lists, each printing ours beside its peer, as
# ratios. Scratch files go to a temporary folder of the run's own.
#   bench/run.sh [megabytes for the transfer benchmark, default 256]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Tests on, for the small programs the install and delta benchmarks start (record_args); only the
# targets the benchmarks need are built.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQIWU_BUILD_TESTS=ON >/dev/null
cmake --build build-bench -j2 --target text_bench transfer_bench check_bench serve_bench delta_bench pane_peer \
    platform up qiwu-release qiwu-demo-server record_args demo_release
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

build-bench/bin/text_bench --benchmark_min_time=0.5 | tee "$scratch/text-bench.txt"
# Ratio of each case's time to its peer's: 1.00 means as fast as the standard library.
awk '/^(findMarker|splitAtBar|parseManifest)/ { t[$1] = $2 }
     END { for (k in t) if (!(k ~ /Peer$/) && (k "Peer") in t) printf "%-14s %.2f times the peer'"'"'s time\n", k, t[k] / t[k "Peer"] }' \
    "$scratch/text-bench.txt"
build-bench/bin/transfer_bench "${1:-256}" 3
bash bench/update_bench.sh 2000 1024 build-bench
bash bench/install_bench.sh build-bench
bash bench/delta_bench.sh build-bench
bash bench/serve_bench.sh 16 5 build-bench
bash bench/start_bench.sh 5 build-bench
