#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through
# CTest. Exits non-zero when anything fails. Needs no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
ensure_packages "${CLORVANE_RUN_PACKAGES[@]}" "${CLORVANE_TEST_PACKAGES[@]}"

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
