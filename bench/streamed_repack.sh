#!/bin/sh
# The streamed re-pack against the work-folder one, side by side in one run: tessora-repack
# with the build's own registry, where one loaded libtsarc extracts every source and writes
# the destination (so the entries can go straight from the sources into the writer), and
# with a registry whose records for the destination formats name a copy of libtsarc.so
# under another file name, which is loaded as another library and so keeps the work
# folder. On "many" also against bsdtar re-packing the zip in one stream
# (bsdtar -a -cf out.zip @in.zip, one core). Prints per case the median wall time, the
# median CPU time (user + sys), the peak memory (maximum resident set over the runs,
# /usr/bin/time), the ratios, and the load average before each run.
#   bench/streamed_repack.sh [BUILD_DIR] [RUNS] [SETS]
# SETS: comma-separated (default many,files,1gb): "many" (100,000 small files) zip -> zip;
# "files" and "1gb" (the repack benchmarks' 2,000 files and 1 GB file) zip -> zip and
# zip -> 7z, each zipped by bsdtar.
# Targets: many: wall at most 0.5 times bsdtar's; everywhere: streamed no slower than the
# work folder and its peak memory no larger (ratios at most 1.0).
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
SETS=$(echo "${3:-many,files,1gb}" | tr , ' ')
REPACK=$BUILD/bin/tessora-repack
[ -x "$REPACK" ] && [ -f "$BUILD/bin/TessoraLib.ini" ] && [ -f "$BUILD/bin/libtsarc.so" ] \
  || { echo "build $REPACK and libtsarc first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
for tool in bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (libarchive-tools, time)" >&2; exit 1; }
done
BIN=$(cd "$BUILD/bin" && pwd)
REPACK=$BIN/tessora-repack
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-stream-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TMPDIR="$WORK"

# The work-folder way: a record ahead of the build's, found first for writing zip and 7z,
# names a copy of libtsarc.so. A copy, not a link: the loader takes a second name of the
# same file for the library it has loaded already. Writing alone, so that the sources are
# still extracted by the build's libtsarc and only the destination's library differs.
REGISTRY=$BIN/TessoraLib.ini
cp "$BIN/libtsarc.so" "$WORK/libtsarc-copy.so"
{
  printf '[libtsarc-copy]\nExt=zip,7z\nOperation=A\nPath=%s\nPrefix=TsArc\n' "$WORK/libtsarc-copy.so"
  printf 'ExtractCmdLine=x %%1 %%2 %%3\nArchiveCmdLine=a %%1 %%2 %%3\n\n'
  cat "$REGISTRY"
} > "$WORK/folder.ini"
# Without this the two ways could time the same path and agree, unnoticed.
mkdir "$WORK/probe" && echo probe > "$WORK/probe/file" && bsdtar -a -cf "$WORK/probe.zip" -C "$WORK/probe" .
for format in zip 7z; do
  LD_DEBUG=files "$REPACK" --registry "$WORK/folder.ini" -q -o "$WORK/probe-out.$format" "$WORK/probe.zip" 2>&1 >/dev/null |
    grep -q "file=$WORK/libtsarc-copy.so .*dynamically loaded" \
    || { echo "$WORK/folder.ini does not write $format with the copy of libtsarc.so" >&2; exit 1; }
done
rm -rf "$WORK"/probe*

. "$(dirname "$0")/datasets.sh"
CASES=
for set in $SETS; do
  case $set in
    many) make_zipped_tiny_set "$WORK" 100000; CASES="$CASES many:zip" ;;
    files|1gb)
      [ -d "$WORK/data-files" ] || make_files_set "$WORK/data-files"
      [ "$set" = files ] || make_1gb_set "$WORK/data-1gb" "$WORK/data-files"
      zip_data_set "$WORK" "$set"; CASES="$CASES $set:zip $set:7z" ;;
    *) echo "unknown set $set (many, files, 1gb)" >&2; exit 1 ;;
  esac
done
# What each output must hold; the data themselves are not needed past this.
for set in $SETS; do find "$WORK/data-$set" -type f | wc -l > "$WORK/count-$set"; done
rm -rf "$WORK"/data-*

. "$(dirname "$0")/figures.sh"

measure() {  # WAY(streamed|folder|bsdtar) SET FORMAT
  key=$1-$2-$3
  dest=$WORK/out-$key.$3
  count=$(cat "$WORK/count-$2")
  source=$WORK/source-$2.zip
  rm -f "$dest"
  sync
  load >> "$WORK/load-$key"
  case $1 in
    streamed) set -- "$REPACK" --registry "$REGISTRY" -q -o "$dest" "$source" ;;
    folder) set -- "$REPACK" --registry "$WORK/folder.ini" -q -o "$dest" "$source" ;;
    bsdtar) set -- bsdtar -a -cf "$dest" "@$source" ;;
  esac
  t0=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$WORK/step" "$@" 2>"$WORK/job.log" >/dev/null \
    || { cat "$WORK/job.log" "$WORK/step" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >> "$WORK/time-$key"
  awk '{print $1}' "$WORK/step" >> "$WORK/peak-$key"
  awk '{printf "%d\n", ($2 + $3) * 1000}' "$WORK/step" >> "$WORK/cpu-$key"
  # Once per way and case, so that a job that leaves entries out cannot look fast.
  if [ ! -f "$WORK/checked-$key" ]; then
    files=$(bsdtar -tvf "$dest" | grep -c '^-') || true
    [ "$files" = "$count" ] || { echo "$dest holds $files files, not $count" >&2; exit 1; }
    touch "$WORK/checked-$key"
  fi
  rm -f "$dest"
}
ways_of() { if [ "$1" = many ]; then echo streamed folder bsdtar; else echo streamed folder; fi; }  # SET

for run in $(seq "$RUNS"); do
  for case in $CASES; do
    set=${case%%:*}; format=${case#*:}
    ways=$(ways_of "$set")
    # Who goes first moves on each run, so that none always meets a warmer cache.
    i=1
    while [ "$i" -lt "$run" ]; do ways="${ways#* } ${ways%% *}"; i=$((i + 1)); done
    for way in $ways; do measure "$way" "$set" "$format"; done
  done
  echo "run $run of $RUNS done (load $(load))" >&2
done

printf '%-9s | %6s %6s %6s | %6s %6s %6s | %6s %6s %6s | %5s %5s %5s | %5s %5s\n' "$RUNS runs" \
  "wall s" "cpu s" "MiB" "wall s" "cpu s" "MiB" "wall s" "cpu s" "MiB" "wall" "cpu" "peak" "wall" "cpu"
printf '%-9s | %-20s | %-20s | %-20s | %-17s | %s\n' "zip ->" "streamed (default)" "work folder (copy)" \
  "bsdtar @in.zip" "streamed / folder" "/ bsdtar"
for case in $CASES; do
  set=${case%%:*}; format=${case#*:}
  ways=$(ways_of "$set")
  for way in $ways; do
    key=$way-$set-$format
    eval "${way}_w=$(median < "$WORK/time-$key") ${way}_c=$(median < "$WORK/cpu-$key") ${way}_p=$(largest < "$WORK/peak-$key")"
  done
  peer=$(printf '%6s %6s %6s' - - -); peer_ratios=$(printf '%5s %5s' - -)
  if [ "$set" = many ]; then
    peer=$(printf '%6s %6s %6s' "$(seconds "$bsdtar_w")" "$(seconds "$bsdtar_c")" "$(mib "$bsdtar_p")")
    peer_ratios=$(printf '%5s %5s' "$(ratio "$streamed_w" "$bsdtar_w")" "$(ratio "$streamed_c" "$bsdtar_c")")
  fi
  printf '%-9s | %6s %6s %6s | %6s %6s %6s | %s | %5s %5s %5s | %s\n' "$format $set" \
    "$(seconds "$streamed_w")" "$(seconds "$streamed_c")" "$(mib "$streamed_p")" \
    "$(seconds "$folder_w")" "$(seconds "$folder_c")" "$(mib "$folder_p")" "$peer" \
    "$(ratio "$streamed_w" "$folder_w")" "$(ratio "$streamed_c" "$folder_c")" "$(ratio "$streamed_p" "$folder_p")" "$peer_ratios"
  for way in $ways; do
    echo "  load averages before each $way run: $(tr '\n' ' ' < "$WORK/load-$way-$set-$format")"
  done
done
echo "targets: streamed / folder at most 1.0 (wall, peak); streamed / bsdtar at most 0.5 (wall, many)" >&2
