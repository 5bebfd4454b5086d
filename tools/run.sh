#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it, as
# the installed menu entry does: a first, empty records file is made in your
# data folder (~/.local/share/clorvane/clorvane.mdb) only when Clorvane would
# find none. An existing records file is never moved or touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
ensure_packages "${CLORVANE_RUN_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target clorvane clorvane-newdb

# A data folder that other users can write to is refused: clorvane-newdb
# says why and what to do, and Clorvane is not started.
if ! records=$("$build/clorvane-newdb" --if-none); then
  echo "Clorvane was not started: no records file could be made (see above)." >&2
  exit 1
fi
echo "Records file: $records"
case "$records" in
  "$root"/*)
    echo "Note: it lies inside the source tree, where a clean-up (rm -rf build, git clean) deletes it." >&2
    echo "      Move it to ~/.local/share/clorvane/clorvane.mdb to keep it safe." >&2 ;;
esac
exec "$build/clorvane"
