#!/usr/bin/env bash
# The window under load: a search from SearchForm (offscreen) over the generated catalogue of
# 10,000,000 file lines with about a million hits, a 10 ms timer beside it, against
# brindle-cli find on the same file, both on all processors; and start-up to a shown window with 2000 local locations.
# Uses the catalogue that compare.sh generates (BRINDLE_BENCH_DIR, default /tmp/brindle-bench).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-10000000}
catalogue=$dir/catalogue-$lines.txt
export LC_ALL=C QT_QPA_PLATFORM=offscreen
mkdir -p "$dir"
[[ -f $catalogue ]] || "$build/bin/brindle-gen-catalogue" "$lines" "$catalogue"
cat "$catalogue" >/dev/null

query=jpg
window=$("$build/bin/brindle-window-bench" search "$catalogue" "$query" 70 2>/dev/null)
start=$(date +%s.%N)
"$build/bin/brindle-cli" find "$query" "$catalogue" >/dev/null 2>&1
cli=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
startup=$("$build/bin/brindle-window-bench" startup 2>/dev/null)
# A click on a header with nearly every line a hit: the time the window is busy sorting.
sorted=$("$build/bin/brindle-window-bench" sort "$catalogue" e 2>/dev/null)

get() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
search=$(get search_seconds "$window")
printf 'window search, %s hits:        %.3f s\n' "$(get hits "$window")" "$search"
printf 'brindle-cli find, same file:   %.3f s\n' "$cli"
printf 'window / cli:                  %.2f (limit 1.2)\n' "$(awk -v a="$search" -v b="$cli" 'BEGIN { print a / b }')"
printf 'longest gap of a 10 ms timer:  %s ms (limit 16)\n' "$(get longest_tick_gap_ms "$window")"
printf 'start-up, 2000 locations:      %s s (limit 0.5)\n' "$(get startup_seconds "$startup")"
printf 'sorts of %s hits (s):          Name %s, Name again %s, Folder %s, Size %s, Match %s\n' \
    "$(get hits "$sorted")" "$(get sort_name_seconds "$sorted")" "$(get sort_name_again_seconds "$sorted")" \
    "$(get sort_folder_seconds "$sorted")" "$(get sort_size_seconds "$sorted")" "$(get sort_match_seconds "$sorted")"
