#!/usr/bin/env bash
# Times `brindle-cli find` against `grep -F -i -c`, `rg -F -i -c -j1` and `cat FILE >/dev/null`
# (the floor for reading the file) on one generated catalogue of 10,000,000 file lines, with a
# warm page cache; prints how brindle scales with its threads, and measures the peak memory of
# a search. See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR    build folder with bin/brindle-cli and bin/brindle-gen-catalogue
#                        (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR    where the catalogue and the results go (default /tmp/brindle-bench);
#                        a catalogue already there is reused
#   BRINDLE_BENCH_LINES  file lines of the catalogue (default 10000000)
#   BRINDLE_BENCH_RUNS   timed rounds after one warm-up round (default 5); each round runs
#                        brindle-cli, grep, rg and cat once, one after the other, so that the
#                        machine's drift from minute to minute touches them all alike
#   BRINDLE_BENCH_THREADS  brindle-cli's --threads (default: the processors, as brindle-cli's)
#
# Exit status: 0, or 1 when a tool fails or the peak memory of a search reaches its limit of
# 64 MB and 16 MB a thread.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
gen=$build/bin/brindle-gen-catalogue
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-10000000}
runs=${BRINDLE_BENCH_RUNS:-5}
cores=$(nproc)
threads=${BRINDLE_BENCH_THREADS:-$cores}
catalogue=$dir/catalogue-$lines.txt
rss_limit_kb=$(((64 + 16 * threads) * 1024))
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)

# One byte a character for every tool: grep's fast path, and the US English formats that the
# generator writes and brindle-cli reads.
export LC_ALL=C

die() { echo "compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
[[ -x $gen ]] || die "$gen not found"
command -v grep >/dev/null || die "grep not found"
have_rg=0; command -v rg >/dev/null && have_rg=1
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"

mkdir -p "$dir"
if [[ ! -s $catalogue ]]; then
    echo "Generating $catalogue ..." >&2
    "$gen" "$lines" "$catalogue.tmp"
    mv "$catalogue.tmp" "$catalogue"
fi
bytes=$(stat -c %s "$catalogue")
cat "$catalogue" >/dev/null  # warm the page cache

q() { printf '%q ' "$@"; }

. "$root/bench/timing.sh"

# The command line of a brindle-cli search: threads, desired match, query.
brindle_cmd() { echo "$(q "$cli" find --threads "$1" --match "$2" "$3" "$catalogue")>/dev/null 2>/dev/null"; }

# label|desired match|query; grep and rg get each word of the query as -e WORD.
cases=(
    "rare pair|50|moonlight sonata"
    "common word|70|jpg"
    "no hits|70|zebra"
)

results=()
: >"$dir/compare-times.txt"
for i in "${!cases[@]}"; do
    IFS='|' read -r label match query <<<"${cases[$i]}"
    eargs=()
    for w in $query; do eargs+=(-e "$w"); done

    # grep and rg write their count into a file: grep stops at the first match when its output
    # is /dev/null, which would make it look fast.
    b_cmd=$(brindle_cmd "$threads" "$match" "$query")
    g_cmd="$(q grep -F -i -c "${eargs[@]}" "$catalogue")>$(q "$dir/grep.out")"
    r_cmd="$(q rg -F -i -c -j1 "${eargs[@]}" "$catalogue")>$(q "$dir/rg.out")"
    c_cmd="$(q cat "$catalogue")>/dev/null"

    # The counts, from one run of each outside the timing.
    "$cli" find --threads "$threads" --match "$match" "$query" "$catalogue" >/dev/null 2>"$dir/brindle.err" ||
        die "brindle-cli failed: $(cat "$dir/brindle.err")"
    b_hits=$(sed -n 's/^Items Found: //p' "$dir/brindle.err")
    b_lines=$(sed -n 's/^Files Searched: //p' "$dir/brindle.err")
    [[ $b_lines == "$lines" ]] || die "brindle-cli searched $b_lines file lines, expected $lines"
    g_hits=$(grep -F -i -c "${eargs[@]}" "$catalogue" || true)
    r_hits=n/a
    [[ $have_rg == 1 ]] && r_hits=$(rg -F -i -c -j1 "${eargs[@]}" "$catalogue" || echo 0)

    # Rounds of the four, one after the other; the first round only warms up.
    cmds=("$b_cmd" "$g_cmd" "$c_cmd")
    [[ $have_rg == 1 ]] && cmds+=("$r_cmd")
    for c in "${cmds[@]}"; do sh -c "$c" || true; done
    b_ns=(); g_ns=(); r_ns=(); c_ns=()
    for ((k = 0; k < runs; k++)); do
        b_ns+=("$(time_once "$b_cmd")")
        g_ns+=("$(time_once "$g_cmd")")
        [[ $have_rg == 1 ]] && r_ns+=("$(time_once "$r_cmd")")
        c_ns+=("$(time_once "$c_cmd")")
    done
    read -r b_s b_min <<<"$(mean_min "${b_ns[@]}")"
    read -r g_s g_min <<<"$(mean_min "${g_ns[@]}")"
    read -r c_s c_min <<<"$(mean_min "${c_ns[@]}")"
    r_s=n/a; r_min=n/a
    [[ $have_rg == 1 ]] && read -r r_s r_min <<<"$(mean_min "${r_ns[@]}")"
    printf '%s brindle %s grep %s rg %s cat %s\n' "$label" "${b_ns[*]}" "${g_ns[*]}" "${r_ns[*]:-}" \
        "${c_ns[*]}" >>"$dir/compare-times.txt"
    results+=("$label \"$query\" ($match)|$b_s|$r_s|$g_s|$c_s|$b_hits|$r_hits|$g_hits|$b_min|$r_min|$g_min|$c_min")
done

# Scaling: the rare pair and the common word at 1, 2, 4, 8 and all threads, each round running
# every thread count once.
counts=(1 2 4 8)
((cores > 8)) && counts+=("$cores")
scaling=()
for i in 0 1; do
    IFS='|' read -r label match query <<<"${cases[$i]}"
    declare -A t_ns=()
    for n in "${counts[@]}"; do sh -c "$(brindle_cmd "$n" "$match" "$query")" || true; done
    for ((k = 0; k < runs; k++)); do
        for n in "${counts[@]}"; do
            t_ns[$n]+=" $(time_once "$(brindle_cmd "$n" "$match" "$query")")"
        done
    done
    row="$label \"$query\" ($match)"
    for n in "${counts[@]}"; do
        # shellcheck disable=SC2086
        read -r mean _ <<<"$(mean_min ${t_ns[$n]})"
        row+="|$mean"
    done
    scaling+=("$row")
    printf '%s scaling %s\n' "$label" "$row" >>"$dir/compare-times.txt"
    unset t_ns
done

# Peak memory (maximum resident set size) of a search without hits, and of one with a million
# hits written to /dev/null.
peak_kb() {
    /usr/bin/time -v "$cli" find --threads "$threads" --match "$1" "$2" "$catalogue" >/dev/null 2>"$dir/time.txt" ||
        die "brindle-cli failed: $(cat "$dir/time.txt")"
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time.txt"
}
rss_none=$(peak_kb 70 zebra)
rss_common=$(peak_kb 70 jpg)

echo
printf 'Processor: %s, %s cores\n' "$cpu" "$cores"
printf 'Catalogue: %s, %s file lines, %s bytes; page cache warm; LC_ALL=C\n' \
    "$catalogue" "$lines" "$bytes"
printf 'brindle-cli --threads %s; rg -j1, grep and cat on one thread.\n' "$threads"
printf '%s rounds after one warm-up round, each running the four tools in turn; seconds.\n' "$runs"
printf 'grep and rg count lines holding any of the words (whole lines); brindle counts file lines\n'
printf 'that score above the match.\n\n'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "n/a" || b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
fmt() { awk -v a="$1" 'BEGIN { if (a == "n/a") print a; else printf "%.3f", a }'; }
for pass in mean fastest; do
    printf '%-38s %8s %8s %8s %8s %11s %13s %12s' "$pass" brindle rg grep cat brindle/rg \
        brindle/grep brindle/cat
    [[ $pass == mean ]] && printf ' %13s %10s %10s' "brindle hits" "rg lines" "grep lines"
    printf '\n'
    for r in "${results[@]}"; do
        IFS='|' read -r label b_s r_s g_s c_s b_hits r_hits g_hits b_min r_min g_min c_min <<<"$r"
        if [[ $pass == fastest ]]; then b_s=$b_min; r_s=$r_min; g_s=$g_min; c_s=$c_min; fi
        printf '%-38s %8s %8s %8s %8s %11s %13s %12s' "$label" "$(fmt "$b_s")" "$(fmt "$r_s")" \
            "$(fmt "$g_s")" "$(fmt "$c_s")" "$(ratio "$b_s" "$r_s")" "$(ratio "$b_s" "$g_s")" \
            "$(ratio "$b_s" "$c_s")"
        [[ $pass == mean ]] && printf ' %13s %10s %10s' "$b_hits" "$r_hits" "$g_hits"
        printf '\n'
    done
    echo
done
printf '%-38s' "mean seconds at --threads"
for n in "${counts[@]}"; do printf ' %8s' "$n"; done
printf '  1/%s\n' "${counts[-1]}"
for r in "${scaling[@]}"; do
    IFS='|' read -r -a cols <<<"$r"
    printf '%-38s' "${cols[0]}"
    for ((c = 1; c < ${#cols[@]}; c++)); do printf ' %8s' "$(fmt "${cols[$c]}")"; done
    printf '  %5s\n' "$(ratio "${cols[1]}" "${cols[-1]}")"
done
echo
status=0
verdict=OK
for kb in "$rss_none" "$rss_common"; do
    if ((kb >= rss_limit_kb)); then verdict="OVER THE LIMIT"; status=1; fi
done
awk -v k="$rss_none" -v c="$rss_common" -v l="$rss_limit_kb" -v t="$threads" -v v="$verdict" 'BEGIN {
    printf "Peak memory, search without hits:             %6.1f MB\n", k / 1024
    printf "Peak memory, common word, rows to /dev/null:  %6.1f MB\n", c / 1024
    printf "Limit at %d threads: %d MB: %s\n", t, l / 1024, v }'
echo "Every run's nanoseconds: $dir/compare-times.txt"
exit $status
