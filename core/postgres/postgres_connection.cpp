// A statement's exchange with a records server on the one connection:
// sent with its values bound, its answer waited for until the call's
// deadline, cancelled then, and every way it can fail (the server's error,
// the connection lost, no answer) named as a cause.
#include "core/postgres/postgres_connection.h"

#include "core/postgres/postgres_errors.h"
#include "core/postgres/postgres_service.h"
#include "core/records/message_text.h"
#include "core/records/records_location.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace records {

namespace {

// How long is left until `deadline`, in whole milliseconds, never below 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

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

using Connection = ServerConnection;

Result<Connection::Answer> Connection::run(const QByteArray& sql, const Values& values, Kind kind)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.deadlineMs);
    for (const auto& value : values) {
        if (value && value->contains('\0'))
            return failure(Cause::Unstorable,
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

Status Connection::ready()
{
    if (conn_ && !stillOpen()) {
        if (oneSession_)
            return lost(Kind::Read, {});
        drop();
    }
    if (conn_)
        return {};
    if (unansweredAt_ && Clock::now() - *unansweredAt_ < std::chrono::milliseconds(options_.deadlineMs / 4))
        return unanswered_;
    if (const std::optional<Status> gone = sessionGone())
        return *gone;
    const auto unansweredBefore = unansweredAt_;
    const Status opened = open(Clock::now() + std::chrono::milliseconds(options_.deadlineMs));
    if (unansweredAt_ == unansweredBefore)
        unansweredAt_.reset();
    return opened;
}

Result<Connection::Answer> Connection::run(const QByteArray& sql, const Values& values, AnswerShape shape,
                                           const QString& what, Kind kind)
{
    Result<Answer> answer = run(sql, values, kind);
    if (!answer)
        return answer;
    if (Status fits = checkShape(*answer, shape, what); !fits)
        return fits;
    return answer;
}

namespace {

// "no row", "1 row of 3 columns", "rows of 2 columns".
QString shapeText(int rows, int columns)
{
    const QString ofColumns = QStringLiteral(" of ") + counted(columns, "column");
    if (rows < 0)
        return QStringLiteral("rows") + ofColumns;
    if (rows == 0)
        return QStringLiteral("no row");
    return counted(rows, "row") + ofColumns;
}

} // namespace

Status Connection::checkShape(const Answer& answer, AnswerShape shape, const QString& what) const
{
    const bool rowsFit = shape.rows < 0 || answer.rows() == shape.rows;
    if (rowsFit && answer.columns() == shape.columns)
        return {};
    return failure(Cause::Tampered,
                   QStringLiteral("The records server answered %1 with %2, where that statement gives %3: a rule, "
                                  "trigger or view of the database's owner changes what the records tables answer. "
                                  "Nothing was read from the answer.")
                       .arg(what, shapeText(answer.rows(), answer.columns()), shapeText(shape.rows, shape.columns)),
                   {});
}

QString Connection::where() const
{
    QString where = QStringLiteral("Records server: service \"%1\"").arg(Location::shownService(service_));
    if (described_.isEmpty())
        return withoutPasswords(where + u'.', secrets_);
    return withoutPasswords(where + QStringLiteral(", ") + described_ + u'.', secrets_);
}

Result<Connection::Answer> Connection::sendOpening(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline)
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

// For one session (keepToOneSession): the failure of a call after the
// session was lost, which is never sent; none while it may go on.
std::optional<Status> Connection::sessionGone() const
{
    if (!oneSession_ || conn_ || openings_ == 0)
        return std::nullopt;
    return failure(Cause::LostConnection,
                   QStringLiteral("The session with the records server was lost before this command, so it "
                                  "was not sent; the work begun in that session was rolled back with it."),
                   {});
}

// Whether the idle connection is still open: what the server sent
// meanwhile is read (a FATAL first, then the end of the connection).
bool Connection::stillOpen()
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

// The SQLSTATE, when the server gave one, goes beside the cause (read
// from the detail where libpq wrote it into its text).
Status Connection::failure(Cause cause, const QString& words, const QString& detail, QString state) const
{
    QString message = words + u' ' + where();
    if (!detail.isEmpty())
        message += QStringLiteral(" (") + detail + u')';
    if (state.isEmpty())
        state = sqlstateIn(detail);
    return Status::failure(cause, state.isEmpty() ? QString() : QStringLiteral("SQLSTATE ") + state,
                           withoutPasswords(message, secrets_));
}

void Connection::drop()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

Result<Connection::Answer> Connection::send(const QByteArray& sql, const Values& values, Kind kind, Clock::time_point deadline)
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
        return failure(Cause::LostConnection, QStringLiteral("The records server gave no answer."), {});
    return *answer;
}

Status Connection::statementFailure(const PGresult* error) const
{
    const char* state = PQresultErrorField(error, PG_DIAG_SQLSTATE);
    const QString text = oneLine(PQresultErrorMessage(error));
    const QString code = state ? QString::fromLatin1(state) : sqlstateIn(text);
    const ServerCause cause = causeOf(code);
    const char* primary = PQresultErrorField(error, PG_DIAG_MESSAGE_PRIMARY);
    return failure(cause.cause, cause.words,
                   primary ? code + QStringLiteral(": ") + QString::fromUtf8(primary) : text, code);
}

// The connection broke while a statement was out: it is dropped, and the
// next call opens another. The cause the server gave when it ended the
// session (57P01...) is named; a write may have been stored.
Status Connection::lost(Kind kind, const QString& resultText)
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
    ServerCause cause = state.isEmpty() ? ServerCause{Cause::LostConnection, QStringLiteral("The connection to the records server was lost.")}
                                  : causeOf(state);
    return mayHaveWritten(failure(cause.cause, cause.words, detail), kind);
}

// No answer by the deadline, not even to the cancel: the connection is
// given up (its state is unknown) and the next call opens another.
Status Connection::late(Kind kind)
{
    drop();
    return mayHaveWritten(unansweredNow(failure(Cause::TimedOut,
                                                QStringLiteral("The records server did not answer within %1 seconds.")
                                                    .arg(options_.deadlineMs / 1000.0),
                                                QStringLiteral("no answer by the deadline"))),
                          kind);
}

// Keeps the failure of a server that gave no answer, for the calls that
// follow at once (nothing of theirs is sent, so nothing is written).
Status Connection::unansweredNow(const Status& status)
{
    unansweredAt_ = Clock::now();
    unanswered_ = status;
    return status;
}

Status Connection::mayHaveWritten(Status status, Kind kind) const
{
    if (kind != Kind::Write)
        return status;
    if (oneSession_)
        return status.markMayHaveBeenWritten();
    Status unknown = Status::failure(
        status.cause(), status.nativeCode(), status.message() + QStringLiteral(" The change may have been stored or not: read the list again to see."));
    unknown.markMayHaveBeenWritten();
    return unknown;
}

} // namespace records
