#include "storage/postgres_records.h"

#include <QRegularExpression>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using database::Result;
using database::Status;

namespace records {

namespace {

using Clock = std::chrono::steady_clock;

// A statement's parameters: each a text as its UTF-8 bytes, or null.
using Values = std::vector<std::optional<QByteArray>>;

QByteArray quoted(const char* name)
{
    return database::quoteIdentifier(QLatin1String(name));
}

const QByteArray testResults = quoted(testResultsTable);

QByteArray parameter(int n)
{
    return '$' + QByteArray::number(n);
}

std::optional<QByteArray> valueOf(const database::FieldValue& field)
{
    if (!field)
        return std::nullopt;
    return field->toUtf8();
}

// How long is left until `deadline`, in whole milliseconds, never below 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until the socket is ready for `events` or `deadline` passes: the
// events that came (0 when the deadline passed first; POLLERR on a failure).
short waitFor(int socket, short events, Clock::time_point deadline)
{
    if (socket < 0)
        return POLLERR;
    for (;;) {
        pollfd fd{socket, events, 0};
        const int ready = ::poll(&fd, 1, remainingMs(deadline));
        if (ready > 0)
            return fd.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
    }
}

// A value for a conninfo keyword, quoted as libpq reads it.
QByteArray conninfoValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + bytes + '\'';
}

// libpq's message on one line, each of its lines still ending as a
// sentence: the server's own lines ("ERROR:  42P01: ...") and libpq's, once
// each, without the fields verbose errors add after them (DETAIL, CONTEXT,
// LOCATION..., in the server's language), which say nothing to the user.
QString oneLine(const char* message)
{
    static const QRegularExpression field(QStringLiteral("^[^\\s:]+:  "));
    static const QRegularExpression primary(QStringLiteral("^[^\\s:]+:  [0-9A-Z]{5}: "));
    QString joined;
    QStringList seen;
    bool inFields = false;  // a field's text may run on over several lines
    for (const QString& line : QString::fromUtf8(message).split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (primary.match(trimmed).hasMatch())
            inFields = false;
        else if (field.match(trimmed).hasMatch())
            inFields = true;
        if (trimmed.isEmpty() || inFields || seen.contains(trimmed))
            continue;
        seen << trimmed;
        if (!joined.isEmpty())
            joined += QLatin1String(QStringLiteral(".?!:;").contains(joined.back()) ? " " : ". ");
        joined += trimmed;
    }
    return joined;
}

// The first SQLSTATE in a message libpq wrote with verbose errors
// ("FATAL:  28P01: password authentication failed ...").
QString sqlstateIn(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("(?:ERROR|FATAL|PANIC):\\s+([0-9A-Z]{5}):"));
    const QRegularExpressionMatch match = code.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The nearest SQLite result code, and a sentence, for a server's SQLSTATE.
struct Cause {
    int code;
    QString words;
};

Cause causeOf(const QString& state)
{
    if (state == u"55P03")
        return {SQLITE_BUSY, QStringLiteral("Another program holds this test locked on the records server for longer than the wait allows.")};
    if (state == u"40001" || state == u"40P01")
        return {SQLITE_BUSY, QStringLiteral("The records server could not fit this change with another program's at the same moment; try again.")};
    if (state == u"25006")
        return {SQLITE_READONLY, QStringLiteral("The records server only allows reading the records.")};
    if (state == u"42501")
        return {SQLITE_PERM, QStringLiteral("The records server does not allow this login to do that (permission denied).")};
    if (state == u"28P01" || state == u"28000")
        return {SQLITE_AUTH, QStringLiteral("The records server refused the login.")};
    if (state == u"53100")
        return {SQLITE_FULL, QStringLiteral("The records server's disk is full.")};
    if (state == u"22021")
        return {SQLITE_MISMATCH, QStringLiteral("The records server cannot store a text of this test (an invalid character, or the character NUL).")};
    if (state == u"42P01")
        return {SQLITE_ERROR, QStringLiteral("A table is missing from the records database on the server.")};
    if (state == u"3D000")
        return {SQLITE_CANTOPEN, QStringLiteral("The records database does not exist on the server.")};
    if (state == u"53300")
        return {SQLITE_CANTOPEN, QStringLiteral("The records server has too many connections open; try again later.")};
    if (state == u"57P01")
        return {SQLITE_CANTOPEN, QStringLiteral("The records server was shut down, or an administrator ended this program's session.")};
    if (state == u"57P02")
        return {SQLITE_CANTOPEN, QStringLiteral("The records server stopped after a crash.")};
    if (state == u"57P03")
        return {SQLITE_CANTOPEN, QStringLiteral("The records server is starting up or shutting down and takes no connection now.")};
    if (state == u"57014")
        return {SQLITE_IOERR, QStringLiteral("The records server did not finish the command in time.")};
    if (state.startsWith(u"08"))
        return {SQLITE_CANTOPEN, QStringLiteral("The connection to the records server failed.")};
    if (state.startsWith(u"42"))
        return {SQLITE_ERROR, QStringLiteral("The records database on the server does not have what the command needs.")};
    if (state.startsWith(u"53"))
        return {SQLITE_FULL, QStringLiteral("The records server is out of resources.")};
    return {SQLITE_IOERR, QStringLiteral("The records server failed the command.")};
}

void ignoreNotice(void*, const PGresult*) {}

// Asks the server to cancel the running statement, without waiting for it
// to be done: libpq 15's PQcancel waits for the server to close the cancel
// connection, which a hung server never does.
void cancelInBackground(PGconn* conn)
{
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    std::thread([cancel] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }).detach();
}

} // namespace

// One connection to the server, with the deadlines: every statement sent
// asynchronously, its answer waited for with poll() until the deadline, then
// cancelled; a connection found lost is dropped and opened anew.
class PostgresRecords::Connection {
public:
    Connection(QString service, ServerOptions options) : service_(std::move(service)), options_(options) {}
    ~Connection() { drop(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Kind { Read, Write };

    // A statement's answer: its rows in text format.
    class Answer {
    public:
        explicit Answer(PGresult* result) : result_(result, &PQclear) {}
        int rows() const { return PQntuples(result_.get()); }
        QByteArrayView bytes(int row, int column) const
        {
            if (PQgetisnull(result_.get(), row, column))
                return {};
            return {PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column)};
        }
        std::int64_t integer(int row, int column) const
        {
            return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
        }
        int changes() const { return std::atoi(PQcmdTuples(result_.get())); }

    private:
        std::shared_ptr<PGresult> result_;
    };

    // Runs one statement with `values` bound to $1, $2, ... in text format.
    Result<Answer> run(const QByteArray& sql, const Values& values, Kind kind = Kind::Read)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.deadlineMs);
        for (const auto& value : values) {
            if (value && value->contains('\0'))
                return failure(SQLITE_MISMATCH,
                               QStringLiteral("The records server cannot store a text of this test: it holds the character NUL."),
                               QStringLiteral("22021: not sent"));
        }
        // A server that just gave no answer by the deadline is not asked
        // again at once: the calls of the same command (a catch-up, then the
        // command's own) fail straight away, so a hung server holds the
        // window for one deadline, not one for each call.
        if (unansweredAt_ && Clock::now() - *unansweredAt_ < std::chrono::milliseconds(options_.deadlineMs / 4))
            return unanswered_;
        const auto unansweredBefore = unansweredAt_;
        Result<Answer> answer = sendOpening(sql, values, kind, deadline);
        if (unansweredAt_ == unansweredBefore)
            unansweredAt_.reset();  // it answered, one way or another
        return answer;
    }

    std::int64_t openings() const { return openings_; }
    bool isOpen() const { return conn_ != nullptr; }

    // One session for the connection's life, for work that spans statements
    // in one transaction: once opened, a connection that is lost is never
    // opened again (a new session would go on outside the transaction, each
    // statement committing on its own). Every later call fails without
    // sending anything. A lost write's outcome is marked unknown without the
    // window's advice: the caller knows what it had sent and says so.
    void keepToOneSession() { oneSession_ = true; }

    // Where the server is, for messages: its database, host and port, and
    // the service that named it.
    QString where() const
    {
        QString where = QStringLiteral("Records server: service \"%1\"").arg(service_);
        if (described_.isEmpty())
            return where + u'.';
        return where + QStringLiteral(", ") + described_ + u'.';
    }

private:
    Result<Answer> sendOpening(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline)
    {
        // A session the server ended while this program was idle (a
        // restart, an administrator) is noticed here, before anything is
        // sent, and opened anew (never for one session: its transaction
        // ended with it).
        if (conn_ && !stillOpen()) {
            if (oneSession_)
                return lost(Kind::Read, {});  // nothing of this statement was sent
            drop();
        }
        if (const std::optional<Status> gone = sessionGone())
            return *gone;
        if (!conn_) {
            const Status opened = open(deadline);
            if (!opened)
                return opened;
        }
        return send(sql, values, kind, deadline);
    }

    // A FATAL the server sends while the connection is idle (an administrator
    // ended the session, a shutdown) comes as a notice: it is kept, so that
    // the loss found next names its cause.
    void keepFatalNotices()
    {
        fatal_.clear();
        PQsetNoticeReceiver(
            conn_,
            [](void* self, const PGresult* notice) {
                const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
                if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
                    static_cast<Connection*>(self)->fatal_ = oneLine(PQresultErrorMessage(notice));
            },
            this);
    }

    // For one session (keepToOneSession): the failure of a call after the
    // session was lost, which is never sent; none while it may go on.
    std::optional<Status> sessionGone() const
    {
        if (!oneSession_ || conn_ || openings_ == 0)
            return std::nullopt;
        return failure(SQLITE_IOERR,
                       QStringLiteral("The session with the records server was lost before this command, so it "
                                      "was not sent; the work begun in that session was rolled back with it."),
                       {});
    }

    // Whether the idle connection is still open: what the server sent
    // meanwhile is read (a FATAL first, then the end of the connection).
    bool stillOpen()
    {
        for (int reads = 0; reads < 4; ++reads) {
            if (PQstatus(conn_) != CONNECTION_OK)
                return false;
            if (waitFor(PQsocket(conn_), POLLIN, Clock::now()) == 0)
                return true;
            const bool read = PQconsumeInput(conn_);
            PQisBusy(conn_);  // parses what came: a FATAL reaches the notice receiver
            if (!read)
                return false;
        }
        return PQstatus(conn_) == CONNECTION_OK;
    }

    void describe(PGconn* conn)
    {
        const QString db = QString::fromUtf8(PQdb(conn));
        const QString host = QString::fromUtf8(PQhost(conn));
        const QString port = QString::fromUtf8(PQport(conn));
        const QString user = QString::fromUtf8(PQuser(conn));
        described_.clear();
        if (!db.isEmpty())
            described_ = QStringLiteral("database \"%1\"").arg(db);
        if (!host.isEmpty())
            described_ += (described_.isEmpty() ? QString() : QStringLiteral(" on ")) + host;
        if (!port.isEmpty())
            described_ += QStringLiteral(", port ") + port;
        if (!user.isEmpty())
            described_ += (described_.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("login \"%1\"").arg(user);
    }

    Status failure(int code, const QString& words, const QString& detail) const
    {
        QString message = words + u' ' + where();
        if (!detail.isEmpty())
            message += QStringLiteral(" (") + detail + u')';
        return Status::failure(code, message);
    }

    void drop()
    {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    Status open(Clock::time_point deadline)
    {
        const QByteArray conninfo = "service=" + conninfoValue(service_) + " fallback_application_name=clorvane";
        PGconn* conn = PQconnectStart(conninfo.constData());
        if (!conn)
            return failure(SQLITE_NOMEM, QStringLiteral("There is not enough memory to connect to the records server."), {});
        // Before polling: a refused login then names its SQLSTATE in the text.
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        PQsetNoticeReceiver(conn, &ignoreNotice, nullptr);
        PostgresPollingStatusType state = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
        bool late = false;
        while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            const short events = waitFor(PQsocket(conn), state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
            if (events == 0) {
                late = true;
                break;
            }
            state = PQconnectPoll(conn);
        }
        describe(conn);
        if (state != PGRES_POLLING_OK) {
            const Status status = connectFailure(conn, late);
            PQfinish(conn);
            return status;
        }
        PQsetnonblocking(conn, 1);
        conn_ = conn;
        ++openings_;
        keepFatalNotices();
        // The waits: a row lock as long as the file's busy wait; a statement
        // ended by the server before this side gives up on it.
        const int statementMs = std::max(500, clientWaitMs() * 7 / 8);
        const auto set = send("SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false)",
                              {QByteArray::number(options_.busyTimeoutMs), QByteArray::number(statementMs)}, Kind::Read,
                              deadline);
        if (!set) {
            drop();  // never used without its waits
            return set.status();
        }
        return {};
    }

    Status connectFailure(PGconn* conn, bool late)
    {
        const QString text = oneLine(PQerrorMessage(conn));
        if (late)
            return unansweredNow(failure(SQLITE_CANTOPEN,
                                         QStringLiteral("The records server cannot be reached: it did not answer in time."),
                                         QStringLiteral("no answer within %1 seconds").arg(options_.deadlineMs / 1000.0)));
        if (PQconnectionNeedsPassword(conn))
            return failure(SQLITE_AUTH,
                           QStringLiteral("The records server asks for a password, and none is known for this login "
                                          "(it belongs in ~/.pgpass)."),
                           text);
        const QString state = sqlstateIn(text);
        if (!state.isEmpty())
            return failure(causeOf(state).code, causeOf(state).words, text);
        // sslmode=verify-full: a server this PC cannot trust is not used.
        if (text.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            return failure(SQLITE_CANTOPEN,
                           QStringLiteral("The records server's certificate is not trusted: it is not signed by the "
                                          "authority in the service's sslrootcert, or not made for the host name "
                                          "the service gives."),
                           text);
        if (text.contains(QLatin1String("definition of service")))
            return failure(SQLITE_CANTOPEN,
                           QStringLiteral("The connection service \"%1\" is not defined (pg_service.conf).").arg(service_),
                           text);
        return failure(SQLITE_CANTOPEN, QStringLiteral("The records server cannot be reached."), text);
    }

    // The part of the deadline a statement may use before it is cancelled;
    // the rest waits for the cancel to be answered.
    int graceMs() const { return std::min(2000, options_.deadlineMs / 5); }
    int clientWaitMs() const { return options_.deadlineMs - graceMs(); }

    Result<Answer> send(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline)
    {
        std::vector<const char*> pointers;
        pointers.reserve(values.size());
        for (const auto& value : values)
            pointers.push_back(value ? value->constData() : nullptr);
        if (!PQsendQueryParams(conn_, sql.constData(), int(values.size()), nullptr, pointers.data(), nullptr, nullptr, 0))
            return lost(Kind::Read, {});  // nothing went out whole: nothing can have been run

        // The statement ends by itself before the deadline, or is cancelled
        // then and given the rest to answer.
        const Clock::time_point cancelAt = deadline - std::chrono::milliseconds(graceMs());
        bool cancelled = false;
        const auto waitOrCancel = [&](short events) -> short {
            short ready = waitFor(PQsocket(conn_), events, cancelled ? deadline : cancelAt);
            if (ready == 0 && !cancelled) {
                cancelled = true;
                cancelInBackground(conn_);
                ready = waitFor(PQsocket(conn_), events, deadline);
            }
            return ready;
        };

        int flushed;
        while ((flushed = PQflush(conn_)) == 1) {
            const short ready = waitOrCancel(POLLIN | POLLOUT);
            if (ready == 0)
                return late(kind);
            if ((ready & POLLIN) && !PQconsumeInput(conn_))
                return lost(kind, {});
        }
        if (flushed < 0)
            return lost(kind, {});

        std::optional<Answer> answer;
        PGresult* error = nullptr;
        for (;;) {
            while (PQisBusy(conn_)) {
                const short ready = waitOrCancel(POLLIN);
                if (ready == 0) {
                    if (error)
                        PQclear(error);
                    return late(kind);
                }
                if (!PQconsumeInput(conn_))
                    break;  // lost: PQgetResult says so
            }
            PGresult* result = PQgetResult(conn_);
            if (!result)
                break;
            const ExecStatusType status = PQresultStatus(result);
            if ((status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) && !answer) {
                answer.emplace(result);
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !error) {
                error = result;
            } else {
                PQclear(result);
            }
            if (PQstatus(conn_) == CONNECTION_BAD)
                break;
        }
        if (PQstatus(conn_) == CONNECTION_BAD) {
            // The answer may have come before the commit, which happens at
            // the end of the exchange: a write is known only once it ended.
            QString detail;
            if (error) {
                detail = oneLine(PQresultErrorMessage(error));
                PQclear(error);
            }
            return lost(kind, detail);
        }
        if (error) {
            const Status status = statementFailure(error);
            PQclear(error);
            return status;
        }
        if (!answer)
            return failure(SQLITE_IOERR, QStringLiteral("The records server gave no answer."), {});
        return *answer;
    }

    Status statementFailure(const PGresult* error) const
    {
        const char* state = PQresultErrorField(error, PG_DIAG_SQLSTATE);
        const QString text = oneLine(PQresultErrorMessage(error));
        const QString code = state ? QString::fromLatin1(state) : sqlstateIn(text);
        const Cause cause = causeOf(code);
        const char* primary = PQresultErrorField(error, PG_DIAG_MESSAGE_PRIMARY);
        return failure(cause.code, cause.words,
                       primary ? code + QStringLiteral(": ") + QString::fromUtf8(primary) : text);
    }

    // The connection broke while a statement was out: it is dropped, and the
    // next call opens another. The cause the server gave when it ended the
    // session (57P01...) is named; a write may have been stored.
    Status lost(Kind kind, const QString& resultText)
    {
        QString detail = resultText;
        if (sqlstateIn(detail).isEmpty() && !fatal_.isEmpty())
            detail = fatal_ + (detail.isEmpty() ? QString() : QStringLiteral("; ") + detail);
        if (conn_) {
            const QString connection = oneLine(PQerrorMessage(conn_));
            if (!connection.isEmpty() && !detail.contains(connection))
                detail += (detail.isEmpty() ? QString() : QStringLiteral("; ")) + connection;
        }
        drop();
        const QString state = sqlstateIn(detail);
        Cause cause = state.isEmpty() ? Cause{SQLITE_IOERR, QStringLiteral("The connection to the records server was lost.")}
                                      : causeOf(state);
        return mayHaveWritten(failure(cause.code, cause.words, detail), kind);
    }

    // No answer by the deadline, not even to the cancel: the connection is
    // given up (its state is unknown) and the next call opens another.
    Status late(Kind kind)
    {
        drop();
        return mayHaveWritten(unansweredNow(failure(SQLITE_IOERR,
                                                    QStringLiteral("The records server did not answer within %1 seconds.")
                                                        .arg(options_.deadlineMs / 1000.0),
                                                    QStringLiteral("no answer by the deadline"))),
                              kind);
    }

    // Keeps the failure of a server that gave no answer, for the calls that
    // follow at once (nothing of theirs is sent, so nothing is written).
    Status unansweredNow(const Status& status)
    {
        unansweredAt_ = Clock::now();
        unanswered_ = status;
        return status;
    }

    Status mayHaveWritten(Status status, Kind kind) const
    {
        if (kind != Kind::Write)
            return status;
        if (oneSession_)
            return status.markMayHaveBeenWritten();
        Status unknown = Status::failure(
            status.code(), status.message() + QStringLiteral(" The change may have been stored or not: read the list again to see."));
        unknown.markMayHaveBeenWritten();
        return unknown;
    }

    QString service_;
    ServerOptions options_;
    PGconn* conn_ = nullptr;
    std::int64_t openings_ = 0;
    bool oneSession_ = false;
    QString fatal_;  // the FATAL the server sent while the connection was idle
    QString described_;
    std::optional<Clock::time_point> unansweredAt_;
    Status unanswered_;
};

namespace {

using Connection = PostgresRecords::Connection;

QByteArray allColumns()
{
    QByteArray columns = "\"ID\"";
    for (const ColumnBinding& binding : testColumns)
        columns += ", " + quoted(binding.column);
    return columns;
}

QByteArray listEntryExpression()
{
    return database::joinedExpression(QLatin1String(dateColumn), QLatin1String(nameColumn),
                                      QString::fromLatin1(listSeparator));
}

const SqlDialect dialect{
    "\"ID\"",
    parameter,
    [](const QByteArray& column) { return column; },
    " IS NOT DISTINCT FROM ",
};

void addUnchangedValues(Values& values, const StoredTest& asked)
{
    values.emplace_back(QByteArray::number(asked.key));
    for (const auto& stored : asked.stored)
        values.push_back(stored);
}

} // namespace

PostgresRecords::PostgresRecords(QString service, ServerOptions options)
    : service_(service), connection_(std::make_unique<Connection>(std::move(service), options))
{
}

PostgresRecords::~PostgresRecords() = default;

QString PostgresRecords::where() const
{
    return connection_->where();
}

Result<QStringList> PostgresRecords::names()
{
    const auto answer = connection_->run("SELECT " + quoted(nameColumn) + " FROM " + quoted(namesTable) + " WHERE "
                                             + quoted(nameColumn) + " IS NOT NULL ORDER BY \"ID\"",
                                         {});
    if (!answer)
        return answer.status();
    QStringList names;
    for (int row = 0; row < answer->rows(); ++row)
        names << QString::fromUtf8(answer->bytes(row, 0));
    return names;
}

Result<RecordsBackend::ListSize> PostgresRecords::listSize()
{
    // One statement: both read from one snapshot.
    const auto answer = connection_->run("SELECT (SELECT count(*) FROM " + testResults + "), (SELECT coalesce(max(\"ID\"), 0) FROM "
                                             + testResults + ')',
                                         {});
    if (!answer)
        return answer.status();
    return ListSize{answer->integer(0, 0), answer->integer(0, 1)};
}

Result<std::int64_t> PostgresRecords::newerThan(std::int64_t key, std::int64_t upToKey)
{
    const auto answer = connection_->run("SELECT count(*) FROM " + testResults + " WHERE \"ID\" > $1 AND \"ID\" <= $2",
                                         {QByteArray::number(key), QByteArray::number(upToKey)});
    if (!answer)
        return answer.status();
    return answer->integer(0, 0);
}

Result<std::vector<StoredLine>> PostgresRecords::lines(const QByteArray& sql, const std::vector<QByteArray>& parameters)
{
    const auto answer = connection_->run(sql, Values(parameters.begin(), parameters.end()));
    if (!answer)
        return answer.status();
    std::vector<StoredLine> lines;
    lines.reserve(answer->rows());
    for (int row = 0; row < answer->rows(); ++row) {
        StoredLine line;
        line.key = answer->integer(row, 0);
        const QByteArrayView date = answer->bytes(row, 1);
        const QByteArrayView name = answer->bytes(row, 2);
        line.entry.reserve(date.size() + 3 + name.size());
        line.entry.append(date).append(listSeparator).append(name);
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

QByteArray lineQuery(const char* where, const char* order)
{
    return "SELECT \"ID\", " + quoted(dateColumn) + ", " + quoted(nameColumn) + " FROM " + testResults + where
           + " ORDER BY \"ID\" " + order + " LIMIT $1 OFFSET $2";
}

} // namespace

Result<std::vector<StoredLine>> PostgresRecords::linesBefore(std::optional<std::int64_t> belowKey, std::int64_t skip,
                                                             int limit)
{
    if (!belowKey)
        return lines(lineQuery("", "DESC"), {QByteArray::number(limit), QByteArray::number(skip)});
    return lines(lineQuery(" WHERE \"ID\" < $3", "DESC"),
                 {QByteArray::number(limit), QByteArray::number(skip), QByteArray::number(*belowKey)});
}

Result<std::vector<StoredLine>> PostgresRecords::linesAfter(std::optional<std::int64_t> aboveKey, std::int64_t skip,
                                                            int limit)
{
    if (!aboveKey)
        return lines(lineQuery("", "ASC"), {QByteArray::number(limit), QByteArray::number(skip)});
    return lines(lineQuery(" WHERE \"ID\" > $3", "ASC"),
                 {QByteArray::number(limit), QByteArray::number(skip), QByteArray::number(*aboveKey)});
}

Result<std::optional<StoredTest>> PostgresRecords::findFirst(QByteArrayView entry)
{
    // The server keeps valid UTF-8 without NUL only: no stored test has
    // another entry.
    if (!entry.isValidUtf8() || entry.contains('\0'))
        return std::optional<StoredTest>();
    // Answered from the index on the same expression.
    const auto answer = connection_->run("SELECT " + allColumns() + " FROM " + testResults + " WHERE "
                                             + listEntryExpression() + " = $1 ORDER BY \"ID\" LIMIT 1",
                                         {entry.toByteArray()});
    if (!answer)
        return answer.status();
    if (answer->rows() == 0)
        return std::optional<StoredTest>();
    StoredTest test;
    test.key = answer->integer(0, 0);
    for (std::size_t i = 0; i < testColumns.size(); ++i) {
        const QByteArrayView bytes = answer->bytes(0, int(i) + 1);
        if (!bytes.isNull()) {
            test.fields.*testColumns[i].field = QString::fromUtf8(bytes);
            test.stored[i] = bytes.toByteArray();
        }
    }
    return std::optional<StoredTest>(std::move(test));
}

Result<std::int64_t> PostgresRecords::insert(const TestRecord& test)
{
    QByteArray columns;
    QByteArray placeholders;
    Values values;
    for (const ColumnBinding& binding : testColumns) {
        columns += (columns.isEmpty() ? "" : ", ") + quoted(binding.column);
        values.push_back(valueOf(test.*binding.field));
        placeholders += (placeholders.isEmpty() ? "" : ", ") + parameter(int(values.size()));
    }
    const auto answer = connection_->run("INSERT INTO " + testResults + " (" + columns + ") VALUES (" + placeholders
                                             + ") RETURNING \"ID\"",
                                         values, Connection::Kind::Write);
    if (!answer)
        return answer.status();
    ++ownWrites_;
    return answer->integer(0, 0);
}

Result<int> PostgresRecords::updateIfUnchanged(const StoredTest& asked, const TestRecord& test,
                                               const std::vector<std::size_t>& columns)
{
    Values values;
    for (std::size_t column : columns)
        values.push_back(valueOf(test.*testColumns[column].field));
    addUnchangedValues(values, asked);
    const auto answer = connection_->run(updateIfUnchangedStatement(dialect, columns), values, Connection::Kind::Write);
    if (!answer)
        return answer.status();
    ++ownWrites_;
    return answer->changes();
}

Result<int> PostgresRecords::removeIfUnchanged(const StoredTest& asked)
{
    Values values;
    addUnchangedValues(values, asked);
    const auto answer = connection_->run(removeIfUnchangedStatement(dialect), values, Connection::Kind::Write);
    if (!answer)
        return answer.status();
    ++ownWrites_;
    return answer->changes();
}

Result<std::int64_t> PostgresRecords::changeMarker()
{
    // The counter is bumped once by every statement that writes either
    // table, at its commit: this backend's own are taken off again.
    const auto answer = connection_->run("SELECT \"Count\" FROM " + quoted(changesTable), {});
    if (!answer)
        return answer.status();
    if (answer->rows() != 1)
        return Status::failure(SQLITE_ERROR, QStringLiteral("The change counter of the records database is missing. ")
                                                 + connection_->where());
    return (connection_->openings() << 40) + answer->integer(0, 0) - ownWrites_;
}

ServerSession::ServerSession(QString service, ServerOptions options)
    : connection_(std::make_unique<Connection>(std::move(service), options))
{
    connection_->keepToOneSession();
}

ServerSession::~ServerSession() = default;

Status ServerSession::run(const QByteArray& sql, const std::vector<std::optional<QByteArray>>& values,
                          const std::function<void(const Row&)>& onRow, bool write)
{
    const auto answer = connection_->run(sql, values, write ? Connection::Kind::Write : Connection::Kind::Read);
    if (!answer)
        return answer.status();
    struct AnswerRow : Row {
        const Connection::Answer* answer = nullptr;
        int row = 0;
        QByteArrayView bytes(int column) const override { return answer->bytes(row, column); }
    } current;
    current.answer = &*answer;
    for (; onRow && current.row < answer->rows(); ++current.row)
        onRow(current);
    return {};
}

bool ServerSession::isOpen() const
{
    return connection_->isOpen();
}

QString ServerSession::where() const
{
    return connection_->where();
}

// ---------------------------------------------------------------------------

std::vector<QByteArray> serverSchema()
{
    std::vector<QByteArray> sql;
    QByteArray table = "CREATE TABLE " + testResults + " (\"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const ColumnBinding& binding : testColumns)
        table += ", " + quoted(binding.column) + " text";
    sql.push_back(table + ')');
    sql.push_back("CREATE INDEX " + database::quoteIdentifier(QStringLiteral("Test Results by list entry")) + " ON "
                  + testResults + " ((" + listEntryExpression() + "))");
    sql.push_back("CREATE TABLE " + quoted(namesTable) + " (\"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                  + quoted(nameColumn) + " text)");
    const QByteArray changes = quoted(changesTable);
    sql.push_back("CREATE TABLE " + changes
                  + " (\"Only\" boolean PRIMARY KEY DEFAULT true CHECK (\"Only\"), \"Count\" bigint NOT NULL DEFAULT 0)");
    sql.push_back("INSERT INTO " + changes + " DEFAULT VALUES");
    sql.push_back("CREATE FUNCTION \"Count a change\"() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS "
                  "$$BEGIN UPDATE "
                  + changes + " SET \"Count\" = \"Count\" + 1; RETURN NULL; END$$");
    for (const char* counted : {testResultsTable, namesTable})
        sql.push_back("CREATE TRIGGER \"Count changes\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + quoted(counted)
                      + " FOR EACH STATEMENT EXECUTE FUNCTION \"Count a change\"()");
    // Made by an owner of the tables, the program's login (by the name the
    // server SQL file grants to) gets what the program does, and no more.
    sql.push_back("DO $$BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'clorvane') "
                  "AND current_user <> 'clorvane' THEN "
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON " + testResults + " TO clorvane; "
                  "GRANT SELECT ON " + quoted(namesTable) + " TO clorvane; "
                  "GRANT SELECT, UPDATE ON " + changes + " TO clorvane; END IF; END$$");
    return sql;
}

Status createServerTables(const QString& service, const QStringList& names, ServerOptions options)
{
    Connection connection(service, options);
    connection.keepToOneSession();  // all of it in one transaction, or nothing
    using Kind = Connection::Kind;
    const auto begun = connection.run("BEGIN", {}, Kind::Write);
    if (!begun)
        return begun.status();
    const auto fail = [&connection](const Status& status) {
        if (connection.isOpen())  // a lost session took its transaction with it
            connection.run("ROLLBACK", {});
        return status;
    };
    const auto existing = connection.run(
        "SELECT count(*) FROM unnest(ARRAY[$1, $2, $3]::text[]) AS wanted(name) WHERE to_regclass(name) IS NOT NULL",
        {quoted(testResultsTable), quoted(namesTable), quoted(changesTable)});
    if (!existing)
        return fail(existing.status());
    if (existing->integer(0, 0) != 0)
        return fail(Status::failure(SQLITE_CANTOPEN, QStringLiteral("The records tables exist already on the server. ")
                                                         + connection.where()));
    for (const QByteArray& statement : serverSchema()) {
        const auto made = connection.run(statement, {}, Kind::Write);
        if (!made)
            return fail(made.status());
    }
    for (const QString& name : names) {
        const auto added = connection.run("INSERT INTO " + quoted(namesTable) + " (" + quoted(nameColumn) + ") VALUES ($1)",
                                          {name.toUtf8()}, Kind::Write);
        if (!added)
            return fail(added.status());
    }
    const auto committed = connection.run("COMMIT", {}, Kind::Write);
    if (!committed)
        return committed.status();
    return {};
}

} // namespace records
