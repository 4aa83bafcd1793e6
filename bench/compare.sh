#!/usr/bin/env bash
# Times `brindle-cli find` against `grep -F -i -c` and `rg -F -i -c -j1` on one generated
# catalogue of 10,000,000 file lines, with a warm page cache and one thread each, and measures
# the peak memory of a search. See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR    build folder with bin/brindle-cli and bin/brindle-gen-catalogue
#                        (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR    where the catalogue and the results go (default /tmp/brindle-bench);
#                        a catalogue already there is reused
#   BRINDLE_BENCH_LINES  file lines of the catalogue (default 10000000)
#   BRINDLE_BENCH_RUNS   timed runs per command after one warm-up run (default 3)
#
# Exit status: 0, or 1 when a tool fails or the peak memory of a search without hits reaches
# the 64 MB limit.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
gen=$build/bin/brindle-gen-catalogue
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-10000000}
runs=${BRINDLE_BENCH_RUNS:-3}
catalogue=$dir/catalogue-$lines.txt
rss_limit_kb=$((64 * 1024))

# One byte a character for every tool: grep's fast path, and the US English formats that the
# generator writes and brindle-cli reads.
export LC_ALL=C

die() { echo "compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
[[ -x $gen ]] || die "$gen not found"
command -v grep >/dev/null || die "grep not found"
have_rg=0; command -v rg >/dev/null && have_rg=1
have_hyperfine=0; command -v hyperfine >/dev/null && have_hyperfine=1
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"
command -v jq >/dev/null || [[ $have_hyperfine == 0 ]] || die "jq is needed to read hyperfine's results"

mkdir -p "$dir"
if [[ ! -s $catalogue ]]; then
    echo "Generating $catalogue ..." >&2
    "$gen" "$lines" "$catalogue.tmp"
    mv "$catalogue.tmp" "$catalogue"
fi
bytes=$(stat -c %s "$catalogue")
cat "$catalogue" >/dev/null  # warm the page cache

q() { printf '%q ' "$@"; }

# Seconds of one command line (run by sh), as the mean of $runs runs after one warm-up run,
# without hyperfine.
time_mean() {
    local cmd=$1 start end total=0 i
    sh -c "$cmd" || true
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        sh -c "$cmd" || true
        end=$(date +%s%N)
        total=$((total + end - start))
    done
    awk -v ns="$total" -v n="$runs" 'BEGIN { printf "%.3f", ns / n / 1e9 }'
}

# label|desired match|query; grep and rg get each word of the query as -e WORD.
cases=(
    "rare pair|50|moonlight sonata"
    "common word|70|jpg"
    "no hits|70|zebra"
)

results=()
for i in "${!cases[@]}"; do
    IFS='|' read -r label match query <<<"${cases[$i]}"
    eargs=()
    for w in $query; do eargs+=(-e "$w"); done

    # grep and rg write their count into a file: grep stops at the first match when its output
    # is /dev/null, which would make it look fast.
    b_cmd="$(q "$cli" find --match "$match" "$query" "$catalogue")>/dev/null 2>/dev/null"
    g_cmd="$(q grep -F -i -c "${eargs[@]}" "$catalogue")>$(q "$dir/grep.out")"
    r_cmd="$(q rg -F -i -c -j1 "${eargs[@]}" "$catalogue")>$(q "$dir/rg.out")"

    # The counts, from one run of each outside the timing.
    "$cli" find --match "$match" "$query" "$catalogue" >/dev/null 2>"$dir/brindle.err" ||
        die "brindle-cli failed: $(cat "$dir/brindle.err")"
    b_hits=$(sed -n 's/^Items Found: //p' "$dir/brindle.err")
    b_lines=$(sed -n 's/^Files Searched: //p' "$dir/brindle.err")
    [[ $b_lines == "$lines" ]] || die "brindle-cli searched $b_lines file lines, expected $lines"
    g_hits=$(grep -F -i -c "${eargs[@]}" "$catalogue" || true)
    r_hits=n/a
    [[ $have_rg == 1 ]] && r_hits=$(rg -F -i -c -j1 "${eargs[@]}" "$catalogue" || echo 0)

    if [[ $have_hyperfine == 1 ]]; then
        json=$dir/compare-$((i + 1)).json
        args=(-n brindle "$b_cmd" -n grep "$g_cmd")
        [[ $have_rg == 1 ]] && args+=(-n rg "$r_cmd")
        # grep and rg exit with 1 when nothing matches: failures are checked above instead.
        hyperfine --warmup 1 --runs "$runs" --ignore-failure --style basic \
            --export-json "$json" "${args[@]}" >&2
        mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .mean' "$json"; }
        b_s=$(mean brindle); g_s=$(mean grep); r_s=n/a
        [[ $have_rg == 1 ]] && r_s=$(mean rg)
    else
        b_s=$(time_mean "$b_cmd"); g_s=$(time_mean "$g_cmd"); r_s=n/a
        [[ $have_rg == 1 ]] && r_s=$(time_mean "$r_cmd")
    fi
    results+=("$label \"$query\" ($match)|$b_s|$r_s|$g_s|$b_hits|$r_hits|$g_hits")
done

# Peak memory (maximum resident set size) of a search without hits, and of one with a million
# hits written to /dev/null.
peak_kb() {
    /usr/bin/time -v "$cli" find --match "$1" "$2" "$catalogue" >/dev/null 2>"$dir/time.txt" ||
        die "brindle-cli failed: $(cat "$dir/time.txt")"
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time.txt"
}
rss_none=$(peak_kb 70 zebra)
rss_common=$(peak_kb 70 jpg)

echo
printf 'Catalogue: %s, %s file lines, %s bytes; page cache warm; one thread; LC_ALL=C\n' \
    "$catalogue" "$lines" "$bytes"
printf 'Mean of %s runs after one warm-up, seconds. grep and rg count lines holding any of the\n' "$runs"
printf 'words (whole lines); brindle counts file lines that score above the match.\n\n'
printf '%-38s %8s %8s %8s %11s %13s %13s %10s %10s\n' query brindle rg grep brindle/rg \
    brindle/grep "brindle hits" "rg lines" "grep lines"
for r in "${results[@]}"; do
    IFS='|' read -r label b_s r_s g_s b_hits r_hits g_hits <<<"$r"
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "n/a" || b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
    fmt() { awk -v a="$1" 'BEGIN { if (a == "n/a") print a; else printf "%.3f", a }'; }
    printf '%-38s %8s %8s %8s %11s %13s %13s %10s %10s\n' "$label" "$(fmt "$b_s")" "$(fmt "$r_s")" \
        "$(fmt "$g_s")" "$(ratio "$b_s" "$r_s")" "$(ratio "$b_s" "$g_s")" "$b_hits" "$r_hits" "$g_hits"
done
echo
status=0
verdict=OK
if ((rss_none >= rss_limit_kb)); then verdict="OVER THE LIMIT"; status=1; fi
awk -v k="$rss_none" -v v="$verdict" \
    'BEGIN { printf "Peak memory, search without hits:             %6.1f MB (limit 64 MB) %s\n", k / 1024, v }'
awk -v k="$rss_common" \
    'BEGIN { printf "Peak memory, common word, rows to /dev/null:  %6.1f MB\n", k / 1024 }'
[[ $have_hyperfine == 1 ]] && echo "hyperfine results: $dir/compare-*.json"
exit $status
