#include "core/postgres/postgres_records.h"

#include "core/records/sql_dialect.h"

#include "core/records/records_location.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>


namespace records {

namespace {

using Clock = std::chrono::steady_clock;

// A statement's parameters: each a text as its UTF-8 bytes, or null.
using Values = std::vector<std::optional<QByteArray>>;

const QByteArray testResults = quoted(testResultsTable);

QByteArray parameter(int n)
{
    return '$' + QByteArray::number(n);
}

std::optional<QByteArray> valueOf(const FieldValue& field)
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

// The options every connection is opened with, besides the service's own:
// UTF-8 whatever the login's default client_encoding, and the program's name
// unless the service gives one.
class ConnectionSettings {
public:
    explicit ConnectionSettings(const QString& service) : service_(service.toUtf8())
    {
        add("service", service_.constData());
        add("client_encoding", "UTF8");
        add("fallback_application_name", "clorvane");
    }
    void add(const char* keyword, const char* value)
    {
        keywords_.insert(keywords_.end() - 1, keyword);
        values_.insert(values_.end() - 1, value);
    }
    const char* const* keywords() const { return keywords_.data(); }
    const char* const* values() const { return values_.data(); }

private:
    QByteArray service_;
    std::vector<const char*> keywords_{nullptr};
    std::vector<const char*> values_{nullptr};
};

// What a service resolves to, as libpq resolves it for a connection (the
// service file, then the environment, then its defaults), found without
// connecting: a target_session_attrs libpq refuses ends the attempt once the
// options are read and before any host is looked up or reached, and a
// password given stops it from reading the password file (and warning about
// it) for nothing.
struct ResolvedService {
    bool resolved = false;  // false: libpq could not read the service (it says why when connecting)
    QStringList hosts;      // one entry per host libpq would try, its hostaddr beside it
    QStringList hostaddrs;
    QString sslmode;
    QString sslrootcert;
    QStringList secrets;    // what any message must not show
};

ResolvedService resolveService(const QString& service)
{
    static const char unresolved[] = "(resolved only)";
    ConnectionSettings settings(service);
    settings.add("target_session_attrs", unresolved);
    settings.add("password", "(resolved only)");
    ResolvedService resolved;
    PGconn* probe = PQconnectStartParams(settings.keywords(), settings.values(), 0);
    if (!probe)
        return resolved;
    PQconninfoOption* options = PQconninfo(probe);
    QString host;
    QString hostaddr;
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (!option->val)
            continue;
        const QLatin1String keyword(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (keyword == QLatin1String("target_session_attrs"))
            resolved.resolved = value == QLatin1String(unresolved);
        else if (keyword == QLatin1String("host"))
            host = value;
        else if (keyword == QLatin1String("hostaddr"))
            hostaddr = value;
        else if (keyword == QLatin1String("sslmode"))
            resolved.sslmode = value;
        else if (keyword == QLatin1String("sslrootcert"))
            resolved.sslrootcert = value;
        // A service line that runs on ("host=... password=...") gives its
        // option the rest of the line: a password in it is a secret.
        const qsizetype password = value.indexOf(QLatin1String("password="), 0, Qt::CaseInsensitive);
        if (password >= 0)
            resolved.secrets << value.mid(password + 9).trimmed();
    }
    PQconninfoFree(options);
    PQfinish(probe);
    // libpq's lists: a host per comma, a hostaddr beside each.
    resolved.hosts = host.split(u',');
    resolved.hostaddrs = hostaddr.split(u',');
    while (resolved.hostaddrs.size() < resolved.hosts.size())
        resolved.hostaddrs << QString();
    while (resolved.hosts.size() < resolved.hostaddrs.size())
        resolved.hosts << QString();
    return resolved;
}

bool isLoopbackAddress(const QString& text)
{
    const QByteArray address = text.trimmed().toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, address.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// Whether a host libpq would try stays on this machine: a socket folder (or
// the default one), "localhost" or a loopback address, reached at no other
// address. A name with hostaddr=127.0.0.1 beside it is a network name, as a
// shop's server is named.
bool staysOnThisMachine(const QString& host, const QString& hostaddr)
{
    const bool localName = host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@')
                           || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || isLoopbackAddress(host);
    return localName && (hostaddr.isEmpty() || isLoopbackAddress(hostaddr));
}

// `text` with every password taken out: `password=` and what follows it, in
// any quoting, and each of `secrets` (a password a service line ran on with).
QString withoutPasswords(QString text, const QStringList& secrets = {})
{
    for (const QString& secret : secrets) {
        if (secret.size() >= 3)
            text.replace(secret, QStringLiteral("(hidden)"));
    }
    static const QRegularExpression password(
        QStringLiteral("(password\\s*=\\s*)(?:\\(hidden\\)|'(?:[^'\\\\]|\\\\.)*'?|\"(?:[^\"\\\\]|\\\\.)*\"?|\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(password, QStringLiteral("\\1(hidden)"));
    return text;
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

// The cause, and a sentence, for a server's SQLSTATE.
struct ServerCause {
    Cause cause;
    QString words;
};

ServerCause causeOf(const QString& state)
{
    if (state == u"55P03")
        return {Cause::Busy, QStringLiteral("Another program holds this test locked on the records server for longer than the wait allows.")};
    if (state == u"40001" || state == u"40P01")
        return {Cause::Busy, QStringLiteral("The records server could not fit this change with another program's at the same moment; try again.")};
    if (state == u"25006")
        return {Cause::ReadOnly, QStringLiteral("The records server only allows reading the records.")};
    if (state == u"42501")
        return {Cause::Permission, QStringLiteral("The records server does not allow this login to do that (permission denied).")};
    if (state == u"28P01" || state == u"28000")
        return {Cause::LoginRefused, QStringLiteral("The records server refused the login.")};
    if (state == u"53100")
        return {Cause::DiskFull, QStringLiteral("The records server's disk is full.")};
    if (state == u"22021")
        return {Cause::Unstorable, QStringLiteral("The records server cannot store a text of this test (an invalid character, or the character NUL).")};
    if (state == u"42P01")
        return {Cause::TableMissing, QStringLiteral("A table is missing from the records database on the server.")};
    if (state == u"3D000")
        return {Cause::NotFound, QStringLiteral("The records database does not exist on the server.")};
    if (state == u"53300")
        return {Cause::NotFound, QStringLiteral("The records server has too many connections open; try again later.")};
    if (state == u"57P01")
        return {Cause::NotFound, QStringLiteral("The records server was shut down, or an administrator ended this program's session.")};
    if (state == u"57P02")
        return {Cause::NotFound, QStringLiteral("The records server stopped after a crash.")};
    if (state == u"57P03")
        return {Cause::NotFound, QStringLiteral("The records server is starting up or shutting down and takes no connection now.")};
    if (state == u"57014")
        return {Cause::TimedOut, QStringLiteral("The records server did not finish the command in time.")};
    if (state.startsWith(u"08"))
        return {Cause::NotFound, QStringLiteral("The connection to the records server failed.")};
    if (state.startsWith(u"42"))
        return {Cause::TableMissing, QStringLiteral("The records database on the server does not have what the command needs.")};
    if (state.startsWith(u"53"))
        return {Cause::DiskFull, QStringLiteral("The records server is out of resources.")};
    return {Cause::Failed, QStringLiteral("The records server failed the command.")};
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
        PGresult* result() const { return result_.get(); }

    private:
        std::shared_ptr<PGresult> result_;
    };

    // Runs one statement with `values` bound to $1, $2, ... in text format.
    Result<Answer> run(const QByteArray& sql, const Values& values, Kind kind = Kind::Read)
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
            return withoutPasswords(where + u'.', secrets_);
        return withoutPasswords(where + QStringLiteral(", ") + described_ + u'.', secrets_);
    }

    // How the last connection reaches the server (see connectionSecurity()).
    const QString& security() const { return security_; }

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
        return failure(Cause::LostConnection,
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

    // The SQLSTATE, when the server gave one, goes beside the cause (read
    // from the detail where libpq wrote it into its text).
    Status failure(Cause cause, const QString& words, const QString& detail, QString state = {}) const
    {
        QString message = words + u' ' + where();
        if (!detail.isEmpty())
            message += QStringLiteral(" (") + detail + u')';
        if (state.isEmpty())
            state = sqlstateIn(detail);
        return Status::failure(cause, state.isEmpty() ? QString() : QStringLiteral("SQLSTATE ") + state,
                               withoutPasswords(message, secrets_));
    }

    void drop()
    {
        if (conn_)
            PQfinish(conn_);
        conn_ = nullptr;
    }

    Status open(Clock::time_point deadline)
    {
        if (const Status safe = refuseBeforeConnecting(); !safe)
            return safe;
        const ConnectionSettings settings(service_);
        PGconn* conn = PQconnectStartParams(settings.keywords(), settings.values(), 0);
        if (!conn)
            return failure(Cause::OutOfMemory, QStringLiteral("There is not enough memory to connect to the records server."), {});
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
        if (const Status secure = checkConnected(conn); !secure) {
            PQfinish(conn);
            return secure;
        }
        PQsetnonblocking(conn, 1);
        conn_ = conn;
        ++openings_;
        keepFatalNotices();
        // The waits: a row lock as long as the file's busy wait; a statement
        // ended by the server before this side gives up on it. With them,
        // whether the tables are of a design older than the history's.
        const int statementMs = std::max(500, clientWaitMs() * 7 / 8);
        const auto set = send("SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false), "
                              "to_regclass($3) IS NOT NULL AND to_regclass($4) IS NULL",
                              {QByteArray::number(options_.busyTimeoutMs), QByteArray::number(statementMs),
                               quoted(testResultsTable), quoted(historyTable)},
                              Kind::Read, deadline);
        if (!set) {
            drop();  // never used without its waits
            return set.status();
        }
        if (const Status fits = checkServerFits(set->bytes(0, 2) == "t"); !fits) {
            drop();
            return fits;
        }
        return {};
    }

    // A service that would reach a host over the network without checking
    // the server's certificate, or whose host is not a host name (a line
    // that runs on), is refused here: nothing has been sent anywhere yet.
    Status refuseBeforeConnecting()
    {
        const ResolvedService resolved = resolveService(service_);
        secrets_ = resolved.secrets;
        networkHost_.clear();
        if (!resolved.resolved)
            return {};  // libpq says why as it connects, before reaching any host
        for (qsizetype i = 0; i < resolved.hosts.size(); ++i) {
            const QString& host = resolved.hosts.at(i);
            if (host.contains(QRegularExpression(QStringLiteral("[\\s=]"))))
                return failure(Cause::NotFound,
                               QStringLiteral("The connection service \"%1\" is written wrongly: its host is \"%2\", "
                                              "more than a host name. Each setting goes on a line of its own in %3.")
                                   .arg(service_, host, serviceFileNamed()),
                               {});
            if (!staysOnThisMachine(host, resolved.hostaddrs.at(i)) && networkHost_.isEmpty())
                networkHost_ = host.isEmpty() ? resolved.hostaddrs.at(i) : host;
        }
        if (networkHost_.isEmpty() || resolved.sslmode == u"verify-full" || resolved.sslmode == u"verify-ca")
            return {};
        const QString root = resolved.sslrootcert.isEmpty() ? QStringLiteral("/etc/clorvane/shop-ca.crt")
                                                            : resolved.sslrootcert;
        return failure(Cause::NotFound,
                       QStringLiteral("The records server %1 is reached over the network, and the connection service "
                                      "\"%2\" does not have its certificate checked (sslmode=%3): another machine "
                                      "could pose as the server or read the tests. Add the lines sslmode=verify-full "
                                      "and sslrootcert=%5 (the shop's CA certificate) to the section [%2] in %4. "
                                      "Nothing was sent to the server.")
                           .arg(networkHost_, service_, resolved.sslmode, serviceFileNamed(), root),
                       {});
    }

    QString serviceFileNamed() const
    {
        const QString file = serviceFile(service_);
        return file.isEmpty() ? QStringLiteral("the service file") : file;
    }

    // A connection over the network must be encrypted; what it is, said by
    // connectionSecurity(). Its client encoding is UTF-8.
    Status checkConnected(PGconn* conn)
    {
        const bool encrypted = PQsslInUse(conn);
        if (!networkHost_.isEmpty() && !encrypted)
            return failure(Cause::NotFound,
                           QStringLiteral("The connection to the records server %1 is not encrypted, so it is not "
                                          "used (the service asks for sslmode=verify-full).")
                               .arg(networkHost_),
                           {});
        const char* encoding = PQparameterStatus(conn, "client_encoding");
        if (!encoding || qstrcmp(encoding, "UTF8") != 0)
            return failure(Cause::NotFound,
                           QStringLiteral("The records server does not speak UTF-8 with this program (client_encoding "
                                          "%1), so it is not used.")
                               .arg(QString::fromUtf8(encoding ? encoding : "unknown")),
                           {});
        security_ = describeSecurity(conn, encrypted);
        serverEncoding_ = QString::fromUtf8(PQparameterStatus(conn, "server_encoding"));
        return {};
    }

    QString describeSecurity(PGconn* conn, bool encrypted) const
    {
        QString sslmode;
        QString root;
        PQconninfoOption* options = PQconninfo(conn);
        for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
            if (option->val && qstrcmp(option->keyword, "sslmode") == 0)
                sslmode = QString::fromUtf8(option->val);
            else if (option->val && qstrcmp(option->keyword, "sslrootcert") == 0)
                root = QString::fromUtf8(option->val);
        }
        PQconninfoFree(options);
        const QString host = QString::fromUtf8(PQhost(conn));
        QString tls;
        if (encrypted) {
            const char* protocol = PQsslAttribute(conn, "protocol");
            tls = QStringLiteral("encrypted (%1)").arg(QString::fromUtf8(protocol ? protocol : "TLS"));
        }
        if (networkHost_.isEmpty()) {
            const QString where = host.startsWith(u'/') ? QStringLiteral("through the socket folder %1 on this machine").arg(host)
                                                        : QStringLiteral("to %1 on this machine").arg(host);
            return QStringLiteral("The connection goes %1, not over a network%2.")
                .arg(where, encrypted ? QStringLiteral(", ") + tls : QStringLiteral(", and is not encrypted"));
        }
        if (sslmode == u"verify-full")
            return QStringLiteral("The connection is %1, and the server was verified as %2: its certificate is made for "
                                  "that name and signed by the certificate authority in %3.")
                .arg(tls, host, root);
        return QStringLiteral("The connection is %1, and the server's certificate was verified as signed by the "
                              "certificate authority in %2 (sslmode=%3: the name %4 in it is not checked).")
            .arg(tls, root, sslmode, host);
    }

    // The program's own connections refuse a database not in UTF-8 and tables
    // of the design before the history (the tools' take them, to move out of
    // such a database or to bring the tables up to date).
    Status checkServerFits(bool olderTables) const
    {
        if (options_.utf8DatabaseOnly && serverEncoding_ != u"UTF8")
            return failure(Cause::NotFound,
                           QStringLiteral("The records database on the server is not in UTF-8 (it is in %1), so it "
                                          "cannot keep every name and note as typed. Make a database in UTF-8 "
                                          "(createdb --encoding=UTF8) and copy the records into it with "
                                          "clorvane-newdb --copy.")
                               .arg(serverEncoding_),
                           {});
        if (options_.currentTablesOnly && olderTables)
            return failure(Cause::NotFound,
                           QStringLiteral("The records tables on the server are older than this version of Clorvane "
                                          "needs (they keep no history of changed and deleted tests). The owner of "
                                          "the tables brings them up to date, keeping every test, with "
                                          "clorvane-newdb --upgrade service=NAME, NAME being a connection service "
                                          "with the owner's login."),
                           {});
        return {};
    }

    Status connectFailure(PGconn* conn, bool late)
    {
        const QString text = oneLine(PQerrorMessage(conn));
        if (late)
            return unansweredNow(failure(Cause::NotFound,
                                         QStringLiteral("The records server cannot be reached: it did not answer in time."),
                                         QStringLiteral("no answer within %1 seconds").arg(options_.deadlineMs / 1000.0)));
        if (PQconnectionNeedsPassword(conn)) {
            if (const QString ignored = ignoredPasswordFile(conn); !ignored.isEmpty())
                return failure(Cause::LoginRefused, ignored, text);
            return failure(Cause::LoginRefused,
                           QStringLiteral("The records server asks for a password, and none is known for this login "
                                          "(it belongs in ~/.pgpass)."),
                           text);
        }
        const QString state = sqlstateIn(text);
        if (!state.isEmpty())
            return failure(causeOf(state).cause, causeOf(state).words, text);
        // sslmode=verify-full: a server this PC cannot trust is not used.
        if (text.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
            return failure(Cause::NotFound,
                           QStringLiteral("The records server's certificate is not trusted: it is not signed by the "
                                          "authority in the service's sslrootcert, or not made for the host name "
                                          "the service gives."),
                           text);
        if (text.contains(QLatin1String("definition of service")))
            return failure(Cause::NotFound,
                           QStringLiteral("The connection service \"%1\" is not defined (pg_service.conf).").arg(service_),
                           text);
        return failure(Cause::NotFound, QStringLiteral("The records server cannot be reached."), text);
    }

    // When the password file libpq reads (passfile, $PGPASSFILE or
    // ~/.pgpass) is there but ignored, as libpq ignores one that others may
    // read or that is not a plain file: what to do about it.
    static QString ignoredPasswordFile(PGconn* conn)
    {
        QString file;
        PQconninfoOption* options = PQconninfo(conn);
        for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
            if (option->val && qstrcmp(option->keyword, "passfile") == 0)
                file = QString::fromUtf8(option->val);
        }
        PQconninfoFree(options);
        if (file.isEmpty())
            return {};
        struct stat info {};
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return {};
        const QString home = QDir::homePath() + QStringLiteral("/.pgpass");
        const QString shown = file == home ? QStringLiteral("~/.pgpass") : file;
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("The records server asks for a password, and the password file %1 is not a plain "
                                  "file, so it is not read.")
                .arg(shown);
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return {};
        return QStringLiteral("The records server asks for a password, and the password file %1 is not read: others "
                              "may read it. Make it this user's alone with: chmod 600 %1")
            .arg(shown);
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
            return failure(Cause::LostConnection, QStringLiteral("The records server gave no answer."), {});
        return *answer;
    }

    Status statementFailure(const PGresult* error) const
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
        ServerCause cause = state.isEmpty() ? ServerCause{Cause::LostConnection, QStringLiteral("The connection to the records server was lost.")}
                                      : causeOf(state);
        return mayHaveWritten(failure(cause.cause, cause.words, detail), kind);
    }

    // No answer by the deadline, not even to the cancel: the connection is
    // given up (its state is unknown) and the next call opens another.
    Status late(Kind kind)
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
            status.cause(), status.nativeCode(), status.message() + QStringLiteral(" The change may have been stored or not: read the list again to see."));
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
    QStringList secrets_;    // what the service holds that no message may show
    QString networkHost_;    // the host reached over the network; empty: this machine only
    QString security_;
    QString serverEncoding_;
    std::optional<Clock::time_point> unansweredAt_;
    Status unanswered_;
};

namespace {

using Connection = PostgresRecords::Connection;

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

namespace {

ServerOptions programOptions(ServerOptions options)
{
    options.utf8DatabaseOnly = true;
    options.currentTablesOnly = true;
    return options;
}

} // namespace

PostgresRecords::PostgresRecords(QString service, ServerOptions options)
    : service_(service), connection_(std::make_unique<Connection>(std::move(service), programOptions(options)))
{
}

PostgresRecords::~PostgresRecords() = default;

QString PostgresRecords::where() const
{
    return connection_->where();
}

QString PostgresRecords::connectionSecurity() const
{
    return connection_->security();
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

Result<std::vector<StoredLine>> PostgresRecords::linesBefore(std::optional<std::int64_t> belowKey, std::int64_t skip,
                                                             int limit)
{
    if (!belowKey)
        return lines(lineQuery(dialect, LineOrder::Older, false), {QByteArray::number(limit), QByteArray::number(skip)});
    return lines(lineQuery(dialect, LineOrder::Older, true),
                 {QByteArray::number(limit), QByteArray::number(skip), QByteArray::number(*belowKey)});
}

Result<std::vector<StoredLine>> PostgresRecords::linesAfter(std::optional<std::int64_t> aboveKey, std::int64_t skip,
                                                            int limit)
{
    if (!aboveKey)
        return lines(lineQuery(dialect, LineOrder::Newer, false), {QByteArray::number(limit), QByteArray::number(skip)});
    return lines(lineQuery(dialect, LineOrder::Newer, true),
                 {QByteArray::number(limit), QByteArray::number(skip), QByteArray::number(*aboveKey)});
}

Result<std::optional<StoredTest>> PostgresRecords::findFirst(QByteArrayView entry)
{
    // The server keeps valid UTF-8 without NUL only: no stored test has
    // another entry.
    if (!entry.isValidUtf8() || entry.contains('\0'))
        return std::optional<StoredTest>();
    // Answered from the index on the entry's digest; the entry itself is
    // compared too, as two entries may share one.
    const auto answer = connection_->run("SELECT " + allColumns(dialect) + " FROM " + testResults + " WHERE md5("
                                             + listEntryExpression() + ") = md5($1) AND " + listEntryExpression()
                                             + " = $1 ORDER BY \"ID\" LIMIT 1",
                                         {entry.toByteArray()});
    if (!answer)
        return answer.status();
    if (answer->rows() == 0)
        return std::optional<StoredTest>();
    StoredTest test;
    test.key = answer->integer(0, 0);
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        const QByteArrayView bytes = answer->bytes(0, int(i) + 1);
        if (!bytes.isNull()) {
            test.fields.*waterTestColumns[i].field = QString::fromUtf8(bytes);
            test.stored[i] = bytes.toByteArray();
        }
    }
    return std::optional<StoredTest>(std::move(test));
}

Result<std::int64_t> PostgresRecords::insert(const WaterTest& test)
{
    QByteArray columns;
    QByteArray placeholders;
    Values values;
    for (const ColumnBinding& binding : waterTestColumns) {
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

Result<int> PostgresRecords::updateIfUnchanged(const StoredTest& asked, const WaterTest& test,
                                               const std::vector<std::size_t>& columns)
{
    Values values;
    for (std::size_t column : columns)
        values.push_back(valueOf(test.*waterTestColumns[column].field));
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

Result<PostgresRecords::Rows> PostgresRecords::rowsOf(const QByteArray& sql, const std::vector<QByteArray>& values)
{
    const auto answer = connection_->run(sql, Values(values.begin(), values.end()));
    if (!answer)
        return answer.status();
    Rows rows(std::size_t(answer->rows()));
    const int columns = rows.empty() ? 0 : PQnfields(answer->result());
    for (int row = 0; row < answer->rows(); ++row) {
        rows[std::size_t(row)].reserve(std::size_t(columns));
        for (int column = 0; column < columns; ++column) {
            const QByteArrayView bytes = answer->bytes(row, column);
            rows[std::size_t(row)].push_back(bytes.isNull() ? std::nullopt : std::optional(bytes.toByteArray()));
        }
    }
    return rows;
}

Result<std::int64_t> PostgresRecords::changeMarker()
{
    // The counter is bumped once by every statement that writes either
    // table, at its commit: this backend's own are taken off again.
    const auto answer = connection_->run("SELECT \"Count\" FROM " + quoted(changesTable), {});
    if (!answer)
        return answer.status();
    if (answer->rows() != 1)
        return Status::failure(Cause::TableMissing, {}, QStringLiteral("The change counter of the records database is missing. ")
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

namespace {

const QByteArray history = quoted(historyTable);
const QByteArray changes = quoted(changesTable);
const QByteArray countFunction = "\"Count a change\"";
const QByteArray keepFunction = "\"Keep replaced tests\"";
const QByteArray restoreFunction = "\"Restore a test\"";
const char listEntryIndex[] = "Test Results by list entry digest";
// The index of the design before: on the whole list entry, which a long
// entry does not fit into.
const char wholeEntryIndex[] = "Test Results by list entry";

// The 19 text columns, each after `prefix`, joined by `separator`.
QByteArray textColumns(const QByteArray& prefix = {}, const QByteArray& separator = ", ")
{
    QByteArray list;
    for (const ColumnBinding& binding : waterTestColumns)
        list += (list.isEmpty() ? QByteArray() : separator) + prefix + quoted(binding.column);
    return list;
}

// A statement that, in the transaction making or bringing up to date the
// tables, sets the search_path to the schema they are in with pg_temp last:
// the functions made after it keep it (SET search_path FROM CURRENT), so no
// table of a session's own stands in for the owner's in them.
QByteArray pinSearchPath()
{
    return "DO $$BEGIN PERFORM set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true); END$$";
}

QByteArray testsTableStatement()
{
    QByteArray table = "CREATE TABLE " + testResults + " (\n    \"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const ColumnBinding& binding : waterTestColumns)
        table += ",\n    " + quoted(binding.column) + " text";
    return "-- The stored tests: the key keeps the order of storing and is never given twice.\n" + table + "\n)";
}

// The list's lookup compares the whole entry; the index holds its digest,
// which fits whatever the entry's length.
QByteArray listEntryIndexStatement()
{
    return "-- The list's lookup (a line is the date, \" - \", the name), by a digest of any length of line.\n"
           "CREATE INDEX " + quoteIdentifier(QLatin1String(listEntryIndex)) + " ON " + testResults + " (md5("
           + listEntryExpression() + "))";
}

// A customer's history: the tests of one name, newest first, by the digest
// of the name (which fits whatever its length) and the key.
QByteArray nameIndexStatement()
{
    return "-- A customer's history (the tests of one name, newest first), by a digest of any length of name.\n"
           "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(QLatin1String(nameIndexOnServer)) + " ON " + testResults
           + " (md5(" + quoted(nameColumn) + "), \"ID\")";
}

std::vector<QByteArray> namesAndChangesStatements()
{
    return {"-- The names offered for filing a test, in the order of their keys.\n"
            "CREATE TABLE " + quoted(namesTable) + " (\n    \"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n    "
                + quoted(nameColumn) + " text\n)",
            "-- One row counting every statement that changed either table, so that a program sees cheaply that\n"
            "-- another one changed the records.\n"
            "CREATE TABLE " + changes + " (\n    \"Only\" boolean PRIMARY KEY DEFAULT true CHECK (\"Only\"),\n"
                "    \"Count\" bigint NOT NULL DEFAULT 0\n)",
            "INSERT INTO " + changes + " DEFAULT VALUES"};
}

// The counter's function, run with its owner's rights: the program's role
// may only read the counter.
QByteArray countFunctionStatement()
{
    return "CREATE OR REPLACE FUNCTION " + countFunction
           + "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
             "BEGIN\n    UPDATE " + changes + " SET \"Count\" = \"Count\" + 1;\n    RETURN NULL;\nEND$$";
}

std::vector<QByteArray> countTriggerStatements()
{
    std::vector<QByteArray> sql;
    for (const char* counted : {testResultsTable, namesTable})
        sql.push_back("CREATE TRIGGER \"Count changes\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + quoted(counted)
                      + "\n    FOR EACH STATEMENT EXECUTE FUNCTION " + countFunction + "()");
    return sql;
}

// The history: its table, the triggers that fill it as the owner, and the
// owner's way to put a version back.
std::vector<QByteArray> historyStatements()
{
    QByteArray table = "-- Every version of a stored test that an UPDATE overwrote, a DELETE removed or a TRUNCATE emptied,\n"
                       "-- with the change, the login that made it, from where and when. Only the owner reads it.\n"
                       "CREATE TABLE " + history + " (\n"
                       "    \"Entry\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
                       "    \"Change\" text NOT NULL,\n"
                       "    \"By\" text NOT NULL,\n"
                       "    \"From\" inet,\n"
                       "    \"At\" timestamptz NOT NULL,\n"
                       "    \"ID\" bigint NOT NULL";
    for (const ColumnBinding& binding : waterTestColumns)
        table += ",\n    " + quoted(binding.column) + " text";
    table += "\n)";
    const QByteArray kept = "INSERT INTO " + history + " (\"Change\", \"By\", \"From\", \"At\", \"ID\", " + textColumns()
                            + ")\n        SELECT TG_OP, session_user, inet_client_addr(), statement_timestamp(), \"ID\", "
                            + textColumns();
    const QByteArray keep = "-- Run as the owner, whoever changes the tests.\n"
                            "CREATE FUNCTION " + keepFunction
                            + "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
                              "BEGIN\n    IF TG_OP = 'TRUNCATE' THEN\n        " + kept + "\n        FROM " + testResults
                            + " ORDER BY \"ID\";\n    ELSE\n        " + kept
                            + "\n        FROM replaced ORDER BY \"ID\";\n    END IF;\n    RETURN NULL;\nEND$$";
    const QByteArray trigger = "CREATE TRIGGER ";
    const QByteArray each = "\n    FOR EACH STATEMENT EXECUTE FUNCTION " + keepFunction + "()";
    const QByteArray restore =
        "-- The owner's: SELECT \"Restore a test\"(entry) puts the version kept as that entry back, over the test\n"
        "-- when it is there, else as a test again with its key.\n"
        "CREATE FUNCTION " + restoreFunction + "(entry bigint) RETURNS text LANGUAGE plpgsql SET search_path FROM CURRENT AS $$\n"
        "DECLARE\n    kept " + history + ";\n"
        "BEGIN\n    SELECT * INTO STRICT kept FROM " + history + " WHERE \"Entry\" = entry;\n"
        "    UPDATE " + testResults + " SET (" + textColumns() + ")\n        = (" + textColumns("kept.")
        + ")\n        WHERE \"ID\" = kept.\"ID\";\n"
          "    IF NOT FOUND THEN\n        INSERT INTO " + testResults + " (\"ID\", " + textColumns()
        + ") OVERRIDING SYSTEM VALUE\n            VALUES (kept.\"ID\", " + textColumns("kept.") + ");\n    END IF;\n"
          "    RETURN format('test %s as it was before the %s by %s at %s', kept.\"ID\", kept.\"Change\", kept.\"By\", kept.\"At\");\n"
          "END$$";
    return {table,
            keep,
            trigger + "\"Keep replaced tests\" AFTER UPDATE ON " + testResults + " REFERENCING OLD TABLE AS replaced" + each,
            trigger + "\"Keep deleted tests\" AFTER DELETE ON " + testResults + " REFERENCING OLD TABLE AS replaced" + each,
            trigger + "\"Keep truncated tests\" BEFORE TRUNCATE ON " + testResults + each,
            restore,
            "REVOKE EXECUTE ON FUNCTION " + restoreFunction + "(bigint) FROM PUBLIC"};
}

// The rights: every role but the owner that may insert or update stored
// tests may do so on the 19 text columns only (never "ID"); none may
// truncate them, write the counter or touch the history. Then the program's
// role (when it exists and is not the one making the tables) gets what the
// program does, and no more.
QByteArray rightsStatement()
{
    const QByteArray role = QByteArray(programRole);
    const QByteArray grantee = "CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END";
    const QByteArray others = " FROM pg_class c, aclexplode(c.relacl) a WHERE c.oid = ";
    const QByteArray notOwner = "::regclass AND a.grantee <> c.relowner";
    return "-- Who may do what (any right given before, as by default privileges, made to fit).\n"
           "DO $$\nDECLARE\n    r record;\nBEGIN\n"
           "    FOR r IN SELECT " + grantee + " AS name, bool_or(a.privilege_type = 'INSERT') AS inserts,\n"
           "            bool_or(a.privilege_type = 'UPDATE') AS updates\n        " + others.mid(1) + "'" + testResults + "'"
           + notOwner + " GROUP BY a.grantee LOOP\n"
           "        EXECUTE format('REVOKE INSERT, UPDATE, TRUNCATE, TRIGGER, REFERENCES ON " + testResults + " FROM %s', r.name);\n"
           "        IF r.inserts THEN\n            EXECUTE format('GRANT INSERT (" + textColumns() + ") ON " + testResults
           + " TO %s', r.name);\n        END IF;\n"
           "        IF r.updates THEN\n            EXECUTE format('GRANT UPDATE (" + textColumns() + ") ON " + testResults
           + " TO %s', r.name);\n        END IF;\n    END LOOP;\n"
           "    FOR r IN SELECT DISTINCT " + grantee + " AS name" + others + "'" + changes + "'" + notOwner
           + " AND a.privilege_type <> 'SELECT' LOOP\n"
           "        EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, TRIGGER, REFERENCES ON " + changes + " FROM %s', r.name);\n"
           "    END LOOP;\n"
           "    FOR r IN SELECT DISTINCT " + grantee + " AS name" + others + "'" + history + "'" + notOwner + " LOOP\n"
           "        EXECUTE format('REVOKE ALL ON " + history + " FROM %s', r.name);\n    END LOOP;\n"
           "    IF EXISTS (SELECT FROM pg_roles WHERE rolname = '" + role + "') AND current_user <> '" + role + "' THEN\n"
           "        GRANT SELECT, DELETE ON " + testResults + " TO " + role + ";\n"
           "        GRANT INSERT (" + textColumns() + "),\n            UPDATE (" + textColumns() + ") ON " + testResults
           + " TO " + role + ";\n"
           "        GRANT SELECT ON " + quoted(namesTable) + ", " + changes + " TO " + role + ";\n"
           "    END IF;\nEND$$";
}

// Which of the records tables the database has: those of both designs, and
// the history.
struct TablesThere {
    int older = 0;  // of "Test Results", "Names" and "Changes"
    bool history = false;
};

Result<TablesThere> tablesThere(Connection& connection)
{
    const auto found = connection.run(
        "SELECT (SELECT count(*) FROM unnest(ARRAY[$1, $2, $3]::text[]) AS wanted(name) WHERE to_regclass(name) IS NOT NULL), "
        "to_regclass($4) IS NOT NULL",
        {quoted(testResultsTable), quoted(namesTable), changes, history});
    if (!found)
        return found.status();
    return TablesThere{int(found->integer(0, 0)), found->bytes(0, 1) == "t"};
}

// Runs `work` in one transaction on a new connection to `service`: commits
// when it succeeds, rolls back otherwise.
template <class Work>
Status inTransaction(const QString& service, const ServerOptions& options, Work work)
{
    Connection connection(service, options);
    connection.keepToOneSession();  // all of it in one transaction, or nothing
    const auto begun = connection.run("BEGIN", {}, Connection::Kind::Write);
    if (!begun)
        return begun.status();
    if (Status done = work(connection); !done) {
        if (connection.isOpen())  // a lost session took its transaction with it
            connection.run("ROLLBACK", {});
        return done;
    }
    const auto committed = connection.run("COMMIT", {}, Connection::Kind::Write);
    return committed ? Status() : committed.status();
}

Status runAll(Connection& connection, const std::vector<QByteArray>& statements)
{
    for (const QByteArray& statement : statements) {
        const auto done = connection.run(statement, {}, Connection::Kind::Write);
        if (!done)
            return done.status();
    }
    return {};
}

} // namespace

std::vector<QByteArray> serverSchema()
{
    std::vector<QByteArray> sql{pinSearchPath(), testsTableStatement(), listEntryIndexStatement(), nameIndexStatement()};
    for (const auto& part : {namesAndChangesStatements(), std::vector<QByteArray>{countFunctionStatement()},
                             countTriggerStatements(), historyStatements()})
        sql.insert(sql.end(), part.begin(), part.end());
    sql.push_back(rightsStatement());
    return sql;
}

Status createServerTables(const QString& service, const QStringList& names, ServerOptions options)
{
    options.utf8DatabaseOnly = true;
    return inTransaction(service, options, [&](Connection& connection) {
        const auto there = tablesThere(connection);
        if (!there)
            return there.status();
        if (there->older != 0 || there->history)
            return Status::failure(Cause::NotFound, {},
                                   QStringLiteral("The records tables exist already on the server. ") + connection.where());
        if (Status made = runAll(connection, serverSchema()); !made)
            return made;
        for (const QString& name : names) {
            const auto added = connection.run("INSERT INTO " + quoted(namesTable) + " (" + quoted(nameColumn) + ") VALUES ($1)",
                                              {name.toUtf8()}, Connection::Kind::Write);
            if (!added)
                return added.status();
        }
        return Status();
    });
}

Result<bool> upgradeServerTables(const QString& service, ServerOptions options)
{
    options.utf8DatabaseOnly = true;
    bool upgraded = false;
    const Status status = inTransaction(service, options, [&](Connection& connection) {
        const auto there = tablesThere(connection);
        if (!there)
            return there.status();
        if (there->older == 3 && there->history) {
            // Of this design, perhaps made before the history's index came in.
            const auto indexed = connection.run("SELECT to_regclass($1) IS NOT NULL",
                                                {quoteIdentifier(QLatin1String(nameIndexOnServer))});
            if (!indexed)
                return indexed.status();
            if (indexed->bytes(0, 0) == "t")
                return Status();  // of this design already
            if (Status done = runAll(connection, {nameIndexStatement()}); !done)
                return done;
            upgraded = true;
            return Status();
        }
        if (there->older != 3 || there->history)
            return Status::failure(Cause::NotFound, {},
                                   QStringLiteral("The records database on the server does not have the tables "
                                                  "\"Test Results\", \"Names\" and \"Changes\" of an earlier version "
                                                  "(%1 of them, %2): there is nothing to bring up to date. Make the "
                                                  "tables with clorvane-newdb service=NAME. ")
                                           .arg(there->older)
                                           .arg(there->history ? QStringLiteral("and \"Test History\"")
                                                               : QStringLiteral("without \"Test History\""))
                                       + connection.where());
        // No program writes meanwhile; one that does holds this back for
        // the wait only, then the upgrade fails and changes nothing.
        std::vector<QByteArray> sql{"LOCK TABLE " + testResults + ", " + quoted(namesTable) + ", " + changes
                                        + " IN ACCESS EXCLUSIVE MODE",
                                    pinSearchPath(),
                                    "DROP INDEX IF EXISTS " + quoteIdentifier(QLatin1String(wholeEntryIndex)),
                                    listEntryIndexStatement(), nameIndexStatement(), countFunctionStatement()};
        const std::vector<QByteArray> kept = historyStatements();
        sql.insert(sql.end(), kept.begin(), kept.end());
        sql.push_back(rightsStatement());
        if (Status done = runAll(connection, sql); !done)
            return done;
        upgraded = true;
        return Status();
    });
    if (!status)
        return status;
    return upgraded;
}

} // namespace records
