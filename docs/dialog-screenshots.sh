#!/bin/sh
# Renders docs/images/settings-dialog.png, prefix-popup.png and about-box.png by using the
# real program as a user would: on a virtual X display with a window manager, a copy of the
# build's program folder with its default registry, keys and clicks sent with xdotool.
# Needs xvfb, openbox, xdotool and imagemagick.
# Usage: docs/dialog-screenshots.sh [BUILD-FOLDER]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$here/images

if [ -z "${TESSORA_SCREENSHOT_DISPLAY:-}" ]; then
  for tool in xvfb-run openbox xdotool import identify; do
    command -v $tool >/dev/null || { echo "$tool is missing: apt-get install xvfb openbox xdotool imagemagick" >&2; exit 1; }
  done
  cmake --build "$build" --target tessora tsarc >/dev/null
  exec env TESSORA_SCREENSHOT_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -wr" "$0" "$build"
fi

program=$(mktemp -d "${TMPDIR:-/tmp}/tessora-XXXXXX")
cp -P "$build/bin/tessora" "$build/bin/libtsarc.so" "$build/bin/libtsarc-readonly.so" "$build/bin/ReadMe.txt" "$program/"
# The default registry as shipped, whatever the build's program folder holds by now.
cp "$build/plugins/tsarc/TessoraLib.ini" "$program/"

openbox >/dev/null 2>&1 &
wm=$!
sleep 1
QT_QPA_PLATFORM=xcb "$program/tessora" &
app=$!
trap 'kill $app $wm 2>/dev/null || true; rm -rf "$program"' EXIT

# Waits for a visible window whose title matches and prints its id.
window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
# Client width or height of a window.
width() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
height() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p'; }
# Clicks button $4 at dialog units ($2, $3) of window $1 whose template is $5 x $6 units.
click_at() { xdotool mousemove --window "$1" $(( $(width "$1") * $2 / $5 )) $(( $(height "$1") * $3 / $6 )) click "$4"; }
# The frame of window $1, whose framed picture is $2, as "width height x y": the window
# manager's borders are as wide on the left, right and bottom, the title bar is on top. The
# pointer finds where the window's own area starts.
frame() {
  xdotool mousemove --window "$1" 0 0
  eval "$(xdotool getmouselocation --shell)"
  set -- $(identify -format '%w %h' "$2") "$(width "$1")" "$(height "$1")"
  border=$(( ($1 - $3) / 2 ))
  echo "$1 $2 $(( X - border )) $(( Y - ($2 - $4 - border) ))"
}

main=$(window '^Tessora$')
xdotool windowactivate --sync "$main"
sleep 1

# Settings: 設定(S) opens the library settings dialog on the default registry.
xdotool key alt+s
settings=$(window 'アーカイバライブラリの設定')
sleep 1
import -frame -window "$settings" "$out/settings-dialog.png"

# The search button (240, 84, 36, 14 in units of the 300 x 198 template) finds the prefix.
set -- $(frame "$settings" "$out/settings-dialog.png")
click_at "$settings" 258 91 1 300 198
sleep 2
# The menu is a window of the program's own besides its two dialogs.
popup=
for try in 1 2 3 4 5 6 7 8 9 10; do
  popup=$(xdotool search --onlyvisible --class tessora | grep -v -e "^$main\$" -e "^$settings\$" | head -1 || true)
  [ -n "$popup" ] && break
  sleep 0.5
done
[ -n "$popup" ] || { echo "the prefix menu did not open" >&2; exit 1; }
left=$(( $3 - 1 )); top=$(( $4 - 1 )); right=$(( $3 + $1 + 1 )); bottom=$(( $4 + $2 + 1 ))
eval "$(xdotool getwindowgeometry --shell "$popup")"
[ $(( X + WIDTH + 8 )) -gt $right ] && right=$(( X + WIDTH + 8 ))
import -window root -crop "$(( right - left ))x$(( bottom - top ))+$left+$top" +repage "$out/prefix-popup.png"
xdotool key Escape
sleep 0.5
xdotool key Escape
sleep 1

# About: a right click on the main dialog's free area opens its system menu, whose
# バージョン情報(A) item opens the About box.
xdotool windowactivate --sync "$main"
click_at "$main" 198 70 3 228 162
sleep 1
xdotool key a
about=$(window 'バージョン情報')
sleep 1
import -frame -window "$about" "$out/about-box.png"
xdotool key Return
sleep 0.5
xdotool windowactivate --sync "$main"
xdotool key Escape
wait $app
echo "wrote $out/settings-dialog.png, prefix-popup.png, about-box.png"
