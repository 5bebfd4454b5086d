#!/usr/bin/env bash
# Runs the opener test on a real X display (xvfb-run), twice: with a
# recording xdg-open first on PATH, then with no opener on PATH at all.
#   with_fake_opener.sh TEST-PROGRAM
# Without xvfb-run the test skips and says why; under CI that is a failure.
set -uo pipefail
program=$1

if ! command -v xvfb-run >/dev/null || ! command -v xauth >/dev/null; then
  source "$(dirname "$0")/../../support/skip_or_fail.sh"
  export QT_QPA_PLATFORM=offscreen
  skip_or_fail with_fake_opener CLORVANE_OPENER_SKIP \
    "xvfb-run is not installed (packages xvfb, xauth)" "$program"
fi

dir=$(mktemp -d /tmp/clorvane-opener.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/empty"
cat > "$dir/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >> "$dir/opened.log"
SCRIPT
chmod +x "$dir/bin/xdg-open"

# Nothing but PATH may point Qt at a browser.
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb

status=0
xvfb-run -a env CLORVANE_OPENED_LOG="$dir/opened.log" PATH="$dir/bin:$PATH" "$program" fakeOpener || status=1
xvfb-run -a env CLORVANE_NO_OPENER=1 PATH="$dir/empty" "$program" noOpener || status=1
exit $status
