#!/usr/bin/env bash
# Times `brindle-cli update --yes` against `curl -o` of the same URL followed by `unzip -o` of
# the same archive, both served by Python's http.server on loopback, and measures the peak
# memory of the update for two archive sizes. See bench/README.md for what the figures mean.
#
# Environment:
#   BRINDLE_BUILD_DIR    build folder with bin/brindle-cli and bin/brindle-gen-catalogue
#                        (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR    where the catalogues, archives and results go (default
#                        /tmp/brindle-bench); archives already there are reused
#   BRINDLE_BENCH_LINES  file lines of the catalogue in the archive (default 2000000)
#   BRINDLE_BENCH_RUNS   timed rounds after one warm-up round (default 5); each round runs
#                        the update, then curl and unzip, so that drift touches both alike
#
# Exit status: 0, or 1 when a tool fails, the unpacked catalogues differ, the update takes more
# than 1.5 times curl plus unzip, or its peak memory grows with the archive.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
cli=$build/bin/brindle-cli
gen=$build/bin/brindle-gen-catalogue
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-2000000}
small_lines=$((lines / 10))
runs=${BRINDLE_BENCH_RUNS:-5}
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
work=$dir/update
served=$work/served

die() { echo "update_compare.sh: $*" >&2; exit 1; }

[[ -x $cli ]] || die "$cli not found: build it first (cmake --preset release && cmake --build --preset release)"
[[ -x $gen ]] || die "$gen not found"
command -v curl >/dev/null || die "curl not found (Debian package: curl)"
command -v unzip >/dev/null || die "unzip not found (Debian package: unzip)"
command -v python3 >/dev/null || die "python3 not found"
[[ -x /usr/bin/time ]] || die "/usr/bin/time not found (Debian package: time)"

mkdir -p "$served"

# An archive of a generated catalogue of N lines, packed with deflate as a publisher's zip
# tool would: "catalogue-N.zip" holding "catalogue.txt".
make_archive() {
    local n=$1 zip=$served/catalogue-$1.zip
    [[ -s $zip ]] && return
    echo "Generating $zip ..." >&2
    "$gen" "$n" "$work/catalogue.txt"
    python3 - "$work/catalogue.txt" "$zip.tmp" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    z.write(sys.argv[1], "catalogue.txt")
EOF
    mv "$zip.tmp" "$zip"
    rm -f "$work/catalogue.txt"
}
make_archive "$lines"
make_archive "$small_lines"
archive=catalogue-$lines.zip
cat "$served"/*.zip >/dev/null  # warm the page cache

python3 -u -m http.server --bind 127.0.0.1 --directory "$served" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.log" | head -1)
    [[ -n $port ]] && break
    sleep 0.1
done
[[ -n ${port:-} ]] || die "the HTTP server did not start: $(cat "$work/server.log")"
url=http://127.0.0.1:$port

# brindle-cli reads the desktop program's settings: a config folder of its own here.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share
settings() {
    mkdir -p "$XDG_CONFIG_HOME/Brindle"
    printf '[Settings]\nLocalFolder=%s/\nTextFile=catalogue.txt\nArchiveFile=%s\nWebServer=127.0.0.1:%s\n' \
        "$work/brindle" "$1" "$port" >"$XDG_CONFIG_HOME/Brindle/Brindle.ini"
}
mkdir -p "$work/brindle" "$work/curl"

# The update downloads only what is newer than its archive: without one, every run downloads.
b_cmd="rm -f '$work/brindle/$archive' && '$cli' update --yes >'$work/brindle.out' 2>&1"
c_cmd="curl -s -f -o '$work/curl/$archive' '$url/$archive' && unzip -o -q '$work/curl/$archive' -d '$work/curl'"

. "$root/bench/timing.sh"
bench_failed() { die "failed: $1 ($(cat "$work/brindle.out" 2>/dev/null))"; }

settings "$archive"
time_once "$b_cmd" >/dev/null
time_once "$c_cmd" >/dev/null
cmp -s "$work/brindle/catalogue.txt" "$work/curl/catalogue.txt" ||
    die "the update and unzip unpacked different catalogues"
b_ns=(); c_ns=()
for ((k = 0; k < runs; k++)); do
    b_ns+=("$(time_once "$b_cmd")")
    c_ns+=("$(time_once "$c_cmd")")
done
read -r b_s b_min <<<"$(mean_min "${b_ns[@]}")"
read -r c_s c_min <<<"$(mean_min "${c_ns[@]}")"
printf 'update %s curl+unzip %s\n' "${b_ns[*]}" "${c_ns[*]}" >"$work/update-times.txt"

# Peak memory (maximum resident set size) of one update of each archive.
peak_kb() {
    settings "$1"
    rm -f "$work/brindle/$1"
    /usr/bin/time -v "$cli" update --yes >/dev/null 2>"$work/time.txt" ||
        die "brindle-cli update failed: $(cat "$work/time.txt")"
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt"
}
rss_big=$(peak_kb "$archive")
rss_small=$(peak_kb "catalogue-$small_lines.zip")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf 'Processor: %s, %s cores\n' "$cpu" "$(nproc)"
printf 'Archive: %s, %s bytes, holding %s file lines (%s bytes); page cache warm\n' "$archive" \
    "$(stat -c %s "$served/$archive")" "$lines" "$(stat -c %s "$work/curl/catalogue.txt")"
printf 'Served by python3 -m http.server on 127.0.0.1; %s rounds after one warm-up round.\n' "$runs"
printf 'The update makes the archive and the catalogue durable (fsync) before renaming them;\n'
printf 'curl and unzip write in place without syncing.\n\n'
printf '%-8s %12s %12s %10s\n' "" "update" "curl+unzip" "ratio"
printf '%-8s %12s %12s %10s\n' mean "$b_s" "$c_s" "$(ratio "$b_s" "$c_s")"
printf '%-8s %12s %12s %10s\n' fastest "$b_min" "$c_min" "$(ratio "$b_min" "$c_min")"
echo
printf 'Peak memory of the update: %s KB for %s lines, %s KB for %s lines\n' "$rss_big" "$lines" \
    "$rss_small" "$small_lines"

status=0
awk -v a="$b_s" -v b="$c_s" 'BEGIN { exit !(a <= 1.5 * b) }' || {
    echo "update_compare.sh: the update takes more than 1.5 times curl plus unzip" >&2
    status=1
}
# Flat: the larger archive may cost a few megabytes more (page-sized buffers, allocator), not
# a share of its size.
((rss_big <= rss_small + 8192)) || {
    echo "update_compare.sh: peak memory grows with the archive" >&2
    status=1
}
exit $status
