// What a stored test meant, kept beside its 19 texts ("Moment", "Locale"):
// written by Record and Update; records of the design before still opened
// and worked on, and brought up by clorvane-newdb --upgrade (twice
// harmless), which with --locale gives the older tests what their texts
// meant where they read one way only; carried by --copy; and a customer's
// history newest first by the moment, ties and tests of unknown moment by
// the order of storing. On a records file; with CLORVANE_TEST_BACKEND=server
// under with_private_postgres.sh, the same on a private PostgreSQL server.
#include "core/history/csv_export.h"
#include "core/records/date_stamp.h"
#include "core/records/records_history.h"
#include "support/csv_reader.h"
#include "support/newdb_run.h"
#include "support/previous_design.h"
#include "support/water_test_store_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <limits>

using records::CommandResult;
using records::HistoryTest;
using records::Outcome;
using records::WaterTest;
using namespace store_fixture;

namespace {

const QLocale australia(QLocale::English, QLocale::Australia);
const QLocale america(QLocale::English, QLocale::UnitedStates);
const QLocale germany(QLocale::German, QLocale::Germany);

// 9:15 on a day of 2026 on a PC in Queensland (UTC+10, no daylight saving).
QDateTime at(int month, int day, int hour = 9)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 15));
}

WaterTest screen(const QString& date, const QString& pH = QStringLiteral("7.4"))
{
    WaterTest test = screenTest(QStringLiteral("Smith"));
    test.Date = date;
    test.pH = pH;
    return test;
}

// The keys, newest first.
QList<qint64> keysOf(const std::vector<HistoryTest>& tests)
{
    QList<qint64> keys;
    for (const HistoryTest& test : tests)
        keys << test.key;
    return keys;
}

const auto yes = [](const QString&) { return true; };

} // namespace

class tst_KeptMeaning : public QObject, public WaterTestStoreFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { initStore(); }
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        cleanupStore();
    }

    void recordKeepsWhatTheTestMeant_data();
    void recordKeepsWhatTheTestMeant();
    void updateKeepsTheMoment_data();
    void updateKeepsTheMoment();
    void openedOnAnotherPc_data();
    void openedOnAnotherPc();
    void previousDesignOpensAndUpgrades_data();
    void previousDesignOpensAndUpgrades();
    void upgradeReadsOlderTests_data();
    void upgradeReadsOlderTests();
    void copyCarriesTheMeaning();
    void historyNewestByMoment();

private:
    QString meaningOf(std::int64_t key)
    {
        return rows(QStringLiteral("SELECT \"Moment\", \"Locale\" FROM \"Test Results\" WHERE \"ID\" = %1").arg(key))
            .value(0);
    }
    QString where() const { return onServer() ? QStringLiteral("service=") + ownerService() : path; }
    void toPreviousDesign(bool pools = false)
    {
        if (onServer())
            QCOMPARE(previous_design::toPreviousServer(pools), QString());
        else
            QCOMPARE(previous_design::toPreviousFile(path, pools), QString());
    }
    records::RecordsHistory& historyOf(WaterTestStore& store) { return store.backend().history(); }
};

void tst_KeptMeaning::initTestCase()
{
    // A PC in Queensland: its moments are at +10:00 all year.
    qputenv("TZ", "Australia/Brisbane");
    ::tzset();
    initStoreCase();
}

void tst_KeptMeaning::recordKeepsWhatTheTestMeant_data()
{
    QTest::addColumn<QLocale>("locale");      // this PC's
    QTest::addColumn<QString>("date");        // the date line recorded
    QTest::addColumn<QDateTime>("screen");    // the moment the screen gives; invalid: none
    QTest::addColumn<QString>("meaning");     // "Moment|Locale" as stored

    const QString meant = QStringLiteral("2026-10-01T09:15:00+10:00|%1");
    for (const QLocale& locale : {australia, america, germany})
        QTest::addRow("the clock's line, %s", qPrintable(locale.name()))
            << locale << date_stamp::dateStamp(at(10, 1), locale) << QDateTime() << meant.arg(locale.name());
    QTest::newRow("a date typed by hand: no moment") << australia << "1st October" << QDateTime()
                                                     << "<null>|en_AU";
    QTest::newRow("another PC's line: no moment")
        << germany << date_stamp::dateStamp(at(10, 1), america) << QDateTime() << "<null>|de_DE";
    QTest::newRow("the screen's own moment")
        << america << "whenever" << QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::OffsetFromUTC, -5 * 3600)
        << "2026-01-10T08:00:00-05:00|en_US";
}

void tst_KeptMeaning::recordKeepsWhatTheTestMeant()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    QFETCH(QDateTime, screen);
    QFETCH(QString, meaning);

    QLocale::setDefault(locale);
    WaterTest test = ::screen(date);
    test.meaning.moment = screen;
    WaterTestStore store = testStore();
    const CommandResult recorded = store.record(test);
    QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
    QCOMPARE(meaningOf(recorded.key), meaning);
    // The 19 texts exactly as typed.
    QCOMPARE(rows(QStringLiteral("SELECT \"Date\", \"Name\", \"pH\", \"Notes\" FROM \"Test Results\" WHERE \"ID\" = %1")
                      .arg(recorded.key)),
             QStringList{date + QStringLiteral("|Smith|7.4|x-Notes")});
    // Read back with it.
    const auto found = historyOf(store).testWithKey(recorded.key);
    QVERIFY(found && found->has_value());
    QCOMPARE((*found)->fields.meaning.locale, locale.name());
    QCOMPARE(QString::fromLatin1(records::storedMoment((*found)->fields.meaning.moment)),
             meaning.section(u'|', 0, 0).replace(QLatin1String("<null>"), QString()));
}

void tst_KeptMeaning::updateKeepsTheMoment_data()
{
    QTest::addColumn<QString>("recorded");  // the date line recorded on an en_AU PC
    QTest::addColumn<QString>("changed");   // what the de_DE PC's Update changes
    QTest::addColumn<QString>("meaning");   // after it

    const QString clock = date_stamp::dateStamp(at(10, 1), australia);
    QTest::newRow("a reading: the texts are now de_DE's") << clock << "pH" << "2026-10-01T09:15:00+10:00|de_DE";
    QTest::newRow("the notes only: the readings are still en_AU's")
        << clock << "Notes" << "2026-10-01T09:15:00+10:00|en_AU";
    QTest::newRow("no moment: the date is still read in en_AU") << "1st October" << "pH" << "<null>|en_AU";
}

void tst_KeptMeaning::updateKeepsTheMoment()
{
    QFETCH(QString, recorded);
    QFETCH(QString, changed);
    QFETCH(QString, meaning);

    QLocale::setDefault(australia);
    const CommandResult first = testStore().record(screen(recorded));
    QVERIFY2(first.status.ok(), qPrintable(first.status.message()));
    QLocale::setDefault(germany);
    WaterTest update = screen(recorded);
    if (changed == u"pH")
        update.pH = QStringLiteral("7,6");
    else
        update.Notes = QStringLiteral("Filter gereinigt");
    WaterTestStore store = testStore();
    const CommandResult updated = store.update(lineOf(recorded + QStringLiteral(" - Smith")), update, nullptr, yes);
    QCOMPARE(updated.outcome, Outcome::Done);
    QCOMPARE(meaningOf(first.key), meaning);
    QCOMPARE(rows(QStringLiteral("SELECT \"Date\" FROM \"Test Results\"")), QStringList{recorded});
}

void tst_KeptMeaning::openedOnAnotherPc_data()
{
    QTest::addColumn<QString>("recorded");  // the date line recorded on an en_AU PC
    QTest::addColumn<QLocale>("here");      // the PC that opens it
    QTest::addColumn<QString>("date");      // its date line there
    QTest::addColumn<QString>("pH");        // and its readings
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("salt");

    const QString clock = date_stamp::dateStamp(at(10, 1), australia);
    QTest::newRow("de_DE: written as de_DE writes it")
        << clock << germany << "01.10.2026 09:15:00" << "7,8" << "-0,2" << "4,5";
    QTest::newRow("en_US: the date as en_US writes it") << clock << america << "10/1/2026 9:15:00 AM" << "7.8" << "-0.2"
                                                        << "4.5";
    QTest::newRow("en_AU itself: as stored") << clock << australia << clock << "7.8" << "-0.2" << "4.5";
    QTest::newRow("no moment: as stored, read in its own format")
        << "1st October" << germany << "1st October" << "7.8" << "-0.2" << "4.5";
}

void tst_KeptMeaning::openedOnAnotherPc()
{
    // A test opened on a PC of another regional format is shown as that PC
    // writes it, so that Test reads it there; Record of it keeps its moment,
    // and Update writes it whole in the format it now names.
    QFETCH(QString, recorded);
    QFETCH(QLocale, here);
    QFETCH(QString, date);
    QFETCH(QString, pH);
    QFETCH(QString, index);
    QFETCH(QString, salt);

    QLocale::setDefault(australia);
    WaterTest test = screen(recorded, QStringLiteral("7.8"));
    test.Langelier = QStringLiteral("-0.2");
    test.Salt = QStringLiteral("4.5");
    const CommandResult first = testStore().record(test);
    QVERIFY2(first.status.ok(), qPrintable(first.status.message()));
    const QString meant = meaningOf(first.key);

    QLocale::setDefault(here);
    WaterTestStore store = testStore();
    records::WaterTestStore::Found found = store.open(first.key, here);
    QCOMPARE(found.result.outcome, Outcome::Done);
    QCOMPARE(found.test.Date, date);
    QCOMPARE(found.test.pH, pH);
    QCOMPARE(found.test.Langelier, index);
    QCOMPARE(found.test.Salt, salt);
    QCOMPARE(found.test.Notes, QStringLiteral("x-Notes"));  // not a number: as written

    // Recorded again from the screen there: the same moment, this PC's texts.
    WaterTest again = found.test;
    again.Name = QStringLiteral("Smith again");
    const CommandResult copy = store.record(again);
    QVERIFY2(copy.status.ok(), qPrintable(copy.status.message()));
    QCOMPARE(meaningOf(copy.key).section(u'|', 0, 0), meant.section(u'|', 0, 0));

    // Updated there with one reading changed: every reading in one format.
    WaterTest changed = found.test;
    changed.Temp = here.toString(27);
    QCOMPARE(store.update(lineOf(recorded + QStringLiteral(" - Smith")), changed, &found.opened, yes).outcome,
             Outcome::Done);
    QCOMPARE(rows(QStringLiteral("SELECT \"Date\", \"pH\", \"Langelier\", \"Salt\" FROM \"Test Results\" WHERE \"ID\" = %1")
                      .arg(first.key)),
             QStringList{recorded + u'|' + pH + u'|' + index + u'|' + salt});
    const bool rewritten = date != recorded;
    QCOMPARE(meaningOf(first.key), rewritten ? meant.section(u'|', 0, 0) + u'|' + here.name() : meant);
}

void tst_KeptMeaning::previousDesignOpensAndUpgrades_data()
{
    QTest::addColumn<bool>("pools");  // the records keep pool profiles already
    QTest::newRow("the design before") << false;
    QTest::newRow("the design before, with pool profiles") << true;
}

void tst_KeptMeaning::previousDesignOpensAndUpgrades()
{
    QFETCH(bool, pools);
    // Records of the design before: Record, Update and the history work on
    // the 19 texts alone.
    toPreviousDesign(pools);
    QLocale::setDefault(australia);
    const QString clock = date_stamp::dateStamp(at(3, 1), australia);
    records::PoolProfile profile;
    profile.Name = QStringLiteral("Smith");
    profile.Volume = QStringLiteral("45000");
    {
        WaterTestStore store = testStore();
        const auto saved = store.savePoolProfile(profile);
        QCOMPARE(bool(saved), pools);
        const CommandResult recorded = store.record(screen(clock));
        QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
        WaterTest changed = screen(clock, QStringLiteral("7.8"));
        QCOMPARE(store.update(lineOf(clock + QStringLiteral(" - Smith")), changed, nullptr, yes).outcome, Outcome::Done);
        QVERIFY(store.record(screen(QStringLiteral("typed"))).status.ok());
        const auto page = historyOf(store).historyPage("Smith", std::numeric_limits<std::int64_t>::max(), 0, 10);
        QVERIFY2(page, qPrintable(page.status().message()));
        QCOMPARE(page->size(), std::size_t(2));
        QCOMPARE(page->front().test.Date, std::optional<QString>(QStringLiteral("typed")));  // by key
        QCOMPARE(page->back().test.pH, std::optional<QString>(QStringLiteral("7.8")));
    }
    const QString columns = onServer() ? QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE "
                                                        "table_name = 'Test Results'")
                                       : QStringLiteral("SELECT count(*) FROM pragma_table_info('Test Results')");
    QCOMPARE(rows(columns), QStringList{"20"});  // the key and the 19
    const QStringList texts = stored("\"ID\", \"Date\", \"Name\", \"pH\", \"Notes\"");

    // The upgrade adds what a test meant, unknown for the tests stored so far.
    const Run upgraded = newdb({QStringLiteral("--upgrade"), where()});
    QCOMPARE(upgraded.err, QString());
    QCOMPARE(upgraded.exitCode, 0);
    QVERIFY2(upgraded.out.contains(QLatin1String("brought up to date")), qPrintable(upgraded.out));
    QCOMPARE(stored("\"ID\", \"Date\", \"Name\", \"pH\", \"Notes\""), texts);
    QCOMPARE(stored("\"Moment\", \"Locale\""), (QStringList{"<null>|<null>", "<null>|<null>"}));
    const QString indexes = onServer()
        ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname LIKE 'Test Results by name%'")
        : QStringLiteral("SELECT name FROM sqlite_schema WHERE name LIKE 'Test Results by name%'");
    QCOMPARE(rows(indexes), QStringList{QLatin1String(onServer() ? records::nameIndexOnServer : records::nameIndexInFile)});
    // The same upgrade adds the pool profiles where there were none, and
    // keeps those there were.
    const QString poolsTable = onServer() ? QStringLiteral("SELECT to_regclass('\"Pools\"') IS NOT NULL")
                                          : QStringLiteral("SELECT count(*) = 1 FROM sqlite_schema WHERE name = 'Pools'");
    QCOMPARE(rows(poolsTable), QStringList{onServer() ? QStringLiteral("t") : QStringLiteral("1")});
    QCOMPARE(rows(QStringLiteral("SELECT \"Name\", \"Volume\" FROM \"Pools\"")),
             pools ? QStringList{"Smith|45000"} : QStringList());
    const Run again = newdb({QStringLiteral("--upgrade"), where()});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains(QLatin1String("up to date already")), qPrintable(again.out));

    // From now on each test keeps what it meant; a server keeps it in the
    // history of replaced tests too.
    WaterTestStore store = testStore();
    const CommandResult recorded = store.record(screen(date_stamp::dateStamp(at(4, 1), australia)));
    QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
    QCOMPARE(meaningOf(recorded.key), QStringLiteral("2026-04-01T09:15:00+10:00|en_AU"));
    if (onServer()) {
        const QString line = date_stamp::dateStamp(at(4, 1), australia) + QStringLiteral(" - Smith");
        QCOMPARE(store.update(lineOf(line), screen(line.section(QLatin1String(" - "), 0, 0), QStringLiteral("7.9")),
                              nullptr, yes)
                     .outcome,
                 Outcome::Done);
        QCOMPARE(rows(QStringLiteral("SELECT \"Moment\", \"Locale\" FROM \"Test History\" WHERE \"ID\" = %1")
                          .arg(recorded.key)),
                 QStringList{"2026-04-01T09:15:00+10:00|en_AU"});
    }
}

void tst_KeptMeaning::upgradeReadsOlderTests_data()
{
    QTest::addColumn<bool>("previous");      // records of the design before (else tests another program stored)
    QTest::addColumn<QString>("date");       // an older test's Date
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QString>("meaning");    // after --upgrade --locale en_AU --locale en_US
    QTest::addColumn<QString>("said");

    // With a test of another customer's that reads in en_AU.
    const QString given = QStringLiteral("2 tests stored before were given the moment their dates name, in the first "
                                         "of these regional formats they read in: en_AU, en_US.");
    QTest::newRow("reads in en_AU only") << true << date_stamp::dateStamp(at(10, 13), australia) << "7.4"
                                         << "2026-10-13T09:15:00+10:00|en_AU" << given;
    QTest::newRow("reads in en_US only") << true << date_stamp::dateStamp(at(10, 13), america) << "7.4"
                                         << "2026-10-13T09:15:00+10:00|en_US" << given;
    QTest::newRow("reads two ways") << true << date_stamp::dateStamp(at(1, 10), america) << "7.4" << "<null>|<null>"
                                    << "1 test left as it was: its date reads two ways";
    QTest::newRow("reads in none") << true << "last Tuesday" << "7.4" << "<null>|<null>"
                                 << "1 test left as it was: its date reads in none of those formats";
    QTest::newRow("in records of this design, stored by another program")
        << false << date_stamp::dateStamp(at(10, 13), australia) << "7.4" << "2026-10-13T09:15:00+10:00|en_AU" << given;
}

void tst_KeptMeaning::upgradeReadsOlderTests()
{
    QFETCH(bool, previous);
    QFETCH(QString, date);
    QFETCH(QString, pH);
    QFETCH(QString, meaning);
    QFETCH(QString, said);

    if (previous)
        toPreviousDesign();
    const QString typed = date_stamp::dateStamp(at(5, 20), australia);
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"pH\") VALUES ('%1', 'Smith', '%2'), "
                                 "('%3', 'Jones', '7.2')")
                      .arg(date, pH, typed)),
             QString());
    const QStringList texts = stored("\"ID\", \"Date\", \"Name\", \"pH\"");
    const Run upgraded = newdb({QStringLiteral("--upgrade"), QStringLiteral("--locale"), QStringLiteral("en_AU"),
                                QStringLiteral("--locale"), QStringLiteral("en_US"), where()});
    QCOMPARE(upgraded.err, QString());
    QCOMPARE(upgraded.exitCode, 0);
    QVERIFY2(upgraded.out.contains(said), qPrintable(upgraded.out));
    QCOMPARE(stored("\"ID\", \"Date\", \"Name\", \"pH\""), texts);  // no text changed
    QCOMPARE(stored("\"Moment\", \"Locale\""), (QStringList{meaning, QStringLiteral("2026-05-20T09:15:00+10:00|en_AU")}));
    // A second run finds nothing more to give, and changes nothing.
    const Run again = newdb({QStringLiteral("--upgrade"), QStringLiteral("--locale"), QStringLiteral("en_US"),
                             QStringLiteral("--locale"), QStringLiteral("en_AU"), where()});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(stored("\"Moment\", \"Locale\""), (QStringList{meaning, QStringLiteral("2026-05-20T09:15:00+10:00|en_AU")}));

    const Run wrong = newdb({QStringLiteral("--upgrade"), QStringLiteral("--locale"), QStringLiteral("en_XX"), where()});
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY2(wrong.err.contains(QLatin1String("en_XX")), qPrintable(wrong.err));
}

void tst_KeptMeaning::copyCarriesTheMeaning()
{
    // From a records file that keeps them to a server or another file.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("source.mdb"));
    QVERIFY(records::createRecordsFile(source).ok());
    QLocale::setDefault(germany);
    {
        WaterTestStore writer(std::make_unique<records::SqliteRecords>(source));
        QVERIFY(writer.record(screen(date_stamp::dateStamp(at(2, 3), germany), QStringLiteral("7,4"))).status.ok());
        QVERIFY(writer.record(screen(QStringLiteral("gestern"), QStringLiteral("7,5"))).status.ok());
    }
    const QStringList meant{QStringLiteral("2026-02-03T09:15:00+10:00|de_DE"), QStringLiteral("<null>|de_DE")};
    QString target = folder.filePath(QStringLiteral("copy.mdb"));
    if (onServer()) {
        // Tables of the design before cannot keep it: the copy says so.
        QCOMPARE(private_server::freshServerTables(*admin), QString());
        toPreviousDesign();
        target = QStringLiteral("service=") + ownerService();
        const Run refused = newdb({QStringLiteral("--copy"), source, target});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("--upgrade")), qPrintable(refused.err));
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Test Results\"")), QStringList{"0"});
        QCOMPARE(private_server::freshServerTables(*admin), QString());
    }
    const Run copied = newdb({QStringLiteral("--copy"), source, target});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.err));
    const QString sql = QStringLiteral("SELECT \"Moment\", \"Locale\" FROM \"Test Results\" ORDER BY \"ID\"");
    QCOMPARE(onServer() ? rows(sql) : Plain(target, SQLITE_OPEN_READONLY).rows(sql), meant);
    // And back from there into a new file.
    const QString back = folder.filePath(QStringLiteral("back.mdb"));
    const Run returned = newdb({QStringLiteral("--copy"), target, back});
    QVERIFY2(returned.exitCode == 0, qPrintable(returned.err));
    QCOMPARE(Plain(back, SQLITE_OPEN_READONLY).rows(sql), meant);
}

void tst_KeptMeaning::historyNewestByMoment()
{
    // Stored in this order; newest first is by the instant of the moment
    // (whatever its offset), ties by the later stored first, then the tests
    // of unknown moment, newest stored first.
    WaterTestStore store = testStore();
    const auto stored = [&store](const QString& moment) {
        WaterTest test = screen(moment.isEmpty() ? QStringLiteral("no moment") : moment);
        test.meaning = {records::readMoment(moment.toLatin1()), QStringLiteral("en_AU")};
        const auto key = store.backend().insert(test);
        return key ? qint64(*key) : qint64(0);
    };
    const qint64 k1 = stored(QStringLiteral("2026-10-01T10:00:00+10:00"));
    const qint64 k2 = stored(QString());
    const qint64 k3 = stored(QStringLiteral("2026-10-01T09:00:00+10:00"));
    const qint64 k4 = stored(QStringLiteral("2026-10-01T00:00:00Z"));  // 10:00 at +10:00: k1's instant
    const qint64 k5 = stored(QString());
    const qint64 k6 = stored(QStringLiteral("2026-10-01T01:30:00Z"));  // 11:30 at +10:00
    const qint64 k7 = stored(QStringLiteral("2026-09-30T20:00:00-05:00"));  // 11:00 at +10:00
    QVERIFY(k1 && k2 && k3 && k4 && k5 && k6 && k7);
    // A moment another program wrote that is none: unknown.
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"Moment\") VALUES "
                                 "('odd', 'Smith', 'yesterday')")),
             QString());
    const qint64 k8 = rows(QStringLiteral("SELECT max(\"ID\") FROM \"Test Results\"")).value(0).toLongLong();
    const QList<qint64> newestFirst{k6, k7, k4, k1, k3, k8, k5, k2};

    records::RecordsHistory& history = historyOf(store);
    const std::int64_t upTo = std::numeric_limits<std::int64_t>::max();
    const auto whole = history.historyPage("Smith", upTo, 0, 100);
    QVERIFY2(whole, qPrintable(whole.status().message()));
    QCOMPARE(keysOf(*whole), newestFirst);
    // Pages by count, and pages each after the last test read, across the
    // tests of unknown moment.
    for (const int size : {1, 2, 3}) {
        QList<qint64> byCount;
        QList<qint64> byPlace;
        std::optional<HistoryTest> last;
        for (int skip = 0; skip < 8; skip += size) {
            const auto page = history.historyPage("Smith", upTo, skip, size);
            QVERIFY(page);
            byCount << keysOf(*page);
            const auto after = history.historyPageAfter("Smith", upTo, last ? &*last : nullptr, size);
            QVERIFY2(after, qPrintable(after.status().message()));
            byPlace << keysOf(*after);
            if (!after->empty())
                last = after->back();
        }
        QCOMPARE(byCount, newestFirst);
        QCOMPARE(byPlace, newestFirst);
    }
    // One reading with its dates, and the CSV export, in the same order.
    const auto values = history.historyValues("Smith", 5, upTo, 100);
    QVERIFY(values);
    QList<qint64> valueKeys;
    for (const records::HistoryValue& value : *values)
        valueKeys << value.key;
    QCOMPARE(valueKeys, newestFirst);
    QCOMPARE(values->front().meaning.locale, QStringLiteral("en_AU"));
    QTemporaryDir out;
    const QString csv = out.filePath(QStringLiteral("Smith.csv"));
    QCOMPARE(history::exportHistory(history, "Smith", k8, csv, 3), std::nullopt);
    const csv_reader::Parsed read = csv_reader::parseFile(csv);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QStringList dates;
    for (std::size_t row = 1; row < read.records.size(); ++row)
        dates << read.records[row].front().value_or(QString());
    QStringList expected;
    for (const HistoryTest& test : *whole)
        expected << test.test.Date.value_or(QString());
    QCOMPARE(dates, expected);
    // The database window's list keeps the order of storing.
    QCOMPARE(lines().first(), QStringLiteral("odd - Smith"));
}

QTEST_GUILESS_MAIN(tst_KeptMeaning)
#include "tst_kept_meaning.moc"
