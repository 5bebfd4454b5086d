#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
ensure_packages "${CLORVANE_RUN_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target clorvane clorvane-newdb

# The program keeps its tests in clorvane.mdb beside it. Make a first, empty
# one only when there is none: an existing file holds a business's records
# and is never replaced (clorvane-newdb refuses an existing path as well).
if [ ! -e "$build/clorvane.mdb" ]; then
  "$build/clorvane-newdb" "$build/clorvane.mdb"
fi
exec "$build/clorvane"
