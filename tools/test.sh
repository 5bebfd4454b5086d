#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through
# CTest; then builds again with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer and runs the tests once more there. Exits
# non-zero when anything fails. Needs no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# How long each step took, said as the next one starts and at the end.
timings=()
step() {
  [ -z "${step_name:-}" ] || timings+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")")
  step_name=$1
  step_start=$SECONDS
  [ -z "$step_name" ] || echo "== $step_name"
}

step "packages"
source "$root/tools/packages.sh"
ensure_packages "${CLORVANE_RUN_PACKAGES[@]}" "${CLORVANE_TEST_PACKAGES[@]}"

build="$root/build/test"
step "build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
cmake --build "$build"
step "tests"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The same tests under the sanitizers. Left out: the fuzz target (built with
# its own sanitizers above) and the installed package (a Release build of
# its own, driven through LD_PRELOAD, which a sanitized driver cannot be).
sanitize="$root/build/sanitize"
step "sanitizer build"
cmake -S "$root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
      -DCLORVANE_SANITIZE=ON -DCLORVANE_BUILD_BENCHMARKS=OFF
cmake --build "$sanitize"
step "sanitizer tests"
ctest --test-dir "$sanitize" --output-on-failure -j "$(nproc)" -E '^(fuzz_decimal|package_install)$'
step ""
echo "== time taken"
printf '%s\n' "${timings[@]}"
printf '%5d s  all\n' "$SECONDS"
