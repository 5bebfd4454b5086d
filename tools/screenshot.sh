#!/usr/bin/env bash
# Renders the main window after a sample test (29 C, calcium 100, alkalinity
# 100, pH 8.15, stabiliser 60, salt 5, chlorine 2) into a PNG, with no display.
#   tools/screenshot.sh [OUT.png]     (default: docs/main-window.png)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/main-window.png}
build=${CLORVANE_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target clorvane-screenshot >/dev/null
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$build/tools/clorvane-screenshot" "$out"
echo "$out"
