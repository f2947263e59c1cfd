#!/bin/sh
# Times tessora-repack re-packing a zip into another format against doing the same by
# hand (extract to a folder, then create) with bsdtar, with 7z and, for tar.gz, with tar
# and pigz, all in one run on the same data and file system. Prints for each the median
# wall time, the median CPU time (user + sys, which other work on the machine does not
# change), the ratio Tessora / peer, the peak memory (maximum resident set of any one
# process, /usr/bin/time) and the size of each result, and the load average beside each
# run: on a busy machine a writer that uses every core loses more than a one-core peer.
#   bench/repack_formats.sh [BUILD_DIR] [RUNS] [FORMATS]
# FORMATS: the formats to time, comma-separated (default tar.xz,7z,zip,tar.gz).
# Data: "files": 2,000 small text files in 40 folders and 4 large compressible logs,
# about 200 MB; "1gb": one 1 GB log. Each zipped by bsdtar.
# Targets: zip -> zip and zip -> tar.gz at most 0.5 times bsdtar by hand, tar.gz no slower
# than pigz; zip -> tar.xz faster than bsdtar by hand; zip -> 7z at most 0.7 times 7z by
# hand, its size within 2 % of 7z's.
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
FORMATS=,${3:-tar.xz,7z,zip,tar.gz},
REPACK=$BUILD/bin/tessora-repack
[ -x "$REPACK" ] || { echo "build $REPACK first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
[ -f "$BUILD/bin/TessoraLib.ini" ] && [ -f "$BUILD/bin/libtsarc.so" ] \
  || { echo "$BUILD/bin needs libtsarc.so and TessoraLib.ini (build the tsarc target)" >&2; exit 1; }
for tool in bsdtar 7z pigz tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (libarchive-tools, p7zip-full, pigz, tar, time)" >&2; exit 1; }
done
REPACK=$(cd "$(dirname "$REPACK")" && pwd)/tessora-repack
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Every work folder (Tessora's own included) on the same file system as the data.
export TMPDIR="$WORK"

. "$(dirname "$0")/datasets.sh"
make_zipped_sets "$WORK"

. "$(dirname "$0")/figures.sh"

# Each step runs under /usr/bin/time, which appends "peak-KiB user-s sys-s" to $STEPS.
STEPS=$WORK/steps
step() { /usr/bin/time -f '%M %U %S' -a -o "$STEPS" "$@"; }

tessora() {  # SOURCE FORMAT DEST
  step "$REPACK" -o "$3" --yes "$1" >/dev/null 2>"$WORK/repack.log" || { cat "$WORK/repack.log" >&2; exit 1; }
}
extract_by_hand() {  # SOURCE
  mkdir "$WORK/w"
  step bsdtar -xf "$1" -C "$WORK/w"
}
by_bsdtar() {  # SOURCE FORMAT DEST
  extract_by_hand "$1"
  step bsdtar -a -cf "$3" -C "$WORK/w" .
  rm -rf "$WORK/w"
}
by_pigz() {  # SOURCE FORMAT DEST (tar.gz only)
  extract_by_hand "$1"
  step tar -I pigz -cf "$3" -C "$WORK/w" .
  rm -rf "$WORK/w"
}
by_7z() {  # SOURCE FORMAT DEST
  step 7z x -y -bd -o"$WORK/w" "$1" >/dev/null
  case $2 in
    tar.xz)  # two 7z at once: their peaks add up
      (cd "$WORK/w" && step 7z a -bd -ttar -so -an . | step 7z a -bd -txz -si "$3" >/dev/null)
      sum=$(tail -2 "$STEPS" | awk '{s += $1} END {print s}'); echo "$sum 0 0" >> "$STEPS" ;;
    7z) (cd "$WORK/w" && step 7z a -bd -t7z "$3" . >/dev/null) ;;
    zip) (cd "$WORK/w" && step 7z a -bd -tzip "$3" . >/dev/null) ;;
  esac
  rm -rf "$WORK/w"
}

# Runs one way of doing a conversion and records its wall time (ms), CPU time (ms), peak
# (KiB), the load average before it, and the size of what it wrote (bytes).
measure() {  # WAY SET FORMAT
  key=$1-$2-$3
  dest=$WORK/out-$key.$3
  rm -f "$dest" "$STEPS"
  sync
  load >> "$WORK/load-$key"
  t0=$(date +%s%N)
  "$1" "$WORK/source-$2.zip" "$3" "$dest"
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 )) >> "$WORK/time-$key"
  awk '{print $1}' "$STEPS" | largest >> "$WORK/peak-$key"
  awk '{s += ($2 + $3) * 1000} END {printf "%d\n", s}' "$STEPS" >> "$WORK/cpu-$key"
  stat -c %s "$dest" > "$WORK/size-$key"
}

# Each case: data set, format, and the peers Tessora is timed against (the first one is
# the one the target is for).
CASES=
for case in files:tar.xz:by_bsdtar,by_7z files:7z:by_bsdtar,by_7z files:zip:by_bsdtar,by_7z \
    files:tar.gz:by_bsdtar,by_pigz 1gb:zip:by_bsdtar 1gb:tar.gz:by_bsdtar,by_pigz; do
  format=${case#*:}; format=${format%%:*}
  case $FORMATS in *,$format,*) CASES="$CASES $case" ;; esac
done
[ -n "$CASES" ] || { echo "no format to time in \"$3\"" >&2; exit 1; }

# Tessora's results must hold exactly the data, as another tool reads them.
for case in $CASES; do
  data=${case%%:*}; rest=${case#*:}; format=${rest%%:*}
  measure tessora "$data" "$format"
  mkdir "$WORK/check"
  bsdtar -xf "$WORK/out-tessora-$data-$format.$format" -C "$WORK/check"
  diff -r "$WORK/data-$data" "$WORK/check" >/dev/null || { echo "tessora-repack's $format of $data differs from the data" >&2; exit 1; }
  rm -rf "$WORK/check" "$WORK"/*-tessora-"$data"-"$format"
done

for run in $(seq "$RUNS"); do
  for case in $CASES; do
    data=${case%%:*}; rest=${case#*:}; format=${rest%%:*}; peers=$(echo "${rest#*:}" | tr , ' ')
    # Who goes first rotates, so that none always meets a warmer cache.
    ways="tessora $peers"
    for i in $(seq $(( run % 3 ))); do ways="$(echo "$ways" | cut -d' ' -f2-) $(echo "$ways" | cut -d' ' -f1)"; done
    for way in $ways; do measure "$way" "$data" "$format"; done
  done
  echo "run $run of $RUNS done (load $(load))" >&2
done

mb() { awk -v b="$(cat "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
loads() { tr '\n' ' ' < "$1" | sed 's/ $//'; }
report() {  # WAY SET FORMAT: "wall-s cpu-s peak-MiB size-MB"
  key=$1-$2-$3
  echo "$(seconds "$(median < "$WORK/time-$key")") $(seconds "$(median < "$WORK/cpu-$key")")" \
    "$(mib "$(largest < "$WORK/peak-$key")") $(mb "$WORK/size-$key")"
}
printf '%-13s %-9s %7s %7s %6s %7s | %-9s %7s %7s %6s %7s %6s %6s %7s\n' "zip -> ($RUNS runs)" "" \
  "wall s" "cpu s" "MiB" "size MB" "peer" "wall s" "cpu s" "MiB" "size MB" "ratio" "cpu" "target"
for case in $CASES; do
  data=${case%%:*}; rest=${case#*:}; format=${rest%%:*}; peers=$(echo "${rest#*:}" | tr , ' ')
  set -- $(report tessora "$data" "$format"); tw=$1; tc=$2; tp=$3; ts=$4
  for peer in $peers; do
    set -- $(report "$peer" "$data" "$format")
    case $format:$peer in
      zip:by_bsdtar|tar.gz:by_bsdtar) target="<= 0.50" ;;
      tar.gz:by_pigz) target="<= 1.00" ;;
      tar.xz:by_bsdtar) target="< 1.00" ;;
      7z:by_7z) target="<= 0.70" ;;
      *) target="-" ;;
    esac
    printf '%-13s %-9s %7s %7s %6s %7s | %-9s %7s %7s %6s %7s %6s %6s %7s\n' "$format $data" "Tessora" \
      "$tw" "$tc" "$tp" "$ts" "${peer#by_}" "$1" "$2" "$3" "$4" \
      "$(ratio "$tw" "$1")" "$(ratio "$tc" "$2")" "$target"
  done
  echo "  load averages before each Tessora run: $(loads "$WORK/load-tessora-$data-$format")"
done
echo "ratio: Tessora's wall time over the peer's; cpu: the same for CPU time; target: for the wall-time ratio" >&2
