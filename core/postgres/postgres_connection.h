#pragma once

#include "core/postgres/postgres_options.h"
#include "core/records/records_status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The one connection every records server's call goes through, with its
// deadlines: PostgresRecords, ServerSession and the making of the tables run
// their statements on it. Private to core/postgres/: the opening is in
// postgres_connect.cpp, the exchange of a statement in postgres_connection.cpp.
namespace records {

using Clock = std::chrono::steady_clock;

// A statement's parameters: each a text as its UTF-8 bytes, or null.
using Values = std::vector<std::optional<QByteArray>>;

// Waits until the socket is ready for `events` or `deadline` passes: the
// events that came (0 when the deadline passed first; POLLERR on a failure).
short waitFor(int socket, short events, Clock::time_point deadline);

// One connection to the server, with the deadlines: every statement sent
// asynchronously, its answer waited for with poll() until the deadline, then
// cancelled; a connection found lost is dropped and opened anew.
class ServerConnection {
public:
    ServerConnection(QString service, ServerOptions options) : service_(std::move(service)), options_(options) {}
    ~ServerConnection() { drop(); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    enum class Kind { Read, Write };

    // A statement's answer: its rows in text format. A cell outside the
    // answer reads as no value (its shape is checked before it is read:
    // checkShape()).
    class Answer {
    public:
        explicit Answer(PGresult* result) : result_(result, &PQclear) {}
        int rows() const { return PQntuples(result_.get()); }
        int columns() const { return PQnfields(result_.get()); }
        bool has(int row, int column) const { return row >= 0 && row < rows() && column >= 0 && column < columns(); }
        QByteArrayView bytes(int row, int column) const
        {
            if (!has(row, column) || PQgetisnull(result_.get(), row, column))
                return {};
            return {PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column)};
        }
        // The cell's whole number; none when it holds no value or not a number.
        std::optional<std::int64_t> number(int row, int column) const
        {
            bool ok = false;
            const std::int64_t value = bytes(row, column).toLongLong(&ok);
            return ok ? std::optional<std::int64_t>(value) : std::nullopt;
        }
        std::int64_t integer(int row, int column) const { return number(row, column).value_or(0); }
        int changes() const { return std::atoi(PQcmdTuples(result_.get())); }
        PGresult* result() const { return result_.get(); }

    private:
        std::shared_ptr<PGresult> result_;
    };

    // Runs one statement with `values` bound to $1, $2, ... in text format.
    Result<Answer> run(const QByteArray& sql, const Values& values, Kind kind = Kind::Read);
    // The same, for a statement whose answer is read: a failure when the
    // answer does not have `shape` (checkShape()).
    Result<Answer> run(const QByteArray& sql, const Values& values, AnswerShape shape, const QString& what,
                       Kind kind = Kind::Read);

    // Whether `answer` has `shape`, as the statement that gave it does: a
    // failure (Cause::Tampered) saying what came back instead, and that
    // nothing was read from it; `what` names the statement for people.
    Status checkShape(const Answer& answer, AnswerShape shape, const QString& what) const;

    std::int64_t openings() const { return openings_; }
    bool isOpen() const { return conn_ != nullptr; }
    // Opens the connection where it is not open, as the next statement
    // would (it fails as that statement would); nothing else is sent.
    Status ready();
    // Whether the records tables keep what a test meant ("Moment" and
    // "Locale" in "Test Results"), as the last opening found them.
    bool keepsMeaning() const { return keepsMeaning_; }

    // One session for the connection's life, for work that spans statements
    // in one transaction: once opened, a connection that is lost is never
    // opened again (a new session would go on outside the transaction, each
    // statement committing on its own). Every later call fails without
    // sending anything. A lost write's outcome is marked unknown without the
    // window's advice: the caller knows what it had sent and says so.
    void keepToOneSession() { oneSession_ = true; }

    // Where the server is, for messages: its database, host and port, and
    // the service that named it.
    QString where() const;

    // How the last connection reaches the server (see connectionSecurity()).
    const QString& security() const { return security_; }

private:
    // Sending a statement and reading its answer (postgres_connection.cpp).
    Result<Answer> sendOpening(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline);
    std::optional<Status> sessionGone() const;
    bool stillOpen();
    Status failure(Cause cause, const QString& words, const QString& detail, QString state = {}) const;
    void drop();
    Result<Answer> send(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline);
    Status statementFailure(const PGresult* error) const;
    Status lost(Kind kind, const QString& resultText);
    Status late(Kind kind);
    Status unansweredNow(const Status& status);
    Status mayHaveWritten(Status status, Kind kind) const;

    // Opening it, and what it is checked for (postgres_connect.cpp).
    Status open(Clock::time_point deadline);
    void keepFatalNotices();
    void describe(PGconn* conn);
    Status refuseBeforeConnecting();
    QString serviceFileNamed() const;
    Status checkConnected(PGconn* conn);
    QString describeSecurity(PGconn* conn, bool encrypted) const;
    Status checkServerFits(bool olderTables) const;
    Status connectFailure(PGconn* conn, bool late);
    static QString ignoredPasswordFile(PGconn* conn);

    // The part of the deadline a statement may use before it is cancelled;
    // the rest waits for the cancel to be answered.
    int graceMs() const { return std::min(2000, options_.deadlineMs / 5); }
    int clientWaitMs() const { return options_.deadlineMs - graceMs(); }

    QString service_;
    ServerOptions options_;
    PGconn* conn_ = nullptr;
    std::int64_t openings_ = 0;
    bool oneSession_ = false;
    QString fatal_;  // the FATAL the server sent while the connection was idle
    QString described_;
    QStringList secrets_;    // what the service holds that no message may show
    QString networkHost_;    // the host reached over the network; empty: this machine only
    QString security_;
    QString serverEncoding_;
    bool keepsMeaning_ = false;
    std::optional<Clock::time_point> unansweredAt_;
    Status unanswered_;
};

} // namespace records
