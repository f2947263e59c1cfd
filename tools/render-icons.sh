#!/bin/sh
# Renders the program's icon, desktop/icons/tessora.svg, into the PNG sizes of the hicolor
# theme and into the window icon resource. Run after changing the drawing; the PNGs are
# kept in the repository so that a build needs no SVG renderer.
# Needs rsvg-convert (Debian librsvg2-bin).
set -e
cd "$(dirname "$0")/.."
svg=desktop/icons/tessora.svg
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "desktop/icons/${size}.png"
done
cp desktop/icons/48.png resources/icons/mainframe.png
