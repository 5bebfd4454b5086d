#!/usr/bin/env bash
# Runs a test program on a real X display (xvfb-run) under the desktop's dark
# GTK theme, Adwaita:dark through Qt's gtk3 platform theme, as a user with a
# dark desktop meets the program:
#   with_dark_gtk_theme.sh TEST-PROGRAM [ARGS...]
# Where that cannot be set up the program runs with CLORVANE_THEME_SKIP set
# to the reason, and skips; under CI that is a failure instead.
set -uo pipefail
program=$1
shift

program_args=("$@")
source "$(dirname "$0")/../../support/skip_or_fail.sh"
skip() {
  skip_or_fail with_dark_gtk_theme CLORVANE_THEME_SKIP "$1" "$program" "${program_args[@]}"
}

command -v xvfb-run >/dev/null || skip "xvfb-run is not installed (package xvfb)"
plugin=$(find /usr/lib/*/qt6/plugins/platformthemes -name 'libqgtk3.so' 2>/dev/null | head -1)
[ -n "$plugin" ] || skip "Qt's gtk3 platform theme is not installed (package qt6-gtk-platformtheme)"

exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark CLORVANE_EXPECT_DARK_THEME=1 \
  "$program" "$@"
