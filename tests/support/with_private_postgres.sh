#!/usr/bin/env bash
# Runs a test program against a private PostgreSQL 15 server of its own:
#   with_private_postgres.sh PROGRAM [ARGS...]
# The server lives in a temporary folder (initdb as the postgres user),
# listens on 127.0.0.1 on a free port and on a socket in that folder, and
# keeps nothing durable (fsync off) unless CLORVANE_PG_DURABLE=1 asks for
# durable writes as a shop's server makes them (fsync, synchronous commit and
# full page writes on: what a benchmark measures); CLORVANE_PG_SETTINGS, when
# set, holds more lines for its postgresql.conf. The roles of a shop and an
# empty database are made for the test (the owner clorvane_owner owns the
# database; clorvane is the program's login, and counter_pc a login that is
# a member of it), and a service file and a .pgpass in a temporary HOME;
# the program runs with
#   HOME, PGSERVICEFILE   the service file naming the server and database
#                         (as "clorvane", what the program itself looks for,
#                         and "clorvane-test")
#   CLORVANE_PG_SERVICE   the service's name, for the program's login
#   CLORVANE_PG_OWNER     a service for the owner of the database (who makes
#                         the tables, copies into them, brings them up to date)
#   CLORVANE_PG_MEMBER    a service for counter_pc, a login of the group clorvane
#   CLORVANE_PG_ADMIN     a service for the server's superuser (fixtures, faults)
#   CLORVANE_PG_PORT, CLORVANE_PG_CA   the server's port, and the certificate
#                         that signs its own (for services a test writes)
#   (and services for faults: clorvane-test-nodb, a database that does not
#   exist; clorvane-test-badpw, a wrong password; clorvane-test-nopw, a login
#   with no password known; over TLS with sslmode=verify-full:
#   clorvane-test-tls, which works, clorvane-test-untrusted, a certificate
#   authority that did not sign the server's, clorvane-test-wronghost, a host
#   name the server's certificate is not for; and to the network name
#   records.quorrin.example reached at 127.0.0.1, which the certificate is
#   made for too: clorvane-test-network with sslmode=verify-full,
#   clorvane-test-network-ca with verify-ca)
#   CLORVANE_PG_DATA, CLORVANE_PG_CTL   the cluster folder and pg_ctl (as the
#                         postgres user), for a test that stops the server
#   CLORVANE_PG_SMALL_DISK   a small tmpfs (512 KiB) the server can write to,
#                         for a test that fills a disk: its folder "tablespace"
#                         belongs to the postgres user, for CREATE TABLESPACE.
#                         It is mounted in a mount namespace of this script's
#                         own (unshare), so the machine never sees it, and
#                         unmounted at the end. Where that cannot be done,
#                         CLORVANE_PG_SMALL_DISK_SKIP says why instead.
# Everything is stopped and removed at the end, whatever happens. Where the
# server cannot be set up (not root, PostgreSQL 15 missing) the program runs
# with CLORVANE_PG_SKIP set to the reason and skips; under CI that fails.
set -uo pipefail
program=$1
shift
program_args=("$@")
source "$(dirname "$0")/skip_or_fail.sh"
skip() {
  skip_or_fail with_private_postgres CLORVANE_PG_SKIP "$1" "$program" "${program_args[@]}"
}

# Everything from here on in a private mount namespace, when one can be
# made: what is mounted in it goes away with its last process.
if [ -z "${CLORVANE_PG_OUTER_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null \
   && unshare --mount --propagation private true 2>/dev/null; then
  CLORVANE_PG_OUTER_NAMESPACE=$(readlink /proc/self/ns/mnt) || CLORVANE_PG_OUTER_NAMESPACE=unknown
  export CLORVANE_PG_OUTER_NAMESPACE
  exec unshare --mount --propagation private -- bash "$0" "$program" "${program_args[@]}"
fi

pgbin=/usr/lib/postgresql/15/bin
[ "$(id -u)" -eq 0 ] || skip "starting a private PostgreSQL server needs root (initdb runs as the postgres user)"
[ -x "$pgbin/initdb" ] && [ -x "$pgbin/pg_ctl" ] || skip "PostgreSQL 15 is not installed (package postgresql-15)"
id postgres >/dev/null 2>&1 || skip "there is no postgres user (package postgresql-15)"
command -v runuser >/dev/null || skip "runuser is missing (package util-linux)"

folder=$(mktemp -d /tmp/clorvane-pg.XXXXXX) || skip "no temporary folder"
as_postgres() { runuser -u postgres -- "$@"; }
small_disk_mounted=
stop() {
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_postgres "$pgbin/pg_ctl" -D "$folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1
  fi
  [ -z "$small_disk_mounted" ] || umount "$folder/small" || umount -l "$folder/small"
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM

chown postgres "$folder" && chmod 700 "$folder"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') \
  || skip "no free port on 127.0.0.1"
admin_password=admin-$RANDOM$RANDOM
shop_password=shop-$RANDOM$RANDOM
owner_password=owner-$RANDOM$RANDOM
member_password=member-$RANDOM$RANDOM
printf '%s\n' "$admin_password" > "$folder/pw" && chown postgres "$folder/pw" && chmod 600 "$folder/pw"

if ! as_postgres "$pgbin/initdb" -D "$folder/data" -U postgres -A scram-sha-256 --auth-local=peer \
       --pwfile="$folder/pw" -E UTF8 --locale=C.UTF-8 -N --no-instructions >"$folder/initdb.log" 2>&1; then
  cat "$folder/initdb.log" >&2
  skip "initdb failed"
fi
rm -f "$folder/pw"
printf "listen_addresses = '127.0.0.1'\nport = %s\nunix_socket_directories = '%s'\nmax_connections = 30\n" \
  "$port" "$folder" >> "$folder/data/postgresql.conf"
# TLS as a shop sets it up (a certificate for the server's names, checked
# with sslmode=verify-full: localhost, and the network name the tests reach
# at 127.0.0.1), and a certificate of another authority for the case of a PC
# that does not trust the server.
tls=$folder/tls
mkdir -p "$tls"
for name in server stranger; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,DNS:records.quorrin.example -keyout "$tls/$name.key" -out "$tls/$name.crt" >"$folder/openssl.log" 2>&1 \
    || { cat "$folder/openssl.log" >&2; skip "openssl could not make a test certificate"; }
done
cp "$tls/server.crt" "$tls/server.key" "$folder/data/" && chown postgres "$folder/data/server.crt" "$folder/data/server.key" \
  && chmod 600 "$folder/data/server.key"
printf "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n" >> "$folder/data/postgresql.conf"
if [ "${CLORVANE_PG_DURABLE:-0}" = 1 ]; then
  printf "fsync = on\nsynchronous_commit = on\nfull_page_writes = on\n" >> "$folder/data/postgresql.conf"
else
  printf "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n" >> "$folder/data/postgresql.conf"
fi
[ -z "${CLORVANE_PG_SETTINGS:-}" ] || printf '%s\n' "$CLORVANE_PG_SETTINGS" >> "$folder/data/postgresql.conf"
if ! as_postgres "$pgbin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 start >/dev/null; then
  cat "$folder/server.log" >&2
  skip "the private server did not start"
fi

# The test's own HOME: the service file and the passwords, private to it.
home=$folder/home
mkdir -p "$home" && chmod 700 "$home"
cat > "$home/pg_service.conf" <<EOF
[clorvane]
host=127.0.0.1
port=$port
dbname=clorvane
user=clorvane
sslmode=disable
connect_timeout=5

[clorvane-test]
host=127.0.0.1
port=$port
dbname=clorvane
user=clorvane
sslmode=disable
connect_timeout=5

[clorvane-test-owner]
host=127.0.0.1
port=$port
dbname=clorvane
user=clorvane_owner
sslmode=disable
connect_timeout=5

[clorvane-test-member]
host=127.0.0.1
port=$port
dbname=clorvane
user=counter_pc
sslmode=disable
connect_timeout=5

[clorvane-test-nodb]
host=127.0.0.1
port=$port
dbname=nosuchdatabase
user=clorvane
sslmode=disable

[clorvane-test-badpw]
host=127.0.0.1
port=$port
dbname=clorvane
user=clorvane
password=not-the-password
sslmode=disable

[clorvane-test-nopw]
host=127.0.0.1
port=$port
dbname=clorvane
user=nobody-known
sslmode=disable

[clorvane-test-admin]
host=127.0.0.1
port=$port
dbname=clorvane
user=postgres
sslmode=disable
connect_timeout=5
EOF
# Verified TLS: the server's name (localhost, reached at 127.0.0.1 only) and
# its certificate; then a PC that trusts another authority, and one that
# names the server by an address its certificate is not for.
for tls_case in "clorvane-test-tls server.crt localhost verify-full" "clorvane-test-untrusted stranger.crt localhost verify-full" \
                "clorvane-test-wronghost server.crt 127.0.0.1 verify-full" \
                "clorvane-test-network server.crt records.quorrin.example verify-full" \
                "clorvane-test-network-ca server.crt records.quorrin.example verify-ca"; do
  read -r name root host mode <<<"$tls_case"
  printf '\n[%s]\nhost=%s\nhostaddr=127.0.0.1\nport=%s\ndbname=clorvane\nuser=clorvane\nsslmode=%s\nsslrootcert=%s\nconnect_timeout=5\n' \
    "$name" "$host" "$port" "$mode" "$tls/$root" >> "$home/pg_service.conf"
done
printf '*:%s:*:clorvane:%s\n127.0.0.1:%s:*:postgres:%s\n*:%s:*:clorvane_owner:%s\n*:%s:*:counter_pc:%s\n' \
  "$port" "$shop_password" "$port" "$admin_password" "$port" "$owner_password" "$port" "$member_password" > "$home/.pgpass"
chmod 600 "$home/.pgpass" "$home/pg_service.conf"
# The machine's own service file (/etc/postgresql-common) is never read.
export HOME=$home PGSERVICEFILE=$home/pg_service.conf PGPASSFILE=$home/.pgpass PGSYSCONFDIR=$home
unset PGHOST PGPORT PGDATABASE PGUSER PGPASSWORD PGSERVICE

if ! "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -d "service=clorvane-test-admin dbname=postgres" \
       -c "CREATE ROLE clorvane_owner LOGIN PASSWORD '$owner_password'" \
       -c "CREATE ROLE clorvane LOGIN PASSWORD '$shop_password'" \
       -c "CREATE ROLE counter_pc LOGIN PASSWORD '$member_password' IN ROLE clorvane" \
       -c "CREATE DATABASE clorvane OWNER clorvane_owner ENCODING 'UTF8' TEMPLATE template0" >"$folder/setup.log" 2>&1; then
  cat "$folder/setup.log" >&2
  skip "the test role and database could not be made"
fi

# The small disk, only ever mounted in the private mount namespace made
# above, never in the one this script was started in.
unset CLORVANE_PG_SMALL_DISK CLORVANE_PG_SMALL_DISK_SKIP
namespace=$(readlink /proc/self/ns/mnt) || namespace=
if [ -z "$namespace" ] || [ "${CLORVANE_PG_OUTER_NAMESPACE:-}" = unknown ] \
   || [ "$namespace" = "${CLORVANE_PG_OUTER_NAMESPACE:-$namespace}" ]; then
  export CLORVANE_PG_SMALL_DISK_SKIP="no private mount namespace for a small disk (needs root and unshare --mount)"
elif mkdir "$folder/small" \
     && mount -t tmpfs -o size=512k,mode=0755 clorvane-small-disk "$folder/small" && small_disk_mounted=yes \
     && mkdir "$folder/small/tablespace" && chown postgres "$folder/small/tablespace" \
     && chmod 700 "$folder/small/tablespace"; then
  export CLORVANE_PG_SMALL_DISK=$folder/small
else
  export CLORVANE_PG_SMALL_DISK_SKIP="a tmpfs could not be mounted for a small disk"
fi

export CLORVANE_PG_SERVICE=clorvane-test CLORVANE_PG_ADMIN=clorvane-test-admin CLORVANE_PG_OWNER=clorvane-test-owner
export CLORVANE_PG_MEMBER=clorvane-test-member CLORVANE_PG_PORT=$port CLORVANE_PG_CA=$tls/server.crt
export CLORVANE_PG_DATA=$folder/data CLORVANE_PG_CTL="runuser -u postgres -- $pgbin/pg_ctl"
"$program" "$@"
status=$?
exit $status
