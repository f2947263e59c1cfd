#!/bin/sh
# Renders docs/images/progress-window.png with the real program, as a user meets it: on a
# virtual X display with a window manager, a copy of the build's program folder with its
# default registry, a 60 MB zip named on the command line, a tar.xz destination typed and
# Execute pressed with xdotool; the progress window is taken while the zip is compressed.
# Needs xvfb, openbox, xdotool and imagemagick.
# Usage: docs/progress-screenshot.sh [BUILD-FOLDER]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$here/images

if [ -z "${TESSORA_SCREENSHOT_DISPLAY:-}" ]; then
  for tool in xvfb-run openbox xdotool import; do
    command -v $tool >/dev/null || { echo "$tool is missing: apt-get install xvfb openbox xdotool imagemagick" >&2; exit 1; }
  done
  cmake --build "$build" --target tessora tessora-repack tsarc >/dev/null
  exec env TESSORA_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -wr" "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessora-XXXXXX")
program=$work/program
mkdir -p "$program" "$work/写真"
cp -P "$build/bin/tessora" "$build/bin/tessora-repack" "$build/bin/libtsarc.so" "$build/bin/libtsarc-readonly.so" "$build/bin/ReadMe.txt" "$program/"
cp "$build/plugins/tsarc/TessoraLib.ini" "$program/"
# Log files that xz needs some seconds for.
awk 'BEGIN { srand(3); for (i = 0; i < 800000; i++)
  printf "%d INFO [worker-%d] GET /api/v1/items/%d status=200 bytes=%d\n", 1700000000 + i, i % 8, int(rand() * 9000), int(rand() * 99999) }' \
  > "$work/写真/access.log"
cp "$work/写真/access.log" "$work/写真/access-2.log"
"$program/tessora-repack" -q -o "$work/写真2023.zip" "$work/写真/access.log" "$work/写真/access-2.log"
export TMPDIR=$work

openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$program/tessora" "$work/写真2023.zip" &
app=$!
trap 'kill $app $wm 2>/dev/null || true; rm -rf "$work"' EXIT

window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }

main=$(window '^Tessora$')
xdotool windowactivate --sync "$main"
sleep 1
# 圧縮先ファイル(N): the destination field; then 実行(E).
xdotool key alt+n
xdotool type --delay 20 "$work/archive-2023.tar.xz"
xdotool key alt+e
progress=$(window '^実行中 - Tessora$')
sleep 4
import -frame -window "$progress" "$out/progress-window.png"
# 中止, then close the main window.
xdotool windowactivate --sync "$progress" key Escape
sleep 1
xdotool windowactivate --sync "$main" key Escape
wait $app
echo "wrote $out/progress-window.png"
