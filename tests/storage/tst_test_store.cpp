// The stored-test commands on the core store, with no window: what each
// command does to the records file for every state the file can be in and
// every kind of selected line.
#include "storage/records_file.h"
#include "storage/test_store.h"

#include "support/plain_sqlite.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

} // namespace

class tst_TestStore : public QObject {
    Q_OBJECT
private slots:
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

private:
    void store(const char* date, const char* name, const char* temp = "26");
    QStringList stored(const char* columns = "Date, Name, Temp");
    TestStore testStore() const { return TestStore(path, options); }
    // The names offered and the list lines, newest first, as a window reads
    // them; what cannot be read gives an empty list.
    QStringList names() const;
    QStringList lines() const;

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    database::OpenOptions options;
};

void tst_TestStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("clorvane.mdb"));
    QVERIFY(records::createRecordsFile(path, {QStringLiteral("Smith"), QStringLiteral("Jones")}).ok());
    options = {};
    options.busyTimeoutMs = 200;
}

void tst_TestStore::cleanup()
{
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    dir.reset();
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
    QCOMPARE(Plain(path).exec(QStringLiteral("INSERT INTO \"Test Results\" (Date, Name, Temp, pH, Notes) VALUES (%1, %2, %3, '7.5', 'n')")
                                  .arg(lit(date), lit(name), lit(temp))),
             SQLITE_OK);
}

QStringList tst_TestStore::stored(const char* columns)
{
    return Plain(path, SQLITE_OPEN_READONLY).rows(QStringLiteral("SELECT %1 FROM \"Test Results\" ORDER BY ID").arg(QLatin1String(columns)));
}

// Each command, against each state of the file, with a line that stands for
// a stored test, one that stands for none, and no line selected.
void tst_TestStore::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("code");  // the primary SQLite result code of a failure
    QTest::addColumn<bool>("asks");  // the confirmation is asked about the row found

    struct FileState {
        const char* name;
        int code;             // what every command meets; 0: the file works
        bool writesFail;      // only a write fails, with `code`
    };
    const FileState files[] = {
        {"ok", 0, false},
        {"empty table", 0, false},
        {"missing", SQLITE_CANTOPEN, false},
        {"a folder", SQLITE_CANTOPEN, false},
        {"locked", SQLITE_BUSY, false},
        {"not a database", SQLITE_NOTADB, false},
        {"zero length", SQLITE_ERROR, false},
        {"table missing", SQLITE_ERROR, false},
        {"read-only", SQLITE_READONLY, true},
        {"full", SQLITE_FULL, true},
    };
    for (const char* command : {"Record", "Open", "Update", "Delete"}) {
        for (const FileState& file : files) {
            for (const char* line : {"d1 - Smith", "nobody - here", ""}) {
                const bool emptyTable = QLatin1String(file.name) == QLatin1String("empty table");
                const bool matches = QLatin1String(line) == QLatin1String("d1 - Smith") && !emptyTable;
                const bool record = QLatin1String(command) == QLatin1String("Record");
                if (record && QLatin1String(line) != QLatin1String("d1 - Smith"))
                    continue;  // Record Results has no selection
                Outcome outcome = Outcome::Done;
                int code = 0;
                if (!record && !*line) {
                    outcome = Outcome::NoMatch;  // no line selected: the file is not even read
                } else if (file.code != 0 && !file.writesFail) {
                    outcome = Outcome::Failed;
                    code = file.code;
                } else if (!record && !matches) {
                    outcome = Outcome::NoMatch;
                } else if (file.writesFail && QLatin1String(command) != QLatin1String("Open")) {
                    const bool deleteFitsAFullFile = QLatin1String(file.name) == QLatin1String("full")
                                                     && QLatin1String(command) == QLatin1String("Delete");
                    if (!deleteFitsAFullFile) {  // deleting frees pages
                        outcome = Outcome::Failed;
                        code = file.code;
                    }
                }
                const bool changes = QLatin1String(command) == QLatin1String("Update")
                                     || QLatin1String(command) == QLatin1String("Delete");
                const bool readable = file.code == 0 || file.writesFail;
                QTest::addRow("%s, %s, %s", command, file.name, *line ? line : "no line")
                    << command << file.name << line << outcome << code << (changes && readable && matches);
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

    if (file != u"empty table") {
        store("d1", "Smith", "20");
        store("d2", "Jones", "21");
    }
    const QStringList before = stored();
    std::unique_ptr<Plain> holder;
    if (file == u"missing") {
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
    } else {
        QVERIFY(result.status.ok());
    }
    // The question is asked only about a row that was found.
    if (asks)
        QCOMPARE(asked, QStringList{"d1 - Smith"});
    else
        QVERIFY(asked.isEmpty());

    holder.reset();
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
    QCOMPARE(Plain(path, SQLITE_OPEN_READONLY).rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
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
    Plain(path).exec(QStringLiteral("INSERT INTO Names (Name) VALUES (NULL), (''), ('Brown')"));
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
    QCOMPARE(Plain(path).exec(QStringLiteral("DROP TABLE \"%1\"").arg(table)), SQLITE_OK);
    QCOMPARE(names().size(), table == u"Names" ? 0 : 2);
    QCOMPARE(lines().size(), table == u"Names" ? 1 : 0);
}

void tst_TestStore::sameLineActsOnFirstRow_data()
{
    QTest::addColumn<QString>("command");
    for (const char* command : {"Open", "Update", "Delete"})
        QTest::newRow(command) << command;
}

void tst_TestStore::sameLineActsOnFirstRow()
{
    // Two rows with the same date and name give two equal lines; either line
    // stands for the first of the two rows in natural order.
    QFETCH(QString, command);
    store("d", "Smith", "first");
    store("d", "Smith", "second");
    QCOMPARE(lines(), (QStringList{"d - Smith", "d - Smith"}));
    const auto yes = [](const QString&) { return true; };
    if (command == u"Open") {
        QCOMPARE(testStore().open("d - Smith").test.Temp, QStringLiteral("first"));
    } else if (command == u"Update") {
        TestRecord test = screenTest(QString());
        test.Temp = QStringLiteral("changed");
        QCOMPARE(testStore().update("d - Smith", test, yes).outcome, Outcome::Done);
        QCOMPARE(stored("Temp"), (QStringList{"changed", "second"}));
    } else {
        QCOMPARE(testStore().remove("d - Smith", yes).outcome, Outcome::Done);
        QCOMPARE(stored("Temp"), QStringList{"second"});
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
    Plain(path).exec(QStringLiteral("UPDATE \"Test Results\" SET Langelier = '-0.2', TDS = NULL, CA = '', Notes = 'a\r\nb'"));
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
            << command << "change" << Outcome::NoMatch << QStringList{"d1|Smith|changed", "d2|Jones|21"};
        QTest::addRow("%s, the row removed", command) << command << "remove" << Outcome::NoMatch << QStringList{"d2|Jones|21"};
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

    int written = -1;
    const TestStore::Confirm ask = [&](const QString&) {
        Plain other(path);
        sqlite3_busy_timeout(other.db, 0);
        const QString sql = meanwhile == u"store"
                                ? QStringLiteral("INSERT INTO \"Test Results\" (Date, Name, Temp) VALUES ('d3', 'Brown', '22')")
                            : meanwhile == u"change" ? QStringLiteral("UPDATE \"Test Results\" SET Temp = 'changed' WHERE Date = 'd1'")
                                                     : QStringLiteral("DELETE FROM \"Test Results\" WHERE Date = 'd1'");
        written = other.exec(QStringLiteral("BEGIN IMMEDIATE; ") + sql + QStringLiteral("; COMMIT;"));
        return true;
    };
    const CommandResult result = command == u"Update" ? testStore().update("d1 - Smith", screenTest(), ask)
                                                      : testStore().remove("d1 - Smith", ask);
    QCOMPARE(written, SQLITE_OK);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(stored(), rows);
}

QTEST_GUILESS_MAIN(tst_TestStore)
#include "tst_test_store.moc"
