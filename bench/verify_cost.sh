#!/bin/sh
# What libtsarc's read-back check costs: tessora-repack re-packs the same zip into the
# same format with the check (the default registry) and without it (the same registry
# with "a -n"), one after the other in one run on the same data. Prints for each case the
# median wall time, the median CPU time (user + sys), the peak memory (maximum resident
# set, /usr/bin/time) of both, their ratios, and the load average before each run.
#   bench/verify_cost.sh [BUILD_DIR] [RUNS] [FORMATS]
# FORMATS: comma-separated (default zip,tar.gz,tar.xz,7z). Data: the repack benchmarks'
# (bench/datasets.sh), the 2,000 files and the 1 GB file, each zipped.
# Targets: with the check at most 1.15 times the wall time and 1.1 times the peak memory.
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
FORMATS=${3:-zip,tar.gz,tar.xz,7z}
REPACK=$BUILD/bin/tessora-repack
[ -x "$REPACK" ] && [ -f "$BUILD/bin/TessoraLib.ini" ] && [ -f "$BUILD/bin/libtsarc.so" ] \
  || { echo "build $REPACK and libtsarc first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
for tool in bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (libarchive-tools, time)" >&2; exit 1; }
done
REPACK=$(cd "$(dirname "$REPACK")" && pwd)/tessora-repack
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TMPDIR="$WORK"

# The build's own registry, and the same with the check turned off in libtsarc's record.
REGISTRY=$BUILD/bin/TessoraLib.ini
sed 's/^ArchiveCmdLine=a /ArchiveCmdLine=a -n /' "$REGISTRY" > "$WORK/unchecked.ini"
grep -q '^ArchiveCmdLine=a -n ' "$WORK/unchecked.ini" || { echo "$REGISTRY has no libtsarc record to change" >&2; exit 1; }

. "$(dirname "$0")/datasets.sh"
make_zipped_sets "$WORK"

. "$(dirname "$0")/figures.sh"

measure() {  # WAY(checked|unchecked) SET FORMAT
  key=$1-$2-$3
  dest=$WORK/out-$key.$3
  registry=$REGISTRY
  [ "$1" = unchecked ] && registry=$WORK/unchecked.ini
  rm -f "$dest"
  sync
  load >> "$WORK/load-$key"
  t0=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$WORK/step" "$REPACK" --registry "$registry" -q -o "$dest" "$WORK/source-$2.zip" \
    2>"$WORK/repack.log" >/dev/null || { cat "$WORK/repack.log" "$WORK/step" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >> "$WORK/time-$key"
  awk '{print $1}' "$WORK/step" >> "$WORK/peak-$key"
  awk '{printf "%d\n", ($2 + $3) * 1000}' "$WORK/step" >> "$WORK/cpu-$key"
  rm -f "$dest"
}

CASES=
for data in files 1gb; do
  for format in $(echo "$FORMATS" | tr , ' '); do CASES="$CASES $data:$format"; done
done
for run in $(seq "$RUNS"); do
  for case in $CASES; do
    data=${case%%:*}; format=${case#*:}
    # Who goes first alternates, so that neither always meets a warmer cache.
    if [ $(( run % 2 )) -eq 1 ]; then ways="checked unchecked"; else ways="unchecked checked"; fi
    for way in $ways; do measure "$way" "$data" "$format"; done
  done
  echo "run $run of $RUNS done (load $(load))" >&2
done

printf '%-12s | %7s %7s %6s | %7s %7s %6s | %6s %6s %6s\n' "zip -> ($RUNS)" "wall s" "cpu s" "MiB" \
  "wall s" "cpu s" "MiB" "wall" "cpu" "memory"
printf '%-12s | %-22s | %-22s | %s\n' "" "checked (default)" "unchecked (-n)" "ratios (target 1.15, -, 1.1)"
for case in $CASES; do
  data=${case%%:*}; format=${case#*:}
  for way in checked unchecked; do
    key=$way-$data-$format
    eval "${way}_w=$(median < "$WORK/time-$key") ${way}_c=$(median < "$WORK/cpu-$key") ${way}_p=$(largest < "$WORK/peak-$key")"
  done
  printf '%-12s | %7s %7s %6s | %7s %7s %6s | %6s %6s %6s\n' "$format $data" \
    "$(seconds "$checked_w")" "$(seconds "$checked_c")" "$(mib "$checked_p")" \
    "$(seconds "$unchecked_w")" "$(seconds "$unchecked_c")" "$(mib "$unchecked_p")" \
    "$(ratio "$checked_w" "$unchecked_w")" "$(ratio "$checked_c" "$unchecked_c")" "$(ratio "$checked_p" "$unchecked_p")"
  echo "  load averages before each run: $(tr '\n' ' ' < "$WORK/load-checked-$data-$format")"
done
