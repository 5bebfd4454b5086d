// Opening the connection to a records server: the service refused before
// anything is sent when it would reach the network unchecked, the opening
// polled under the call's deadline, the connection checked once made
// (encrypted over a network, UTF-8, a database and tables this program
// uses), its waits set, and why an opening failed.
#include "core/postgres/postgres_connection.h"

#include "core/postgres/postgres_errors.h"
#include "core/postgres/postgres_service.h"
#include "core/records/records_location.h"
#include "core/records/sql_dialect.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace records {

namespace {

void ignoreNotice(void*, const PGresult*) {}

} // namespace

using Connection = ServerConnection;

// A FATAL the server sends while the connection is idle (an administrator
// ended the session, a shutdown) comes as a notice: it is kept, so that
// the loss found next names its cause.
void Connection::keepFatalNotices()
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

void Connection::describe(PGconn* conn)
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

Status Connection::open(Clock::time_point deadline)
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
    // whether the tables are of a design older than the one that keeps replaced tests,
    // and whether they keep what a test meant (both designs since are used).
    const int statementMs = std::max(500, clientWaitMs() * 7 / 8);
    const auto set = send("SELECT set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false), "
                          "to_regclass($3) IS NOT NULL AND to_regclass($4) IS NULL, "
                          "(SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($3) AND attnum > 0 "
                          "AND NOT attisdropped AND attname IN ($5, $6)) = 2",
                          {QByteArray::number(options_.busyTimeoutMs), QByteArray::number(statementMs),
                           quoted(testResultsTable), quoted(replacedTestsTable), QByteArray(momentColumn),
                           QByteArray(localeColumn)},
                          Kind::Read, deadline);
    if (!set) {
        drop();  // never used without its waits
        return set.status();
    }
    if (const Status fits = checkShape(*set, {1, 4}, QStringLiteral("the settings of the connection")); !fits) {
        drop();
        return fits;
    }
    if (const Status fits = checkServerFits(set->bytes(0, 2) == "t"); !fits) {
        drop();
        return fits;
    }
    keepsMeaning_ = set->bytes(0, 3) == "t";
    return {};
}

// A connection string given for a service's name, a service file that
// cannot be read, a service that would reach a host
// over the network without checking the server's certificate, or whose host
// is not a host name (a line that runs on), is refused here: nothing has
// been sent anywhere yet.
Status Connection::refuseBeforeConnecting()
{
    if (!Location::isServiceName(service_))
        return failure(Cause::NotFound,
                       QStringLiteral("The connection service \"%1\" is not a name: a connection string or URI was "
                                      "given where a service's name goes. Name a service defined in a service file "
                                      "(pg_service.conf), with its settings in its section there and the password "
                                      "in ~/.pgpass. Nothing was sent to any server.")
                           .arg(Location::shownService(service_)),
                       {});
    if (const ServiceLookup lookup = lookUpService(service_); !lookup.problem.isEmpty())
        return failure(Cause::NotFound, lookup.problem, {});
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

QString Connection::serviceFileNamed() const
{
    const QString file = serviceFile(service_);
    return file.isEmpty() ? QStringLiteral("the service file") : file;
}

// A connection over the network must be encrypted; what it is, said by
// connectionSecurity(). Its client encoding is UTF-8.
Status Connection::checkConnected(PGconn* conn)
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

QString Connection::describeSecurity(PGconn* conn, bool encrypted) const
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
// of the design before the replaced tests were kept (the tools' take them, to move out of
// such a database or to bring the tables up to date).
Status Connection::checkServerFits(bool olderTables) const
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

Status Connection::connectFailure(PGconn* conn, bool late)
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
QString Connection::ignoredPasswordFile(PGconn* conn)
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

} // namespace records
