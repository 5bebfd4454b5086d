// Moving the records: clorvane-newdb --copy between a records file and a
// private PostgreSQL server (with_private_postgres.sh), both ways. What
// arrives is checked value for value with plain SQLite and libpq, what is
// refused leaves the target as it was, and the source is never changed.
#include "core/records/sql_dialect.h"
#include "core/postgres/postgres_records.h"
#include "core/backends/copy_ends.h"
#include "core/sqlite/records_file.h"
#include "core/records/water_test_store.h"

#include "support/cause_names.h"
#include "support/newdb_run.h"
#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <ctime>
#include <memory>
#include <optional>

using records::CopyStage;
using records::Location;

Q_DECLARE_METATYPE(records::CopyStage)

namespace {

using Value = std::optional<QByteArray>;

// A row as a test writes and reads it: its key, then its values.
struct Row {
    std::int64_t key;
    std::vector<Value> values;
};

// The owner of the tables copies into them (the program's login may not
// write names nor give keys).
QString service()
{
    return private_server::ownerService();
}

QString serverArgument()
{
    return QStringLiteral("service=") + service();
}

QByteArray columnList(bool tests)
{
    if (!tests)
        return "\"Name\"";
    QByteArrayList columns;
    for (const auto& binding : records::waterTestColumns)
        columns << records::quoteIdentifier(QLatin1String(binding.column));
    return columns.join(", ");
}

QByteArray tableName(bool tests)
{
    return tests ? "\"Test Results\"" : "\"Names\"";
}

// Every row of a table, in key order, each value shown as "=bytes" or "<null>".
using Dump = QList<QByteArrayList>;

QByteArray shown(const char* bytes, int size, bool null)
{
    return null ? QByteArray("<null>") : '=' + QByteArray(bytes, size);
}

Dump fileDump(const QString& path, bool tests)
{
    Plain file(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = "SELECT rowid, " + columnList(tests) + " FROM " + tableName(tests) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(file.db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return {{"error: " + QByteArray(sqlite3_errmsg(file.db))}};
    Dump dump;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QByteArrayList row{QByteArray::number(sqlite3_column_int64(st, 0))};
        for (int i = 1; i < sqlite3_column_count(st); ++i)
            row << shown(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i),
                         sqlite3_column_type(st, i) == SQLITE_NULL);
        dump << row;
    }
    sqlite3_finalize(st);
    return dump;
}

Dump serverDump(PlainPostgres& server, bool tests)
{
    const QByteArray sql = "SELECT \"ID\", " + columnList(tests) + " FROM " + tableName(tests) + " ORDER BY \"ID\"";
    PGresult* result = PQexec(server.conn, sql.constData());
    Dump dump;
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        dump << QByteArrayList{"error: " + QByteArray(PQresultErrorMessage(result))};
    for (int r = 0; r < PQntuples(result); ++r) {
        QByteArrayList row{PQgetvalue(result, r, 0)};
        for (int c = 1; c < PQnfields(result); ++c)
            row << shown(PQgetvalue(result, r, c), PQgetlength(result, r, c), PQgetisnull(result, r, c));
        dump << row;
    }
    PQclear(result);
    return dump;
}

// A records file holding exactly `tests` and `names`, with their keys.
void writeFile(const QString& path, const std::vector<Row>& tests, const std::vector<Row>& names)
{
    QVERIFY(records::createRecordsFile(path).ok());
    Plain file(path, SQLITE_OPEN_READWRITE);
    QCOMPARE(file.exec(QStringLiteral("BEGIN")), SQLITE_OK);
    for (const bool isTests : {true, false}) {
        const std::size_t width = isTests ? records::waterTestColumns.size() : 1;
        QByteArray sql = "INSERT INTO " + tableName(isTests) + " (rowid, " + columnList(isTests) + ") VALUES (?";
        for (std::size_t i = 0; i < width; ++i)
            sql += ", ?";
        sql += ')';
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(file.db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
        for (const Row& row : isTests ? tests : names) {
            sqlite3_bind_int64(st, 1, row.key);
            for (std::size_t i = 0; i < width; ++i) {
                const Value value = i < row.values.size() ? row.values[i] : Value();
                if (value)
                    sqlite3_bind_text(st, int(i) + 2, value->constData(), int(value->size()), SQLITE_TRANSIENT);
                else
                    sqlite3_bind_null(st, int(i) + 2);
            }
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    QCOMPARE(file.exec(QStringLiteral("COMMIT")), SQLITE_OK);
}

// Tests with every kind of value a copy has to keep apart.
std::vector<Row> oddTests()
{
    std::vector<Value> full;
    for (const auto& binding : records::waterTestColumns)
        full.emplace_back(QByteArray("x-") + binding.column);
    std::vector<Value> odd(records::waterTestColumns.size());  // all null...
    odd[0] = QByteArray();                                 // ...but an empty Date
    odd[1] = QByteArray("O'Brien \"the pool\" `x` \\ ;--");
    odd[2] = QByteArray("");                               // Temp empty, CalciumHardness null
    odd[4] = QByteArray(" ");
    odd[18] = QByteArray("line one\r\nline two\nline three\r");
    std::vector<Value> emoji = full;
    emoji[1] = QByteArray("Zo\xc3\xab \xf0\x9f\x92\xa7\xf0\x9f\x8f\x8a");  // Zoë and two emoji
    emoji[18] = QByteArray(1 << 20, 'n');                                  // a 1 MB note
    std::vector<Value> dateOnly(records::waterTestColumns.size());
    dateOnly[0] = QByteArray("15/12/2026 10:00:00");
    return {{1, full}, {2, odd}, {5, emoji}, {1000, dateOnly}};
}

// Names in an order that is not alphabetical, with a null and an empty one.
std::vector<Row> oddNames()
{
    return {{1, {QByteArray("Smith")}}, {2, {Value()}}, {3, {QByteArray("")}}, {4, {QByteArray("\xc3\x85ngstr\xc3\xb6m")}},
            {9, {QByteArray("Adams")}}};
}

// Tests 1 to `count`, a few values each: `count` / 500 pages and more.
std::vector<Row> numberedTests(int count)
{
    std::vector<Row> tests;
    tests.reserve(std::size_t(count));
    for (int i = 1; i <= count; ++i) {
        std::vector<Value> values(records::waterTestColumns.size());
        values[0] = "d" + QByteArray::number(i);
        values[1] = "Customer " + QByteArray::number(i % 7);
        values[2] = QByteArray("25");
        values[18] = "notes " + QByteArray::number(i);
        tests.push_back({i, values});
    }
    return tests;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The line of a message that starts with `start` (a command shown to the
// user), without its indent.
QString lineStarting(const QString& message, const QString& start)
{
    for (const QString& line : message.split(u'\n')) {
        if (line.trimmed().startsWith(start))
            return line.trimmed();
    }
    return {};
}

// Runs a command line as a shell would, as it is printed.
Run shell(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The files in `folder`, by name.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class tst_RecordsCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyKeepsEverything_data();
    void copyKeepsEverything();
    void refused_data();
    void refused();
    void unstorableTextsListed_data();
    void unstorableTextsListed();
    void recordAfterCopy_data();
    void recordAfterCopy();
    void differenceRolledBack_data();
    void differenceRolledBack();
    void sessionEnded_data();
    void sessionEnded();
    void endedByTheServer_data();
    void endedByTheServer();
    void fileTargetReplaced_data();
    void fileTargetReplaced();
    void killedCopyLeavesNoTarget_data();
    void killedCopyLeavesNoTarget();
    void twoCopiesIntoOneDatabase_data();
    void twoCopiesIntoOneDatabase();
    void hotJournalOnTheSource_data();
    void hotJournalOnTheSource();
    void hundredThousandTests();

private:
    QString sourcePath() const { return dir->filePath(QStringLiteral("source.mdb")); }
    // The records tables on the server as they are: which exist, their
    // rows, the change counter and the identity counters.
    QString serverState();
    void dropServerTables();
    // Empty tables whose names were used before (their counter moved on); no
    // key of "Test Results" given yet.
    void emptyTables();
    // Ends the copy's sessions on the server as an administrator does, and
    // waits until they are gone: "t" for each one ended.
    QString endCopySessions();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PlainPostgres> admin;
};

void tst_RecordsCopy::initTestCase()
{
    REQUIRE_PRIVATE_SERVER();
}

void tst_RecordsCopy::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    admin = std::make_unique<PlainPostgres>(qEnvironmentVariable("CLORVANE_PG_ADMIN"));
    QVERIFY2(admin->connected(), qPrintable(admin->error()));
    dropServerTables();
}

void tst_RecordsCopy::cleanup()
{
    admin.reset();
    dir.reset();
}

void tst_RecordsCopy::dropServerTables()
{
    QCOMPARE(private_server::dropServerTables(*admin), QString());
}

void tst_RecordsCopy::emptyTables()
{
    // Below the keys the copies here bring: a copy moves them on. (A key of
    // "Test Results" given before refuses the copy: see refused.)
    QVERIFY(records::createServerTables(service()).ok());
    QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") SELECT 'old' FROM generate_series(1, 3); "
                                        "DELETE FROM \"Names\"")),
             QString());
}

QString tst_RecordsCopy::endCopySessions()
{
    return admin->rows(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                      "WHERE application_name = 'clorvane' AND pid <> pg_backend_pid()"))
        .join(u',');
}

QString tst_RecordsCopy::serverState()
{
    QString state;
    for (const char* table : {"Test Results", "Names", "Changes"}) {
        const QStringList there = admin->rows(QStringLiteral("SELECT to_regclass('\"%1\"') IS NOT NULL").arg(QLatin1String(table)));
        state += QLatin1String(table) + u':' + there.join(QString()) + u' ';
    }
    if (state.contains(QLatin1String("Test Results:t")))
        state += QString::number(serverDump(*admin, true).size()) + QStringLiteral(" tests ");
    if (state.contains(QLatin1String("Names:t")))
        state += QString::number(serverDump(*admin, false).size()) + QStringLiteral(" names ");
    if (state.contains(QLatin1String("Changes:t")))
        state += admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")).join(u',') + QStringLiteral(" changes");
    // Every row, and where each identity counter stands.
    for (const bool tests : {true, false}) {
        if (!state.contains(QLatin1String(tests ? "Test Results:t" : "Names:t")))
            continue;
        QCryptographicHash rows(QCryptographicHash::Sha256);
        for (const QByteArrayList& row : serverDump(*admin, tests))
            rows.addData(row.join('|') + '\n');
        state += QStringLiteral(" rows ") + QString::fromLatin1(rows.result().toHex().left(16));
        const QStringList counter = admin->rows(QStringLiteral("SELECT last_value, is_called FROM \"%1_ID_seq\"")
                                                    .arg(QLatin1String(tests ? "Test Results" : "Names")));
        state += QStringLiteral(" counter ") + counter.join(u',');
    }
    return state;
}

// The records go from a file through each place in turn; at each stop they
// are the source's, key for key and byte for byte, and the source's bytes
// have not changed.
void tst_RecordsCopy::copyKeepsEverything_data()
{
    QTest::addColumn<QStringList>("stops");  // "server", or a file's name under the test's folder
    QTest::addColumn<bool>("oddBytes");      // texts a server cannot hold: invalid UTF-8, NUL

    QTest::newRow("file to server to a new file") << QStringList{"server", "back/again/copy.mdb"} << false;
    QTest::newRow("file to a new file, any bytes") << QStringList{"copy.mdb"} << true;
    QTest::newRow("file to file to server to file") << QStringList{"one.mdb", "server", "two.mdb"} << false;
}

void tst_RecordsCopy::copyKeepsEverything()
{
    QFETCH(QStringList, stops);
    QFETCH(bool, oddBytes);
    std::vector<Row> tests = oddTests();
    if (oddBytes) {
        tests.push_back({1001, std::vector<Value>(records::waterTestColumns.size(), QByteArray("a\0b\xff\xfe", 5))});
        tests.push_back({1002, {QByteArray("\xc3("), QByteArray("\0", 1)}});
    }
    writeFile(sourcePath(), tests, oddNames());
    const Dump wantedTests = fileDump(sourcePath(), true);
    const Dump wantedNames = fileDump(sourcePath(), false);
    QCOMPARE(wantedTests.size(), qsizetype(tests.size()));
    const QByteArray sourceBytes = fileHash(sourcePath());

    QString from = sourcePath();
    for (const QString& stop : stops) {
        const bool server = stop == u"server";
        const QString to = server ? serverArgument() : dir->filePath(stop);
        const bool fromServer = from.startsWith(QLatin1String("service="));
        const QStringList changesBefore = fromServer ? admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")) : QStringList();
        if (server)
            dropServerTables();
        const Run run = newdb({QStringLiteral("--copy"), from, to});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("Copied %1 tests and %2 names from the ")
                                        .arg(tests.size())
                                        .arg(oddNames().size())),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(server ? QStringLiteral("service \"%1\"").arg(service()) : stop), qPrintable(run.out));
        if (server) {
            QCOMPARE(serverDump(*admin, true), wantedTests);
            QCOMPARE(serverDump(*admin, false), wantedNames);
        } else {
            QCOMPARE(fileDump(to, true), wantedTests);
            QCOMPARE(fileDump(to, false), wantedNames);
            QCOMPARE(QFileInfo(to).permissions() & 0x0fff, QFileDevice::ReadUser | QFileDevice::WriteUser);
            // Folders made for it are the user's alone.
            const QFileInfo folder(QFileInfo(to).absolutePath());
            if (stop.contains(u'/'))
                QCOMPARE(int(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther)), 0);
        }
        // The source is only read: a file's bytes stay, a server's change
        // counter does not move.
        if (from == sourcePath())
            QCOMPARE(fileHash(sourcePath()), sourceBytes);
        if (fromServer)
            QCOMPARE(admin->rows(QStringLiteral("SELECT \"Count\" FROM \"Changes\"")), changesBefore);
        from = to;
    }
    QCOMPARE(fileHash(sourcePath()), sourceBytes);
}

// Whatever is refused writes nothing: a target file is not made (nor its
// folders) or keeps its bytes, the server's tables stay as they were.
void tst_RecordsCopy::refused_data()
{
    QTest::addColumn<QString>("setup");   // what is there before
    QTest::addColumn<QString>("source");  // "source.mdb" (made), a name under the folder, or service=...
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");   // in the message on stderr
    QTest::addColumn<QString>("cause");  // the status's named cause, the copy run in this process

    const QString server = QStringLiteral("service=");  // the test's own service follows
    QTest::newRow("target file exists") << "target file" << "source.mdb" << "target.mdb" << 1 << "exists already"
                                        << "already exists";
    QTest::newRow("target file exists, from the server") << "target file, server filled" << server << "target.mdb" << 1
                                                         << "exists already" << "already exists";
    QTest::newRow("server tables hold a test") << "server with a test" << "source.mdb" << server << 1
                                               << "hold 1 test and 0 names already" << "already exists";
    QTest::newRow("server tables hold a name") << "server with a name" << "source.mdb" << server << 1
                                               << "hold 0 tests and 1 name already" << "already exists";
    // Empty tables whose keys were given before: the copy would give them
    // again, and the owner's "Restore a test" of an old one would overwrite
    // a copied test.
    QTest::newRow("server tables whose keys were given") << "server with keys given" << "source.mdb" << server << 1
                                                         << "\"Test Results\" gave keys up to 3 before"
                                                         << "already exists";
    QTest::newRow("server tables with tests in their history") << "server with a replaced test" << "source.mdb" << server
                                                               << 1 << "\"Test History\" keeps 1 replaced test (key 2)"
                                                               << "already exists";
    QTest::newRow("server tables of an earlier version") << "server of an earlier version" << "source.mdb" << server
                                                         << 1 << "clorvane-newdb --upgrade service=NAME" << "not found";
    QTest::newRow("server tables partly there") << "server without Names" << "source.mdb" << server << 1
                                                << "some of the records tables" << "already exists";
    QTest::newRow("source file missing, to the server") << "" << "missing.mdb" << server << 1 << "missing"
                                                        << "not found";
    QTest::newRow("source file missing, to a file") << "" << "missing.mdb" << "new/target.mdb" << 1 << "missing"
                                                    << "not found";
    QTest::newRow("source file damaged, to the server") << "damaged source" << "source.mdb" << server << 1
                                                        << "not a database, or it is damaged" << "damaged";
    QTest::newRow("source file damaged, to a file") << "damaged source" << "source.mdb" << "new/target.mdb" << 1
                                                    << "not a database, or it is damaged" << "damaged";
    QTest::newRow("source file without the tables") << "source without tables" << "source.mdb" << "target.mdb" << 1
                                                    << "\"Test Results\" is missing" << "table missing";
    QTest::newRow("server without tables, to a file") << "" << server << "new/target.mdb" << 1 << "table is missing"
                                                      << "table missing";
    QTest::newRow("unknown service as target") << "" << "source.mdb" << "service=clorvane-test-nowhere" << 1
                                               << "\"clorvane-test-nowhere\" is not defined" << "not found";
    QTest::newRow("unknown service as source") << "" << "service=clorvane-test-nowhere" << "new/target.mdb" << 1
                                               << "\"clorvane-test-nowhere\" is not defined" << "not found";
    QTest::newRow("login refused on the target") << "" << "source.mdb" << "service=clorvane-test-badpw" << 1
                                                 << "refused the login" << "login refused";
    QTest::newRow("no target") << "" << "source.mdb" << "" << 2 << "usage: clorvane-newdb" << "";
    QTest::newRow("no service named") << "" << "source.mdb" << "service=" << 2 << "no service named" << "";
}

void tst_RecordsCopy::refused()
{
    QFETCH(QString, setup);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QString, cause);
    const auto place = [this](QString argument) {
        if (argument == u"service=" && QTest::currentDataTag() != QByteArray("no service named"))
            return serverArgument();
        return argument.startsWith(QLatin1String("service=")) || argument.isEmpty() ? argument : dir->filePath(argument);
    };
    source = place(source);
    target = place(target);

    writeFile(sourcePath(), oddTests(), oddNames());
    if (setup == u"damaged source") {
        QFile file(sourcePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(100, 'x'));  // over the file's header
    } else if (setup == u"source without tables") {
        QCOMPARE(Plain(sourcePath()).exec(QStringLiteral("DROP TABLE \"Test Results\"")), SQLITE_OK);
    }
    if (setup.startsWith(QLatin1String("target file"))) {
        QFile file(dir->filePath(QStringLiteral("target.mdb")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not to be touched");
    }
    if (setup == u"server of an earlier version") {
        QCOMPARE(private_server::olderServerTables(*admin, QStringLiteral(CLORVANE_FIXTURES)), QString());
    } else if (setup.startsWith(QLatin1String("server"))) {
        QVERIFY(records::createServerTables(service()).ok());
        if (setup == u"server with a test")
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\") VALUES ('d1')")), QString());
        else if (setup == u"server with a name")
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Brown')")), QString());
        else if (setup == u"server without Names")
            QCOMPARE(admin->exec(QStringLiteral("DROP TABLE \"Names\"")), QString());
        else if (setup == u"server with keys given")  // and their history trimmed by the owner
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\") VALUES ('d1'), ('d2'), ('d3'); "
                                                "DELETE FROM \"Test Results\"; DELETE FROM \"Test History\"")),
                     QString());
        else if (setup == u"server with a replaced test")  // stored with a key of its own, then deleted
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"ID\", \"Date\") OVERRIDING SYSTEM VALUE "
                                                "VALUES (2, 'd2'); DELETE FROM \"Test Results\"")),
                     QString());
    } else if (setup == u"target file, server filled") {
        QVERIFY(records::copyRecords(Location::parse(sourcePath()), Location::parse(serverArgument())).status.ok());
    }
    const QString serverBefore = serverState();
    const QByteArray sourceBefore = fileHash(sourcePath());
    const QByteArray targetBefore = fileHash(dir->filePath(QStringLiteral("target.mdb")));

    QStringList arguments{QStringLiteral("--copy"), source};
    if (!target.isEmpty())
        arguments << target;
    const Run run = newdb(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    if (exitCode == 1)
        QVERIFY2(run.err.contains(QLatin1String("Nothing was written.")), qPrintable(run.err));
    // The same copy in this process fails for the cause named, and writes
    // nothing either (a new file's folders are the tool's: here beside).
    if (exitCode == 1) {
        const QString direct = target.startsWith(dir->filePath(QStringLiteral("new/"))) ? dir->filePath(QStringLiteral("direct.mdb"))
                                                                                     : target;
        const records::CopyReport report = records::copyRecords(Location::parse(source), Location::parse(direct));
        QVERIFY2(report.status.message().contains(said), qPrintable(report.status.message()));
        QCOMPARE(causeName(report.status.cause()), cause);
        if (direct != target)
            QCOMPARE(filesIn(dir->path()), QStringList{"source.mdb"});
    }

    QCOMPARE(serverState(), serverBefore);
    QCOMPARE(fileHash(sourcePath()), sourceBefore);
    QCOMPARE(fileHash(dir->filePath(QStringLiteral("target.mdb"))), targetBefore);
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("new"))));
}

// Texts a server cannot store are all named, with the row they are in, and
// the server is left as it was.
void tst_RecordsCopy::unstorableTextsListed_data()
{
    QTest::addColumn<bool>("tablesThere");
    QTest::newRow("no tables on the server") << false;
    QTest::newRow("empty tables on the server") << true;
}

void tst_RecordsCopy::unstorableTextsListed()
{
    QFETCH(bool, tablesThere);
    std::vector<Row> tests = oddTests();
    std::vector<Value> bad(records::waterTestColumns.size());
    bad[0] = QByteArray("d5");
    bad[1] = QByteArray("Smith");
    bad[18] = QByteArray("caf\xe9 au lait");  // Latin-1, not UTF-8
    tests.push_back({1005, bad});
    bad[1] = QByteArray("Sm\0ith", 6);
    bad[18] = QByteArray("fine");
    tests.push_back({1008, bad});
    std::vector<Row> names = oddNames();
    names.push_back({12, {QByteArray("Br\xc3(wn\n")}});
    writeFile(sourcePath(), tests, names);
    if (tablesThere)
        QVERIFY(records::createServerTables(service()).ok());
    const QString before = serverState();

    const records::CopyReport report = records::copyRecords(Location::parse(sourcePath()),
                                                            Location::parse(serverArgument()));
    QVERIFY(!report.status.ok());
    QCOMPARE(report.status.cause(), records::Cause::Unstorable);
    QStringList listed;
    for (const records::UnstorableText& text : report.unstorable)
        listed << QStringLiteral("%1/%2/%3/%4").arg(text.table).arg(text.key).arg(text.column, text.entry);
    QCOMPARE(listed, (QStringList{"Test Results/1005/Notes/d5 - Smith", "Test Results/1008/Name/d5 - Sm\\0ith",
                                  "Names/12/Name/Br\\xc3(wn\\n"}));
    const QString message = report.status.message();
    QVERIFY2(message.contains(QLatin1String("Nothing was written")) && message.contains(QLatin1String("key 1008"))
                 && message.contains(QLatin1String("Br\\xc3(wn\\n")) && message.contains(QLatin1String("not valid UTF-8"))
                 && message.contains(QLatin1String("NUL")),
             qPrintable(message));
    QCOMPARE(serverState(), before);

    // The program says the same and fails.
    const Run run = newdb({QStringLiteral("--copy"), sourcePath(), serverArgument()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("\"Test Results\" key 1005, column \"Notes\" is not valid UTF-8: d5 - Smith")),
             qPrintable(run.err));
    QCOMPARE(serverState(), before);
}

// The next test stored on the server after a copy gets a key of its own,
// above the copied ones, and so does a name.
void tst_RecordsCopy::recordAfterCopy_data()
{
    QTest::addColumn<bool>("tablesThere");  // empty, the counter of the names moved on by names stored and removed
    QTest::newRow("tables made by the copy") << false;
    QTest::newRow("empty tables, names used before") << true;
}

void tst_RecordsCopy::recordAfterCopy()
{
    QFETCH(bool, tablesThere);
    writeFile(sourcePath(), oddTests(), oddNames());
    if (tablesThere) {
        QVERIFY(records::createServerTables(service()).ok());
        QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") SELECT 'old' FROM generate_series(1, 1500); "
                                            "DELETE FROM \"Names\"")),
                 QString());
    }
    const records::CopyReport report = records::copyRecords(Location::parse(sourcePath()),
                                                            Location::parse(serverArgument()));
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, 4);
    QCOMPARE(report.names, 5);

    records::WaterTestStore store(std::make_unique<records::PostgresRecords>(service()));
    records::WaterTest test;
    test.Date = QStringLiteral("after the copy");
    test.Name = QStringLiteral("Smith");
    const records::CommandResult recorded = store.record(test);
    QVERIFY2(recorded.outcome == records::Outcome::Done, qPrintable(recorded.status.message()));
    QVERIFY2(recorded.key > 1000, qPrintable(QString::number(recorded.key)));
    QCOMPARE(admin->rows(QStringLiteral("SELECT count(*) FROM \"Test Results\"")), QStringList{"5"});
    QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Nguyen')")), QString());
    QCOMPARE(admin->rows(QStringLiteral("SELECT \"ID\" > 9 FROM \"Names\" WHERE \"Name\" = 'Nguyen'")), QStringList{"t"});
    if (tablesThere)  // never back from where a counter was: never a key given before
        QCOMPARE(admin->rows(QStringLiteral("SELECT \"ID\" > 1500 FROM \"Names\" WHERE \"Name\" = 'Nguyen'")),
                 QStringList{"t"});
    const auto names = store.names();
    QVERIFY(names.ok());
    QCOMPARE(*names, (QStringList{"Smith", "", QStringLiteral("Ångström"), "Adams", "Nguyen"}));
}

// Whatever reaches the target other than the source's rows (here a trigger
// on the server's tables changes them as they are written) shows in the
// counts or the digest read back: the copy is rolled back.
void tst_RecordsCopy::differenceRolledBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");  // the trigger function's body before RETURN NEW

    for (const auto& binding : records::waterTestColumns) {
        const QString column = QLatin1String(binding.column);
        QTest::addRow("%s changed", binding.column)
            << "Test Results" << QStringLiteral("IF NEW.\"ID\" = 1 THEN NEW.\"%1\" := NEW.\"%1\" || '!'; END IF;").arg(column);
    }
    QTest::newRow("a null made empty") << "Test Results" << "NEW.\"CalciumHardness\" := coalesce(NEW.\"CalciumHardness\", '');";
    QTest::newRow("an empty text made null") << "Test Results" << "NEW.\"Temp\" := nullif(NEW.\"Temp\", '');";
    QTest::newRow("a key moved") << "Test Results" << "IF NEW.\"ID\" = 1000 THEN NEW.\"ID\" := 999; END IF;";
    QTest::newRow("a test left out") << "Test Results" << "IF NEW.\"ID\" = 2 THEN RETURN NULL; END IF;";
    QTest::newRow("a test added") << "Test Results"
                                  << "IF NEW.\"ID\" = 2 THEN INSERT INTO \"Test Results\" (\"ID\") OVERRIDING SYSTEM "
                                     "VALUE VALUES (3); END IF;";
    QTest::newRow("a name changed") << "Names" << "IF NEW.\"ID\" = 9 THEN NEW.\"Name\" := 'Adam'; END IF;";
    QTest::newRow("a null name made empty") << "Names" << "NEW.\"Name\" := coalesce(NEW.\"Name\", '');";
    QTest::newRow("names reordered") << "Names" << "NEW.\"ID\" := 100 - NEW.\"ID\";";
    QTest::newRow("a name left out") << "Names" << "IF NEW.\"ID\" = 3 THEN RETURN NULL; END IF;";
}

void tst_RecordsCopy::differenceRolledBack()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    writeFile(sourcePath(), oddTests(), oddNames());
    QVERIFY(records::createServerTables(service()).ok());
    QCOMPARE(admin->exec(QStringLiteral("CREATE FUNCTION planted() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN %1 "
                                        "RETURN NEW; END$$; CREATE TRIGGER planted BEFORE INSERT ON \"%2\" FOR EACH ROW "
                                        "WHEN (pg_trigger_depth() = 0) EXECUTE FUNCTION planted()")
                                 .arg(change, table)),
             QString());
    const QString before = serverState();

    const records::CopyReport report = records::copyRecords(Location::parse(sourcePath()),
                                                            Location::parse(serverArgument()));
    QVERIFY2(!report.status.ok(), "the copy was committed");
    QVERIFY2(report.status.message().contains(QLatin1String("does not match"))
                 && report.status.message().contains(QLatin1String("nothing was written")),
             qPrintable(report.status.message()));
    QCOMPARE(serverState(), before);
}

// The copy's session on the server ends (an administrator, a restart, a
// cut cable) at each stage, either way. The session is never opened again:
// the target stays exactly as it was (the server's tables, rows and
// counters; no new file), or, when the source's session ends after its last
// page was read, the copy is complete and checked. Never anything between.
void tst_RecordsCopy::sessionEnded_data()
{
    QTest::addColumn<QString>("from");       // "file" or "server"
    QTest::addColumn<QString>("to");         // "server" (no tables), "empty tables" (names used before), "file"
    QTest::addColumn<CopyStage>("stage");    // when the session ends
    QTest::addColumn<bool>("complete");      // the copy is made all the same

    const struct {
        const char* name;
        CopyStage stage;
    } stages[] = {
        {"before the first page", CopyStage::Begun},
        {"midway", CopyStage::PageWritten},  // after the second page of three
        {"before COMMIT is sent", CopyStage::Checked},
    };
    for (const auto& stage : stages) {
        QTest::addRow("file to server, %s", stage.name) << "file" << "server" << stage.stage << false;
        QTest::addRow("file to empty tables, %s", stage.name) << "file" << "empty tables" << stage.stage << false;
        // The source's session: its last page read, the copy has it all.
        QTest::addRow("server to a new file, %s", stage.name)
            << "server" << "file" << stage.stage << (stage.stage == CopyStage::Checked);
    }
}

void tst_RecordsCopy::sessionEnded()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(CopyStage, stage);
    QFETCH(bool, complete);
    writeFile(sourcePath(), numberedTests(1200), oddNames());  // three pages of tests
    const Dump wantedTests = fileDump(sourcePath(), true);
    const Dump wantedNames = fileDump(sourcePath(), false);
    Location source = Location::parse(sourcePath());
    if (from == u"server") {
        QVERIFY(records::copyRecords(source, Location::parse(serverArgument())).status.ok());
        source = Location::parse(serverArgument());
    }
    if (to == u"empty tables")
        emptyTables();
    const QString targetFile = dir->filePath(QStringLiteral("copy.mdb"));
    const Location target = Location::parse(to == u"file" ? targetFile : serverArgument());
    const QString before = serverState();
    if (to == u"empty tables")
        QVERIFY2(before.contains(QLatin1String("counter 1|f")) && before.contains(QLatin1String("counter 3|t")),
                 qPrintable(before));

    int pages = 0;
    QString ended;
    records::CopyOptions options;
    options.onStage = [&](CopyStage reached) {
        if (reached == CopyStage::PageWritten && ++pages != 2)
            return;
        if (reached != stage || !ended.isEmpty())
            return;
        // Another program's test, stored after the copy began: never copied.
        if (from == u"server")
            QCOMPARE(admin->exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\") VALUES ('stored meanwhile')")),
                     QString());
        ended = endCopySessions();
    };
    const records::CopyReport report = records::copyRecords(source, target, options);
    QCOMPARE(ended, QStringLiteral("t"));
    const QString message = report.status.message();
    if (complete) {
        QVERIFY2(report.status.ok(), qPrintable(message));
        QCOMPARE(fileDump(targetFile, true), wantedTests);
        QCOMPARE(fileDump(targetFile, false), wantedNames);
        QCOMPARE(filesIn(dir->path()), (QStringList{"copy.mdb", "source.mdb"}));
        return;
    }
    QVERIFY2(!report.status.ok(), "the copy said it was done");
    QVERIFY(!report.status.mayHaveBeenWritten());
    QVERIFY2(message.startsWith(from == u"server" ? QLatin1String("Cannot read the source (records server")
                                                  : QLatin1String("Cannot copy into the target (records server"))
                 && message.contains(QLatin1String("57P01")) && message.endsWith(QLatin1String("Nothing was written.")),
             qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("read the list")) && !message.contains(QLatin1String("may have")),
             qPrintable(message));
    if (to == u"file")
        QCOMPARE(filesIn(dir->path()), QStringList{"source.mdb"});  // no file made, none left half made
    else
        QCOMPARE(serverState(), before);
}

// The same through the tool, the session ended while the copy waits on the
// server (a trigger there waits for a lock the test holds): midway, while a
// page is written; and in its COMMIT, whose answer is then lost, the one
// case whose outcome is unknown: the tool says how to see which it was.
void tst_RecordsCopy::endedByTheServer_data()
{
    QTest::addColumn<QString>("trigger");  // what waits, and where
    QTest::addColumn<QString>("waiting");  // the statement that waits
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("midway, while a page is written")
        << "CREATE TRIGGER wait_here BEFORE INSERT ON \"Test Results\" FOR EACH ROW WHEN (NEW.\"ID\" = 700) "
           "EXECUTE FUNCTION wait_here()"
        << "INSERT" << 1 << "Nothing was written.";
    QTest::newRow("in COMMIT, its answer lost")
        << "CREATE CONSTRAINT TRIGGER wait_here AFTER INSERT ON \"Names\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
           "EXECUTE FUNCTION wait_here()"
        << "COMMIT" << 3 << "The records may have been copied, or not";
}

void tst_RecordsCopy::endedByTheServer()
{
    QFETCH(QString, trigger);
    QFETCH(QString, waiting);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    writeFile(sourcePath(), numberedTests(1200), oddNames());
    emptyTables();
    QCOMPARE(admin->exec(QStringLiteral("CREATE FUNCTION wait_here() RETURNS trigger LANGUAGE plpgsql AS "
                                        "$$BEGIN PERFORM pg_advisory_lock(4242); RETURN NEW; END$$; ")
                         + trigger),
             QString());
    const QString before = serverState();
    PlainPostgres holder(qEnvironmentVariable("CLORVANE_PG_ADMIN"));
    QCOMPARE(holder.exec(QStringLiteral("SELECT pg_advisory_lock(4242)")), QString());

    QProcess tool;
    tool.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("--copy"), sourcePath(), serverArgument()});
    QString ended;
    for (int tries = 0; tries < 600 && ended.isEmpty() && tool.state() != QProcess::NotRunning; ++tries) {
        const QStringList waits = admin->rows(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE application_name = "
                                                             "'clorvane' AND wait_event_type = 'Lock' AND query LIKE '%1%'")
                                                  .arg(waiting));
        if (!waits.isEmpty() && !waits.first().startsWith(QLatin1String("error")))
            ended = endCopySessions();
        else
            QTest::qWait(50);
    }
    QVERIFY(tool.state() == QProcess::NotRunning || tool.waitForFinished(60000));
    QCOMPARE(holder.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)")), QString());
    QCOMPARE(ended, QStringLiteral("t"));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), QString());
    QVERIFY2(err.contains(said) && err.contains(QLatin1String("57P01")), qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("read the list")), qPrintable(err));
    QCOMPARE(serverState(), before);  // here the session ended before its commit was done
    if (exitCode != 3)
        return;
    // The check the tool gives, run as printed: nothing there, as it says
    // nothing copied looks.
    QVERIFY2(err.contains(QLatin1String("It shows 1200 and 5: the copy is complete.")), qPrintable(err));
    const QString check = lineStarting(err, QStringLiteral("psql "));
    QCOMPARE(check, QStringLiteral("psql 'service=%1' -c 'SELECT (SELECT count(*) FROM \"Test Results\") AS tests, "
                                   "(SELECT count(*) FROM \"Names\") AS names'")
                        .arg(service()));
    const Run checked = shell(check);
    QCOMPARE(checked.exitCode, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\s*0\\s*\\|\\s*0\\s*$"), QRegularExpression::MultilineOption)
                 .match(checked.out)
                 .hasMatch(),
             qPrintable(checked.out + checked.err));
}

// A new file is written under a name of its own and put in place only when
// complete: a file that appears at the target meanwhile is never replaced,
// and the copy's own file, replaced or moved by another program meanwhile,
// is never taken for the copy, nor is what stands at its name removed.
void tst_RecordsCopy::fileTargetReplaced_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("sourceLost");  // then the copy fails for another cause: its source's session ends
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("cause");  // the status's named cause
    QTest::newRow("a file appears at the target") << "appears" << false << "appeared while the copy ran: it was left as it is"
                                                  << "already exists";
    QTest::newRow("the copy's own file replaced") << "replaced" << false << "moved or replaced the copy" << "already exists";
    QTest::newRow("the copy's own file moved away") << "moved" << false << "moved or replaced the copy" << "already exists";
    QTest::newRow("the copy's own file replaced, then the source lost") << "replaced" << true << "57P01" << "not found";
}

void tst_RecordsCopy::fileTargetReplaced()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, sourceLost);
    QFETCH(QString, said);
    QFETCH(QString, cause);
    writeFile(sourcePath(), numberedTests(1200), oddNames());
    Location source = Location::parse(sourcePath());
    if (sourceLost) {
        QVERIFY(records::copyRecords(source, Location::parse(serverArgument())).status.ok());
        source = Location::parse(serverArgument());
    }
    const QString target = dir->filePath(QStringLiteral("copy.mdb"));
    const QByteArray theirs = "another program's file";
    QString scratch;
    int pages = 0;
    records::CopyOptions options;
    options.onStage = [&](CopyStage reached) {
        if (reached == CopyStage::PageWritten && ++pages == 2 && sourceLost)
            QCOMPARE(endCopySessions(), QStringLiteral("t"));
        if (reached != (meanwhile == u"appears" ? CopyStage::Checked : CopyStage::PageWritten) || !scratch.isEmpty())
            return;
        QStringList copying = QDir(dir->path()).entryList({QStringLiteral("copy.mdb.copying-*")}, QDir::Files);
        copying.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-journal")); });
        QCOMPARE(copying.size(), 1);
        scratch = dir->filePath(copying.first());
        QString planted = target;
        if (meanwhile != u"appears") {
            QVERIFY(QFile::rename(scratch, dir->filePath(QStringLiteral("moved away.mdb"))));
            planted = scratch;
        }
        if (meanwhile != u"moved") {
            QFile file(planted);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            file.write(theirs);
        }
    };
    const records::CopyReport report = records::copyRecords(source, Location::parse(target), options);
    QVERIFY(!scratch.isEmpty());
    QVERIFY2(!report.status.ok(), "the copy said it was done");
    QVERIFY2(report.status.message().contains(said) && report.status.message().endsWith(QLatin1String("Nothing was written.")),
             qPrintable(report.status.message()));
    QCOMPARE(causeName(report.status.cause()), cause);
    // Their file is where they put it, as they wrote it; nothing else is
    // left but what the test itself moved.
    QStringList files{"source.mdb"};
    if (meanwhile == u"appears") {
        QCOMPARE(fileHash(target), QCryptographicHash::hash(theirs, QCryptographicHash::Sha256));
        files << QStringLiteral("copy.mdb");
    } else {
        QVERIFY(!QFileInfo::exists(target));
        files << QStringLiteral("moved away.mdb");
        if (meanwhile == u"replaced") {
            QCOMPARE(fileHash(scratch), QCryptographicHash::hash(theirs, QCryptographicHash::Sha256));
            files << QFileInfo(scratch).fileName();
        }
    }
    files.sort();
    QCOMPARE(filesIn(dir->path()), files);
}

// The tool killed in the middle of a copy (a power cut, kill -9): no target,
// neither a file at its name nor anything on the server.
void tst_RecordsCopy::killedCopyLeavesNoTarget_data()
{
    QTest::addColumn<bool>("toServer");
    QTest::newRow("into a new file") << false;
    QTest::newRow("into the server") << true;
}

void tst_RecordsCopy::killedCopyLeavesNoTarget()
{
    QFETCH(bool, toServer);
    writeFile(sourcePath(), numberedTests(20000), oddNames());
    const QString target = toServer ? serverArgument() : dir->filePath(QStringLiteral("copy.mdb"));
    const QString before = serverState();
    QProcess tool;
    tool.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("--copy"), sourcePath(), target});
    QVERIFY(tool.waitForStarted());
    // Killed once it writes: its own file is there, or its session sends pages.
    const auto writing = [&] {
        if (!toServer)
            return !QDir(dir->path()).entryList({QStringLiteral("copy.mdb.copying-*")}, QDir::Files).isEmpty();
        return !admin->rows(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE application_name = 'clorvane' "
                                           "AND query LIKE 'INSERT%'"))
                    .isEmpty();
    };
    QElapsedTimer clock;
    clock.start();
    while (!writing() && tool.state() == QProcess::Running && clock.elapsed() < 30000)
        QThread::usleep(200);
    QCOMPARE(tool.state(), QProcess::Running);
    ::kill(pid_t(tool.processId()), SIGKILL);
    QVERIFY(tool.waitForFinished(10000));
    QVERIFY(!QFileInfo::exists(toServer ? dir->filePath(QStringLiteral("copy.mdb")) : target));
    if (toServer) {
        // The server rolls the copy back once it sees the connection gone.
        QTRY_COMPARE_WITH_TIMEOUT(admin->rows(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                             "WHERE application_name = 'clorvane'")),
                                  QStringList{"0"}, 10000);
        QCOMPARE(serverState(), before);
    }
}

// Two copies into one empty database at once: the second is told that
// another copy runs, and writes nothing; the first is made whole.
void tst_RecordsCopy::twoCopiesIntoOneDatabase_data()
{
    QTest::addColumn<bool>("tablesThere");
    QTest::newRow("no tables") << false;
    QTest::newRow("empty tables") << true;
}

void tst_RecordsCopy::twoCopiesIntoOneDatabase()
{
    QFETCH(bool, tablesThere);
    writeFile(sourcePath(), numberedTests(1200), oddNames());
    if (tablesThere)
        QVERIFY(records::createServerTables(service()).ok());
    Run second;
    records::CopyOptions options;
    options.onStage = [&](CopyStage reached) {
        if (reached == CopyStage::PageWritten && second.exitCode == -1 && second.err.isEmpty())
            second = newdb({QStringLiteral("--copy"), sourcePath(), serverArgument()});
    };
    const records::CopyReport first = records::copyRecords(Location::parse(sourcePath()),
                                                           Location::parse(serverArgument()), options);
    QVERIFY2(first.status.ok(), qPrintable(first.status.message()));
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains(QLatin1String("Another copy into this records database is running right now"))
                 && second.err.contains(QLatin1String("Nothing was written.")),
             qPrintable(second.err));
    QVERIFY2(!second.err.contains(QLatin1String("holds this test locked")), qPrintable(second.err));
    QCOMPARE(serverDump(*admin, true), fileDump(sourcePath(), true));
    QCOMPARE(serverDump(*admin, false), fileDump(sourcePath(), false));
}

// A source file that a writer left in the middle of a change (killed while
// writing; its journal beside it): the copy says so, and how to recover,
// reads only (the file and its journal stay as they are) and writes nothing.
// The way it gives, followed as printed, undoes the change; the copy then
// has the tests as they were before it.
void tst_RecordsCopy::hotJournalOnTheSource_data()
{
    QTest::addColumn<QString>("target");  // "server" or a new file's name
    QTest::newRow("to the server") << "server";
    QTest::newRow("to a new file") << "copy.mdb";
}

void tst_RecordsCopy::hotJournalOnTheSource()
{
    QFETCH(QString, target);
    target = target == u"server" ? serverArgument() : dir->filePath(target);
    writeFile(sourcePath(), numberedTests(300), oddNames());
    const Dump wanted = fileDump(sourcePath(), true);
    QProcess writer;
    writer.start(QStringLiteral(CLORVANE_HOT_JOURNAL_WRITER), {sourcePath()});
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("writing\n"));
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(10000));
    const QString journal = sourcePath() + QStringLiteral("-journal");
    QVERIFY(QFileInfo(journal).size() > 0);
    const QByteArray sourceBefore = fileHash(sourcePath());
    const QByteArray journalBefore = fileHash(journal);
    const QString before = serverState();

    const Run run = newdb({QStringLiteral("--copy"), sourcePath(), target});
    QCOMPARE(run.exitCode, 1);
    for (const QString& part : {QStringLiteral("left in the middle of a change"), QStringLiteral("journal \"%1\"").arg(journal),
                                QStringLiteral("leave the journal where it is"), QStringLiteral("Nothing was written.")})
        QVERIFY2(run.err.contains(part), qPrintable(part + QStringLiteral(" not in: ") + run.err));
    QVERIFY2(!run.err.contains(QLatin1String("is read-only")), qPrintable(run.err));
    QCOMPARE(fileHash(sourcePath()), sourceBefore);
    QCOMPARE(fileHash(journal), journalBefore);
    QCOMPARE(serverState(), before);
    QCOMPARE(filesIn(dir->path()), (QStringList{"source.mdb", "source.mdb-journal"}));

    const QString recover = lineStarting(run.err, QStringLiteral("sqlite3 "));
    QCOMPARE(recover, QStringLiteral("sqlite3 '%1' 'PRAGMA quick_check'").arg(sourcePath()));
    const Run recovered = shell(recover);
    QCOMPARE(recovered.out, QStringLiteral("ok\n"));
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(fileDump(sourcePath(), true), wanted);
    const Run again = newdb({QStringLiteral("--copy"), sourcePath(), target});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
}

// A shop's records at full size, both ways: the times are printed.
void tst_RecordsCopy::hundredThousandTests()
{
    constexpr int count = 100000;
    QVERIFY(records::createRecordsFile(sourcePath(), {QStringLiteral("Smith"), QStringLiteral("Jones")}).ok());
    {
        Plain file(sourcePath());
        QCOMPARE(file.exec(QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                     "INSERT INTO \"Test Results\" SELECT i, '15/12/2026 10:' || (i % 60), 'Customer ' || (i % 500), "
                     "'25', '300', '100', '7.4', '0.1', '30', '3.2', '1.5', '1.8', '250', '0', '0', '0.1', '40', '', "
                     "'1200', CASE WHEN i % 10 = 0 THEN 'Filter cleaned, pump checked.' END, "
                     "'2026-12-15T10:' || format('%02d', i % 60) || ':00+10:00', 'en_AU' FROM n")
                               .arg(count)),
                 SQLITE_OK);
    }
    QElapsedTimer timer;
    timer.start();
    std::clock_t cpu = std::clock();
    records::CopyReport report = records::copyRecords(Location::parse(sourcePath()), Location::parse(serverArgument()));
    const qint64 toServer = timer.elapsed();
    const long long toServerCpu = (std::clock() - cpu) * 1000LL / CLOCKS_PER_SEC;
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, count);

    const QString back = dir->filePath(QStringLiteral("back.mdb"));
    timer.restart();
    cpu = std::clock();
    report = records::copyRecords(Location::parse(serverArgument()), Location::parse(back));
    const qint64 toFile = timer.elapsed();
    const long long toFileCpu = (std::clock() - cpu) * 1000LL / CLOCKS_PER_SEC;
    QVERIFY2(report.status.ok(), qPrintable(report.status.message()));
    QCOMPARE(report.tests, count);
    QCOMPARE(report.names, 2);
    qInfo("copying %d tests: file to server %lld ms (this process's CPU %lld ms), server to a new file %lld ms (CPU %lld ms)",
          count, toServer, toServerCpu, toFile, toFileCpu);
    // Generous: a loaded machine under the sanitizers is many times slower.
    QVERIFY2(toServer < 60000 && toFile < 60000, "far too slow");
}

QTEST_GUILESS_MAIN(tst_RecordsCopy)
#include "tst_records_copy.moc"
