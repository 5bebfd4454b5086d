#!/usr/bin/env bash
# The Debian package for real, as a new user meets it:
#   test_package.sh SOURCE-DIR DRIVER.so
# builds a Release tree and its package (cpack -G DEB), checks it with
# lintian, desktop-file-validate and appstreamcli, installs it with apt-get,
# starts the menu entry's Exec line as a fresh user (a temporary HOME) on the
# offscreen platform with a test driver that stores a test through the
# windows, finds the test in ~/.local/share/clorvane/clorvane.mdb, checks that
# the MIME database knows that file as SQLite, removes the package and finds
# the records still there.
# Exits 77 (skipped) where it cannot run: no dpkg-deb, not root, or a clorvane
# package installed already (it is never replaced); under CI=true those fail.
set -uo pipefail
source_dir=$1
driver=$2
app_id=example.quorrin.Clorvane

skip() {
  if [ "${CI:-}" = true ]; then
    echo "test_package: cannot test the package under CI: $1" >&2
    exit 1
  fi
  echo "test_package: skipped: $1"
  exit 77
}
fail() {
  echo "test_package: FAILED: $1" >&2
  exit 1
}

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack lintian desktop-file-validate appstreamcli sqlite3 apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
if dpkg-query -W -f='${Status}' clorvane 2>/dev/null | grep -q 'install ok installed'; then
  skip "a clorvane package is installed on this machine already; it is left alone"
fi

work=$(mktemp -d /tmp/clorvane-package.XXXXXX)
installed=false
cleanup() {
  $installed && apt-get remove -y -qq clorvane >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCLORVANE_BUILD_BENCHMARKS=OFF >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" >"$work/build.log" || { tail -50 "$work/build.log"; fail "build"; }
(cd "$work/build" && cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/build/clorvane_*_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no clorvane_<version>_<arch>.deb"
echo "$(basename "$deb")"

echo "== lintian"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' ; status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "lintian reports errors"

echo "== desktop entry and metainfo"
dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli"

echo "== installing"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "apt-get install"; }
installed=true
entry=/usr/share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no menu entry at $entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "the menu entry has no Exec line"
[ -f "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
[ -f "/usr/share/icons/hicolor/48x48/apps/$app_id.png" ] || fail "no 48x48 icon"
man -w clorvane >/dev/null 2>&1 || [ -f /usr/share/man/man1/clorvane.1.gz ] || fail "no manual page"
# A shop's server: the tables as SQL for psql, and libpq found by shlibdeps.
[ -f /usr/share/clorvane/clorvane-server.sql ] || fail "no /usr/share/clorvane/clorvane-server.sql"
dpkg-deb -f "$deb" Depends | grep -q 'libpq5' || fail "the package does not depend on libpq5"

echo "== a new user starts Clorvane from the menu"
home="$work/home"
mkdir -p "$home"
records="$home/.local/share/clorvane/clorvane.mdb"
umask 022  # the usual default, under which a new file is readable by all
# shellcheck disable=SC2086  # the Exec line is a command and its arguments
env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    CLORVANE_DRIVE_RECORDS="$records" LD_PRELOAD="$driver" $exec_line >"$work/run.log" 2>&1
status=$?
cat "$work/run.log" | grep '^drive:'
[ $status -eq 0 ] || { cat "$work/run.log"; fail "the program, driven as a user, exited with $status"; }
[ -f "$records" ] || fail "no records file in the user's data folder"
# Customers' names are the user's alone: the file and the folders made for it.
for made in "$records:600" "$home/.local:700" "$home/.local/share:700" "$home/.local/share/clorvane:700"; do
  mode=$(stat -c %a "${made%:*}")
  [ "$mode" = "${made##*:}" ] || fail "${made%:*} has mode $mode, not ${made##*:}"
done
row=$(sqlite3 "$records" "SELECT Name || '|' || Temp || '|' || pH || '|' || Langelier FROM \"Test Results\"")
[ "$row" = "First Customer|29|8.15|0.4" ] || fail "stored test: '$row'"
echo "stored: $row"

echo "== the desktop knows clorvane.mdb as SQLite"
grep -q ':application/vnd.sqlite3:clorvane.mdb' /usr/share/mime/globs2 || fail "not in the MIME database's globs"
grep -q '^drive: type application/vnd.sqlite3' "$work/run.log" || fail "Qt does not see clorvane.mdb as SQLite"

echo "== starting again keeps the records"
before=$(sha256sum "$records")
env -i HOME="$home" PATH=/usr/bin:/bin /usr/bin/clorvane-newdb --if-none >/dev/null || fail "--if-none with a file"
[ "$(sha256sum "$records")" = "$before" ] || fail "the launcher's first-file step touched the records"

echo "== removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq clorvane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
installed=false
[ ! -e /usr/bin/clorvane ] || fail "the program is still installed"
[ "$(sha256sum "$records")" = "$before" ] || fail "the records changed or went with the package"
[ "$(sqlite3 "$records" 'PRAGMA integrity_check')" = ok ] || fail "the records file is damaged"
echo "records kept: $records"
echo "test_package: passed"
