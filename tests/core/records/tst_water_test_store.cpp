// The stored-test commands on the core store, with no window: what each
// command does to the stored tests for every state the records can be in and
// every kind of selected line. The same cases run on a records file and, with
// CLORVANE_TEST_BACKEND=server under with_private_postgres.sh, on a fresh
// schema on a private PostgreSQL server. The server's own faults, tables and
// rights are tests/core/postgres/tst_postgres_records.cpp.
#include "support/water_test_store_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using records::CommandResult;
using records::Outcome;
using records::WaterTest;
using records::WaterTestStore;

Q_DECLARE_METATYPE(Outcome)
using records::Cause;
Q_DECLARE_METATYPE(Cause)

using namespace store_fixture;

class tst_WaterTestStore : public QObject, public store_fixture::WaterTestStoreFixture {
    Q_OBJECT
private slots:
    void initTestCase() { initStoreCase(); }
    void init() { initStore(); }
    void cleanup() { cleanupStore(); }

    void commands_data();
    void commands();
    void listsNewestFirst();
    void missingTable_data();
    void missingTable();
    void sameLineActsOnItsOwnTest_data();
    void sameLineActsOnItsOwnTest();
    void updateName_data();
    void updateName();
    void openGivesNullsNoValue();
    void recordWritesEveryField();
    void replaceBehindTheChecks_data();
    void replaceBehindTheChecks();
    void noLockWhileAsking_data();
    void noLockWhileAsking();
    void keyReuseRace_data();
    void keyReuseRace();
    void changeMarker();
    void longName();
};

void tst_WaterTestStore::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Cause>("failure");  // the cause of a failure
    QTest::addColumn<bool>("asks");  // the confirmation is asked about the row found
    QTest::addColumn<QString>("cause");  // what a failure's message names (the server's SQLSTATE), '|' between texts

    // Which commands meet the state's failure.
    enum Scope { Every, Writes, Changes, RecordOnly };
    struct State {
        const char* name;
        Cause failure;  // what the commands in scope meet; None: it works
        Scope scope;
        const char* cause;
    };
    const State fileStates[] = {
        {"ok", Cause::None, Every, ""},
        {"empty table", Cause::None, Every, ""},
        {"missing", Cause::NotFound, Every, ""},
        {"a folder", Cause::NotFound, Every, ""},
        {"locked", Cause::Busy, Every, ""},
        {"not a database", Cause::Damaged, Every, ""},
        {"zero length", Cause::TableMissing, Every, ""},
        {"table missing", Cause::TableMissing, Every, ""},
        {"read-only", Cause::ReadOnly, Writes, ""},
        {"full", Cause::DiskFull, Writes, ""},
    };
    const State serverStates[] = {
        {"ok", Cause::None, Every, ""},
        {"empty table", Cause::None, Every, ""},
        {"table missing", Cause::TableMissing, Every, "42P01"},
        {"read-only", Cause::ReadOnly, Writes, "25006"},
        {"rows locked", Cause::Busy, Changes, "55P03"},
        {"no insert privilege", Cause::Permission, RecordOnly, "42501"},
        {"server stopped", Cause::NotFound, Every, "Connection refused. Is the server running"},
        {"no such database", Cause::NotFound, Every, "3D000"},
        {"login refused", Cause::LoginRefused, Every, "28P01"},
        {"no password known", Cause::LoginRefused, Every, "password"},
        {"unknown service", Cause::NotFound, Every, "not defined"},
        {"ok over verified TLS", Cause::None, Every, ""},
        {"certificate of another authority", Cause::NotFound, Every, "certificate is not trusted"},
        {"certificate for another host", Cause::NotFound, Every, "certificate is not trusted"},
        {"too many connections", Cause::NotFound, Every, "53300"},
        {"disk full", Cause::DiskFull, Writes, "disk is full|53100"},
        {"timed out", Cause::TimedOut, Changes, "in time|57014|statement timeout"},
    };
    const auto states = onServer() ? std::vector<State>(std::begin(serverStates), std::end(serverStates))
                                   : std::vector<State>(std::begin(fileStates), std::end(fileStates));
    for (const char* command : {"Record", "Open", "Update", "Delete"}) {
        const QLatin1String name(command);
        const bool record = name == QLatin1String("Record");
        const bool changes = name == QLatin1String("Update") || name == QLatin1String("Delete");
        for (const State& file : states) {
            const bool inScope = file.failure != Cause::None
                                 && (file.scope == Every || (file.scope == Writes && name != QLatin1String("Open"))
                                     || (file.scope == Changes && changes) || (file.scope == RecordOnly && record));
            for (const char* line : {"d1 - Smith", "nobody - here", ""}) {
                const bool emptyTable = QLatin1String(file.name) == QLatin1String("empty table");
                const bool matches = QLatin1String(line) == QLatin1String("d1 - Smith") && !emptyTable;
                if (record && QLatin1String(line) != QLatin1String("d1 - Smith"))
                    continue;  // Record Results has no selection
                Outcome outcome = Outcome::Done;
                Cause failure = Cause::None;
                if (!record && !*line) {
                    outcome = Outcome::NoMatch;  // no line selected: nothing is even read
                } else if (inScope && file.scope == Every) {
                    outcome = Outcome::Failed;
                    failure = file.failure;
                } else if (!record && !matches) {
                    outcome = Outcome::NoMatch;
                } else if (inScope) {
                    const bool deleteFitsAFullFile = (QLatin1String(file.name) == QLatin1String("full")
                                                      || QLatin1String(file.name) == QLatin1String("disk full"))
                                                     && name == QLatin1String("Delete");
                    if (!deleteFitsAFullFile) {  // deleting frees pages
                        outcome = Outcome::Failed;
                        failure = file.failure;
                    }
                }
                const bool readable = file.failure == Cause::None || file.scope != Every;
                QTest::addRow("%s, %s, %s", command, file.name, *line ? line : "no line")
                    << command << file.name << line << outcome << failure << (changes && readable && matches)
                    << (failure != Cause::None ? QString::fromLatin1(file.cause) : QString());
            }
        }
    }
}

void tst_WaterTestStore::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFETCH(Outcome, outcome);
    QFETCH(Cause, failure);
    QFETCH(bool, asks);
    QFETCH(QString, cause);

    if (file != u"empty table") {
        store("d1", "Smith", "20");
        store("d2", "Jones", "21");
    }
    const QStringList before = stored();
    // The selected line's test, as the list read it before the records
    // changed: a line no stored test has stands for one deleted since.
    records::StoredLine selected;
    if (!line.isEmpty()) {
        selected = lineOf(line);
        if (selected.key == 0)
            selected.key = std::int64_t(1) << 30;
    }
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

    WaterTest test = screenTest();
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
    const WaterTestStore::Confirm yes = [&asked](const QString& entry) {
        asked << entry;
        return true;
    };

    CommandResult result;
    WaterTestStore::Found found;
    if (command == u"Record") {
        result = testStore().record(test);
    } else if (command == u"Open") {
        found = testStore().open(selected.key);
        result = found.result;
    } else if (command == u"Update") {
        result = testStore().update(selected, test, nullptr, yes);
    } else {
        result = testStore().remove(selected, yes);
    }

    QCOMPARE(result.outcome, outcome);
    if (outcome == Outcome::Failed) {
        QCOMPARE(result.status.cause(), failure);
        QVERIFY(!result.status.message().isEmpty());
        // The backend's own code goes beside the cause: SQLite's result
        // code, or the SQLSTATE the server gave.
        static const QRegularExpression sqlstate(QStringLiteral("^[0-9A-Z]{5}$"));
        if (!onServer())
            QVERIFY2(result.status.nativeCode().startsWith(QLatin1String("SQLITE_")), qPrintable(result.status.nativeCode()));
        else if (sqlstate.match(cause).hasMatch())
            QCOMPARE(result.status.nativeCode(), QStringLiteral("SQLSTATE ") + cause);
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

void tst_WaterTestStore::listsNewestFirst()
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

void tst_WaterTestStore::missingTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("Names") << "Names";
    QTest::newRow("Test Results") << "Test Results";
}

void tst_WaterTestStore::missingTable()
{
    QFETCH(QString, table);
    store("d1", "Smith");
    QCOMPARE(exec(QStringLiteral("DROP TABLE \"%1\"").arg(table)), QString());
    QCOMPARE(names().size(), table == u"Names" ? 0 : 2);
    QCOMPARE(lines().size(), table == u"Names" ? 1 : 0);
}

void tst_WaterTestStore::sameLineActsOnItsOwnTest_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("identical");  // the two rows are equal in every column, the key aside
    QTest::addColumn<bool>("newer");      // the newer line (the top one) is selected, else the older
    for (const char* command : {"Open", "Update", "Delete"}) {
        for (bool newer : {true, false}) {
            QTest::addRow("%s, %s line", command, newer ? "newer" : "older") << command << false << newer;
            if (QLatin1String(command) != QLatin1String("Open"))
                QTest::addRow("%s, %s line, identical rows", command, newer ? "newer" : "older") << command << true << newer;
        }
    }
}

void tst_WaterTestStore::sameLineActsOnItsOwnTest()
{
    // Two rows with the same date and name give two lines that read the
    // same (a test opened, changed and recorded again under its name); each
    // line stands for its own test, never for the other.
    QFETCH(QString, command);
    QFETCH(bool, identical);
    QFETCH(bool, newer);
    const char* second = identical ? "first" : "second";
    store("d", "Smith", "first");
    store("d", "Smith", second);
    QCOMPARE(lines(), (QStringList{"d - Smith", "d - Smith"}));
    const QStringList keys = rows(QStringLiteral("SELECT \"ID\" FROM \"Test Results\" ORDER BY \"ID\""));
    const records::StoredLine line{(newer ? keys.at(1) : keys.at(0)).toLongLong(), "d - Smith"};
    const std::int64_t key = line.key;
    const auto yes = [](const QString&) { return true; };
    if (command == u"Open") {
        QCOMPARE(testStore().open(key).test.Temp, QString::fromLatin1(newer ? second : "first"));
    } else if (command == u"Update") {
        WaterTest test = screenTest(QString());
        test.Temp = QStringLiteral("changed");
        QCOMPARE(testStore().update(line, test, nullptr, yes).outcome, Outcome::Done);
        QCOMPARE(stored("\"Temp\""), newer ? (QStringList{"first", "changed"}) : (QStringList{"changed", second}));
    } else {
        QCOMPARE(testStore().remove(line, yes).outcome, Outcome::Done);
        QCOMPARE(stored("\"Temp\""), QStringList{newer ? "first" : second});
        QCOMPARE(lines(), QStringList{"d - Smith"});
    }
    // Where a line reads as another does, the list says so: each its own test.
    if (command != u"Delete") {
        const auto page = testStore().backend().linesBefore(std::nullopt, 0, 10);
        QVERIFY(page.ok());
        QCOMPARE(page->size(), std::size_t(2));
        QCOMPARE(page->at(0).sameEntries, 2);
        QCOMPARE(page->at(1).sameEntries, 2);
    }
}

void tst_WaterTestStore::updateName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("storedRow");

    QTest::newRow("empty name keeps the name") << "yes" << "" << "d1|Smith|x-Temp";
    QTest::newRow("blanks are written") << "yes" << "  " << "d1|  |x-Temp";
    QTest::newRow("new name") << "yes" << "Jones" << "d1|Jones|x-Temp";
    QTest::newRow("no changes nothing") << "no" << "Jones" << "d1|Smith|20";
}

void tst_WaterTestStore::updateName()
{
    QFETCH(QString, answer);
    QFETCH(QString, nameBox);
    QFETCH(QString, storedRow);
    store("d1", "Smith", "20");
    store("d2", "Brown", "21");
    WaterTest test = screenTest(nameBox);
    test.Date = QStringLiteral("another date");  // never written
    const CommandResult result =
        testStore().update(lineOf("d1 - Smith"), test, nullptr, [&](const QString&) { return answer == u"yes"; });
    QCOMPARE(result.outcome, answer == u"yes" ? Outcome::Done : Outcome::Declined);
    QCOMPARE(stored(), (QStringList{storedRow, "d2|Brown|21"}));
}

void tst_WaterTestStore::openGivesNullsNoValue()
{
    store("d1", "Smith", "20");
    QCOMPARE(exec(QStringLiteral("UPDATE \"Test Results\" SET \"Langelier\" = '-0.2', \"TDS\" = NULL, \"CA\" = '', \"Notes\" = 'a\r\nb'")),
             QString());
    const WaterTestStore::Found found = testStore().open(keyOf("d1 - Smith"));
    QCOMPARE(found.result.outcome, Outcome::Done);
    QCOMPARE(found.test.Langelier, QStringLiteral("-0.2"));
    QCOMPARE(found.test.Notes, QStringLiteral("a\r\nb"));
    QCOMPARE(found.test.CA, QString());  // the empty text is a value
    QVERIFY(found.test.CA.has_value());
    QVERIFY(!found.test.TDS.has_value());  // null: no value
}

void tst_WaterTestStore::recordWritesEveryField()
{
    const WaterTest test = screenTest();
    QCOMPARE(testStore().record(test).outcome, Outcome::Done);
    WaterTest opened = testStore().open(keyOf("today - Nguyen")).test;
    // What the test meant comes with it: the format it was written in here
    // ("today" names no moment).
    QCOMPARE(opened.meaning.locale, QLocale().name());
    QVERIFY(!opened.meaning.moment.isValid());
    opened.meaning = test.meaning;
    QCOMPARE(opened, test);
    QCOMPARE(names(), (QStringList{"Smith", "Jones"}));  // a new name is not added to Names
}

void tst_WaterTestStore::replaceBehindTheChecks_data()
{
    QTest::addColumn<QString>("command");  // Record a test of Smith, or Update Jones's test to Smith
    QTest::newRow("Record") << "Record";
    QTest::newRow("Update") << "Update";
}

void tst_WaterTestStore::replaceBehindTheChecks()
{
    // Another program makes "Name" unique with ON CONFLICT REPLACE after the
    // store checked the file's tables, and sets their version back so that
    // the next write does not check them again. The write that would remove
    // Smith's older test (SQLite counts that removal nowhere among the
    // statement's changes) is rolled back and said.
    QFETCH(QString, command);
    if (onServer())
        QSKIP("a records file's own case: a server's tables are the administrator's");
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    const QStringList before = stored();
    WaterTestStore kept = testStore();
    const auto names = kept.names();  // the tables checked
    QVERIFY2(names.ok(), qPrintable(names.status().message()));
    const QString version = rows(QStringLiteral("PRAGMA schema_version")).value(0);
    QStringList columns{QStringLiteral("\"ID\" INTEGER PRIMARY KEY")};
    for (const records::ColumnBinding& binding : records::waterTestColumns)
        columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(binding.column));
    columns << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(records::momentColumn))
            << QStringLiteral("\"%1\" TEXT").arg(QLatin1String(records::localeColumn));
    QCOMPARE(exec(QStringLiteral("CREATE TABLE rebuilt (%1, UNIQUE (\"Name\") ON CONFLICT REPLACE); "
                                 "INSERT INTO rebuilt SELECT * FROM \"Test Results\"; DROP TABLE \"Test Results\"; "
                                 "ALTER TABLE rebuilt RENAME TO \"Test Results\"")
                      .arg(columns.join(QStringLiteral(", ")))),
             QString());
    // The store reads the changed tables; then their version is set back.
    QCOMPARE(kept.open(keyOf("d1 - Smith")).result.outcome, Outcome::Done);
    QCOMPARE(exec(QStringLiteral("PRAGMA schema_version = ") + version), QString());

    const CommandResult result = command == u"Record"
                                     ? kept.record(screenTest(QStringLiteral("Smith")))
                                     : kept.update(lineOf("d2 - Jones"), screenTest(QStringLiteral("Smith")), nullptr,
                                                   [](const QString&) { return true; });
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.status.cause(), Cause::Tampered);
    QVERIFY2(result.status.message().contains(u"besides its own, 1 other rows were removed"),
             qPrintable(result.status.message()));
    QVERIFY2(result.status.message().contains(u"Nothing was written (the file may have been changed by another program)."),
             qPrintable(result.status.message()));
    QCOMPARE(stored(), before);
    QCOMPARE(Plain(path, SQLITE_OPEN_READONLY).rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
}

void tst_WaterTestStore::noLockWhileAsking_data()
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
        for (const records::ColumnBinding& binding : records::waterTestColumns) {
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

void tst_WaterTestStore::noLockWhileAsking()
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
    const WaterTestStore::Confirm ask = [&](const QString&) {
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
    const records::StoredLine line = lineOf("d1 - Smith");
    const CommandResult result = command == u"Update" ? testStore().update(line, screenTest(), nullptr, ask)
                                                      : testStore().remove(line, ask);
    QCOMPARE(written, QString());
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(QString::number(result.key), asked);  // the test asked about: written, or found changed
    QCOMPARE(stored(), rows);
}

void tst_WaterTestStore::keyReuseRace_data()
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

void tst_WaterTestStore::keyReuseRace()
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
    const WaterTestStore::Confirm ask = [&](const QString&) {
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
    const records::StoredLine line = lineOf("d2 - Jones");
    const CommandResult result = command == u"Update" ? testStore().update(line, screenTest(), nullptr, ask)
                                                      : testStore().remove(line, ask);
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

void tst_WaterTestStore::changeMarker()
{
    // Another program's change moves the marker; the store's own writes
    // leave it where it was.
    store("d1", "Smith", "20");
    WaterTestStore store = testStore();
    const auto first = store.backend().changeMarker();
    QVERIFY2(first.ok(), qPrintable(first.status().message()));
    QCOMPARE(store.record(screenTest()).outcome, Outcome::Done);
    QCOMPARE(store.update(lineOf("today - Nguyen"), screenTest(QStringLiteral("Brown")), nullptr, [](const QString&) { return true; }).outcome,
             Outcome::Done);
    QCOMPARE(store.remove(lineOf("d1 - Smith"), [](const QString&) { return true; }).outcome, Outcome::Done);
    QCOMPARE(*store.backend().changeMarker(), *first);
    QCOMPARE(exec(QStringLiteral("UPDATE \"Test Results\" SET \"Temp\" = '30'")), QString());
    const auto afterOther = store.backend().changeMarker();
    QVERIFY(afterOther.ok());
    QVERIFY(*afterOther != *first);
    QCOMPARE(*store.backend().changeMarker(), *afterOther);  // looked at: it stays
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Names\" (\"Name\") VALUES ('Brown')")), QString());
    QVERIFY(*store.backend().changeMarker() != *afterOther);  // the names are watched too
}

void tst_WaterTestStore::longName()
{
    // A name of 3,000 characters that do not compress, on either backend:
    // stored, listed, opened, updated and deleted as any other.
    QString name;
    QRandomGenerator random(22);
    for (int i = 0; i < 3000; ++i)
        name += QChar(char16_t(random.bounded(2) ? u'a' + random.bounded(26) : 0x4e00 + random.bounded(0x5000)));
    WaterTestStore store = testStore();
    WaterTest test = screenTest(name);
    const CommandResult recorded = store.record(test);
    QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message().left(300)));
    QCOMPARE(recorded.outcome, Outcome::Done);
    const QString line = QStringLiteral("today - ") + name;
    QVERIFY(lines().contains(line));
    const records::StoredLine selected = lineOf(line);
    const WaterTestStore::Found found = store.open(selected.key);
    QCOMPARE(found.result.outcome, Outcome::Done);
    QCOMPARE(found.test.Name, std::optional<QString>(name));
    test.Notes = QStringLiteral("changed");
    const auto yes = [](const QString&) { return true; };
    QCOMPARE(store.update(selected, test, nullptr, yes).outcome, Outcome::Done);
    QCOMPARE(store.open(selected.key).test.Notes, std::optional<QString>(QStringLiteral("changed")));
    QCOMPARE(store.remove(selected, yes).outcome, Outcome::Done);
    QVERIFY(!lines().contains(line));
}

QTEST_GUILESS_MAIN(tst_WaterTestStore)
#include "tst_water_test_store.moc"
