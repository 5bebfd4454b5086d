#!/usr/bin/env bash
# Start-up to the first painted main window against a bare Qt program that
# shows one empty widget of the same size, in paired, alternating runs:
#   bench/startup_pair.sh BUILD-DIR [PAIRS] [offscreen|xvfb]
# Prints the median of each and their ratio. Under xvfb the runs share one
# X server (xvfb-run) with a window manager when openbox is installed.
set -euo pipefail
build=$1
pairs=${2:-30}
platform=${3:-offscreen}
program=$build/bench/bench_startup
baseline=$build/bench/bench_bare_window
for exe in "$program" "$baseline"; do
  [ -x "$exe" ] || { echo "no $exe: build the benchmarks first" >&2; exit 1; }
done

run_pairs() {
  local times_bare=() times_app=() i start end
  for ((i = 0; i < pairs; i++)); do
    for mode in bare clorvane; do
      # Alternate which one runs first in each pair.
      [ $((i % 2)) -eq 1 ] && mode=$([ "$mode" = bare ] && echo clorvane || echo bare)
      start=$(date +%s%N)
      if [ "$mode" = bare ]; then "$baseline" >/dev/null 2>&1; else "$program" >/dev/null 2>&1; fi
      end=$(date +%s%N)
      if [ "$mode" = bare ]; then times_bare+=($(( (end - start) / 1000 ))); else times_app+=($(( (end - start) / 1000 ))); fi
    done
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
  local mb ma
  mb=$(median "${times_bare[@]}")
  ma=$(median "${times_app[@]}")
  awk -v b="$mb" -v a="$ma" -v p="$QT_QPA_PLATFORM" -v n="$pairs" \
    'BEGIN {printf "%s, %d pairs: bare %.1f ms, clorvane %.1f ms, ratio %.2f\n", p, n, b / 1000, a / 1000, a / b}'
}

case $platform in
  xvfb)
    # The same runs inside one X server, with a window manager when there is one.
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$pairs" xvfb-inside ;;
  xvfb-inside)
    command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & sleep 1; }
    QT_QPA_PLATFORM=xcb run_pairs ;;
  *)
    QT_QPA_PLATFORM=offscreen run_pairs ;;
esac
