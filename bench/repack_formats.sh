#!/bin/sh
# Times tessora-repack re-packing one zip into tar.xz, 7z and zip against doing the same
# by hand with bsdtar (extract to a folder, then create) and with 7z (x, then a), all in
# one run on the same data set and file system. Prints the median wall time of each, the
# ratio Tessora / peer, the peak memory (maximum resident set, /usr/bin/time) and the
# size of each result.
#   bench/repack_formats.sh [BUILD_DIR] [RUNS]
# Data set: 2,000 small text files in 40 folders and 4 large compressible logs, about
# 200 MB, zipped by bsdtar. Targets: zip -> zip at most 1.1 times bsdtar by hand;
# zip -> tar.xz faster than bsdtar by hand.
set -eu
BUILD=${1:-build}
RUNS=${2:-3}
REPACK=$BUILD/bin/tessora-repack
[ -x "$REPACK" ] || { echo "build $REPACK first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
[ -f "$BUILD/bin/TessoraLib.ini" ] && [ -f "$BUILD/bin/libtsarc.so" ] \
  || { echo "$BUILD/bin needs libtsarc.so and TessoraLib.ini (build the tsarc target)" >&2; exit 1; }
for tool in bsdtar 7z /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (libarchive-tools, p7zip-full, time)" >&2; exit 1; }
done
REPACK=$(cd "$(dirname "$REPACK")" && pwd)/tessora-repack
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Every work folder (Tessora's own included) on the same file system as the data.
export TMPDIR="$WORK"

DATA=$WORK/data
SRC=$WORK/source.zip
mkdir -p "$DATA"
# Small files: source-like text, 2 to 16 KiB each.
awk -v root="$DATA" 'BEGIN {
  srand(7)
  split("int char size_t void bool double", types, " ")
  for (d = 0; d < 40; d++) {
    dir = sprintf("%s/module-%02d", root, d)
    system("mkdir -p " dir)
    for (f = 0; f < 50; f++) {
      file = sprintf("%s/unit_%03d.c", dir, f)
      size = 2048 + int(rand() * 14336)
      for (n = 0; n < size; ) {
        line = sprintf("static %s compute_%d_%d(%s value) { return value * %d + %d; }",
          types[1 + int(rand() * 6)], d, int(rand() * 500), types[1 + int(rand() * 6)],
          int(rand() * 97), int(rand() * 1000))
        print line > file
        n += length(line) + 1
      }
      close(file)
    }
  }
}'
# Large files: four logs of about 45 MB.
for i in 1 2 3 4; do
  awk -v seed="$i" 'BEGIN {
    srand(seed)
    split("GET POST PUT DELETE", method, " "); split("INFO INFO INFO WARN DEBUG", level, " ")
    for (p = 0; p < 64; p++) path[p] = sprintf("/api/v%d/%s/%d", 1 + p % 3, (p % 2 ? "items" : "orders"), p * 37)
    t = 1700000000
    for (i = 0; i < 560000; i++) {
      t += int(rand() * 3)
      printf "%d.%03d %s [worker-%d] %s %s status=%d bytes=%d ms=%d\n", t, int(rand() * 1000),
        level[1 + int(rand() * 5)], int(rand() * 8), method[1 + int(rand() * 4)], path[int(rand() * 64)],
        (rand() < 0.95 ? 200 : 404), 512 * int(1 + rand() * 8), int(rand() * 100)
    }
  }' > "$DATA/server-$i.log"
done
bsdtar -a -cf "$SRC" -C "$DATA" .
echo "data set: $(find "$DATA" -type f | wc -l) files, $(du -sm "$DATA" | cut -f1) MB; $SRC: $(( $(stat -c %s "$SRC") / 1048576 )) MB" >&2

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
largest() { sort -n | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.1f", ms / 1000 }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }

# Each step runs under /usr/bin/time, which appends its peak resident set (KiB) to $PEAKS.
PEAKS=$WORK/peaks
step() { /usr/bin/time -f %M -a -o "$PEAKS" "$@"; }

tessora() {  # FORMAT DEST
  step "$REPACK" -o "$2" --yes "$SRC" >/dev/null
}
by_bsdtar() {  # FORMAT DEST
  mkdir "$WORK/w"
  step bsdtar -xf "$SRC" -C "$WORK/w"
  step bsdtar -a -cf "$2" -C "$WORK/w" .
  rm -rf "$WORK/w"
}
by_7z() {  # FORMAT DEST
  step 7z x -y -bd -o"$WORK/w" "$SRC" >/dev/null
  case $1 in
    tar.xz)  # two 7z at once: their peaks add up
      (cd "$WORK/w" && step 7z a -bd -ttar -so -an . | step 7z a -bd -txz -si "$2" >/dev/null)
      sum=$(tail -2 "$PEAKS" | awk '{s += $1} END {print s}'); echo "$sum" >> "$PEAKS" ;;
    7z) (cd "$WORK/w" && step 7z a -bd -t7z "$2" . >/dev/null) ;;
    zip) (cd "$WORK/w" && step 7z a -bd -tzip "$2" . >/dev/null) ;;
  esac
  rm -rf "$WORK/w"
}

# Runs one way of doing a conversion and records its time (ms), peak (KiB) and the size of
# what it wrote (bytes).
measure() {  # WAY FORMAT
  dest=$WORK/out-$1.$2
  rm -f "$dest" "$PEAKS"
  sync
  t0=$(now)
  "$1" "$2" "$dest"
  t1=$(now)
  echo $(( (t1 - t0) / 1000000 )) >> "$WORK/time-$1-$2"
  largest < "$PEAKS" >> "$WORK/peak-$1-$2"
  stat -c %s "$dest" > "$WORK/size-$1-$2"
}

# Tessora's results must hold exactly the data set, as another tool reads them.
for format in tar.xz 7z zip; do
  measure tessora $format
  mkdir "$WORK/check"
  bsdtar -xf "$WORK/out-tessora.$format" -C "$WORK/check"
  diff -r "$DATA" "$WORK/check" >/dev/null || { echo "tessora-repack's $format differs from the data set" >&2; exit 1; }
  rm -rf "$WORK/check" "$WORK/time-tessora-$format" "$WORK/peak-tessora-$format"
done

for run in $(seq "$RUNS"); do
  for format in tar.xz 7z zip; do
    # Who goes first rotates, so that none always meets a warmer cache.
    case $((run % 3)) in
      1) order="tessora by_bsdtar by_7z" ;;
      2) order="by_bsdtar by_7z tessora" ;;
      0) order="by_7z tessora by_bsdtar" ;;
    esac
    for way in $order; do measure "$way" "$format"; done
  done
  echo "run $run of $RUNS done" >&2
done

mb() { awk -v b="$(cat "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
printf '%-15s %10s %9s %8s %10s %9s %8s %6s %10s %9s %8s %6s %8s\n' "zip -> ($RUNS runs)" \
  "Tessora s" "peak MiB" "size MB" "bsdtar s" "peak MiB" "size MB" "ratio" "7z s" "peak MiB" "size MB" "ratio" "target"
for format in tar.xz 7z zip; do
  t=$(median < "$WORK/time-tessora-$format"); b=$(median < "$WORK/time-by_bsdtar-$format"); z=$(median < "$WORK/time-by_7z-$format")
  case $format in tar.xz) target="< 1.00" ;; zip) target="<= 1.10" ;; *) target="-" ;; esac
  printf '%-15s %10s %9s %8s %10s %9s %8s %6s %10s %9s %8s %6s %8s\n' "$format" \
    "$(seconds "$t")" "$(mib "$(largest < "$WORK/peak-tessora-$format")")" "$(mb "$WORK/size-tessora-$format")" \
    "$(seconds "$b")" "$(mib "$(largest < "$WORK/peak-by_bsdtar-$format")")" "$(mb "$WORK/size-by_bsdtar-$format")" \
    "$(ratio "$t" "$b")" \
    "$(seconds "$z")" "$(mib "$(largest < "$WORK/peak-by_7z-$format")")" "$(mb "$WORK/size-by_7z-$format")" \
    "$(ratio "$t" "$z")" "$target"
done
echo "ratio: Tessora's time over the peer's; target: for the ratio against bsdtar" >&2
