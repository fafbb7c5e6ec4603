# Sourced by the benchmark scripts: best_of ROUNDS COMMAND [ARGS...] prints the best time of ROUNDS
# runs of the command, in seconds; its output (and error output) are dropped.
now() { date +%s.%N; }
best_of() {
    local rounds="$1" best="" start took
    shift
    for (( r = 0; r < rounds; r++ )); do
        start=$(now)
        "$@" >/dev/null 2>&1
        took=$(echo "$(now) - $start" | bc)
        if [[ -z "$best" ]] || (( $(echo "$took < $best" | bc) )); then best="$took"; fi
    done
    echo "$best"
}
