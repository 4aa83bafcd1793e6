#!/usr/bin/env bash
# Times `brindle-cli index` on a generated tree of 300,000 files whose file and folder names are
# 15 % Japanese, Chinese and Cyrillic against the same tree in ASCII, at one thread a processor
# and at one, page cache warm; then checks the listing of the mixed tree against find: every
# file listed under its own folder and name, with its size and a date, and no problem line. See
# bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR  build folder with bin/brindle-cli (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR  where the trees and the results go (default /tmp/brindle-bench); trees
#                      already there are reused (the ASCII one is walk_compare.sh's)
#   BRINDLE_BENCH_RUNS timed rounds after one warm-up round (default 5); each round indexes
#                      both trees at both thread counts, so that the machine's drift touches
#                      them alike
#   BRINDLE_THREADS    the threads of the parallel walk (default: one per processor)
#
# Exit status: 0, or 1 when a walk fails or the mixed tree's listing misses the target.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
runs=${BRINDLE_BENCH_RUNS:-5}
threads=${BRINDLE_THREADS:-$(nproc)}
share=15
ascii=$dir/walk-tree-300k
mixed=$dir/walk-tree-300k-mixed$share

export LC_ALL=C.UTF-8

die() { echo "names_compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
command -v find >/dev/null || die "find not found"
command -v python3 >/dev/null || die "python3 not found"

# The two trees have one shape and one set of sizes (bench/generator/gen_tree.py).
for t in "$ascii" "$mixed"; do
    if [[ ! -f $t/.complete ]]; then
        echo "Generating $t ..." >&2
        rm -rf "$t"
        mkdir -p "$t"
        if [[ $t == "$mixed" ]]; then
            python3 "$root/bench/generator/gen_tree.py" "$t" --non-ascii "$share"
        else
            python3 "$root/bench/generator/gen_tree.py" "$t"
        fi
        touch "$t/.complete"
    fi
done

q() { printf '%q ' "$@"; }
walk() {  # TREE THREADS NAME: the command that indexes TREE into NAME.out, problems in NAME.err
    echo "$(q "$cli" index --threads "$2" "$1")>$(q "$dir/$3.out") 2>$(q "$dir/$3.err")"
}
an_cmd=$(walk "$ascii" "$threads" names-ascii-n)
a1_cmd=$(walk "$ascii" 1 names-ascii-1)
mn_cmd=$(walk "$mixed" "$threads" names-mixed-n)
m1_cmd=$(walk "$mixed" 1 names-mixed-1)

. "$root/bench/timing.sh"

bench_failed() { die "failed: $1"; }
for c in "$an_cmd" "$a1_cmd" "$mn_cmd" "$m1_cmd"; do sh -c "$c" || die "failed: $c"; done
an_ns=(); a1_ns=(); mn_ns=(); m1_ns=()
for ((k = 0; k < runs; k++)); do
    an_ns+=("$(time_once "$an_cmd")")
    mn_ns+=("$(time_once "$mn_cmd")")
    a1_ns+=("$(time_once "$a1_cmd")")
    m1_ns+=("$(time_once "$m1_cmd")")
done
read -r an_s an_min <<<"$(mean_min "${an_ns[@]}")"
read -r a1_s a1_min <<<"$(mean_min "${a1_ns[@]}")"
read -r mn_s mn_min <<<"$(mean_min "${mn_ns[@]}")"
read -r m1_s m1_min <<<"$(mean_min "${m1_ns[@]}")"
cmp -s "$dir/names-mixed-n.out" "$dir/names-mixed-1.out" ||
    die "the listing of the mixed tree at $threads threads is not that of one"

find "$mixed" -type f ! -name .complete -printf '%s %p\0' >"$dir/names-mixed-find.txt"
check=$(python3 - "$dir/names-mixed-1.out" "$dir/names-mixed-find.txt" "$dir/names-mixed-1.err" \
    "$dir/names-mixed-n.err" <<'PY'
import re, sys
listing, found, *errs = sys.argv[1:]
text = open(listing, "rb").read()
bad = []
if not text.startswith(b"\xef\xbb\xbf"):
    bad.append("the listing does not begin with the UTF-8 mark")
lines = text[3:].decode("utf-8", "replace").split("\r\n")
# A file line: the name, then the size in bytes and the date (bench/README.md).
file_line = re.compile(r"^(.*?) +([0-9,]+) bytes (\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d [AP]M)$")
listed, folder, without = {}, None, 0
for line in lines:
    if line.startswith("Directory: "):
        folder = line[len("Directory: "):]
    elif line and not line.startswith(("Volume: ", "<DIR> ")):
        m = file_line.match(line)
        if not m:
            without += 1
            continue
        listed[folder + m.group(1)] = int(m.group(2).replace(",", ""))
expected = {}
for entry in open(found, "rb").read().split(b"\0"):
    if entry:
        size, path = entry.split(b" ", 1)
        expected[path.decode("utf-8")] = int(size)
missing = [p for p in expected if p not in listed]
wrong = [p for p in expected if p in listed and listed[p] != expected[p]]
extra = [p for p in listed if p not in expected]
others = sum(1 for p in expected if any(ord(c) > 0x7F for c in p.rsplit("/", 1)[-1]))
if without: bad.append(f"{without} file lines without size and date")
if missing: bad.append(f"{len(missing)} files not listed under their name, e.g. {missing[0]}")
if wrong: bad.append(f"{len(wrong)} files listed with another size, e.g. {wrong[0]}")
if extra: bad.append(f"{len(extra)} file lines of no file, e.g. {extra[0]}")
for e in errs:
    n = sum(1 for l in open(e, "rb") if l.strip())
    if n: bad.append(f"{n} problem lines in {e}")
print(f"{len(expected) - len(missing)} of {len(expected)} files listed with size and date, {others} "
      f"of them with names outside ASCII; " + ("; ".join(bad) if bad else "no problem lines"))
sys.exit(1 if bad else 0)
PY
) && ok=1 || ok=0

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "Processor: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'Trees: %s and %s (%s %% of the names Japanese, Chinese, Cyrillic); page cache warm\n' \
    "$ascii" "$mixed" "$share"
printf '%s rounds after one warm-up round, every walk once in each; seconds.\n\n' "$runs"
printf '%-8s %11s %11s %8s %10s %10s %8s\n' "" "ascii -j$threads" "mixed -j$threads" "x" \
    "ascii -j1" "mixed -j1" "x"
for row in mean fastest; do
    if [[ $row == mean ]]; then set -- "$an_s" "$mn_s" "$a1_s" "$m1_s"; else set -- "$an_min" "$mn_min" "$a1_min" "$m1_min"; fi
    printf '%-8s %11s %11s %8s %10s %10s %8s\n' "$row" "$1" "$2" "$(ratio "$2" "$1")" "$3" "$4" \
        "$(ratio "$4" "$3")"
done
echo "Target: every file of the mixed tree listed with its size and date, no problem lines" \
    "(the times are for comparison)"
echo "Mixed tree: $check"
printf 'ascii-n %s\nmixed-n %s\nascii-1 %s\nmixed-1 %s\n' "${an_ns[*]}" "${mn_ns[*]}" \
    "${a1_ns[*]}" "${m1_ns[*]}" >"$dir/names-times.txt"
echo "Every run's nanoseconds: $dir/names-times.txt"
[[ $ok == 1 ]] || exit 1
