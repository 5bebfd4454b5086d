# Sourced by the scripts that set up a machine for a test (a print server, an
# X display). When the set-up cannot be made:
#   skip_or_fail SCRIPT-NAME VARIABLE REASON PROGRAM [ARGS...]
# under CI it fails, saying why; elsewhere it runs PROGRAM with VARIABLE set
# to the reason, and the test skips with it (initTestCase reads VARIABLE).
skip_or_fail() {
  local name=$1 variable=$2 reason=$3
  shift 3
  if [ "${CI:-}" = true ]; then
    echo "$name: cannot run under CI: $reason" >&2
    exit 1
  fi
  export "$variable=$reason"
  exec "$@"
}
