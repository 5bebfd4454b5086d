#!/usr/bin/env bash
# Kills a writer of stored tests thousands of times at random moments and
# counts what was acknowledged and what was lost (always 0 expected):
#   bench/crash_safety.sh [KILLS] [BUILD-DIR]      (default 3000, build/test)
# The test command runs the same check with 200 kills (tst_crash_safety).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills=${1:-3000}
build=${2:-$root/build/test}
cmake --build "$build" --target tst_crash_safety crash_writer >/dev/null
CLORVANE_KILLS="$kills" "$build/tests/tst_crash_safety" | grep -E 'QINFO|FAIL|Totals'
