#!/usr/bin/env bash
# Times `brindle-cli find` answered from a search index against the same search read whole
# (`find --scan`, all threads) and against `rg -j1`, on one generated catalogue of 10,000,000
# file lines with a warm page cache and the index built; measures `prepare` (time, peak memory,
# index size) and a full read beside the window's background build. Every figure is a ratio
# taken in the same run.
# See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR    build folder with bin/brindle-cli and bin/brindle-gen-catalogue
#                        (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR    where the catalogue, its index and the results go (default
#                        /tmp/brindle-bench); a catalogue already there is reused
#   BRINDLE_BENCH_LINES  file lines of the catalogue (default 10000000)
#   BRINDLE_BENCH_RUNS   timed rounds after one warm-up round (default 5)
#   BRINDLE_BENCH_QUERIES  queries of the median and 95th percentile (default 100)
#
# Exit status: 0, or 1 when a tool fails or the index's rows differ from a full read's.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
gen=$build/bin/brindle-gen-catalogue
keeper_bench=$build/bin/brindle-keeper-bench
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-10000000}
runs=${BRINDLE_BENCH_RUNS:-5}
nqueries=${BRINDLE_BENCH_QUERIES:-100}
catalogue=$dir/catalogue-$lines.txt
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*: //')
cores=$(nproc)

export LC_ALL=C
# The index of this run only, beside the catalogue.
export XDG_CACHE_HOME=$dir/cache

die() { echo "search_index_compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
[[ -x $gen ]] || die "$gen not found"
[[ -x $keeper_bench ]] || die "$keeper_bench not found"
command -v rg >/dev/null || die "rg not found (Debian package: ripgrep)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"

mkdir -p "$dir"
if [[ ! -s $catalogue ]]; then
    echo "Generating $catalogue ..." >&2
    "$gen" "$lines" "$catalogue.tmp"
    mv "$catalogue.tmp" "$catalogue"
fi
bytes=$(stat -L -c %s "$catalogue")
cat "$catalogue" >/dev/null

. "$root/bench/timing.sh"
q() { printf '%q ' "$@"; }
median_p95() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        p = v[int(NR * 0.95 + 0.999999)]
        printf "%.4f %.4f", m / 1e9, p / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.3f", a / b }'; }

# The build: time and peak memory of prepare, the index's size; one full read with all threads
# of a query without hits is its yardstick.
rm -rf "$XDG_CACHE_HOME"
/usr/bin/time -f '%e %M' -o "$dir/prepare.time" "$cli" prepare "$catalogue" >"$dir/prepare.out" ||
    die "prepare failed"
read -r prepare_s prepare_kb <"$dir/prepare.time"
index_bytes=$(stat -c %s "$XDG_CACHE_HOME"/Brindle/index/*.index)
scan_cmd() { echo "$(q "$cli" find --scan --match "$1" "$2" "$catalogue")>/dev/null 2>/dev/null"; }
index_cmd() { echo "$(q "$cli" find --match "$1" "$2" "$catalogue")>/dev/null 2>/dev/null"; }
sh -c "$(scan_cmd 70 zebra)"
zebra_ns=()
for ((k = 0; k < runs; k++)); do zebra_ns+=("$(time_once "$(scan_cmd 70 zebra)")"); done
read -r zebra_s _ <<<"$(mean_min "${zebra_ns[@]}")"

# The same rows and counts either way.
same() {
    "$cli" find --match "$1" "$2" "$catalogue" >"$dir/index.out" 2>"$dir/index.err"
    "$cli" find --scan --match "$1" "$2" "$catalogue" >"$dir/scan.out" 2>"$dir/scan.err"
    cmp -s "$dir/index.out" "$dir/scan.out" && cmp -s "$dir/index.err" "$dir/scan.err" ||
        die "the index's rows for '$2' at $1 differ from a full read's"
}

# label|desired match|query, each timed from the index, read whole, and with rg -j1.
cases=("rare pair|50|moonlight sonata" "common word|70|jpg" "no word|70|zebra")
results=()
for c in "${cases[@]}"; do
    IFS='|' read -r label match query <<<"$c"
    same "$match" "$query"
    how=$("$cli" find --stats --match "$match" "$query" "$catalogue" 2>&1 >/dev/null |
        sed -n 's/^Listing: .*: //p')
    eargs=()
    for w in $query; do eargs+=(-e "$w"); done
    r_cmd="$(q rg -F -i -c -j1 "${eargs[@]}" "$catalogue")>$(q "$dir/rg.out")"
    i_cmd=$(index_cmd "$match" "$query")
    s_cmd=$(scan_cmd "$match" "$query")
    for cmd in "$i_cmd" "$s_cmd" "$r_cmd"; do sh -c "$cmd" || true; done
    i_ns=(); s_ns=(); r_ns=()
    for ((k = 0; k < runs; k++)); do
        i_ns+=("$(time_once "$i_cmd")")
        s_ns+=("$(time_once "$s_cmd")")
        r_ns+=("$(time_once "$r_cmd")")
    done
    read -r i_s _ <<<"$(mean_min "${i_ns[@]}")"
    read -r s_s _ <<<"$(mean_min "${s_ns[@]}")"
    read -r r_s _ <<<"$(mean_min "${r_ns[@]}")"
    results+=("$label \"$query\" ($match)|$i_s|$s_s|$r_s|$how")
done

# Queries of 1 to 3 words taken from the catalogue's own names: every n-th file line's name,
# cut into words of letters and digits, the first one to three of them.
step=$((lines / nqueries))
awk -v step="$step" -v n="$nqueries" 'length($0) > 89 && !/Volume:|Directory:|<DIR>/ {
        if (++f % step != 0) next
        name = tolower(substr($0, 1, 65)); gsub(/[^a-z0-9]+/, " ", name)
        k = split(name, w, " "); if (k == 0) next
        want = (f / step) % 3 + 1; if (want > k) want = k
        out = w[1]; for (i = 2; i <= want; i++) out = out " " w[i]
        print out; if (++made == n) exit }' "$catalogue" >"$dir/queries.txt"
mapfile -t queries <"$dir/queries.txt"
qi_ns=(); qs_ns=(); answered=0
for query in "${queries[@]}"; do
    "$cli" find --stats "$query" "$catalogue" 2>&1 >/dev/null | grep -q 'answered from its index' &&
        answered=$((answered + 1))
    qi_ns+=("$(time_once "$(index_cmd 70 "$query")")")
    qs_ns+=("$(time_once "$(scan_cmd 70 "$query")")")
done
read -r qi_med qi_p95 <<<"$(median_p95 "${qi_ns[@]}")"
read -r qs_med qs_p95 <<<"$(median_p95 "${qs_ns[@]}")"

# A full read beside a background build, as the window runs both in one process: its keeper
# builds on one thread in the idle class and stands still while a search runs
# (brindle-keeper-bench).
"$keeper_bench" "$catalogue" "$runs" >"$dir/keeper.out" || die "brindle-keeper-bench failed"

echo
printf 'Processor: %s, %s cores\n' "$cpu" "$cores"
printf 'Catalogue: %s, %s file lines, %s bytes; page cache warm; LC_ALL=C\n' "$catalogue" "$lines" "$bytes"
printf 'Whole brindle-cli processes; --scan with all threads, rg -F -i -c -j1; %s rounds; seconds.\n\n' "$runs"
printf '%-34s %8s %8s %8s %11s %9s  %s\n' case index --scan rg index/scan index/rg "how the index served"
for r in "${results[@]}"; do
    IFS='|' read -r label i_s s_s r_s how <<<"$r"
    printf '%-34s %8.4f %8.4f %8.4f %11s %9s  %s\n' "$label" "$i_s" "$s_s" "$r_s" \
        "$(ratio "$i_s" "$s_s")" "$(ratio "$i_s" "$r_s")" "$how"
done
echo
printf '%s queries of 1 to 3 words of the names (--match 70), %s answered from the index:\n' \
    "${#queries[@]}" "$answered"
printf '  median    index %.4f  --scan %.4f  ratio %s\n' "$qi_med" "$qs_med" "$(ratio "$qi_med" "$qs_med")"
printf '  95th pct  index %.4f  --scan %.4f  ratio %s\n' "$qi_p95" "$qs_p95" "$(ratio "$qi_p95" "$qs_p95")"
echo
printf 'Index: %s bytes, %s of the listing\n' "$index_bytes" "$(ratio "$index_bytes" "$bytes")"
printf 'prepare: %.2f s, %s x one --scan (%.3f s); peak memory %.0f MB\n' "$prepare_s" \
    "$(ratio "$prepare_s" "$zebra_s")" "$zebra_s" "$(awk -v k="$prepare_kb" 'BEGIN { print k / 1024 }')"
cat "$dir/keeper.out"
echo
echo 'Targets: rare pair <= 0.1 x --scan and <= 0.05 x rg; "jpg" <= 0.7 x --scan; the 100 queries'
echo '  median <= 0.1 x and 95th percentile <= 0.5 x --scan; index <= 0.30 of the listing;'
echo '  prepare <= 10 x one --scan, peak memory <= 512 MB; a full read beside the keeper'"'"'s build'
echo '  (which yields to it) <= 1.2 x alone.'
echo '  Anchor: a locate-style tool answers a rare query over 27 million paths in 8 ms.'
printf 'Load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
