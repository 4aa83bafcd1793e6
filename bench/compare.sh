#!/usr/bin/env bash
# Times `brindle-cli find` against `grep -F -i -c`, `rg -F -i -c -j1` and `cat FILE >/dev/null`
# (the floor for reading the file) on one generated catalogue of 10,000,000 file lines, with a
# warm page cache; prints how brindle scales with its threads, and measures the peak memory of
# a search; then the targets of the full read, each with its figure: the rare pair against rg
# -j1 and against eight parallel dd readers (the page cache's floor) with the page cache long
# warm and freshly read, its CPU seconds against rg's, "jpg" with every row written against rg
# writing its lines, and one thread against rg -j1. See bench/README.md for what the figures
# mean.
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

# The targets of the full read, against rg.
if [[ $have_rg == 1 ]]; then
# The page cache's floor: eight dd readers of the file's eighths at once.
eighth=$(((bytes + 8 * 1048576 - 1) / (8 * 1048576)))
dd_cmd=""
for ((e = 0; e < 8; e++)); do
    dd_cmd+="dd if=$(q "$catalogue") of=/dev/null bs=1M skip=$((e * eighth)) count=$eighth status=none & "
done
dd_cmd+="wait"
# A freshly read page cache: the file's pages dropped (dd's nocache drops them) and read once
# again just before the run, against pages cached since the start of the script.
fresh() { dd if="$catalogue" iflag=nocache count=0 status=none; cat "$catalogue" >/dev/null; }
IFS='|' read -r _ rare_match rare_query <<<"${cases[0]}"
rare_e=(); for w in $rare_query; do rare_e+=(-e "$w"); done
rare_b=$(brindle_cmd "$threads" "$rare_match" "$rare_query")
rare_r="$(q rg -F -i -c -j1 "${rare_e[@]}" "$catalogue")>$(q "$dir/rg.out")"
# "jpg" with every row written to a file, by both.
jpg_b="$(q "$cli" find --threads "$threads" --match 70 jpg "$catalogue")>$(q "$dir/brindle.rows") 2>/dev/null"
jpg_r="$(q rg -F -i -j1 -e jpg "$catalogue")>$(q "$dir/rg.rows")"
# CPU seconds (user + system) of one run.
cpu_once() {
    /usr/bin/time -f '%U %S' -o "$dir/cpu.txt" sh -c "$1" || true
    awk '{ printf "%.3f", $1 + $2 }' "$dir/cpu.txt"
}
sh -c "$dd_cmd"; sh -c "$jpg_b" || true; sh -c "$jpg_r" || true
rare_one=$(brindle_cmd 1 "$rare_match" "$rare_query")
one_b=(); dd_ns=(); warm_b=(); warm_r=(); fresh_b=(); fresh_r=(); jb_ns=(); jr_ns=(); cpu_b=(); cpu_r=()
for ((k = 0; k < runs; k++)); do
    dd_ns+=("$(time_once "$dd_cmd")")
    warm_b+=("$(time_once "$rare_b")")
    warm_r+=("$(time_once "$rare_r")")
    fresh; fresh_b+=("$(time_once "$rare_b")")
    fresh; fresh_r+=("$(time_once "$rare_r")")
    jb_ns+=("$(time_once "$jpg_b")")
    jr_ns+=("$(time_once "$jpg_r")")
    cpu_b+=("$(cpu_once "$rare_b")")
    cpu_r+=("$(cpu_once "$rare_r")")
    one_b+=("$(time_once "$rare_one")")
done
printf 'targets dd %s warm brindle %s rg %s fresh brindle %s rg %s jpg brindle %s rg %s cpu brindle %s rg %s\n' \
    "${dd_ns[*]}" "${warm_b[*]}" "${warm_r[*]}" "${fresh_b[*]}" "${fresh_r[*]}" "${jb_ns[*]}" \
    "${jr_ns[*]}" "${cpu_b[*]}" "${cpu_r[*]}" >>"$dir/compare-times.txt"
printf 'targets one thread %s\n' "${one_b[*]}" >>"$dir/compare-times.txt"
mean_of() { read -r m _ <<<"$(mean_min "$@")"; echo "$m"; }
mean_plain() { printf '%s\n' "$@" | awk '{ t += $1 } END { printf "%.3f", t / NR }'; }
t_dd=$(mean_of "${dd_ns[@]}")
t_warm_b=$(mean_of "${warm_b[@]}"); t_warm_r=$(mean_of "${warm_r[@]}")
t_fresh_b=$(mean_of "${fresh_b[@]}"); t_fresh_r=$(mean_of "${fresh_r[@]}")
t_jpg_b=$(mean_of "${jb_ns[@]}"); t_jpg_r=$(mean_of "${jr_ns[@]}")
t_cpu_b=$(mean_plain "${cpu_b[@]}"); t_cpu_r=$(mean_plain "${cpu_r[@]}")
t_one=$(mean_of "${one_b[@]}")
fi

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
if [[ $have_rg == 1 ]]; then
printf 'Targets of the full read (means of %s rounds; ratios in the same run):\n' "$runs"
target() {  # label, measured, against, limit
    awk -v l="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
        r = (b + 0 == 0) ? 0 : a / b
        printf "  %-56s %7.3f s / %7.3f s = %5.2f  (target <= %.1f: %s)\n", l, a, b, r, t, (r <= t ? "met" : "MISSED") }'
}
target "rare pair, long-cached, against rg -j1" "$t_warm_b" "$t_warm_r" 0.4
target "rare pair, long-cached, against 8 parallel dd" "$t_warm_b" "$t_dd" 2.0
target "rare pair, freshly read, against rg -j1" "$t_fresh_b" "$t_fresh_r" 0.4
target "rare pair, freshly read, against 8 parallel dd" "$t_fresh_b" "$t_dd" 2.0
awk -v a="$t_cpu_b" -v b="$t_cpu_r" 'BEGIN {
    r = (b + 0 == 0) ? 0 : a / b
    printf "  %-56s %7.3f s / %7.3f s = %5.2f  (target <= 2.0: %s)\n", "rare pair, CPU seconds against rg -j1", a, b, r, (r <= 2.0 ? "met" : "MISSED") }'
target "\"jpg\", every row written, against rg -j1 writing lines" "$t_jpg_b" "$t_jpg_r" 0.6
target "rare pair, --threads 1, against rg -j1" "$t_one" "$t_warm_r" 1.2
echo
fi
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
