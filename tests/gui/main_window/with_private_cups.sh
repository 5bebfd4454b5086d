#!/usr/bin/env bash
# Runs a test program against a private CUPS server with one PDF queue as the
# default destination, so that printing is tested for real:
#   with_private_cups.sh TEST-PROGRAM [ARGS...]
# The test program finds the queue's PDF output folder in CLORVANE_PDF_OUT.
# Where no private cupsd can be started (not root, packages missing) the
# program runs with CLORVANE_PRINT_SKIP set to the reason, and skips; under CI
# that is a failure instead.
set -uo pipefail
program=$1
shift

program_args=("$@")
source "$(dirname "$0")/../../support/skip_or_fail.sh"
skip() {
  skip_or_fail with_private_cups CLORVANE_PRINT_SKIP "$1" "$program" "${program_args[@]}"
}

[ "$(id -u)" -eq 0 ] || skip "the PDF backend runs only under a cupsd started as root"
for tool in cupsd lpadmin pdftoppm; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages cups, printer-driver-cups-pdf, poppler-utils)"
done
backend=/usr/lib/cups/backend/cups-pdf
[ -x "$backend" ] || skip "the cups-pdf backend is not installed (printer-driver-cups-pdf)"
ppd=$(dpkg -L printer-driver-cups-pdf 2>/dev/null | grep -m1 'CUPS-PDF_noopt\.ppd$' || true)
[ -n "$ppd" ] || ppd=$(dpkg -L printer-driver-cups-pdf 2>/dev/null | grep -m1 '\.ppd$' || true)
[ -n "$ppd" ] || skip "no CUPS-PDF PPD found"

queue=ClorvaneTest$$
root=$(mktemp -d /tmp/clorvane-cups.XXXXXX)
chmod 755 "$root"
mkdir -p "$root"/{etc/ppd,spool/tmp,cache,state/certs,log,out}
chmod 1777 "$root/out" "$root/spool/tmp"
socket="$root/cups.sock"

cat > "$root/etc/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$root/etc/cups-files.conf" <<CONF
ServerRoot $root/etc
RequestRoot $root/spool
CacheDir $root/cache
StateDir $root/state
TempDir $root/spool/tmp
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice No
Sandboxing Relaxed
CONF
# cups-pdf reads a queue's own settings from cups-pdf-QUEUE.conf: send the
# PDFs into our folder without touching the package's own configuration.
pdfconf="/etc/cups/cups-pdf-$queue.conf"
printf 'Out %s\nAnonDirName %s\nSpool %s\nLabel 0\n' "$root/out" "$root/out" "$root/spool/cups-pdf" > "$pdfconf"
cp "$pdfconf" "$root/etc/"

cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" &
cupsd_pid=$!
cleanup() {
  kill "$cupsd_pid" 2>/dev/null
  wait "$cupsd_pid" 2>/dev/null
  rm -f "$pdfconf"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

for _ in $(seq 100); do
  [ -S "$socket" ] && break
  sleep 0.1
done
[ -S "$socket" ] || { cat "$root/log/error_log" >&2 2>/dev/null; skip "cupsd did not start"; }
export CUPS_SERVER="$socket"
lpadmin -p "$queue" -v "cups-pdf:/$queue" -E -P "$ppd" || skip "lpadmin could not add the PDF queue"
lpadmin -d "$queue" || skip "lpadmin could not make the queue the default"

CLORVANE_PDF_OUT="$root/out" CLORVANE_PRINT_QUEUE="$queue" "$program" "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "--- cupsd error log ---" >&2
  cat "$root/log/error_log" >&2 2>/dev/null
fi
exit $status
