#!/bin/sh
# zip -> 7z by tessora-repack against doing it by hand with 7-Zip (7z x, then 7z a -mx5),
# both on the same cores (taskset) and threads, side by side in one run, on four data sets: the
# source-like "files" set, "words" (random words from a large vocabulary), "packed"
# (already-compressed files from the system) and optionally "1gb" (one large log) and
# "many" (100,000 small files). Prints per set the median wall time and CPU time of the
# whole job, the peak memory (Tessora's job; 7-Zip's 7z a, as the target is stated) and
# the size, Tessora over 7-Zip, and the load before each of Tessora's runs.
#   bench/sevenzip_against_7zip.sh [BUILD_DIR] [RUNS] [CORES] [SETS]
# CORES: the cores both may use (taskset list, default 0,1: two threads each).
# SETS: comma-separated (default files,words,packed).
# Targets: peak at most 1.2 times 7-Zip's; wall at most 0.7 times 7-Zip's on files and
# words, at most 1.0 on packed; size at most 1 % larger.
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
CORES=${3:-0,1}
SETS=$(echo "${4:-files,words,packed}" | tr , ' ')
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/datasets.sh"
REPACK=$(cd "$BUILD/bin" && pwd)/tessora-repack
[ -x "$REPACK" ] || { echo "build $REPACK first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
for tool in bsdtar 7z taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (libarchive-tools, 7zip, util-linux, time)" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-7z-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TMPDIR="$WORK"
# 7-Zip counts the machine's cores, not the ones it may use: its threads are set to those.
THREADS=$(taskset -c "$CORES" nproc)
STEPS=$WORK/steps
step() { taskset -c "$CORES" /usr/bin/time -f '%M %U %S' -a -o "$STEPS" "$@"; }

for set in $SETS; do
  case $set in
    files) make_files_set "$WORK/data-files" ;;
    words) make_words_set "$WORK/data-words" ;;
    packed) make_packed_set "$WORK/data-packed" ;;
    1gb) [ -d "$WORK/data-files" ] || make_files_set "$WORK/data-files"; make_1gb_set "$WORK/data-1gb" "$WORK/data-files" ;;
    many) make_tiny_set "$WORK/data-many" 100000 ;;
  esac
  bsdtar -a -cf "$WORK/source-$set.zip" -C "$WORK/data-$set" .
  echo "data set $set: $(find "$WORK/data-$set" -type f | wc -l) files, $(du -sm "$WORK/data-$set" | cut -f1) MB" >&2
done

tessora() { step "$REPACK" -o "$2" --yes "$1" >/dev/null 2>"$WORK/repack.log" || { cat "$WORK/repack.log" >&2; exit 1; }; }
sevenzip() {
  step 7z x -y -bd -o"$WORK/w" "$1" >/dev/null
  (cd "$WORK/w" && step 7z a -bd -mx5 -mmt"$THREADS" -t7z "$2" . >/dev/null)
  rm -rf "$WORK/w"
}
measure() {  # WAY SET
  key=$1-$2; dest=$WORK/out-$key.7z
  rm -f "$dest" "$STEPS"; sync
  cut -d' ' -f1 /proc/loadavg >> "$WORK/load-$key"
  t0=$(date +%s%N); "$1" "$WORK/source-$2.zip" "$dest"; t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >> "$WORK/time-$key"
  # The peer is measured as its create step alone, as the targets are stated.
  tail -1 "$STEPS" | cut -d' ' -f1 >> "$WORK/peak-$key"
  awk '{s += ($2 + $3) * 1000} END {printf "%d\n", s}' "$STEPS" >> "$WORK/cpu-$key"
  stat -c %s "$dest" > "$WORK/size-$key"
}
for set in $SETS; do
  measure tessora "$set"
  mkdir "$WORK/check" && 7z x -bd -o"$WORK/check" "$WORK/out-tessora-$set.7z" >/dev/null
  diff -r "$WORK/data-$set" "$WORK/check" >/dev/null || { echo "the 7z of $set differs from the data" >&2; exit 1; }
  rm -rf "$WORK/check" "$WORK"/*-tessora-"$set"
done
for run in $(seq "$RUNS"); do
  for set in $SETS; do
    if [ $((run % 2)) = 1 ]; then measure tessora "$set"; measure sevenzip "$set"
    else measure sevenzip "$set"; measure tessora "$set"; fi
  done
  echo "run $run of $RUNS done (load $(cut -d' ' -f1 /proc/loadavg))" >&2
done

. "$(dirname "$0")/figures.sh"
printf '%-7s | %8s %8s %8s %9s | %8s %8s %8s %9s | %5s %5s %5s %6s | %s\n' "$RUNS runs" "wall s" "cpu s" "peak MiB" "size MB" \
  "7z wall" "cpu s" "peak MiB" "size MB" "wall" "cpu" "peak" "size" "load before Tessora's runs"
for set in $SETS; do
  for way in tessora sevenzip; do
    eval "${way}_w=\$(median < \"\$WORK/time-$way-$set\")"
    eval "${way}_c=\$(median < \"\$WORK/cpu-$way-$set\")"
    eval "${way}_p=\$(sort -n \"\$WORK/peak-$way-$set\" | tail -1)"
    eval "${way}_s=\$(cat \"\$WORK/size-$way-$set\")"
  done
  awk -v set="$set" -v tw="$tessora_w" -v tc="$tessora_c" -v tp="$tessora_p" -v ts="$tessora_s" \
      -v sw="$sevenzip_w" -v sc="$sevenzip_c" -v sp="$sevenzip_p" -v ss="$sevenzip_s" -v load="$(tr '\n' ' ' < "$WORK/load-tessora-$set")" \
    'BEGIN { printf "%-7s | %8.1f %8.1f %8.0f %9.3f | %8.1f %8.1f %8.0f %9.3f | %5.2f %5.2f %5.2f %+5.1f%% | %s\n",
      set, tw / 1000, tc / 1000, tp / 1024, ts / 1e6, sw / 1000, sc / 1000, sp / 1024, ss / 1e6,
      tw / sw, tc / sc, tp / sp, (ts / ss - 1) * 100, load }'
done
echo "ratios: Tessora over 7-Zip (x + a); peak: the largest over the runs (7-Zip: of 7z a)" >&2
