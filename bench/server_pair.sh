#!/usr/bin/env bash
# The database window's commands on a records file and on a records server
# in one run, each at 100,000 stored tests, with both baselines (one plain
# query of every list line: SQLite, and libpq over the service's TCP
# connection to 127.0.0.1):
#   bench/server_pair.sh BUILD-DIR [BENCHMARK-ARGS...]
#   bench/server_pair.sh BUILD-DIR --statements   the statements each command
#                                                 sends to the server
# Without BENCHMARK-ARGS: medians of 3 repetitions of the 100,000-test cases.
# The history window at a million tests on the server, beside its baseline:
#   CLORVANE_BENCH_SERVER_ROWS=1000000 bench/server_pair.sh BUILD-DIR \
#     '--benchmark_filter=^(ListLines_Libpq|OpenHistory_Server)/' --benchmark_repetitions=3
# (bench_history gives the same on a records file beside ListLines_Sqlite).
# The server is a private PostgreSQL 15 of its own, as the tests start one
# (tests/support/with_private_postgres.sh: 127.0.0.1 and a socket folder
# only, removed at the end), but with durable writes (fsync on) as a shop's
# server has them; CLORVANE_PG_DURABLE=0 turns them off. The machine's load
# is printed before and after. Where no private server can be started, the
# benchmark skips (exit 77), or fails under CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
program=$build/bench/bench_frmdb
[ -x "$program" ] || { echo "no $program: build the benchmarks first" >&2; exit 1; }

export CLORVANE_PG_DURABLE=${CLORVANE_PG_DURABLE:-1}
export CLORVANE_BENCH_DATA=${CLORVANE_BENCH_DATA:-$build/bench/bench-data}
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    '--benchmark_filter=^(ListLines_Sqlite|OpenWindow|RecordResults|OpenOldest|UpdateOldest|DeleteOldest)/100000$|_Server/|_Libpq'
elif [ "$1" = --statements ]; then
  # Counted by the server itself.
  export CLORVANE_PG_SETTINGS="shared_preload_libraries = 'pg_stat_statements'
pg_stat_statements.track = top"
fi

echo "load before: $(uptime)"
status=0
# The benchmark's administrator is the private server's superuser.
# (The offscreen platform's word on each window brought forward is left out.)
bash "$here/../tests/support/with_private_postgres.sh" \
  bash -c 'CLORVANE_BENCH_SERVICE=${CLORVANE_PG_ADMIN:-} exec "$@"' server_pair "$program" "$@" \
  2> >(grep -v --line-buffered '^This plugin does not support raise()$' >&2) || status=$?
echo "load after: $(uptime)"
exit $status
