#!/usr/bin/env bash
# tools/packages.sh installs what is missing and leaves no setting of its own
# behind: the createcluster.d file that keeps the install of PostgreSQL from
# making a cluster is gone afterwards, whether the install worked or failed,
# and one left by an interrupted run is removed. apt-get, dpkg-query and sudo
# are stand-ins here that write down what they were asked; nothing is
# installed and no setting of the machine is read or written.
#   ensure_packages.sh REPOSITORY
set -euo pipefail
repository=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'END'
#!/usr/bin/env bash
# -W -f=FORMAT PACKAGE: installed when named in $INSTALLED; -S PATH: no package.
[ "$1" = -S ] && exit 1
for pkg in $INSTALLED; do [ "$pkg" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
END
cat > "$work/bin/apt-get" <<'END'
#!/usr/bin/env bash
# What the createcluster.d folder holds while apt-get runs.
printf '%s: %s\n' "$1" "$(cat "$CLORVANE_CREATECLUSTER_DIR"/* 2>/dev/null | tr '\n' ' ')" >> "$LOG"
[ "$1" = install ] && exit "${INSTALL_STATUS:-0}"
exit 0
END
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
check() {  # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "PASS   : $name"; else echo "FAIL!  : $name"; failures=$((failures + 1)); fi
}

# Runs ensure_packages on PACKAGES in a shell of its own: its exit status.
run() {
  PATH="$work/bin:$PATH" LOG="$work/log" CLORVANE_CREATECLUSTER_DIR="$work/etc/createcluster.d" \
    bash -c 'source "$1/tools/packages.sh"; shift; ensure_packages "$@"' ensure "$repository" "$@" >/dev/null
}
conf=$work/etc/createcluster.d/90-clorvane-no-main.conf

# Everything installed, a file left by an interrupted run: it goes.
mkdir -p "$work/etc/createcluster.d" && echo 'create_main_cluster = false' > "$conf"
: > "$work/log"
INSTALLED="cmake postgresql-15" run cmake postgresql-15
check "a stale file is removed" test ! -e "$conf"
check "nothing installed when nothing is missing" test ! -s "$work/log"

# PostgreSQL installed: no cluster made while apt-get runs, the file gone
# after, and the folder made for it too.
rm -rf "$work/etc"
: > "$work/log"
status=0
INSTALLED="cmake" run cmake postgresql-15 || status=$?
check "the install succeeds" test "$status" -eq 0
check "no main cluster while installing" grep -q '^install: create_main_cluster = false' "$work/log"
check "the file is gone after the install" test ! -e "$conf"
check "the folder made for it is gone" test ! -e "$work/etc/createcluster.d"

# The install fails: the file is gone all the same, and the failure is said.
mkdir -p "$work/etc/createcluster.d" && touch "$work/etc/createcluster.d/50-admin.conf"
: > "$work/log"
status=0
INSTALL_STATUS=100 INSTALLED="cmake" run cmake postgresql-15 || status=$?
check "a failed install fails" test "$status" -eq 100
check "the file is gone after a failed install" test ! -e "$conf"
check "the admin's own file stays" test -e "$work/etc/createcluster.d/50-admin.conf"

exit $((failures > 0))
