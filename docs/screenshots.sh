#!/bin/sh
# Renders the screenshots of docs/images (main window, enlarged main window, conflict
# dialog, result window after a failed job) on a virtual X display, then the library
# settings dialog, the prefix menu and the About box with the real program
# (dialog-screenshots.sh), and the progress window of a running job
# (progress-screenshot.sh). Usage: docs/screenshots.sh [BUILD-FOLDER]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
cmake --build "$build" --target ui_screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/bin/ui_screenshots" "$here/images"
"$here/dialog-screenshots.sh" "$build"
"$here/progress-screenshot.sh" "$build"
