#!/usr/bin/env bash
# Times `brindle-cli index` against `find TREE -printf '%s %T@ %p\n'` on one generated tree of
# 200,000 files in 10,000 folders, page cache warm, one thread each, and measures the peak
# memory of the walk. See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR  build folder with bin/brindle-cli (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR  where the tree and the results go (default /tmp/brindle-bench); a tree
#                      already there is reused
#   BRINDLE_BENCH_RUNS timed rounds after one warm-up round (default 7); each round runs
#                      brindle-cli, then find, so that the machine's drift touches both alike
#
# Exit status: 0, or 1 when a tool fails or the mean ratio is above the 0.75 target.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
runs=${BRINDLE_BENCH_RUNS:-7}
tree=$dir/tree-200k
target=0.75

export LC_ALL=C

die() { echo "index_compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
command -v find >/dev/null || die "find not found"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"

# 100 folders of 100 folders, each of those with 20 files: 10,100 folders, 200,000 files. The
# sizes differ from one top folder to the next (sparse files: no disk space taken).
if [[ ! -f $tree/.complete ]]; then
    echo "Generating $tree ..." >&2
    rm -rf "$tree"
    mkdir -p "$tree"
    (
        cd "$tree"
        mkdir -p d{000..099}/Album\ {00..99}
        for d in d{000..099}; do
            touch "$d"/Album\ {00..99}/{01..20}\ -\ Track\ Title.mp3
            truncate -s $((RANDOM * 97 + 1000)) "$d"/Album\ {00..99}/*.mp3
        done
        touch .complete
    )
fi
files=$(find "$tree" -type f ! -name .complete | wc -l)
folders=$(find "$tree" -type d | wc -l)

b_cmd="$(printf '%q ' "$cli" index --threads 1 "$tree")>$(printf '%q' "$dir/index.out") 2>/dev/null"
f_cmd="$(printf '%q ' find "$tree" -printf '%s %T@ %p\n')>$(printf '%q' "$dir/find.out")"

. "$root/bench/timing.sh"

# Warm-up round (and the page cache), then the timed rounds, alternating.
sh -c "$b_cmd" || true
sh -c "$f_cmd"
b_ns=(); f_ns=()
for ((k = 0; k < runs; k++)); do
    b_ns+=("$(time_once "$b_cmd")")
    f_ns+=("$(time_once "$f_cmd")")
done
read -r b_s b_min <<<"$(mean_min "${b_ns[@]}")"
read -r f_s f_min <<<"$(mean_min "${f_ns[@]}")"
lines=$(grep -c ' bytes ' "$dir/index.out" || true)
[[ $lines == "$files" ]] || die "the listing holds $lines file lines, expected $files"

/usr/bin/time -v "$cli" index --threads 1 "$tree" >/dev/null 2>"$dir/time.txt" || die "brindle-cli failed"
rss_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf 'Tree: %s, %s files in %s folders; page cache warm; one thread; LC_ALL=C\n' "$tree" "$files" "$folders"
printf '%s rounds after one warm-up round, brindle-cli index then find in each; seconds.\n\n' "$runs"
printf '%-8s %8s %8s %13s\n' "" brindle find brindle/find
printf '%-8s %8s %8s %13s\n' mean "$b_s" "$f_s" "$(ratio "$b_s" "$f_s")"
printf '%-8s %8s %8s %13s\n' fastest "$b_min" "$f_min" "$(ratio "$b_min" "$f_min")"
awk -v k="$rss_kb" 'BEGIN { printf "\nPeak memory of brindle-cli index: %.1f MB\n", k / 1024 }'
printf 'brindle %s\nfind %s\n' "${b_ns[*]}" "${f_ns[*]}" >"$dir/index-times.txt"
echo "Every run's nanoseconds: $dir/index-times.txt"
awk -v r="$(ratio "$b_s" "$f_s")" -v t="$target" 'BEGIN { exit !(r <= t) }' ||
    { echo "Mean ratio above the target of $target" >&2; exit 1; }
