#!/usr/bin/env bash
# Times `brindle-cli index` at N threads and at one thread against `find -printf '%s %T@ %p\n'`
# and `fdfind -H -I -u .` on one generated tree of 300,000 files in 12,000 folders of varied
# depth and fan-out, page cache warm, and measures the peak memory of the walks, there and on
# one folder of 300,000 files. See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR  build folder with bin/brindle-cli (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR  where the tree and the results go (default /tmp/brindle-bench); a tree
#                      already there is reused
#   BRINDLE_BENCH_RUNS timed rounds after one warm-up round (default 7); each round runs every
#                      tool once, so that the machine's drift touches them alike
#   BRINDLE_THREADS    the threads of the parallel walk (default: one per processor)
#
# Exit status: 0, or 1 when a tool fails or a listing is not the one-thread listing. The
# targets are printed beside the figures, not enforced: they hold on an idle machine of 8 cores
# or more.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
runs=${BRINDLE_BENCH_RUNS:-7}
threads=${BRINDLE_THREADS:-$(nproc)}
tree=$dir/walk-tree-300k

export LC_ALL=C

die() { echo "walk_compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
command -v find >/dev/null || die "find not found"
command -v fdfind >/dev/null || die "fdfind not found (Debian package: fd-find)"
command -v python3 >/dev/null || die "python3 not found"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"

# The same tree for every run of the script (bench/generator/gen_tree.py).
if [[ ! -f $tree/.complete ]]; then
    echo "Generating $tree ..." >&2
    rm -rf "$tree"
    mkdir -p "$tree"
    python3 "$root/bench/generator/gen_tree.py" "$tree"
    touch "$tree/.complete"
fi
files=$(find "$tree" -type f ! -name .complete | wc -l)
folders=$(find "$tree" -type d | wc -l)
# One folder of 300,000 empty files, for the peak memory of a folder larger than any record.
flat=$dir/walk-flat-300k
if [[ ! -f $flat/.complete ]]; then
    echo "Generating $flat ..." >&2
    rm -rf "$flat"
    mkdir -p "$flat/files"
    python3 - "$flat/files" <<'EOF'
import os, sys
for i in range(300_000):
    os.close(os.open(f"{sys.argv[1]}/{i:07d} Track of a long album title.mp3", os.O_WRONLY | os.O_CREAT, 0o644))
EOF
    touch "$flat/.complete"
fi

q() { printf '%q ' "$@"; }
n_cmd="$(q "$cli" index --threads "$threads" "$tree")>$(q "$dir/walk-n.out") 2>/dev/null"
o_cmd="$(q "$cli" index --threads 1 "$tree")>$(q "$dir/walk-1.out") 2>/dev/null"
f_cmd="$(q find "$tree" -printf '%s %T@ %p\n')>$(q "$dir/walk-find.out")"
d_cmd="$(q fdfind -H -I -u . "$tree")>$(q "$dir/walk-fd.out")"

. "$root/bench/timing.sh"

bench_failed() { die "failed: $1"; }
# Warm-up round (and the page cache), then the timed rounds, in turn.
for c in "$n_cmd" "$o_cmd" "$f_cmd" "$d_cmd"; do sh -c "$c" || true; done
n_ns=(); o_ns=(); f_ns=(); d_ns=()
for ((k = 0; k < runs; k++)); do
    n_ns+=("$(time_once "$n_cmd")")
    o_ns+=("$(time_once "$o_cmd")")
    f_ns+=("$(time_once "$f_cmd")")
    d_ns+=("$(time_once "$d_cmd")")
done
read -r n_s n_min <<<"$(mean_min "${n_ns[@]}")"
read -r o_s o_min <<<"$(mean_min "${o_ns[@]}")"
read -r f_s f_min <<<"$(mean_min "${f_ns[@]}")"
read -r d_s d_min <<<"$(mean_min "${d_ns[@]}")"
cmp -s "$dir/walk-n.out" "$dir/walk-1.out" || die "the listing of $threads threads is not that of one"
lines=$(grep -c ' bytes ' "$dir/walk-1.out" || true)
[[ $lines == "$files" ]] || die "the listing holds $lines file lines, expected $files"

peak() {
    /usr/bin/time -v "$@" >/dev/null 2>"$dir/walk-time.txt" || die "$* failed"
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/walk-time.txt"
}
n_kb=$(peak "$cli" index --threads "$threads" "$tree")
o_kb=$(peak "$cli" index --threads 1 "$tree")
flat_n_kb=$(peak "$cli" index --threads "$threads" "$flat")
flat_o_kb=$(peak "$cli" index --threads 1 "$flat")
"$cli" index --threads "$threads" --stats "$tree" 2>&1 >/dev/null | tail -4 >"$dir/walk-stats.txt"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "Processor: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'Tree: %s, %s files in %s folders; page cache warm; LC_ALL=C\n' "$tree" "$files" "$folders"
printf '%s rounds after one warm-up round, every tool once in each; seconds.\n\n' "$runs"
printf '%-8s %12s %10s %8s %8s %9s %9s %9s\n' "" "index -j$threads" "index -j1" find fdfind \
    "jN/find" "jN/fd" "j1/find"
for row in mean fastest; do
    if [[ $row == mean ]]; then set -- "$n_s" "$o_s" "$f_s" "$d_s"; else set -- "$n_min" "$o_min" "$f_min" "$d_min"; fi
    printf '%-8s %12s %10s %8s %8s %9s %9s %9s\n' "$row" "$1" "$2" "$3" "$4" \
        "$(ratio "$1" "$3")" "$(ratio "$1" "$4")" "$(ratio "$2" "$3")"
done
echo "Targets: jN/find <= 0.35, jN/fd <= 1.0 (8 cores or more), j1/find <= 0.9, peak <= 64 MB"
awk -v n="$n_kb" -v o="$o_kb" -v t="$threads" \
    'BEGIN { printf "\nPeak memory of brindle-cli index: %.1f MB at %d threads, %.1f MB at one\n", n / 1024, t, o / 1024 }'
awk -v n="$flat_n_kb" -v o="$flat_o_kb" -v t="$threads" \
    'BEGIN { printf "On one folder of 300,000 files: %.1f MB at %d threads, %.1f MB at one\n", n / 1024, t, o / 1024 }'
echo "brindle-cli index --threads $threads --stats:"
sed 's/^/  /' "$dir/walk-stats.txt"
printf 'index-n %s\nindex-1 %s\nfind %s\nfdfind %s\n' "${n_ns[*]}" "${o_ns[*]}" "${f_ns[*]}" \
    "${d_ns[*]}" >"$dir/walk-times.txt"
echo "Every run's nanoseconds: $dir/walk-times.txt"
