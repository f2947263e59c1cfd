#!/bin/sh
# Times prefix discovery on a library exporting 20,000 names (10,000 pairs Arc<n> and
# Arc<n>GetVersion), side by side with nm -D --defined-only listing the same library:
# reading the export names as a whole process against nm, then whole discoveries inside
# one process (load, names, candidates, unload), then the plain table scan for reference.
#   bench/prefix_discovery.sh [BUILD_DIR] [RUNS]
# Target: a discovery well under a second.
set -eu
BUILD=${1:-build}
RUNS=${2:-11}
cmake --build "$BUILD" --target tessora_prefix_bench manyexports >/dev/null
BENCH=$BUILD/bench/tessora_prefix_bench
LIB=$BUILD/tests/lib/libmanyexports.so

now() { date +%s%N; }
# Runs "$@" with its output discarded and prints the time it took in milliseconds.
timed() { t0=$(now); "$@" >/dev/null; t1=$(now); awk -v d=$((t1 - t0)) 'BEGIN { printf "%.1f", d / 1000000 }'; }
. "$(dirname "$0")/figures.sh"

ours_count=$("$BENCH" names "$LIB" | wc -l)
peer_count=$(nm -D --defined-only "$LIB" | grep -c ' [TtWwi] ')
echo "functions listed: Tessora $ours_count, nm $peer_count"

ours=""; peer=""
for run in $(seq "$RUNS"); do
  # Alternate who goes first so that neither always meets a warmer cache.
  if [ $((run % 2)) -eq 1 ]; then
    ours="$ours $(timed "$BENCH" names "$LIB")"; peer="$peer $(timed nm -D --defined-only "$LIB")"
  else
    peer="$peer $(timed nm -D --defined-only "$LIB")"; ours="$ours $(timed "$BENCH" names "$LIB")"
  fi
done
names_ours=$(echo $ours | tr ' ' '\n' | median); names_peer=$(echo $peer | tr ' ' '\n' | median)
printf '%-48s %10s %10s %7s\n' "operation ($RUNS runs, median)" "Tessora ms" "nm ms" "ratio"
printf '%-48s %10s %10s %7s\n' "list the export names of 20,000 (process)" "$names_ours" "$names_peer" "$(ratio "$names_ours" "$names_peer")"
"$BENCH" discover "$LIB" 50
"$BENCH" scan "$LIB"
