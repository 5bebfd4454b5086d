#!/usr/bin/env bash
# Runs a libFuzzer target briefly from the seed corpus kept in the repository:
#   run_fuzz.sh TARGET SEED-FOLDER [SECONDS] [RUNS]
# New inputs go to a scratch folder, so the repository is never written.
# Stops at whichever comes first, the time or the count of inputs; any crash,
# sanitizer report or wrong result fails the test and leaves the input that
# caused it in the scratch folder's artifacts/.
set -euo pipefail
target=$1
seeds=$2
seconds=${3:-60}
runs=${4:-1000000}
work=$(mktemp -d /tmp/clorvane-fuzz.XXXXXX)
mkdir -p "$work/corpus" "$work/artifacts"
status=0
"$target" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" || status=$?
if [ $status -ne 0 ]; then
  echo "run_fuzz: failed; inputs kept in $work/artifacts" >&2
  exit $status
fi
rm -rf "$work"
