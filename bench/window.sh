#!/usr/bin/env bash
# The window under load: a search from SearchForm (offscreen) over the generated catalogue of
# 10,000,000 file lines with about a million hits, a 10 ms timer beside it, against
# brindle-cli find on the same file with the same threads; start-up to a shown window with
# 2000 local locations, and the sorts of a big result; and Search As You Type: "moonlight sonata"
# typed one key every 100 ms over the catalogue with its index built (in a cache folder of the
# bench's own, BRINDLE_BENCH_DIR/window-cache, so that the full-read figures above stay so).
#
# Environment:
#   BRINDLE_BUILD_DIR      build folder (default: build/release of this checkout)
#   BRINDLE_BENCH_DIR      where the catalogue is (default /tmp/brindle-bench); compare.sh's
#   BRINDLE_BENCH_LINES    file lines of the catalogue (default 10000000)
#   BRINDLE_BENCH_RUNS     rounds, each a window search then brindle-cli (default 7): the
#                          machine's drift touches both alike
#   BRINDLE_BENCH_THREADS  threads of both (default: the window's own, the processors but two)
#   BRINDLE_BENCH_TYPE_RUNS  rounds of the typing (default 3)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRINDLE_BUILD_DIR:-$root/build/release}
dir=${BRINDLE_BENCH_DIR:-/tmp/brindle-bench}
lines=${BRINDLE_BENCH_LINES:-10000000}
runs=${BRINDLE_BENCH_RUNS:-7}
threads=${BRINDLE_BENCH_THREADS:-$(($(nproc) > 2 ? $(nproc) - 2 : 1))}
catalogue=$dir/catalogue-$lines.txt
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
export LC_ALL=C QT_QPA_PLATFORM=offscreen BRINDLE_BENCH_THREADS=$threads
# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"
mkdir -p "$dir"
[[ -f $catalogue ]] || "$build/bin/brindle-gen-catalogue" "$lines" "$catalogue"
cat "$catalogue" >/dev/null

get() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
query=jpg
windows=() clis=() ratios=() gaps=()
for ((round = 0; round <= runs; ++round)); do
    window=$("$build/bin/brindle-window-bench" search "$catalogue" "$query" 70 2>/dev/null)
    sleep 0.3  # the same idle before it as before the window's Find: a start after idle is slower
    cli=$(time_once "'$build/bin/brindle-cli' find --threads $threads '$query' '$catalogue' >/dev/null 2>&1")
    ((round > 0)) || continue  # the first round warms up
    search=$(get search_seconds "$window")
    windows+=("$(awk -v s="$search" 'BEGIN { printf "%d", s * 1e9 }')")
    clis+=("$cli")
    ratios+=("$(awk -v s="$search" -v c="$cli" 'BEGIN { printf "%.3f", s * 1e9 / c }')")
    gaps+=("$(get longest_tick_gap_ms "$window")")
    hits=$(get hits "$window")
done
startup=$("$build/bin/brindle-window-bench" startup 2>/dev/null)
published=$("$build/bin/brindle-window-bench" publish 50000 2>/dev/null)
# A click on a header with nearly every line a hit: the time the window is busy sorting.
sorted=$("$build/bin/brindle-window-bench" sort "$catalogue" e 2>/dev/null)

# Search As You Type, the index built first (prepare prints what it built).
typing_cache=$dir/window-cache
XDG_CACHE_HOME=$typing_cache "$build/bin/brindle-cli" prepare "$catalogue" >&2
type_runs=${BRINDLE_BENCH_TYPE_RUNS:-3}
typed_shown=() typed_gaps=() typed_missed=0 typed_searches=0 typed_keys=""
for ((round = 0; round < type_runs; ++round)); do
    typed=$(XDG_CACHE_HOME=$typing_cache "$build/bin/brindle-window-bench" type "$catalogue" \
        "moonlight sonata" 2>/dev/null) || true
    typed_shown+=("$(get typed_longest_shown_ms "$typed")")
    typed_gaps+=("$(get longest_tick_gap_ms "$typed")")
    typed_missed=$((typed_missed + $(get typed_missed "$typed")))
    typed_searches=$((typed_searches + $(get typed_searches "$typed")))
    typed_keys=$(grep '^key ' <<<"$typed")
done

read -r window_mean window_min <<<"$(mean_min "${windows[@]}")"
read -r cli_mean cli_min <<<"$(mean_min "${clis[@]}")"
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1; t += $1 } END { printf "mean %.2f, median %.2f, worst %.2f", t / NR, v[int((NR + 1) / 2)], v[NR] }'; }
echo "processor: $cpu, $(nproc) cores; $threads threads; $runs rounds after one to warm up"
printf 'window search, %s hits:        mean %.3f s, fastest %.3f s\n' "$hits" "$window_mean" "$window_min"
printf 'brindle-cli find, same file:   mean %.3f s, fastest %.3f s\n' "$cli_mean" "$cli_min"
printf 'window / cli, by round:        %s (limit 1.2)\n' "$(stats "${ratios[@]}")"
printf 'longest gap of a 10 ms timer:  %s ms (limit 16)\n' "$(stats "${gaps[@]}")"
printf 'showing 1M rows, 50,000 a step: %s ns a row, longest step %s ms; a whole repaint of %s rows %s ms\n' \
    "$(get publish_ns_per_row "$published")" "$(get publish_longest_step_ms "$published")" \
    "$(get rows_in_sight "$published")" "$(get repaint_ms "$published")"
printf 'start-up, 2000 locations:      %s s (limit 0.5)\n' "$(get startup_seconds "$startup")"
printf 'sorts of %s hits (s):          Name %s, Name again %s, Folder %s, Size %s, Match %s\n' \
    "$(get hits "$sorted")" "$(get sort_name_seconds "$sorted")" "$(get sort_name_again_seconds "$sorted")" \
    "$(get sort_folder_seconds "$sorted")" "$(get sort_size_seconds "$sorted")" "$(get sort_match_seconds "$sorted")"
echo "typing \"moonlight sonata\", a key every 100 ms, index built ($type_runs rounds; the search starts $(get delay_ms "$typed") ms after a key):"
printf '  longest key to its list shown: %s ms (limit 50); lists not shown before the next key: %d of %d\n' \
    "$(stats "${typed_shown[@]}")" "$typed_missed" "$typed_searches"
printf '  longest gap of a 10 ms timer:  %s ms (limit 16)\n' "$(stats "${typed_gaps[@]}")"
echo "  the last round, key by key (\"none\": words under three letters, which an index cannot narrow, start no search;"
echo "  \"from the hits before\": a query that only narrows the one before, answered by scoring its hits again):"
sed 's/^/    /' <<<"$typed_keys"
