# Timing helpers shared by the benchmark scripts (sourced, not run).

# Runs a shell command once and prints how long it took, in nanoseconds. A command that fails
# is handed to bench_failed, which a script may define to stop; by default the time counts.
time_once() {
    local start end
    start=$(date +%s%N)
    sh -c "$1" || { declare -F bench_failed >/dev/null && bench_failed "$1"; }
    end=$(date +%s%N)
    echo $((end - start))
}

# The mean and the fastest of a list of nanoseconds, in seconds: "MEAN MIN".
mean_min() {
    printf '%s\n' "$@" | awk '{ t += $1; if (NR == 1 || $1 < m) m = $1 } END { printf "%.3f %.3f", t / NR / 1e9, m / 1e9 }'
}
