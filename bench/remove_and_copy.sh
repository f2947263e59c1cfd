#!/bin/sh
# Times the engine's folder-tree removal and file copy against rm -rf and cp, side by side
# in one run on the same file system, and prints the median of each and their ratio.
#   bench/remove_and_copy.sh [BUILD_DIR] [RUNS]
# Targets: removal at most 1.3 times rm -rf, copy at most 1.2 times cp.
set -eu
BUILD=${1:-build}
RUNS=${2:-5}
FILES=100000
BENCH=$BUILD/bench/tessora_fsbench
[ -x "$BENCH" ] || { echo "build $BENCH first (cmake --build $BUILD --target tessora_fsbench)" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now() { date +%s%N; }
# Runs "$@" and prints the time it took in milliseconds.
timed() { t0=$(now); "$@"; t1=$(now); echo $(( (t1 - t0) / 1000000 )); }
. "$(dirname "$0")/figures.sh"

ours=""; peer=""
for run in $(seq "$RUNS"); do
  "$BENCH" populate "$WORK/a" $FILES
  "$BENCH" populate "$WORK/b" $FILES
  sync
  # Alternate who goes first so that neither always meets a warmer cache.
  if [ $((run % 2)) -eq 1 ]; then
    ours="$ours $(timed "$BENCH" remove "$WORK/a")"; peer="$peer $(timed rm -rf "$WORK/b")"
  else
    peer="$peer $(timed rm -rf "$WORK/b")"; ours="$ours $(timed "$BENCH" remove "$WORK/a")"
  fi
done
rm_ours=$(echo $ours | tr ' ' '\n' | median); rm_peer=$(echo $peer | tr ' ' '\n' | median)

head -c 1073741824 /dev/urandom > "$WORK/big.bin"
sync
ours=""; peer=""
for run in $(seq "$RUNS"); do
  rm -f "$WORK/c1" "$WORK/c2"; sync
  if [ $((run % 2)) -eq 1 ]; then
    ours="$ours $(timed "$BENCH" copy "$WORK/big.bin" "$WORK/c1")"; peer="$peer $(timed cp "$WORK/big.bin" "$WORK/c2")"
  else
    peer="$peer $(timed cp "$WORK/big.bin" "$WORK/c2")"; ours="$ours $(timed "$BENCH" copy "$WORK/big.bin" "$WORK/c1")"
  fi
  cmp -s "$WORK/big.bin" "$WORK/c1" || { echo "copy differs from its source" >&2; exit 1; }
done
cp_ours=$(echo $ours | tr ' ' '\n' | median); cp_peer=$(echo $peer | tr ' ' '\n' | median)

printf '%-40s %10s %10s %7s %7s\n' "operation ($RUNS runs, median)" "Tessora ms" "peer ms" "ratio" "target"
printf '%-40s %10s %10s %7s %7s\n' "remove $FILES files vs rm -rf" "$rm_ours" "$rm_peer" "$(ratio "$rm_ours" "$rm_peer")" "1.30"
printf '%-40s %10s %10s %7s %7s\n' "copy 1 GiB vs cp" "$cp_ours" "$cp_peer" "$(ratio "$cp_ours" "$cp_peer")" "1.20"
