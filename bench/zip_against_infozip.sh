#!/bin/sh
# The size of Tessora's zip against Info-ZIP's `zip -6` on 50,000 files of 100 to 2,000
# bytes (half words, half noise-like), and that Tessora's entries are the same on 1 and
# on all cores. Deflate's block header costs more than it gains on such files unless they
# are stored. Target: no larger than Info-ZIP's.
#   bench/zip_against_infozip.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/datasets.sh"
REPACK=$(cd "$BUILD/bin" && pwd)/tessora-repack
[ -x "$REPACK" ] || { echo "build $REPACK first (cmake --build $BUILD --target tessora-repack tsarc)" >&2; exit 1; }
for tool in zip bsdtar taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (zip, libarchive-tools, util-linux)" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessora-bench-zip-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TMPDIR="$WORK"
make_tiny_set "$WORK/data" 50000
(cd "$WORK/data" && bsdtar -cf "$WORK/source.tar" .)
(cd "$WORK/data" && zip -6 -r -q "$WORK/infozip.zip" .)
"$REPACK" -o "$WORK/tessora.zip" --yes "$WORK/source.tar" >/dev/null
taskset -c 0 "$REPACK" -o "$WORK/tessora-1.zip" --yes "$WORK/source.tar" >/dev/null
unzip -tqq "$WORK/tessora.zip"
ours=$(stat -c %s "$WORK/tessora.zip"); theirs=$(stat -c %s "$WORK/infozip.zip")
# Folder times come from the work folder, made anew by each run: the entries' methods,
# sizes and CRCs are compared.
entries() { python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.compress_type, i.compress_size, i.CRC)' "$1"; }
same=$(entries "$WORK/tessora.zip" | cmp -s - "$(entries "$WORK/tessora-1.zip" > "$WORK/one"; echo "$WORK/one")" && echo same || echo DIFFERENT)
awk -v o="$ours" -v t="$theirs" -v same="$same" 'BEGIN {
  printf "50,000 files of 100-2,000 bytes: Tessora %d bytes, zip -6 %d bytes: %+.2f %%; on 1 core and all: %s\n",
    o, t, (o / t - 1) * 100, same }'
