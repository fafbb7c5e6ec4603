#!/usr/bin/env bash
# Runs one fuzz harness for a while: run-fuzzer.sh <harness> <seed folder> <dictionary> <work folder> <seconds>
# What the run learns goes to <work folder>/corpus (the seeds in the tree are only read), and every
# finding is saved as a file in <work folder>/findings; the harness then exits with an error.
set -euo pipefail
harness=$1 seeds=$2 dictionary=$3 work=$4 seconds=$5

mkdir -p "$work/corpus" "$work/findings"
# Harnesses that write files write one per input, and every write is synced: in memory that costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
status=0
"$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$dictionary" -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
    echo "run-fuzzer: $(basename "$harness") failed; findings in $work/findings:" >&2
    ls -l "$work/findings" >&2
fi
exit "$status"
