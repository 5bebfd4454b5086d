#pragma once

#include <QFile>
#include <QTest>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/postgres/postgres_records.h"
#include "core/sqlite/records_file.h"

#include <libpq-fe.h>

#include <memory>
#include <optional>

// A plain libpq connection, independent of the backend under test: makes
// fixtures on the private test server and checks what it really holds.
// Connects through a libpq service (with_private_postgres.sh defines them).
class PlainPostgres {
public:
    explicit PlainPostgres(const QString& service)
    {
        // Never read-only, whatever the database's default is made to be.
        const QByteArray conninfo = "service=" + service.toUtf8()
                                    + " application_name=clorvane-test-fixture options='-c default_transaction_read_only=off'";
        conn = PQconnectdb(conninfo.constData());
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    }
    ~PlainPostgres() { PQfinish(conn); }
    PlainPostgres(const PlainPostgres&) = delete;
    PlainPostgres& operator=(const PlainPostgres&) = delete;

    bool connected() const { return PQstatus(conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(conn)); }

    // Runs `sql` (several statements may be given): the SQLSTATE of a
    // failure, the empty text on success, "no connection" without one.
    QString exec(const QString& sql)
    {
        if (!connected())
            return QStringLiteral("no connection");
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        QString state;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            state = code ? QString::fromLatin1(code) : QStringLiteral("failed");
        }
        PQclear(result);
        return state;
    }

    // The column values of every row the query gives, joined with '|', a
    // null as "<null>" (as Plain does for a file).
    QStringList rows(const QString& sql)
    {
        if (!connected())
            return {QStringLiteral("error: no connection")};
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        QStringList out;
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            out << QStringLiteral("error: ") + QString::fromUtf8(PQresultErrorMessage(result));
        } else {
            for (int row = 0; row < PQntuples(result); ++row) {
                QStringList fields;
                for (int column = 0; column < PQnfields(result); ++column) {
                    fields << (PQgetisnull(result, row, column)
                                   ? QStringLiteral("<null>")
                                   : QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column)));
                }
                out << fields.join(u'|');
            }
        }
        PQclear(result);
        return out;
    }

    PGconn* conn = nullptr;
};

// The private server that tests/support/with_private_postgres.sh started.
namespace private_server {

// Whether the cases run on the private server (CLORVANE_TEST_BACKEND=server,
// as clorvane_store_test registers a test's second run) or on a records file.
inline bool onServer()
{
    return qEnvironmentVariable("CLORVANE_TEST_BACKEND") == u"server";
}

// The service of the program's login, of the tables' owner, of a login
// that is a member of the program's role, and of the server's superuser.
inline QString storeService()
{
    return qEnvironmentVariable("CLORVANE_PG_SERVICE");
}

inline QString ownerService()
{
    return qEnvironmentVariable("CLORVANE_PG_OWNER");
}

inline QString memberService()
{
    return qEnvironmentVariable("CLORVANE_PG_MEMBER");
}

inline QString adminService()
{
    return qEnvironmentVariable("CLORVANE_PG_ADMIN");
}

// Runs pg_ctl on the private server ("stop -m fast", "start"...).
inline int pgCtl(const QStringList& arguments)
{
    QStringList command = qEnvironmentVariable("CLORVANE_PG_CTL").split(u' ', Qt::SkipEmptyParts);
    const QString data = qEnvironmentVariable("CLORVANE_PG_DATA");
    const QString program = command.takeFirst();
    return QProcess::execute(program, command + QStringList{QStringLiteral("-D"), data, QStringLiteral("-w"),
                                                            QStringLiteral("-t"), QStringLiteral("30"),
                                                            QStringLiteral("-l"), data + QStringLiteral("/../server.log")}
                                          + arguments);
}

// Empties the private server's database of the records tables and all
// that goes with them (the schema public made anew, as a new database has
// it): the empty text, or what failed.
inline QString dropServerTables(PlainPostgres& admin)
{
    const QString dropped = admin.exec(QStringLiteral("DROP SCHEMA public CASCADE; "
                                                      "CREATE SCHEMA public AUTHORIZATION pg_database_owner; "
                                                      "GRANT USAGE ON SCHEMA public TO PUBLIC"));
    return dropped.isEmpty() ? QString() : QStringLiteral("dropping the tables: ") + dropped;
}

// Drops the records tables from the private server's database and makes
// them anew, as the program's tool makes them run by their owner (offering
// `names`): the empty text, or what failed.
inline QString freshServerTables(PlainPostgres& admin, const QStringList& names = {})
{
    // Everything of the tables but their rows and counters, in one text: the
    // columns, indexes, triggers (and whether they fire), functions, owners,
    // tablespaces and every right. Tables that still read as they did when
    // they were made are only emptied, which takes a fraction of making them
    // anew; tables a case changed in any other way are made anew.
    static const QString design = QStringLiteral(
        "SELECT md5(string_agg(d, E'\\n' ORDER BY d)) FROM ("
        " SELECT format('%s %s %s %s %s', c.relname, c.relkind, c.relowner::regrole, c.reltablespace, c.relacl) AS d"
        "  FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace"
        " UNION ALL SELECT format('%s.%s %s %s %s %s %s', c.relname, a.attnum, a.attname, a.atttypid::regtype, a.attnotnull,"
        "  a.attidentity, a.attacl) FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid"
        "  WHERE c.relnamespace = 'public'::regnamespace AND a.attnum > 0 AND NOT a.attisdropped"
        " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'"
        " UNION ALL SELECT format('%s %s', pg_get_triggerdef(oid), tgenabled) FROM pg_trigger WHERE NOT tgisinternal"
        " UNION ALL SELECT format('%s %s %s %s %s %s', p.oid::regprocedure, p.proowner::regrole, p.prosecdef, p.proconfig,"
        "  p.proacl, md5(p.prosrc)) FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace"
        " UNION ALL SELECT format('schema %s %s', nspowner::regrole, nspacl) FROM pg_namespace WHERE nspname = 'public'"
        " UNION ALL SELECT format('rule %s', definition) FROM pg_rules WHERE schemaname = 'public'"
        " UNION ALL SELECT format('policy %s', policyname) FROM pg_policies WHERE schemaname = 'public') AS s");
    struct Made {
        QString design;
        QStringList names;
        QString changes;
    };
    static std::optional<Made> made;
    if (made && made->names == names && admin.rows(design) == QStringList{made->design}) {
        // Emptied with no trigger firing (none keeps the rows, nor counts the
        // change), the pool profiles with the tests; the keys start again
        // from 1, the names and the counter are as the tables were made.
        QString reset = QStringLiteral("SET session_replication_role = replica; "
                                       "TRUNCATE \"Test Results\", \"Names\", \"Test History\", \"Pools\" RESTART IDENTITY; "
                                       "UPDATE \"Changes\" SET \"Count\" = %1; ")
                            .arg(made->changes);
        for (const QString& name : names)
            reset += QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('%1'); ").arg(QString(name).replace(u'\'', QStringLiteral("''")));
        reset += QStringLiteral("RESET session_replication_role");
        if (admin.exec(reset).isEmpty())
            return {};
    }
    made.reset();
    if (const QString dropped = dropServerTables(admin); !dropped.isEmpty())
        return dropped;
    const records::Status created = records::createServerTables(ownerService(), names);
    if (!created.ok())
        return created.message();
    made = Made{admin.rows(design).value(0), names, admin.rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")).value(0)};
    return {};
}

// The tables as the version before the history made them (the fixture in
// `fixtures`), made by their owner on an emptied database: the empty text,
// or what failed.
inline QString olderServerTables(PlainPostgres& admin, const QString& fixtures)
{
    if (const QString dropped = dropServerTables(admin); !dropped.isEmpty())
        return dropped;
    QFile fixture(fixtures + QStringLiteral("/server-tables-1.1.8.sql"));
    if (!fixture.open(QIODevice::ReadOnly))
        return QStringLiteral("no fixture in ") + fixtures;
    PlainPostgres owner(ownerService());
    return owner.exec(QString::fromUtf8(fixture.readAll()));
}

// A service file of the test's own, PGSERVICEFILE for as long as it lives.
class ServiceFile {
public:
    explicit ServiceFile(const QByteArray& text)
        : hadFile_(qEnvironmentVariableIsSet("PGSERVICEFILE")), before_(qgetenv("PGSERVICEFILE"))
    {
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        qputenv("PGSERVICEFILE", QFile::encodeName(path()));
    }
    ~ServiceFile()
    {
        if (hadFile_)
            qputenv("PGSERVICEFILE", before_);
        else
            qunsetenv("PGSERVICEFILE");
    }
    ServiceFile(const ServiceFile&) = delete;
    ServiceFile& operator=(const ServiceFile&) = delete;

    QString path() const { return folder_.filePath(QStringLiteral("pg_service.conf")); }

private:
    QTemporaryDir folder_;
    bool hadFile_;
    QByteArray before_;
};

// Fresh, empty records for a test that runs on a records file or, with
// `onServer`, on the private server: where they are, as the writers and
// clorvane-newdb take it ("service=NAME", or a new file in `folder`), and on
// the server a superuser connection to check them with. `error` says what
// could not be made (the target is empty then).
struct FreshRecords {
    QString target;
    std::unique_ptr<PlainPostgres> admin;
    QString error;
};

inline FreshRecords freshRecords(const QString& folder, bool onServer)
{
    FreshRecords fresh;
    if (!onServer) {
        const QString path = folder + QStringLiteral("/clorvane.mdb");
        const records::Status made = records::createRecordsFile(path);
        if (made.ok())
            fresh.target = path;
        else
            fresh.error = made.message();
        return fresh;
    }
    fresh.admin = std::make_unique<PlainPostgres>(adminService());
    if (!fresh.admin->connected()) {
        fresh.error = fresh.admin->error();
        return fresh;
    }
    fresh.error = freshServerTables(*fresh.admin);
    if (fresh.error.isEmpty())
        fresh.target = QStringLiteral("service=") + storeService();
    return fresh;
}

} // namespace private_server

// The first lines of initTestCase in a test that needs the private server:
// skipped, saying why, when with_private_postgres.sh could not start one;
// failed when the test was started without it.
#define REQUIRE_PRIVATE_SERVER()                                                                             \
    do {                                                                                                     \
        if (qEnvironmentVariableIsSet("CLORVANE_PG_SKIP"))                                                   \
            QSKIP(qPrintable(qEnvironmentVariable("CLORVANE_PG_SKIP")));                                     \
        QVERIFY2(!private_server::storeService().isEmpty() && !private_server::adminService().isEmpty(),   \
                 "run under tests/support/with_private_postgres.sh");                                       \
    } while (false)
