// The stored-test commands on the core store, with no window: what each
// command does to the stored tests for every state the records can be in and
// every kind of selected line. The same cases run on a records file and, with
// CLORVANE_TEST_BACKEND=server under with_private_postgres.sh, on a fresh
// schema on a private PostgreSQL server; each backend adds its own faults.
#include "storage/postgres_records.h"
#include "storage/records_file.h"
#include "storage/test_store.h"

#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using records::CommandResult;
using records::Outcome;
using records::TestRecord;
using records::TestStore;

Q_DECLARE_METATYPE(Outcome)

namespace {

// The test on screen that Record Results and Update write.
TestRecord screenTest(const QString& name = QStringLiteral("Nguyen"))
{
    TestRecord test;
    for (const auto& binding : records::testColumns)
        test.*binding.field = QStringLiteral("x-") + QLatin1String(binding.column);
    test.Date = QStringLiteral("today");
    test.Name = name;
    return test;
}

// The server the cases run on, when they do.
bool onServer()
{
    return qEnvironmentVariable("CLORVANE_TEST_BACKEND") == u"server";
}

using private_server::adminService;
using private_server::pgCtl;
using private_server::storeService;

} // namespace

class tst_TestStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commands_data();
    void commands();
    void listsNewestFirst();
    void missingTable_data();
    void missingTable();
    void sameLineActsOnFirstRow_data();
    void sameLineActsOnFirstRow();
    void updateName_data();
    void updateName();
    void openGivesNullsNoValue();
    void recordWritesEveryField();
    void noLockWhileAsking_data();
    void noLockWhileAsking();
    void keyReuseRace_data();
    void keyReuseRace();
    void changeMarker();
    // The server's own.
    void serverNeverAnswers();
    void serverSessionEnds();
    void serverHangs();
    void serverTextWithNul();
    void serverRefusesExistingTables();
    void serverSchemaFile();

private:
    void store(const char* date, const char* name, const char* temp = "26");
    QStringList stored(const char* columns = "\"Date\", \"Name\", \"Temp\"");
    // Runs SQL beside the store (as the server's superuser there): the empty
    // text when it worked, else the failure's code.
    QString exec(const QString& sql);
    QStringList rows(const QString& sql);
    TestStore testStore() const;
    void startServer();
    // Moves "Test Results" to a tablespace on the small disk and fills the
    // disk (`filler`).
    void fillSmallDisk();
    QString filler;
    // The names offered and the list lines, newest first, as a window reads
    // them; what cannot be read gives an empty list.
    QStringList names() const;
    QStringList lines() const;

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    database::OpenOptions options;
    // On the server: the service the store logs in through, the superuser's
    // connection for fixtures, and whether a case stopped the server.
    QString service;
    int deadlineMs = 10000;
    std::unique_ptr<PlainPostgres> admin;
    bool stopped = false;
};

void tst_TestStore::initTestCase()
{
    if (!onServer())
        return;
    if (qEnvironmentVariableIsSet("CLORVANE_PG_SKIP"))
        QSKIP(qPrintable(qEnvironmentVariable("CLORVANE_PG_SKIP")));
    QVERIFY2(!storeService().isEmpty() && !adminService().isEmpty(), "run under tests/support/with_private_postgres.sh");
}

void tst_TestStore::init()
{
    options = {};
    options.busyTimeoutMs = 200;
    deadlineMs = 10000;
    if (onServer()) {
        service = storeService();
        admin = std::make_unique<PlainPostgres>(adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        // A fresh schema, made as the program's tool makes it.
        QCOMPARE(exec(QStringLiteral("ALTER DATABASE clorvane RESET default_transaction_read_only; "
                                     "ALTER ROLE clorvane CONNECTION LIMIT -1; "
                                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'clorvane'")),
                 QString());
        QCOMPARE(private_server::freshServerTables(*admin, service, {QStringLiteral("Smith"), QStringLiteral("Jones")}),
                 QString());
        return;
    }
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QVERIFY(records::createRecordsFile(path, {QStringLiteral("Smith"), QStringLiteral("Jones")}).ok());
}

void tst_TestStore::cleanup()
{
    if (!filler.isEmpty())
        QFile::remove(filler);
    filler.clear();
    if (onServer()) {
        if (stopped)
            startServer();
        admin.reset();
        return;
    }
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    dir.reset();
}

void tst_TestStore::startServer()
{
    QCOMPARE(pgCtl({QStringLiteral("start")}), 0);
    stopped = false;
    admin = std::make_unique<PlainPostgres>(adminService());
    QVERIFY2(admin->connected(), qPrintable(admin->error()));
}

void tst_TestStore::fillSmallDisk()
{
    const QString disk = qEnvironmentVariable("CLORVANE_PG_SMALL_DISK");
    if (disk.isEmpty()) {
        const QString why = qEnvironmentVariable("CLORVANE_PG_SMALL_DISK_SKIP", QStringLiteral("no small disk"));
        if (qEnvironmentVariable("CI") == u"true")
            QFAIL(qPrintable(QStringLiteral("cannot run under CI: ") + why));
        QSKIP(qPrintable(why));
    }
    if (rows(QStringLiteral("SELECT count(*) FROM pg_tablespace WHERE spcname = 'clorvane_small'")) == QStringList{"0"}) {
        QCOMPARE(exec(QStringLiteral("CREATE TABLESPACE clorvane_small LOCATION '%1/tablespace'").arg(disk)), QString());
    }
    QCOMPARE(exec(QStringLiteral("ALTER TABLE \"Test Results\" SET TABLESPACE clorvane_small")), QString());
    filler = disk + QStringLiteral("/filler");
    QFile file(filler);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    while (file.write(page) == page.size()) {
    }
    file.close();
    QVERIFY(file.size() > 0);
}

TestStore tst_TestStore::testStore() const
{
    if (onServer()) {
        records::ServerOptions server;
        server.busyTimeoutMs = options.busyTimeoutMs;
        server.deadlineMs = deadlineMs;
        return TestStore(std::make_unique<records::PostgresRecords>(service, server));
    }
    return TestStore(path, options);
}

QString tst_TestStore::exec(const QString& sql)
{
    if (onServer())
        return admin->exec(sql);
    const int rc = Plain(path).exec(sql);
    return rc == SQLITE_OK ? QString() : QString::number(rc);
}

QStringList tst_TestStore::rows(const QString& sql)
{
    if (onServer())
        return admin->rows(sql);
    return Plain(path, SQLITE_OPEN_READONLY).rows(sql);
}

QStringList tst_TestStore::names() const
{
    const auto names = testStore().names();
    return names ? *names : QStringList();
}

QStringList tst_TestStore::lines() const
{
    QStringList out;
    if (const auto lines = testStore().backend().linesBefore(std::nullopt, 0, 1 << 30)) {
        for (const records::StoredLine& line : *lines)
            out << QString::fromUtf8(line.entry);
    }
    return out;
}

void tst_TestStore::store(const char* date, const char* name, const char* temp)
{
    const auto lit = [](const char* v) {
        return v ? u'\'' + QString::fromUtf8(v).replace(u'\'', QStringLiteral("''")) + u'\'' : QStringLiteral("NULL");
    };
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"Temp\", \"pH\", \"Notes\") "
                                 "VALUES (%1, %2, %3, '7.5', 'n')")
                      .arg(lit(date), lit(name), lit(temp))),
             QString());
}

QStringList tst_TestStore::stored(const char* columns)
{
    return rows(QStringLiteral("SELECT %1 FROM \"Test Results\" ORDER BY \"ID\"").arg(QLatin1String(columns)));
}

// Each command, against each state of the records, with a line that stands
// for a stored test, one that stands for none, and no line selected. Some
// states are a file's alone (a folder, zero length...), some a server's (a
// row lock, a login refused...).
void tst_TestStore::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("code");  // the primary SQLite result code of a failure
    QTest::addColumn<bool>("asks");  // the confirmation is asked about the row found
    QTest::addColumn<QString>("cause");  // what a failure's message names (the server's SQLSTATE), '|' between texts

    // Which commands meet the state's failure.
    enum Scope { Every, Writes, Changes, RecordOnly };
    struct State {
        const char* name;
        int code;    // what the commands in scope meet; 0: it works
        Scope scope;
        const char* cause;
    };
    const State fileStates[] = {
        {"ok", 0, Every, ""},
        {"empty table", 0, Every, ""},
        {"missing", SQLITE_CANTOPEN, Every, ""},
        {"a folder", SQLITE_CANTOPEN, Every, ""},
        {"locked", SQLITE_BUSY, Every, ""},
        {"not a database", SQLITE_NOTADB, Every, ""},
        {"zero length", SQLITE_ERROR, Every, ""},
        {"table missing", SQLITE_ERROR, Every, ""},
        {"read-only", SQLITE_READONLY, Writes, ""},
        {"full", SQLITE_FULL, Writes, ""},
    };
    const State serverStates[] = {
        {"ok", 0, Every, ""},
        {"empty table", 0, Every, ""},
        {"table missing", SQLITE_ERROR, Every, "42P01"},
        {"read-only", SQLITE_READONLY, Writes, "25006"},
        {"rows locked", SQLITE_BUSY, Changes, "55P03"},
        {"no insert privilege", SQLITE_PERM, RecordOnly, "42501"},
        {"server stopped", SQLITE_CANTOPEN, Every, "Connection refused. Is the server running"},
        {"no such database", SQLITE_CANTOPEN, Every, "3D000"},
        {"login refused", SQLITE_AUTH, Every, "28P01"},
        {"no password known", SQLITE_AUTH, Every, "password"},
        {"unknown service", SQLITE_CANTOPEN, Every, "not defined"},
        {"ok over verified TLS", 0, Every, ""},
        {"certificate of another authority", SQLITE_CANTOPEN, Every, "certificate is not trusted"},
        {"certificate for another host", SQLITE_CANTOPEN, Every, "certificate is not trusted"},
        {"too many connections", SQLITE_CANTOPEN, Every, "53300"},
        {"disk full", SQLITE_FULL, Writes, "disk is full|53100"},
        {"timed out", SQLITE_IOERR, Changes, "in time|57014|statement timeout"},
    };
    const auto states = onServer() ? std::vector<State>(std::begin(serverStates), std::end(serverStates))
                                   : std::vector<State>(std::begin(fileStates), std::end(fileStates));
    for (const char* command : {"Record", "Open", "Update", "Delete"}) {
        const QLatin1String name(command);
        const bool record = name == QLatin1String("Record");
        const bool changes = name == QLatin1String("Update") || name == QLatin1String("Delete");
        for (const State& file : states) {
            const bool inScope = file.code != 0
                                 && (file.scope == Every || (file.scope == Writes && name != QLatin1String("Open"))
                                     || (file.scope == Changes && changes) || (file.scope == RecordOnly && record));
            for (const char* line : {"d1 - Smith", "nobody - here", ""}) {
                const bool emptyTable = QLatin1String(file.name) == QLatin1String("empty table");
                const bool matches = QLatin1String(line) == QLatin1String("d1 - Smith") && !emptyTable;
                if (record && QLatin1String(line) != QLatin1String("d1 - Smith"))
                    continue;  // Record Results has no selection
                Outcome outcome = Outcome::Done;
                int code = 0;
                if (!record && !*line) {
                    outcome = Outcome::NoMatch;  // no line selected: nothing is even read
                } else if (inScope && file.scope == Every) {
                    outcome = Outcome::Failed;
                    code = file.code;
                } else if (!record && !matches) {
                    outcome = Outcome::NoMatch;
                } else if (inScope) {
                    const bool deleteFitsAFullFile = (QLatin1String(file.name) == QLatin1String("full")
                                                      || QLatin1String(file.name) == QLatin1String("disk full"))
                                                     && name == QLatin1String("Delete");
                    if (!deleteFitsAFullFile) {  // deleting frees pages
                        outcome = Outcome::Failed;
                        code = file.code;
                    }
                }
                const bool readable = file.code == 0 || file.scope != Every;
                QTest::addRow("%s, %s, %s", command, file.name, *line ? line : "no line")
                    << command << file.name << line << outcome << code << (changes && readable && matches)
                    << (code ? QString::fromLatin1(file.cause) : QString());
            }
        }
    }
}

void tst_TestStore::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(Outcome, outcome);
    QFETCH(int, code);
    QFETCH(bool, asks);
    QFETCH(QString, cause);

    if (file != u"empty table") {
        store("d1", "Smith", "20");
        store("d2", "Jones", "21");
    }
    const QStringList before = stored();
    std::unique_ptr<Plain> holder;
    std::unique_ptr<PlainPostgres> serverHolder;
    if (onServer()) {
        if (file == u"table missing") {
            QCOMPARE(exec(QStringLiteral("DROP TABLE \"Test Results\"")), QString());
        } else if (file == u"read-only") {
            QCOMPARE(exec(QStringLiteral("ALTER DATABASE clorvane SET default_transaction_read_only = on")), QString());
        } else if (file == u"rows locked") {
            serverHolder = std::make_unique<PlainPostgres>(adminService());
            QCOMPARE(serverHolder->exec(QStringLiteral("BEGIN; SELECT 1 FROM \"Test Results\" FOR UPDATE")), QString());
        } else if (file == u"no insert privilege") {
            QCOMPARE(exec(QStringLiteral("REVOKE INSERT ON \"Test Results\" FROM clorvane")), QString());
        } else if (file == u"server stopped") {
            admin.reset();
            QCOMPARE(pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")}), 0);
            stopped = true;
        } else if (file == u"no such database") {
            service = QStringLiteral("clorvane-test-nodb");
        } else if (file == u"login refused") {
            service = QStringLiteral("clorvane-test-badpw");
        } else if (file == u"no password known") {
            service = QStringLiteral("clorvane-test-nopw");
        } else if (file == u"unknown service") {
            service = QStringLiteral("clorvane-test-nowhere");
        } else if (file == u"ok over verified TLS") {
            service = QStringLiteral("clorvane-test-tls");
        } else if (file == u"certificate of another authority") {
            service = QStringLiteral("clorvane-test-untrusted");
        } else if (file == u"certificate for another host") {
            service = QStringLiteral("clorvane-test-wronghost");
        } else if (file == u"too many connections") {
            QCOMPARE(exec(QStringLiteral("ALTER ROLE clorvane CONNECTION LIMIT 0")), QString());
        } else if (file == u"disk full") {
            fillSmallDisk();
            if (QTest::currentTestFailed() || filler.isEmpty())
                return;
        } else if (file == u"timed out") {
            // The row lock outlasts the statement's time: the server's
            // statement_timeout ends the wait before the lock's wait does.
            options.busyTimeoutMs = 5000;
            deadlineMs = 2500;
            serverHolder = std::make_unique<PlainPostgres>(adminService());
            QCOMPARE(serverHolder->exec(QStringLiteral("BEGIN; SELECT 1 FROM \"Test Results\" FOR UPDATE")), QString());
        }
    } else if (file == u"missing") {
        QVERIFY(QFile::remove(path));
    } else if (file == u"a folder") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    } else if (file == u"locked") {
        holder = std::make_unique<Plain>(path);
        QCOMPARE(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);
    } else if (file == u"not a database") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("this is not a records file").repeated(200));
    } else if (file == u"zero length") {
        QVERIFY(QFile::resize(path, 0));
    } else if (file == u"table missing") {
        QCOMPARE(Plain(path).exec(QStringLiteral("DROP TABLE \"Test Results\"")), SQLITE_OK);
    } else if (file == u"read-only") {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
            QVERIFY(QFile(path).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (QFile f(path); f.open(QIODevice::Append))
            QSKIP("this user can write to a read-only file");
    } else if (file == u"full") {
        options.maxPageCount = Plain(path).rows(QStringLiteral("PRAGMA page_count")).first().toInt();
    }

    TestRecord test = screenTest();
    if (file == u"full")
        test.Notes = QStringLiteral("skimmer basket ").repeated(500);  // needs pages a full file lacks
    if (file == u"disk full") {
        // A text too long to keep in the row, and one that does not
        // compress: it needs pages of its own, which the full disk lacks.
        QString notes;
        QRandomGenerator random(15);
        for (int i = 0; i < 4000; ++i)
            notes += QChar(u'a' + random.bounded(26));
        test.Notes = notes;
    }
    QStringList asked;
    const TestStore::Confirm yes = [&asked](const QString& entry) {
        asked << entry;
        return true;
    };

    CommandResult result;
    TestStore::Found found;
    if (command == u"Record") {
        result = testStore().record(test);
    } else if (command == u"Open") {
        found = testStore().open(line.toUtf8());
        result = found.result;
    } else if (command == u"Update") {
        result = testStore().update(line.toUtf8(), test, yes);
    } else {
        result = testStore().remove(line.toUtf8(), yes);
    }

    QCOMPARE(result.outcome, outcome);
    if (outcome == Outcome::Failed) {
        QCOMPARE(result.status.code() & 0xff, code);
        QVERIFY(!result.status.message().isEmpty());
        // A server's failure names the server and the exact cause.
        if (onServer()) {
            QVERIFY2(result.status.message().contains(QLatin1String("Records server")), qPrintable(result.status.message()));
            for (const QString& text : cause.split(u'|'))
                QVERIFY2(result.status.message().contains(text), qPrintable(result.status.message()));
            QVERIFY(!result.status.mayHaveBeenWritten());
        }
    } else {
        QVERIFY2(result.status.ok(), qPrintable(result.status.message()));
    }
    // The question is asked only about a row that was found.
    if (asks)
        QCOMPARE(asked, QStringList{"d1 - Smith"});
    else
        QVERIFY(asked.isEmpty());

    holder.reset();
    serverHolder.reset();
    if (stopped)
        startServer();
    if (file == u"missing" || file == u"a folder") {
        QVERIFY(!QFileInfo(path).isFile());  // never made anew
        return;
    }
    if (file == u"not a database" || file == u"zero length" || file == u"table missing")
        return;  // nothing to read back; the command wrote nothing it could

    QStringList expected = before;
    if (outcome == Outcome::Done && command == u"Record")
        expected << QStringLiteral("today|Nguyen|x-Temp");
    else if (outcome == Outcome::Done && command == u"Update")
        expected[0] = QStringLiteral("d1|Nguyen|x-Temp");  // the date is never written
    else if (outcome == Outcome::Done && command == u"Delete")
        expected.removeFirst();
    QCOMPARE(stored(), expected);
    if (!onServer())
        QCOMPARE(Plain(path, SQLITE_OPEN_READONLY).rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    if (file == u"disk full") {
        // Space freed, the same test is stored.
        QVERIFY(QFile::remove(filler));
        filler.clear();
        const CommandResult again = testStore().record(test);
        QVERIFY2(again.status.ok(), qPrintable(again.status.message()));
        QCOMPARE(again.outcome, Outcome::Done);
        QCOMPARE(stored(), expected << QStringLiteral("today|Nguyen|x-Temp"));
    }
    if (command == u"Open" && outcome == Outcome::Done) {
        QCOMPARE(found.test.Date, QStringLiteral("d1"));
        QCOMPARE(found.test.Name, QStringLiteral("Smith"));
        QCOMPARE(found.test.Temp, QStringLiteral("20"));
    }
}

void tst_TestStore::listsNewestFirst()
{
    store("d1", "Smith");
    store("d2", nullptr);
    store(nullptr, "Jones");
    store(nullptr, nullptr);
    store("d5", "");
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES (NULL), (''), ('Brown')")), QString());
    QCOMPARE(lines(), (QStringList{"d5 - ", " - ", " - Jones", "d2 - ", "d1 - Smith"}));
    QCOMPARE(names(), (QStringList{"Smith", "Jones", "", "Brown"}));  // a null name is left out
}

void tst_TestStore::missingTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("Names") << "Names";
    QTest::newRow("Test Results") << "Test Results";
}

void tst_TestStore::missingTable()
{
    QFETCH(QString, table);
    store("d1", "Smith");
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"%1\"").arg(table)), QString());
    QCOMPARE(names().size(), table == u"Names" ? 0 : 2);
    QCOMPARE(lines().size(), table == u"Names" ? 1 : 0);
}

void tst_TestStore::sameLineActsOnFirstRow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("identical");  // the two rows are equal in every column, the key aside
    for (const char* command : {"Open", "Update", "Delete"}) {
        QTest::newRow(command) << command << false;
        if (QLatin1String(command) != QLatin1String("Open"))
            QTest::addRow("%s, identical rows", command) << command << true;
    }
}

void tst_TestStore::sameLineActsOnFirstRow()
{
    // Two rows with the same date and name give two equal lines; either line
    // stands for the first of the two rows in natural order.
    QFETCH(QString, command);
    QFETCH(bool, identical);
    const char* second = identical ? "first" : "second";
    store("d", "Smith", "first");
    store("d", "Smith", second);
    QCOMPARE(lines(), (QStringList{"d - Smith", "d - Smith"}));
    const auto yes = [](const QString&) { return true; };
    if (command == u"Open") {
        QCOMPARE(testStore().open("d - Smith").test.Temp, QStringLiteral("first"));
    } else if (command == u"Update") {
        TestRecord test = screenTest(QString());
        test.Temp = QStringLiteral("changed");
        QCOMPARE(testStore().update("d - Smith", test, yes).outcome, Outcome::Done);
        QCOMPARE(stored("\"Temp\""), (QStringList{"changed", second}));
    } else {
        QCOMPARE(testStore().remove("d - Smith", yes).outcome, Outcome::Done);
        QCOMPARE(stored("\"Temp\""), QStringList{second});
        QCOMPARE(lines(), QStringList{"d - Smith"});
    }
}

void tst_TestStore::updateName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("storedRow");

    QTest::newRow("empty name keeps the name") << "yes" << "" << "d1|Smith|x-Temp";
    QTest::newRow("blanks are written") << "yes" << "  " << "d1|  |x-Temp";
    QTest::newRow("new name") << "yes" << "Jones" << "d1|Jones|x-Temp";
    QTest::newRow("no changes nothing") << "no" << "Jones" << "d1|Smith|20";
}

void tst_TestStore::updateName()
{
    QFETCH(QString, answer);
    QFETCH(QString, nameBox);
    QFETCH(QString, storedRow);
    store("d1", "Smith", "20");
    store("d2", "Brown", "21");
    TestRecord test = screenTest(nameBox);
    test.Date = QStringLiteral("another date");  // never written
    const CommandResult result =
        testStore().update("d1 - Smith", test, [&](const QString&) { return answer == u"yes"; });
    QCOMPARE(result.outcome, answer == u"yes" ? Outcome::Done : Outcome::Declined);
    QCOMPARE(stored(), (QStringList{storedRow, "d2|Brown|21"}));
}

void tst_TestStore::openGivesNullsNoValue()
{
    store("d1", "Smith", "20");
    QCOMPARE(exec(QStringLiteral("UPDATE \"Test Results\" SET \"Langelier\" = '-0.2', \"TDS\" = NULL, \"CA\" = '', \"Notes\" = 'a\r\nb'")),
             QString());
    const TestStore::Found found = testStore().open("d1 - Smith");
    QCOMPARE(found.result.outcome, Outcome::Done);
    QCOMPARE(found.test.Langelier, QStringLiteral("-0.2"));
    QCOMPARE(found.test.Notes, QStringLiteral("a\r\nb"));
    QCOMPARE(found.test.CA, QString());  // the empty text is a value
    QVERIFY(found.test.CA.has_value());
    QVERIFY(!found.test.TDS.has_value());  // null: no value
}

void tst_TestStore::recordWritesEveryField()
{
    const TestRecord test = screenTest();
    QCOMPARE(testStore().record(test).outcome, Outcome::Done);
    QCOMPARE(testStore().open("today - Nguyen").test, test);
    QCOMPARE(names(), (QStringList{"Smith", "Jones"}));  // a new name is not added to Names
}

void tst_TestStore::noLockWhileAsking_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("meanwhile");  // what another program does while the question is open
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("rows");

    for (const char* command : {"Update", "Delete"}) {
        const bool update = QLatin1String(command) == QLatin1String("Update");
        QTest::addRow("%s, another row stored", command)
            << command << "store" << Outcome::Done
            << (update ? QStringList{"d1|Nguyen|x-Temp", "d2|Jones|21", "d3|Brown|22"} : QStringList{"d2|Jones|21", "d3|Brown|22"});
        QTest::addRow("%s, the row changed", command)
            << command << "change" << Outcome::Changed << QStringList{"d1|Smith|changed", "d2|Jones|21"};
        // Any one column changed is a change: each is compared.
        for (const records::ColumnBinding& binding : records::testColumns) {
            const QLatin1String column(binding.column);
            if (column == QLatin1String("Temp"))
                continue;  // the row above
            QStringList rows{"d1|Smith|20", "d2|Jones|21"};
            if (column == QLatin1String("Date"))
                rows[0] = QStringLiteral("changed|Smith|20");
            else if (column == QLatin1String("Name"))
                rows[0] = QStringLiteral("d1|changed|20");
            QTest::addRow("%s, the row's %s changed", command, binding.column)
                << command << QStringLiteral("change:") + column << Outcome::Changed << rows;
        }
        QTest::addRow("%s, the row removed", command) << command << "remove" << Outcome::Changed << QStringList{"d2|Jones|21"};
    }
}

void tst_TestStore::noLockWhileAsking()
{
    // While the user answers the question, another program can write the
    // file (no wait at all); a row it changed or removed is not written.
    QFETCH(QString, command);
    QFETCH(QString, meanwhile);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, rows);
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");

    QString written = QStringLiteral("not asked");
    const TestStore::Confirm ask = [&](const QString&) {
        const QString column = meanwhile.startsWith(u"change:") ? meanwhile.mid(7) : QStringLiteral("Temp");
        const QString sql = meanwhile == u"store"
                                ? QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"Temp\") VALUES ('d3', 'Brown', '22')")
                            : meanwhile.startsWith(u"change")
                                ? QStringLiteral("UPDATE \"Test Results\" SET \"%1\" = 'changed' WHERE \"ID\" = (SELECT min(\"ID\") FROM \"Test Results\")").arg(column)
                                : QStringLiteral("DELETE FROM \"Test Results\" WHERE \"Date\" = 'd1'");
        if (onServer()) {
            // Waits for no lock: a row held by the asking store fails at once.
            written = admin->exec(QStringLiteral("SET lock_timeout = 1; ") + sql);
            return true;
        }
        Plain other(path);
        sqlite3_busy_timeout(other.db, 0);
        const int rc = other.exec(QStringLiteral("BEGIN IMMEDIATE; ") + sql + QStringLiteral("; COMMIT;"));
        written = rc == SQLITE_OK ? QString() : QString::number(rc);
        return true;
    };
    const QString asked = this->rows(QStringLiteral("SELECT \"ID\" FROM \"Test Results\" WHERE \"Date\" = 'd1'")).value(0);
    const CommandResult result = command == u"Update" ? testStore().update("d1 - Smith", screenTest(), ask)
                                                      : testStore().remove("d1 - Smith", ask);
    QCOMPARE(written, QString());
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(QString::number(result.key), asked);  // the test asked about: written, or found changed
    QCOMPARE(stored(), rows);
}

void tst_TestStore::keyReuseRace_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("when");     // when the other program deletes X and stores Y
    QTest::addColumn<QString>("newTest");  // Y
    for (const char* command : {"Update", "Delete"}) {
        for (const char* when : {"while asking", "while the write waits"}) {
            QTest::addRow("%s, %s, another test", command, when) << command << when << "'d3', 'Brown', '22'";
            QTest::addRow("%s, %s, the same line again", command, when) << command << when << "'d2', 'Jones', '99'";
        }
    }
}

void tst_TestStore::keyReuseRace()
{
    // This program asks about X, the newest test; another deletes X and at
    // once stores Y (in a file Y takes X's key): while the question is open,
    // or holding its write while this program's confirmed write waits for it.
    // The confirmed command must find no match, and Y must be left as stored.
    QFETCH(QString, command);
    QFETCH(QString, when);
    QFETCH(QString, newTest);
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    options.busyTimeoutMs = 3000;
    const QString xKey = rows(QStringLiteral("SELECT \"ID\" FROM \"Test Results\" WHERE \"Date\" = 'd2'")).value(0);
    const QString removeX = QStringLiteral("DELETE FROM \"Test Results\" WHERE \"Date\" = 'd2'");
    const QString storeY = QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"Temp\", \"pH\", \"Notes\") "
                                          "VALUES (%1, '7.5', 'n')")
                               .arg(newTest);
    const QString begin = onServer() ? QStringLiteral("BEGIN; ") : QStringLiteral("BEGIN IMMEDIATE; ");
    const QString adminName = adminService();
    const QString file = path;
    std::thread other;
    QString otherFailed;
    QElapsedTimer writing;
    const TestStore::Confirm ask = [&](const QString&) {
        if (when == u"while asking") {
            otherFailed = exec(removeX);
            otherFailed += exec(storeY);
        } else {
            // The other program holds its delete uncommitted for 0.5 s,
            // then commits and stores Y straight after.
            std::promise<QString> holding;
            other = std::thread([&, begin, adminName, file] {
                const auto run = [&](auto& connection) {
                    const auto failed = [](auto code) { return QString(code == decltype(code)() ? QString() : QStringLiteral("failed")); };
                    holding.set_value(failed(connection.exec(begin + removeX)));
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    otherFailed = failed(connection.exec(QStringLiteral("COMMIT; ") + storeY));
                };
                if (onServer()) {
                    PlainPostgres connection(adminName);
                    run(connection);
                } else {
                    Plain connection(file);
                    run(connection);
                }
            });
            otherFailed = holding.get_future().get();
        }
        writing.start();
        return true;
    };
    const CommandResult result = command == u"Update" ? testStore().update("d2 - Jones", screenTest(), ask)
                                                      : testStore().remove("d2 - Jones", ask);
    const qint64 waited = writing.elapsed();
    if (other.joinable())
        other.join();
    QCOMPARE(otherFailed, QString());
    if (when != u"while asking")
        QVERIFY2(waited >= 400, qPrintable(QString::number(waited)));  // the write did wait for the other's
    const QString yKey = rows(QStringLiteral("SELECT max(\"ID\") FROM \"Test Results\"")).value(0);
    if (!onServer())
        QCOMPARE(yKey, xKey);  // the race is real: the new test has the old one's key
    else
        QVERIFY(yKey != xKey);  // a server never gives a key twice
    QVERIFY2(result.status.ok(), qPrintable(result.status.message()));
    QCOMPARE(result.outcome, Outcome::Changed);  // the test asked about is gone: nothing written
    const QString y = QString(newTest).remove(u'\'').remove(u' ').replace(u',', u'|');
    QCOMPARE(stored(), (QStringList{"d1|Smith|20", y}));
}

void tst_TestStore::changeMarker()
{
    // Another program's change moves the marker; the store's own writes
    // leave it where it was.
    store("d1", "Smith", "20");
    TestStore store = testStore();
    const auto first = store.backend().changeMarker();
    QVERIFY2(first.ok(), qPrintable(first.status().message()));
    QCOMPARE(store.record(screenTest()).outcome, Outcome::Done);
    QCOMPARE(store.update("today - Nguyen", screenTest(QStringLiteral("Brown")), [](const QString&) { return true; }).outcome,
             Outcome::Done);
    QCOMPARE(store.remove("d1 - Smith", [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*store.backend().changeMarker(), *first);
    QCOMPARE(exec(QStringLiteral("UPDATE \"Test Results\" SET \"Temp\" = '30'")), QString());
    const auto afterOther = store.backend().changeMarker();
    QVERIFY(afterOther.ok());
    QVERIFY(*afterOther != *first);
    QCOMPARE(*store.backend().changeMarker(), *afterOther);  // looked at: it stays
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Brown')")), QString());
    QVERIFY(*store.backend().changeMarker() != *afterOther);  // the names are watched too
}

void tst_TestStore::serverNeverAnswers()
{
    // A server machine that takes the connection and then never answers (a
    // hung machine): the command gives up by the deadline and says so. No
    // server is needed: a socket that listens and never accepts.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    QTemporaryDir folder;
    const QString serviceFile = folder.filePath(QStringLiteral("pg_service.conf"));
    QFile file(serviceFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[hung]\nhost=127.0.0.1\nport=" + QByteArray::number(ntohs(address.sin_port))
               + "\ndbname=clorvane\nuser=clorvane\nsslmode=disable\n");
    file.close();
    const bool hadServiceFile = qEnvironmentVariableIsSet("PGSERVICEFILE");
    const QByteArray before = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile));

    records::ServerOptions server;
    server.deadlineMs = 1500;
    TestStore store(std::make_unique<records::PostgresRecords>(QStringLiteral("hung"), server));
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.record(screenTest());
    const qint64 took = timer.elapsed();
    if (hadServiceFile)
        qputenv("PGSERVICEFILE", before);
    else
        qunsetenv("PGSERVICEFILE");
    ::close(listener);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.code() & 0xff, SQLITE_CANTOPEN);
    QVERIFY2(result.status.message().contains(QLatin1String("did not answer in time")), qPrintable(result.status.message()));
    QVERIFY(!result.status.mayHaveBeenWritten());  // nothing was sent
    QVERIFY2(took >= 1400 && took < 2500, qPrintable(QString::number(took)));
}

void tst_TestStore::serverSessionEnds()
{
    if (!onServer())
        QSKIP("a server's own fault");
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    options.busyTimeoutMs = 5000;
    TestStore store = testStore();
    const QString terminate = QStringLiteral(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'clorvane' AND application_name = 'clorvane'");

    // Ended while idle: the next command opens another session and works.
    QVERIFY(store.names().ok());
    QVERIFY(rows(terminate).contains(QStringLiteral("t")));
    QTest::qWait(300);  // the session's end has reached this side
    const CommandResult afterEnd = store.record(screenTest());
    QVERIFY2(afterEnd.status.ok(), qPrintable(afterEnd.status.message()));
    QCOMPARE(afterEnd.outcome, Outcome::Done);

    // Ended while a delete waits for a row lock: the cause is named, and
    // the delete may have been stored (the server never said).
    PlainPostgres holder(adminService());
    QCOMPARE(holder.exec(QStringLiteral("BEGIN; SELECT 1 FROM \"Test Results\" WHERE \"Date\" = 'd1' FOR UPDATE")), QString());
    std::thread ender([terminate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        PlainPostgres(adminService()).exec(terminate);
    });
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.remove("d1 - Smith", [](const QString&) { return true; });
    ender.join();
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.status.message().contains(QLatin1String("57P01")), qPrintable(result.status.message()));
    QVERIFY(result.status.mayHaveBeenWritten());
    QVERIFY2(result.status.message().contains(QLatin1String("may have been stored")), qPrintable(result.status.message()));
    QVERIFY(timer.elapsed() < 4000);  // not the lock's whole wait
    QCOMPARE(holder.exec(QStringLiteral("ROLLBACK")), QString());
    QCOMPARE(stored(), (QStringList{"d1|Smith|20", "d2|Jones|21", "today|Nguyen|x-Temp"}));  // here: it was not

    // The next command opens a session again.
    QCOMPARE(store.remove("d1 - Smith", [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(stored(), (QStringList{"d2|Jones|21", "today|Nguyen|x-Temp"}));
}

void tst_TestStore::serverHangs()
{
    if (!onServer())
        QSKIP("a server's own fault");
    // The store's session stops answering (its process frozen): the command
    // gives up by the deadline, says the test may have been stored, and the
    // next command works on a new session.
    deadlineMs = 2500;
    TestStore store = testStore();
    QVERIFY(store.names().ok());
    const QStringList pids = rows(QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE usename = 'clorvane' AND application_name = 'clorvane' AND state = 'idle' "
        "ORDER BY backend_start DESC LIMIT 1"));
    QCOMPARE(pids.size(), 1);
    const pid_t pid = pid_t(pids.first().toLongLong());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const CommandResult result = store.record(screenTest());
    const qint64 took = timer.elapsed();
    ::kill(pid, SIGCONT);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.code() & 0xff, SQLITE_IOERR);
    QVERIFY(result.status.mayHaveBeenWritten());
    QVERIFY2(result.status.message().contains(QLatin1String("did not answer")), qPrintable(result.status.message()));
    QVERIFY2(took >= 2000 && took < 3500, qPrintable(QString::number(took)));
    // Let go, the frozen session finishes its insert or is cancelled: either
    // way the list as it is now is what the next command sees. A call at
    // once after the deadline is not sent (a command's next call gives up
    // with it, so a hung server holds the window for one deadline only);
    // a moment later the server is asked again.
    timer.restart();
    const auto atOnce = store.names();
    QVERIFY(!atOnce.ok());
    QVERIFY2(atOnce.status().message().contains(QLatin1String("did not answer")), qPrintable(atOnce.status().message()));
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(deadlineMs / 4 + 100);
    const auto names = store.names();
    QVERIFY2(names.ok(), qPrintable(names.status().message()));
    QCOMPARE(store.record(screenTest(QStringLiteral("Brown"))).outcome, Outcome::Done);
    QVERIFY(stored().contains(QStringLiteral("today|Brown|x-Temp")));
}

void tst_TestStore::serverTextWithNul()
{
    if (!onServer())
        QSKIP("a server's own fault");
    // A text the server cannot store: said so, nothing written.
    store("d1", "Smith", "20");
    TestRecord test = screenTest();
    test.Notes = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    CommandResult result = testStore().record(test);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.code() & 0xff, SQLITE_MISMATCH);
    QVERIFY2(result.status.message().contains(QLatin1String("22021")), qPrintable(result.status.message()));
    result = testStore().update("d1 - Smith", test, [](const QString&) { return true; });
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.code() & 0xff, SQLITE_MISMATCH);
    QCOMPARE(stored(), QStringList{"d1|Smith|20"});
}

void tst_TestStore::serverRefusesExistingTables()
{
    if (!onServer())
        QSKIP("a server's own tables");
    store("d1", "Smith", "20");
    const database::Status status = records::createServerTables(service, {QStringLiteral("Brown")});
    QVERIFY(!status.ok());
    QVERIFY2(status.message().contains(QLatin1String("exist already")), qPrintable(status.message()));
    QCOMPARE(stored(), QStringList{"d1|Smith|20"});
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\" FROM \"Names\" ORDER BY \"ID\"")), (QStringList{"Smith", "Jones"}));
    // One table left over is refused too, and nothing is made beside it.
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"Test Results\"; DROP TABLE \"Changes\" CASCADE")), QString());
    QVERIFY(!records::createServerTables(service).ok());
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename IN ('Test Results', 'Changes')")),
             QStringList{"0"});

    // The tool an admin runs: makes them on an empty database, then refuses.
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"Names\"; DROP FUNCTION \"Count a change\"()")), QString());
    QProcess newdb;
    newdb.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("service=") + service, QStringLiteral("Brown")});
    QVERIFY(newdb.waitForFinished(30000));
    QCOMPARE(newdb.exitCode(), 0);
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\" FROM \"Names\" ORDER BY \"ID\"")), QStringList{"Brown"});
    QCOMPARE(testStore().record(screenTest()).outcome, Outcome::Done);
    newdb.start(QStringLiteral(CLORVANE_NEWDB), {QStringLiteral("service=") + service});
    QVERIFY(newdb.waitForFinished(30000));
    QCOMPARE(newdb.exitCode(), 1);
    const QString said = QString::fromUtf8(newdb.readAllStandardError());
    QVERIFY2(said.contains(QLatin1String("exist already")) && said.contains(QLatin1String("database \"clorvane\"")),
             qPrintable(said));
    QCOMPARE(stored(), QStringList{"today|Nguyen|x-Temp"});
}

void tst_TestStore::serverSchemaFile()
{
    if (!onServer())
        QSKIP("a server's own tables");
    // The tables the program's tool makes, as a description of the schema.
    const QString describe = QStringLiteral(
        "SELECT string_agg(d, E'\\n' ORDER BY d) FROM ("
        " SELECT format('%s.%s %s %s %s', table_name, column_name, data_type, is_identity, is_nullable) AS d"
        "  FROM information_schema.columns WHERE table_schema = 'public'"
        " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'"
        " UNION ALL SELECT pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal) AS s");
    const QStringList made = rows(describe);

    // The package's SQL file, run by an owner role, with the program
    // logging in as the least-privileged role it grants to.
    QFile sqlFile(QStringLiteral(CLORVANE_SERVER_SQL));
    QVERIFY(sqlFile.open(QIODevice::ReadOnly));
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"Test Results\", \"Names\", \"Changes\" CASCADE; "
                                 "DROP FUNCTION \"Count a change\"(); "
                                 "DROP ROLE IF EXISTS clorvane_owner; CREATE ROLE clorvane_owner; "
                                 "ALTER DATABASE clorvane OWNER TO clorvane_owner; "  // and so the schema public
                                 "SET ROLE clorvane_owner; ")
                  + QString::fromUtf8(sqlFile.readAll()) + QStringLiteral("; RESET ROLE")),
             QString());
    QCOMPARE(rows(describe), made);
    QCOMPARE(rows(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'Test Results'")),
             QStringList{"clorvane_owner"});

    store("d1", "Smith", "20");
    TestStore store = testStore();
    QCOMPARE(store.record(screenTest()).outcome, Outcome::Done);
    const auto marker = store.backend().changeMarker();
    QVERIFY2(marker.ok(), qPrintable(marker.status().message()));
    QCOMPARE(store.open("d1 - Smith").result.outcome, Outcome::Done);
    QCOMPARE(store.update("d1 - Smith", screenTest(QString()), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(store.remove("today - Nguyen", [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*store.names(), (QStringList{}));
    QCOMPARE(stored(), QStringList{"d1|Smith|x-Temp"});
    // ...and nothing more: it cannot change the tables' shape nor the names.
    PlainPostgres program(service);
    QCOMPARE(program.exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('x')")), QStringLiteral("42501"));
    QCOMPARE(program.exec(QStringLiteral("DROP TABLE \"Test Results\"")), QStringLiteral("42501"));
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"Test Results\", \"Names\", \"Changes\" CASCADE; "
                                 "DROP FUNCTION \"Count a change\"(); ALTER DATABASE clorvane OWNER TO clorvane; "
                                 "DROP ROLE clorvane_owner")),
             QString());

    // The tool run by another owner (here the superuser) grants the
    // program's login the same rights as the SQL file.
    const database::Status byOwner = records::createServerTables(adminService(), {QStringLiteral("Smith")});
    QVERIFY2(byOwner.ok(), qPrintable(byOwner.message()));
    QCOMPARE(rows(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'Test Results'")),
             QStringList{"postgres"});
    TestStore owned = testStore();
    QCOMPARE(owned.record(screenTest()).outcome, Outcome::Done);
    QCOMPARE(owned.remove("today - Nguyen", [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*owned.names(), QStringList{"Smith"});
    QVERIFY(owned.backend().changeMarker().ok());
    QCOMPARE(program.exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('x')")), QStringLiteral("42501"));
}

QTEST_GUILESS_MAIN(tst_TestStore)
#include "tst_test_store.moc"
