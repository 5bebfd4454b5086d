#pragma once

#include "core/postgres/postgres_options.h"
#include "core/records/records_upgrade.h"
#include "core/records/sql_records.h"

#include <functional>
#include <memory>

namespace records {

class ServerConnection;

// The stored tests on a PostgreSQL server, reached through the libpq
// connection service `service` (host, port, database, user, TLS and timeouts
// come from the admin's service file, the password from ~/.pgpass). One
// connection, opened at the first call; every call is one statement with
// bound parameters, in READ COMMITTED, its own transaction. A connection that
// was lost is opened again by the next call (never by a ServerSession's).
//
// Every connection (of the program and of the tools, ServerSession too):
// - is refused before anything is sent when a service file libpq would read
//   is there but cannot be read (lookUpService(): the file may define the
//   service), the message naming the file;
// - speaks UTF-8 (client_encoding=UTF8, whatever the login's default);
// - to a host that is neither a socket folder, nor localhost, nor a loopback
//   address (host=NAME with hostaddr=127.0.0.1 is a network name) is made
//   only when the service has the server's certificate checked
//   (sslmode=verify-full or verify-ca), refused before anything is sent
//   otherwise, naming the lines to add; once made, it must be encrypted;
// - never shows a password: `password=...`, and the values the service gives
//   it, are taken out of every message.
// This one also refuses a database not in UTF-8 and tables older than this
// version's design (saying what the owner runs), as it connects.
//
// Failures name the server (host, port, database) and the cause, with the
// SQLSTATE and the server's own words; the Status carries the cause by name
// (the SQLSTATE beside it), so a window handles a server's failure as it
// does a file's. Which cause a SQLSTATE stands for is the table in
// postgres_errors.cpp; a server not reached or refused before connecting is
// NotFound, a login refused or no password known LoginRefused, no answer by
// the deadline TimedOut, a connection lost LostConnection.
// A write whose connection was lost after it was sent (a cut cable, the
// session ended mid-statement, no answer even to the cancel) fails with its
// cause and Status::mayHaveBeenWritten(): it may have been stored or not (a
// statement's commit comes at the end of its exchange).
//
// Deadlines: connecting and the statement share one deadline per call
// (ServerOptions::deadlineMs). The statement is cancelled (PQcancel, on a
// thread of its own, since libpq 15 waits for the server there) when all but
// the last fifth of it (at most 2 s) has passed; the rest waits for the
// cancel's answer, and then the connection is given up.
class PostgresRecords : public SqlRecords {
public:
    explicit PostgresRecords(QString service = QString::fromLatin1(defaultService), ServerOptions options = {});
    ~PostgresRecords() override;

    const QString& service() const { return service_; }
    // Where the records are, as far as the last connection told: the
    // service, and the database, host, port and login it named.
    QString where() const override;
    // How the last connection reaches the server: through a socket folder or
    // the loopback on this machine, or encrypted over the network with the
    // server's certificate checked (its name, and the authority's file).
    // Empty before the first connection.
    QString connectionSecurity() const override;

    // The change counter, less this backend's own writes, with how many
    // connections it has opened (a new connection cannot know which changes
    // were its own, so the marker changes with it).
    Result<std::int64_t> changeMarker() override;

protected:
    Status read(const QByteArray& sql, const SqlValues& values, const OnRow& onRow) override;
    Result<std::int64_t> insertRow(const QByteArray& sql, const SqlValues& values) override;
    Result<int> changeRow(const QByteArray& sql, const SqlValues& values) override;
    // A pool profile's write is not counted by the change counter (which
    // counts the tests and names): nor is it taken off the marker.
    Result<std::int64_t> insertPoolRow(const QByteArray& sql, const SqlValues& values) override;
    Result<int> changePoolRow(const QByteArray& sql, const SqlValues& values) override;
    bool onServer() const override { return true; }
    Result<bool> keepsMeaning() override;

private:
    Result<std::int64_t> insert(const QByteArray& sql, const SqlValues& values, bool countsAsChange);
    Result<int> change(const QByteArray& sql, const SqlValues& values, bool countsAsChange);

    QString service_;
    std::unique_ptr<ServerConnection> connection_;
    std::int64_t ownWrites_ = 0;
};

// One session on a records server for work of many statements in one
// transaction (moving the records in or out): BEGIN and COMMIT go through it
// like any statement. Each statement has the deadline, the waits and the
// causes named as for PostgresRecords; values are bound, as their bytes. It
// connects as every connection does (UTF-8, verified TLS to a network host,
// no password shown), and takes tables of any design in a database of any
// encoding, to move the records out of them, unless `options` say otherwise.
// It is one connection for its whole life: a session that is lost (the
// server ended it, the network broke, no answer by the deadline) is never
// opened again, so its transaction ends with it, rolled back, and every
// later statement fails without being sent.
class ServerSession {
public:
    explicit ServerSession(QString service, ServerOptions options = {});
    ~ServerSession();

    // A row of an answer: a column's bytes as the server sent them (a null
    // view for no value), valid while the row is looked at.
    class Row {
    public:
        virtual QByteArrayView bytes(int column) const = 0;
        std::int64_t integer(int column) const { return bytes(column).toLongLong(); }

    protected:
        ~Row() = default;
    };

    // Runs one statement with `values` bound to $1, $2, ..., its answer not
    // read. `write`: the statement commits (COMMIT, or one outside a
    // transaction), so a session lost after it was sent leaves its outcome
    // unknown: the failure is Status::mayHaveBeenWritten(), and the caller
    // says what may have been written. A session lost during any other
    // statement took its transaction with it: nothing was written.
    Status run(const QByteArray& sql, const std::vector<std::optional<QByteArray>>& values, bool write = false);
    // Runs one statement that reads: its answer must have `shape` (else the
    // failure says what came back, Cause::Tampered, and no row is seen);
    // `onRow` sees each row. `what` names the statement for people.
    Status read(const QByteArray& sql, const std::vector<std::optional<QByteArray>>& values, AnswerShape shape,
                const QString& what, const std::function<void(const Row&)>& onRow);
    bool isOpen() const;
    // Where the server is, for messages ("Records server: service ...").
    QString where() const;

private:
    std::unique_ptr<ServerConnection> connection_;
};

// The statements that make the records tables, their index, the change
// counter and the replaced tests ("Test History") with their triggers on an empty database, and give
// the program's role its rights (createServerTables runs them, in one
// transaction, as does a copy into a database without the tables).
//
// The design (the tables' owner keeps every right; the program's role gets):
//   "Test Results"  SELECT, DELETE; INSERT and UPDATE of the 19 text columns
//                   only, never of "ID": a new test always takes the next key
//                   of the identity, and no key is ever changed
//   "Names"         SELECT
//   "Changes"       SELECT; its count is bumped once by every statement that
//                   writes "Test Results" or "Names" (INSERT, UPDATE,
//                   DELETE, TRUNCATE), by a trigger that runs as the owner
//   "Test History"  nothing: triggers running as the owner keep there every
//                   version an UPDATE overwrote, a DELETE removed or a
//                   TRUNCATE (the owner's only) emptied, with the change,
//                   the login (session_user), its address and the time
// The owner lists the replaced tests and puts a version back with
// SELECT "Restore a test"(entry) (an UPDATE of the test when it is there,
// else an INSERT with its key), itself kept there too.
// "Test Results" and "Test History" have the columns of what a test meant
// ("Moment", "Locale") after the 19; the program's role inserts and updates
// them as it does the 19.
// The list lookup uses an index on the md5 of the list entry (any length),
// a customer's history one on the md5 of the name, the instant of the
// moment (the owner's immutable function "Instant of a moment") and the key.
// Trigger functions run with a search_path of the tables' schema and pg_temp
// last, so no table of a session's own can stand in for the owner's.
std::vector<QByteArray> serverSchema();

// Makes the tables on the empty database of the connection service
// `service`: "Test Results" (the 19 text columns and an identity "ID" key),
// "Names" (with a key of its own that keeps its natural order), the index
// the list lookup uses, the change counter, the replaced tests with their
// triggers and the pool profiles ("Pools"); `names` go into "Names". One transaction: all of it or nothing.
// Refuses when any of those tables exists already, or when the database is
// not in UTF-8.
Status createServerTables(const QString& service = QString::fromLatin1(defaultService),
                                    const QStringList& names = {}, ServerOptions options = {});

// Brings records tables made by an earlier version to the design of
// serverSchema(), in one transaction with the three tables locked, every
// test, key and name kept as it is. Run by the tables' owner.
// - Tables made before the replaced tests were kept (their "Test Results",
//   "Names" and "Changes" without "Test History"): "Test Results" gets the
//   columns of what a test meant; the list lookup's index is made anew on
//   the digest; the index of a customer's history, the replaced tests'
//   table and the triggers are added; every role but the owner that could
//   insert or update "Test Results" may do so on its text columns only, and
//   none may write "Changes" or truncate either table.
// - Tables that keep replaced tests but not what a test meant: both tables
//   of tests get "Moment" and "Locale" (null for every test stored so far),
//   the functions that keep and restore tests keep and restore them too,
//   the program's role may insert and update them, and the index of a
//   customer's history is made on the name's digest, the moment's instant
//   and the key, in place of the one on the digest and the key.
// - Tables of this design without that index get it, and nothing else
//   changes.
// - Tables of any of these designs without the pool profiles ("Pools")
//   get them, with their index and rights (postgres_pool_tables.h).
// With `older`, the tests without a moment and a locale (stored before, or
// by an earlier version since) are then given what `older` finds they meant,
// in the same transaction; no text of a test changes, and "Test History"
// keeps nothing of it. Gives what was done: changed false when the tables
// were of this design already. Fails, changing nothing, when there are no
// such tables, some are missing, or the database is not in UTF-8. Refuses,
// changing nothing, a "Test History" that is not the owner's history
// (another owner, other columns, a trigger that fills it missing, turned off
// or not the owner's, readable or writable by the program's role: a
// look-alike), and tables the program's role or a login of it owns.
Result<UpgradeReport> upgradeServerTables(const QString& service, ServerOptions options = {},
                                          const MeaningOfOlderTest& older = {});

} // namespace records
