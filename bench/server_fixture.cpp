#include "core/records/sql_dialect.h"
#include "bench/server_fixture.h"

#include "bench/fixture.h"
#include "core/postgres/postgres_records.h"
#include "core/sqlite/records_file.h"

#include <QDir>
#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace server_bench {

namespace {

using records::waterTestColumns;

const QByteArray testResults = records::quoteIdentifier(QLatin1String(records::testResultsTable));
// Marks tables as made by this benchmark.
const QByteArray markTable = "\"Clorvane benchmark fixture\"";

struct SavedVariable {
    bool set = false;
    QByteArray value;
};

SavedVariable saved(const char* name)
{
    return {qEnvironmentVariableIsSet(name), qgetenv(name)};
}

void restore(const char* name, const SavedVariable& variable)
{
    if (variable.set)
        qputenv(name, variable.value);
    else
        qunsetenv(name);
}

const SavedVariable& startServiceFile()
{
    static const SavedVariable variable = saved("PGSERVICEFILE");
    return variable;
}

const SavedVariable& startSysconfDir()
{
    static const SavedVariable variable = saved("PGSYSCONFDIR");
    return variable;
}

// The service files shown for as long as it lives, then as they were.
class Shown {
public:
    Shown() : was_(shown_) { showServices(true); }
    ~Shown() { showServices(was_); }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    static bool shown_;

private:
    bool was_;
};
bool Shown::shown_ = false;

PGresult* run(PGconn* conn, const QByteArray& sql, const std::vector<QByteArray>& values = {})
{
    std::vector<const char*> pointers;
    for (const QByteArray& value : values)
        pointers.push_back(value.constData());
    PGresult* result = PQexecParams(conn, sql.constData(), int(values.size()), nullptr, pointers.data(), nullptr,
                                    nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bench_frmdb: the server failed: %s\n  %s\n", PQresultErrorMessage(result), sql.constData());
        PQclear(result);
        benchFailure("a statement of the server fixture failed");
    }
    return result;
}

void exec(PGconn* conn, const QByteArray& sql, const std::vector<QByteArray>& values = {})
{
    PQclear(run(conn, sql, values));
}

QByteArray single(PGconn* conn, const QByteArray& sql, const std::vector<QByteArray>& values = {})
{
    PGresult* result = run(conn, sql, values);
    const QByteArray value = PQntuples(result) ? QByteArray(PQgetvalue(result, 0, 0)) : QByteArray();
    PQclear(result);
    return value;
}

PGconn* connect(const QString& service)
{
    const Shown shown;
    const QByteArray conninfo = "service='" + service.toUtf8() + "' fallback_application_name=clorvane-bench";
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_frmdb: cannot connect with service %s: %s", qPrintable(service),
                     PQerrorMessage(conn));
        benchFailure("the records server cannot be reached");
    }
    PQsetNoticeReceiver(conn, [](void*, const PGresult*) {}, nullptr);
    return conn;
}

// The administrator's connection, for the whole run.
PGconn* admin()
{
    static PGconn* const conn = connect(adminService());
    return conn;
}

// The login the windows use.
QByteArray windowsLogin()
{
    static const QByteArray login = [] {
        PGconn* conn = connect(QString::fromLatin1(records::defaultService));
        const QByteArray user = PQuser(conn);
        PQfinish(conn);
        return user;
    }();
    return login;
}

QByteArray quotedIdentifier(PGconn* conn, const QByteArray& name)
{
    char* quoted = PQescapeIdentifier(conn, name.constData(), std::size_t(name.size()));
    const QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

// The tables as clorvane-newdb makes them, marked as the benchmark's, with
// the rights the program's role has: the windows' login is that role, or is
// made a member of it.
void makeTables()
{
    PGconn* conn = admin();
    const QByteArray existing = single(conn, "SELECT to_regclass($1) IS NOT NULL", {testResults});
    if (existing == "t") {
        if (single(conn, "SELECT to_regclass($1) IS NOT NULL", {markTable}) != "t")
            benchFailure("the server given already holds records tables not made by this benchmark: "
                         "give it a server of its own (bench/server_pair.sh)");
        exec(conn, "DROP TABLE " + testResults + ", \"Names\", \"Changes\", \"Test History\", " + markTable);
        exec(conn, "DROP FUNCTION \"Count a change\"(), \"Keep replaced tests\"(), \"Restore a test\"(bigint)");
    }
    exec(conn, "CREATE TABLE " + markTable + " ()");
    const Shown shown;
    const records::Status made = records::createServerTables(adminService());
    if (!made) {
        std::fprintf(stderr, "bench_frmdb: %s\n", qPrintable(made.message()));
        benchFailure("cannot make the tables on the server");
    }
    if (windowsLogin() != records::programRole)
        exec(conn, "GRANT " + QByteArray(records::programRole) + " TO " + quotedIdentifier(conn, windowsLogin()));
}

// The tests of fixture(rows), i from 0, made by the server in one statement.
QByteArray fillStatement(int rows)
{
    QByteArray columns;
    for (const auto& binding : waterTestColumns)
        columns += (columns.isEmpty() ? "" : ", ") + records::quoteIdentifier(QLatin1String(binding.column));
    const QByteArray values[] = {
        "format('%s/%s/20%s %s:%s:%s %s', i % 28 + 1, i / 28 % 12 + 1, 10 + i / 336 % 16, i % 12 + 1, "
        "lpad((i / 12 % 60)::text, 2, '0'), lpad((i % 60)::text, 2, '0'), CASE WHEN i % 2 = 1 THEN 'PM' ELSE 'AM' END)",
        "(ARRAY['Smith', 'Nguyen', 'Jones', 'Papadopoulos', 'Williams', 'O''Neil', 'Brown', 'Kowalski', 'Taylor', "
        "'Chen'])[i % 10 + 1] || (i % 97)",
        "'29'", "'250'", "'100'",
        "(ARRAY['7.2', '7.3', '7.4', '7.5', '7.6', '7.7', '7.8', '7.9', '8', '8.1'])[i % 10 + 1]",
        "'0.1'", "'40'", "'5'", "'1.5'", "'2'", "'300'", "'0.1'", "'0'", "'0'", "''", "''", "'1200'",
        "CASE WHEN i % 5 = 0 THEN 'Filter cleaned; skimmer basket replaced' ELSE '' END"};
    static_assert(std::size(values) == waterTestColumns.size());
    QByteArray select;
    for (const QByteArray& value : values)
        select += (select.isEmpty() ? "" : ", ") + value;
    // What the date meant, as momentOf(i) gives it.
    columns += ", " + records::quoteIdentifier(QLatin1String(records::momentColumn)) + ", "
               + records::quoteIdentifier(QLatin1String(records::localeColumn));
    select += ", CASE WHEN i % 50 <> 0 THEN format('20%s-%s-%sT%s:%s:%s+10:00', 10 + i / 336 % 16, "
              "lpad((i / 28 % 12 + 1)::text, 2, '0'), lpad((i % 28 + 1)::text, 2, '0'), "
              "lpad(((i % 12 + 1) % 12 + CASE WHEN i % 2 = 1 THEN 12 ELSE 0 END)::text, 2, '0'), "
              "lpad((i / 12 % 60)::text, 2, '0'), lpad((i % 60)::text, 2, '0')) END, "
              "CASE WHEN i % 50 <> 0 THEN 'en_AU' END";
    return "INSERT INTO " + testResults + " (" + columns + ") SELECT " + select + " FROM generate_series(0, "
           + QByteArray::number(rows - 1) + ") AS i ORDER BY i";
}

// Every stored test on the server is the file fixture's, value for value
// (a null apart from the empty text), key for key.
void compareWithFile(int rows)
{
    QByteArray columns = "\"ID\"";
    for (const auto& binding : waterTestColumns)
        columns += ", " + records::quoteIdentifier(QLatin1String(binding.column));
    const QByteArray sql = "SELECT " + columns + " FROM " + testResults + " ORDER BY \"ID\"";
    PGresult* server = run(admin(), sql);
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture(rows).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    int row = 0;
    bool same = true;
    for (; same && sqlite3_step(st) == SQLITE_ROW; ++row) {
        if (row >= PQntuples(server)) {
            same = false;
            break;
        }
        for (int c = 0; c <= int(waterTestColumns.size()); ++c) {
            const bool fileNull = sqlite3_column_type(st, c) == SQLITE_NULL;
            const QByteArray file(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
            const bool serverNull = PQgetisnull(server, row, c);
            const QByteArray there(PQgetvalue(server, row, c), PQgetlength(server, row, c));
            if (fileNull != serverNull || file != there) {
                std::fprintf(stderr, "bench_frmdb: row %d column %d: file \"%s\", server \"%s\"\n", row, c,
                             file.constData(), there.constData());
                same = false;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    same = same && row == PQntuples(server);
    PQclear(server);
    if (!same)
        benchFailure("the tests on the server are not those of the records file");
}

} // namespace

QString adminService()
{
    return qEnvironmentVariable("CLORVANE_BENCH_SERVICE");
}

int rows()
{
    const int rows = qEnvironmentVariableIntValue("CLORVANE_BENCH_SERVER_ROWS");
    return rows > 0 ? rows : 100000;
}

void showServices(bool shown)
{
    const SavedVariable& serviceFile = startServiceFile();
    const SavedVariable& sysconfDir = startSysconfDir();
    Shown::shown_ = shown;
    if (shown) {
        restore("PGSERVICEFILE", serviceFile);
        restore("PGSYSCONFDIR", sysconfDir);
        return;
    }
    const QString none = QDir(dataFolder()).filePath(QStringLiteral("no-services"));
    QDir().mkpath(none);
    qputenv("PGSERVICEFILE", QFile::encodeName(none + QStringLiteral("/pg_service.conf")));
    qputenv("PGSYSCONFDIR", QFile::encodeName(none));
}

void prepare(int rows, bool writes)
{
    static std::optional<int> pristine;  // the rows the tables now hold as made, if so
    static bool made = false;
    if (pristine != rows) {
        PGconn* conn = admin();
        if (!made) {
            makeTables();
            made = true;
        }
        // Without the triggers: the fixture is no change of the tests, and
        // keeps no history.
        exec(conn, "SET session_replication_role = replica");
        exec(conn, "TRUNCATE " + testResults + ", \"Test History\" RESTART IDENTITY");
        exec(conn, fillStatement(rows));
        exec(conn, "RESET session_replication_role");
        exec(conn, "VACUUM ANALYZE " + testResults + ", \"Test History\"");
        static std::optional<int> compared;
        if (compared != rows) {
            compareWithFile(rows);
            compared = rows;
        }
        exec(conn, "CHECKPOINT");
    }
    pristine = writes ? std::nullopt : std::optional<int>(rows);
}

void nameEvery(int every, const char* name)
{
    PGconn* conn = admin();
    // No change of a test: nothing kept in the history.
    exec(conn, "SET session_replication_role = replica");
    exec(conn, "UPDATE " + testResults + " SET \"Name\" = $1 WHERE \"ID\" % " + QByteArray::number(every) + " = 0",
         {QByteArray(name)});
    exec(conn, "RESET session_replication_role");
    exec(conn, "VACUUM ANALYZE " + testResults);
    exec(conn, "CHECKPOINT");
}

void forgetStatements()
{
    exec(admin(), "CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
    exec(admin(), "SELECT pg_stat_statements_reset()");
}

void storeAsAnotherProgram()
{
    exec(admin(), "INSERT INTO " + testResults + " (\"Date\", \"Name\") VALUES ('1/1/2030 1:00:00 AM', 'Another')");
}

QString durability()
{
    return QString::fromUtf8(single(admin(), "SELECT string_agg(name || '=' || setting, ', ' ORDER BY name) FROM pg_settings "
                                             "WHERE name IN ('fsync', 'synchronous_commit', 'full_page_writes', 'wal_sync_method')"));
}

std::vector<Statement> statementsSent()
{
    PGresult* result = run(admin(),
                           "SELECT calls, rows, total_plan_time + total_exec_time, query FROM pg_stat_statements "
                           "JOIN pg_roles ON userid = pg_roles.oid "
                           "WHERE rolname = $1 AND dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                           "ORDER BY query",
                           {windowsLogin()});
    std::vector<Statement> statements;
    for (int row = 0; row < PQntuples(result); ++row)
        statements.push_back({std::strtoll(PQgetvalue(result, row, 0), nullptr, 10),
                              std::strtoll(PQgetvalue(result, row, 1), nullptr, 10),
                              std::strtod(PQgetvalue(result, row, 2), nullptr),
                              QString::fromUtf8(PQgetvalue(result, row, 3))});
    PQclear(result);
    return statements;
}

} // namespace server_bench
