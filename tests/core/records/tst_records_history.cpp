// A customer's history as the stores read it: the tests of one name exactly,
// newest first, paged, one reading with its dates, a test by its key, and
// the index on Name that answers them (in new files and servers, added to
// older ones); and the CSV export of a history that another PC changes while
// it is read. On a records file; with CLORVANE_TEST_BACKEND=server under
// with_private_postgres.sh, the same cases on a fresh schema on a private
// PostgreSQL server.
#include "core/history/csv_export.h"
#include "core/postgres/postgres_records.h"
#include "core/records/records_history.h"
#include "core/sqlite/sqlite_records.h"
#include "support/csv_reader.h"
#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"
#include "support/water_history.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using private_server::adminService;
using private_server::ownerService;
using private_server::storeService;
using records::HistoryTest;
using records::HistoryValue;
using records::WaterTest;

namespace {

using private_server::onServer;

// With no pH argument the value that storedTest gives stays, so leaving pH out doesn't make a test
// without a reading. Tests that need a null field call reset() on it themselves.
WaterTest filed(const QString& date, const QString& name, const QString& pH = QString())
{
    WaterTest test = storedTest(date, name);
    if (!pH.isNull())
        test.pH = pH;
    return test;
}

// A null date comes out as "<null>", so that a comparison tells it from a date that is empty text.
// The order of the tests is kept.
QStringList datesOf(const std::vector<HistoryTest>& tests)
{
    QStringList dates;
    for (const HistoryTest& test : tests)
        dates << test.test.Date.value_or(QStringLiteral("<null>"));
    return dates;
}

// A store's history that runs `between` after each page it gives, with
// that page: what another PC does while a window reads page after page.
class ChangedBetweenPages : public records::RecordsHistory {
public:
    using Between = std::function<void(const std::vector<HistoryTest>& page)>;
    // The wrapped history is held by reference and must outlive this object; the callback is
    // owned.
    ChangedBetweenPages(records::RecordsHistory& history, Between between)
        : history_(history), between_(std::move(between))
    {
    }
    records::Result<records::RecordsBackend::ListSize> historySize(QByteArrayView name) override
    {
        return history_.historySize(name);
    }
    records::Result<std::vector<HistoryTest>> historyPage(QByteArrayView name, std::int64_t upToKey, std::int64_t skip,
                                                          int limit) override
    {
        // The page is read in full before `between_` runs, so what the callback changes can show
        // only in a later read. A failed read is passed on without running it.
        auto page = history_.historyPage(name, upToKey, skip, limit);
        if (page)
            between_(*page);
        return page;
    }
    records::Result<std::vector<HistoryTest>> historyPageAfter(QByteArrayView name, std::int64_t upToKey,
                                                               const HistoryTest* after, int limit) override
    {
        // The same hook as in historyPage, for pages that go on after a given test and not after a
        // number of rows. With both wrapped, the changes happen whichever way the reader pages.
        auto page = history_.historyPageAfter(name, upToKey, after, limit);
        if (page)
            between_(*page);
        return page;
    }
    // Passed straight through: readings and single tests are no pages, so they don't set off a
    // change.
    records::Result<std::vector<HistoryValue>> historyValues(QByteArrayView name, std::size_t column,
                                                             std::int64_t upToKey, int limit) override
    {
        return history_.historyValues(name, column, upToKey, limit);
    }
    records::Result<std::optional<records::StoredTest>> testWithKey(std::int64_t key) override
    {
        return history_.testWithKey(key);
    }

private:
    records::RecordsHistory& history_;
    Between between_;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of its data, so
// each case has an empty store of its own. `store_` is the store under test; `admin` is set only
// on a server, `dir` and `path` only for a file.
class tst_RecordsHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void testsOfOneNameExactly_data();
    void testsOfOneNameExactly();
    void pagesNewestFirst();
    void laterTestsWaitForTheNextRead();
    void oneReadingWithItsDates();
    void testWithKey();
    void nameOfAnyLength();
    void answeredFromTheIndex();
    void withoutTheIndexSameAnswers();
    void exportWhileAnotherPcDeletes_data();
    void exportWhileAnotherPcDeletes();

private:
    std::unique_ptr<records::RecordsBackend> backend();
    records::RecordsHistory& history();
    std::int64_t store(const WaterTest& test);
    QString exec(const QString& sql);

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    std::unique_ptr<PlainPostgres> admin;
    std::unique_ptr<records::RecordsBackend> store_;
};

void tst_RecordsHistory::initTestCase()
{
    if (!onServer())
        return;
    REQUIRE_PRIVATE_SERVER();
}

// The tables or the file must exist before `store_` is opened, which is why that comes last. A
// helper that gives back an empty string here reports success; other text is the error.
void tst_RecordsHistory::init()
{
    if (onServer()) {
        admin = std::make_unique<PlainPostgres>(adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        QCOMPARE(private_server::freshServerTables(*admin), QString());
    } else {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        path = dir->filePath(QStringLiteral("clorvane.mdb"));
        QVERIFY(records::createRecordsFile(path).ok());
    }
    store_ = backend();
}

void tst_RecordsHistory::cleanup()
{
    // The store goes first, so that it no longer uses the file when QTemporaryDir deletes the
    // directory under it.
    store_.reset();
    admin.reset();
    dir.reset();
}

// Each call makes another backend on the same file or server. The tests use that both to open the
// store again and to act as a second program beside it.
std::unique_ptr<records::RecordsBackend> tst_RecordsHistory::backend()
{
    if (onServer())
        return std::make_unique<records::PostgresRecords>(storeService());
    return std::make_unique<records::SqliteRecords>(path);
}

records::RecordsHistory& tst_RecordsHistory::history()
{
    // The cast goes from the backend to the history side of the same object. The reference is good
    // only until `store_` is reset, so the tests call history() afresh and don't keep it.
    return *dynamic_cast<records::RecordsHistory*>(store_.get());
}

// Gives the new test's key, or 0 after printing the error, so that QVERIFY(store(...)) is enough
// to check an insert.
std::int64_t tst_RecordsHistory::store(const WaterTest& test)
{
    const auto key = store_->insert(test);
    if (!key)
        qWarning("%s", qPrintable(key.status().message()));
    return key ? *key : 0;
}

// Gives an empty string on success for both kinds of store. A file's failure is the SQLite result
// code as text, a server's the text that admin gives.
QString tst_RecordsHistory::exec(const QString& sql)
{
    if (onServer())
        return admin->exec(sql);
    const int rc = Plain(path).exec(sql);
    return rc == SQLITE_OK ? QString() : QString::number(rc);
}

void tst_RecordsHistory::testsOfOneNameExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("dates");

    // The dates follow the places in the `names` array of the test: "Smith" stands at places 1, 4
    // and 7, so newest first is d7, d4, d1.
    QTest::newRow("its tests, newest first") << "Smith" << QStringList{"d7", "d4", "d1"};
    QTest::newRow("case counts") << "smith" << QStringList{"d2"};
    QTest::newRow("a trailing blank counts") << "Smith " << QStringList{"d3"};
    // In a LIKE comparison the percent sign would match all three tests of "Smith"; compared as
    // plain text it matches none.
    QTest::newRow("no pattern") << "Smi%" << QStringList{};
    QTest::newRow("no prefix") << "Smi" << QStringList{};
    // Pasted unquoted into a statement, the apostrophe would end the text and the two dashes would
    // start an SQL comment. The name has to reach the store as a value.
    QTest::newRow("quotes are text") << "O'Neil\" --" << QStringList{"d6"};
    QTest::newRow("the empty name") << "" << QStringList{"d8"};
    QTest::newRow("nobody's") << "Brown" << QStringList{};
}

void tst_RecordsHistory::testsOfOneNameExactly()
{
    QFETCH(QString, name);
    QFETCH(QStringList, dates);

    // The place in this array gives the date: the first name is stored as d1, the last, which is
    // empty, as d8.
    const QString names[] = {"Smith", "smith", "Smith ", "Smith", "Jones", "O'Neil\" --", "Smith", ""};
    for (int i = 0; i < 8; ++i)
        QVERIFY(store(filed(QStringLiteral("d%1").arg(i + 1), names[i])));
    WaterTest unnamed = filed(QStringLiteral("d9"), QString());
    unnamed.Name.reset();  // no name at all is not the empty name
    QVERIFY(store(unnamed));

    const QByteArray bytes = name.toUtf8();
    const auto size = history().historySize(bytes);
    QVERIFY2(size, qPrintable(size.status().message()));
    QCOMPARE(size->count, dates.size());
    // The largest key there can be sets no upper limit, so the page holds every test of the name,
    // up to 100.
    const auto page = history().historyPage(bytes, std::numeric_limits<std::int64_t>::max(), 0, 100);
    QVERIFY2(page, qPrintable(page.status().message()));
    QCOMPARE(datesOf(*page), dates);
    // A name without tests has 0 as its newest key. Otherwise the key must be that of the first
    // test on the page, since later reads take it as their upper limit.
    QCOMPARE(size->newestKey, page->empty() ? 0 : page->front().key);
    for (const HistoryTest& test : *page)
        QCOMPARE(test.test.Name, std::optional<QString>(name));
}

void tst_RecordsHistory::pagesNewestFirst()
{
    // 600 tests of one customer among others', read in pages of 256 from
    // any place, add up to all of them in order.
    QStringList all;
    for (int i = 0; i < 600; ++i) {
        QVERIFY(store(filed(QStringLiteral("w%1").arg(i), QStringLiteral("Harbour View"))));
        // Prepending turns the order of storing into newest first: w599 ends up at the front and
        // w0 at the back.
        all.prepend(QStringLiteral("w%1").arg(i));
        // Another customer's 200 tests lie in between, so the keys of "Harbour View" have gaps,
        // and a place in its history can't be worked out from a key.
        if (i % 3 == 0)
            QVERIFY(store(filed(QStringLiteral("o%1").arg(i), QStringLiteral("Other"))));
    }
    const auto size = history().historySize("Harbour View");
    QVERIFY(size);
    QCOMPARE(size->count, 600);
    QStringList read;
    // 600 tests make two full pages of 256 and a last one of 88. A row lost or read twice where
    // two pages meet would show in the comparison with `all`.
    for (std::int64_t skip : {0, 256, 512}) {
        const auto page = history().historyPage("Harbour View", size->newestKey, skip, 256);
        QVERIFY2(page, qPrintable(page.status().message()));
        QCOMPARE(page->size(), std::size_t(skip == 512 ? 88 : 256));
        read << datesOf(*page);
    }
    QCOMPARE(read, all);
    // A page from the middle.
    const auto middle = history().historyPage("Harbour View", size->newestKey, 300, 3);
    QVERIFY(middle);
    // Skipping 300 of w599 to w0 starts at w299, so the three tests are w299, w298 and w297.
    QCOMPARE(datesOf(*middle), all.mid(300, 3));
}

void tst_RecordsHistory::laterTestsWaitForTheNextRead()
{
    QVERIFY(store(filed("d1", "Smith", "7.2")));
    const std::int64_t newest = store(filed("d2", "Smith", "7.4"));
    // Another program stores one more: a read up to the key read before
    // keeps the rows where they were; a new count shows it.
    const auto other = backend();
    // The second backend's test gets a key above `newest`, and that alone keeps it out of the two
    // reads below.
    QVERIFY(other->insert(filed("d3", "Smith", "7.6")));
    const auto page = history().historyPage("Smith", newest, 0, 10);
    QVERIFY(page);
    QCOMPARE(datesOf(*page), (QStringList{"d2", "d1"}));
    // Readings keep to the same upper key as pages, so that a chart and a list made from one count
    // agree: d3 is missing from both. Column 5 is pH, as oneReadingWithItsDates checks.
    const auto values = history().historyValues("Smith", 5, newest, 100);
    QVERIFY(values);
    QCOMPARE(values->size(), std::size_t(2));
    // historySize takes no upper key, so it is the call that brings the new test into view: the
    // count is now 3 and the newest key has moved up.
    const auto size = history().historySize("Smith");
    QVERIFY(size);
    QCOMPARE(size->count, 3);
    QVERIFY(size->newestKey > newest);
}

void tst_RecordsHistory::oneReadingWithItsDates()
{
    // The decimal comma must come back as it was stored. The history gives readings as text and
    // doesn't turn them into numbers, which is also why "not a number" below is a valid value.
    const std::int64_t k1 = store(filed("d1", "Smith", "7,2"));
    store(filed("x", "Jones", "6.8"));
    WaterTest noReading = filed("d2", "Smith");
    noReading.pH.reset();
    const std::int64_t k2 = store(noReading);
    WaterTest noDate = filed(QString(), "Smith", "7.6");
    // The null QString passed to filed() is still a value inside the optional; reset() is what
    // makes the date null in the store.
    noDate.Date.reset();
    const std::int64_t k3 = store(noDate);
    const std::int64_t k4 = store(filed("d4", "Smith", "not a number"));

    const std::size_t pH = 5;
    // historyValues takes the place of a column in waterTestColumns. If the columns were put in
    // another order, this line would fail first, and not the comparison of readings further down.
    QCOMPARE(QLatin1String(records::waterTestColumns[pH].column), QLatin1String("pH"));
    const auto values = history().historyValues("Smith", pH, k4, 100);
    QVERIFY2(values, qPrintable(values.status().message()));
    // A test without a date or without a reading keeps its row, with std::nullopt in that place,
    // so the caller can still tell that a test was made.
    const std::vector<HistoryValue> expected{
        {k4, QStringLiteral("d4"), QStringLiteral("not a number")},
        {k3, std::nullopt, QStringLiteral("7.6")},
        {k2, QStringLiteral("d2"), std::nullopt},
        {k1, QStringLiteral("d1"), QStringLiteral("7,2")},
    };
    QCOMPARE(*values, expected);
    // The newest ones only.
    const auto newest = history().historyValues("Smith", pH, k4, 2);
    QVERIFY(newest);
    // The limit counts from the newest test: 2 gives k4 and k3, although k3 has no date.
    QCOMPARE(*newest, std::vector<HistoryValue>(expected.begin(), expected.begin() + 2));
}

void tst_RecordsHistory::testWithKey()
{
    WaterTest test = filed("15/03/2026 09:15:00", "Smith", "7.4");
    // A line break, quotes and a comma in one field show that the text comes back unchanged, as
    // the whole test is compared below.
    test.Notes = QStringLiteral("line one\r\nline \"two\", with a comma");
    // An optional that holds an empty string: it is stored as empty text, which must stay
    // different from a field that was never set.
    test.Temp = QString();
    const std::int64_t key = store(test);
    const auto found = history().testWithKey(key);
    QVERIFY2(found, qPrintable(found.status().message()));
    QVERIFY(found->has_value());
    QCOMPARE((*found)->key, key);
    QCOMPARE((*found)->fields, test);
    // `stored` holds the bytes of each column as they are in the store, beside the decoded
    // `fields`. Here empty text and null can be told apart by column.
    QCOMPARE((*found)->stored[0], std::optional<QByteArray>("15/03/2026 09:15:00"));
    QCOMPARE((*found)->stored[2], std::optional<QByteArray>(""));
    QVERIFY(!(*found)->stored[3]);  // never given: null, not empty
    // No test has the next key yet. That is a read that succeeded and found nothing, not an error,
    // so the result is good and the optional inside it is empty.
    const auto gone = history().testWithKey(key + 1);
    QVERIFY(gone);
    QVERIFY(!gone->has_value());
}

void tst_RecordsHistory::nameOfAnyLength()
{
    // Longer than a server's index entry may be: the index holds its digest.
    const QString name = QStringLiteral("Pool \"A\", 'B'\r\n") + QString(3000, u'ß');
    QVERIFY(store(filed("d1", name, "7.2")));
    // The second name differs only in its last character, after more than 6000 bytes of UTF-8. An
    // index or a comparison that looked only at the start of a name would give both tests.
    QVERIFY(store(filed("d2", name + u'x', "7.3")));
    const auto page = history().historyPage(name.toUtf8(), std::numeric_limits<std::int64_t>::max(), 0, 10);
    QVERIFY2(page, qPrintable(page.status().message()));
    QCOMPARE(datesOf(*page), QStringList{"d1"});
    QCOMPARE(page->front().test.Name, std::optional<QString>(name));
    // Bytes no server can hold are nobody's name there, and a file's test.
    const auto odd = history().historySize(QByteArray("Smith\xff", 6));
    // The byte 0xff occurs nowhere in valid UTF-8. Asking for such a name must still succeed, with
    // a count of 0, and not fail with an encoding error.
    QVERIFY(odd);
    QCOMPARE(odd->count, 0);
}

void tst_RecordsHistory::answeredFromTheIndex()
{
    // Fifty tests over five customers give each ten; "Customer 1" has d1, d6 and so on up to d46.
    for (int i = 0; i < 50; ++i)
        QVERIFY(store(filed(QStringLiteral("d%1").arg(i), QStringLiteral("Customer %1").arg(i % 5))));
    if (onServer()) {
        // Few rows: the planner is told to take an index wherever it can.
        QCOMPARE(admin->exec(QStringLiteral("SET enable_seqscan = off")), QString());
        // SET holds for one session, so the plan must be asked for on the same `admin` connection.
        // The query compares the digest, which the index can look up, and then the name itself, as
        // two names could share a digest.
        const QStringList plan = admin->rows(QStringLiteral(
            "EXPLAIN SELECT \"ID\" FROM \"Test Results\" WHERE md5(\"Name\") = md5('Customer 1') AND "
            "\"Name\" = 'Customer 1' ORDER BY \"Instant of a moment\"(\"Moment\") DESC NULLS LAST, \"ID\" DESC "
            "LIMIT 10 OFFSET 2"));
        QVERIFY2(plan.join(u'\n').contains(QLatin1String(records::nameIndexOnServer)), qPrintable(plan.join(u'\n')));
        // A plan without a Sort step takes the order from the index too. The server can then stop
        // after twelve entries, two skipped and ten given, however long the history is.
        QVERIFY2(!plan.join(u'\n').contains(QLatin1String("Sort")), qPrintable(plan.join(u'\n')));
    } else {
        // SQLite uses an index on an expression only if the query has the same expression, so
        // unixepoch("Moment") has to match the index. It counts whole seconds, and rowid puts
        // tests of the same second in order.
        const QStringList plan = Plain(path).rows(QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT rowid, \"Date\" FROM \"Test Results\" WHERE \"Name\" = 'Customer 1' "
            "ORDER BY unixepoch(\"Moment\") DESC, rowid DESC LIMIT 10 OFFSET 2"));
        QVERIFY2(plan.join(u'\n').contains(QLatin1String(records::nameIndexInFile)), qPrintable(plan.join(u'\n')));
        // "TEMP B-TREE" is how SQLite's plan names a separate sort; without it the rows come out
        // of the index already in order.
        QVERIFY2(!plan.join(u'\n').contains(QLatin1String("TEMP B-TREE")), qPrintable(plan.join(u'\n')));
    }
}

void tst_RecordsHistory::withoutTheIndexSameAnswers()
{
    // A file or server made before the index: the same answers, then the
    // upgrade adds the index and keeps every test; a second one changes nothing.
    for (int i = 0; i < 20; ++i)
        QVERIFY(store(filed(QStringLiteral("d%1").arg(i), QStringLiteral("Customer %1").arg(i % 3))));
    const auto before = history().historyPage("Customer 1", std::numeric_limits<std::int64_t>::max(), 0, 100);
    QVERIFY(before);
    // Of the numbers 0 to 19, seven leave 1 when divided by 3: 1, 4, 7, 10, 13, 16 and 19.
    QCOMPARE(before->size(), std::size_t(7));

    const QString index = QString::fromLatin1(onServer() ? records::nameIndexOnServer : records::nameIndexInFile);
    // The store is closed before the index is dropped and opened again after, so the next read
    // starts on tables that have no index, as an older file or server would.
    store_.reset();
    if (onServer()) {
        // PostgreSQL lets the owner of a table drop its index, so this runs on the owner's
        // connection and not on the one the store uses.
        PlainPostgres owner(ownerService());
        QCOMPARE(owner.exec(QStringLiteral("DROP INDEX \"%1\"").arg(index)), QString());
    } else {
        QCOMPARE(exec(QStringLiteral("DROP INDEX \"%1\"").arg(index)), QString());
    }
    store_ = backend();
    const auto without = history().historyPage("Customer 1", std::numeric_limits<std::int64_t>::max(), 0, 100);
    QVERIFY2(without, qPrintable(without.status().message()));
    QCOMPARE(*without, *before);
    store_.reset();

    // The result has two levels: whether the upgrade succeeded, and inside it whether anything was
    // changed. The first run must give true, the second false.
    const auto upgrade = [this] {
        return onServer() ? records::upgradeServerTables(ownerService()) : records::upgradeRecordsFile(path);
    };
    const auto added = upgrade();
    QVERIFY2(added, qPrintable(added.status().message()));
    QVERIFY(*added);
    // Asks the database's own catalogue for the index by name, so the check doesn't rest on what
    // the upgrade reports about itself.
    const QString count = onServer() ? admin->rows(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = '%1'").arg(index)).join(u',')
                                     : Plain(path).rows(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = '%1'").arg(index)).join(u',');
    QCOMPARE(count, QStringLiteral("1"));
    const auto again = upgrade();
    QVERIFY(again);
    QVERIFY(!*again);
    store_ = backend();
    const auto after = history().historyPage("Customer 1", std::numeric_limits<std::int64_t>::max(), 0, 100);
    QVERIFY(after);
    QCOMPARE(*after, *before);
    // The pages compared above show one customer only; this count covers all three and shows that
    // the upgrade lost no test.
    const auto size = store_->listSize();
    QVERIFY(size);
    QCOMPARE(size->count, 20);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_RecordsHistory)
#include "tst_records_history.moc"

void tst_RecordsHistory::exportWhileAnotherPcDeletes_data()
{
    // After each page the export reads, another PC deletes tests of the
    // customer: tests already read, tests not read yet, or both (and stores
    // a new one, which is after what the window showed).
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<int>("pageSize");
    // This case catches paging by a number of rows. The first page is d22 to d19, then d22 and d21
    // are deleted; skipping four rows would go on at d16 and lose d18 and d17.
    QTest::newRow("tests already read") << "read" << 4;
    // Here d18 and d17 are gone before the second page is read, so it has to start at d16. The
    // file may lack them, but nothing after them.
    QTest::newRow("tests not read yet") << "unread" << 4;
    QTest::newRow("both, and a new test stored") << "both" << 5;
}

void tst_RecordsHistory::exportWhileAnotherPcDeletes()
{
    // Every test stored throughout the export is in the file exactly once;
    // a test deleted meanwhile is there at most once; nothing else is.
    QFETCH(QString, deleted);
    QFETCH(int, pageSize);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    std::vector<std::int64_t> keys;  // newest first
    QMap<std::int64_t, QString> dateOf;
    for (int i = 0; i < 23; ++i) {
        const std::int64_t key = store(filed(QStringLiteral("d%1").arg(i), QStringLiteral("Smith"), QStringLiteral("7.%1").arg(i % 10)));
        QVERIFY(key);
        keys.insert(keys.begin(), key);
        dateOf[key] = QStringLiteral("d%1").arg(i);
        // Twelve tests of another customer lie between, so the export must also keep to its own
        // name while rows come and go.
        if (i % 2 == 0)
            QVERIFY(store(filed(QStringLiteral("o%1").arg(i), QStringLiteral("Other"))));
    }
    const auto size = history().historySize("Smith");
    QVERIFY(size);
    QCOMPARE(size->count, 23);

    const std::unique_ptr<records::RecordsBackend> otherPc = backend();
    QSet<std::int64_t> gone;
    int pages = 0;
    // The test is read first because removeIfUnchanged wants it as it was stored. A key counts as
    // gone only if exactly one row was deleted; one that can't be found is passed over, so `gone`
    // lists real deletions only.
    const auto remove = [&](std::int64_t key) {
        const auto found = otherPc->history().testWithKey(key);
        if (!found || !found->has_value())
            return;
        const auto removed = otherPc->removeIfUnchanged(**found);
        if (removed && *removed == 1)
            gone.insert(key);
    };
    ChangedBetweenPages changing(history(), [&](const std::vector<HistoryTest>& page) {
        ++pages;
        if (page.empty())
            return;
        // `keys` keeps deleted tests too, so places in it don't shift. The last key of a page must
        // be one of them; after the oldest test `next` is the end, and nothing is left to delete.
        const auto next = std::find(keys.begin(), keys.end(), page.back().key) + 1;
        if (deleted != u"unread") {  // the two newest of the page just read
            remove(page.front().key);
            if (page.size() > 1)
                remove(page[1].key);
        }
        if (deleted != u"read") {  // the two after it, not read yet
            for (auto key = next; key != keys.end() && key != next + 2; ++key)
                remove(*key);
        }
        // The new test belongs to the same customer but has a key above the export's upper limit,
        // so it must not be written. A QVERIFY that fails here leaves only the lambda, though the
        // test still counts as failed.
        if (deleted == u"both")
            QVERIFY(otherPc->insert(filed(QStringLiteral("new%1").arg(pages), QStringLiteral("Smith"))));
    });

    const QString path = out.filePath(QStringLiteral("Smith history.csv"));
    // Gives an error text, or nothing on success. The upper key is the one counted before any
    // change, as a window would have it.
    const auto failed = history::exportHistory(changing, "Smith", size->newestKey, path, pageSize);
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    QVERIFY2(pages >= 3, "read in one page: nothing was deleted between pages");
    // Without a deletion the checks below would pass and prove nothing, so the case must show that
    // rows did go.
    QVERIFY(!gone.isEmpty());

    const csv_reader::Parsed read = csv_reader::parseFile(path);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QStringList written;
    // Row 0 holds the column headings. The date is the first field of each record and names the
    // test, since each date was stored once.
    for (std::size_t row = 1; row < read.records.size(); ++row)
        written << read.records[row].front().value_or(QStringLiteral("<null>"));
    QStringList expected;  // stored throughout, newest first
    for (const std::int64_t key : keys) {
        if (!gone.contains(key))
            expected << dateOf[key];
    }
    // removeOne takes out a single copy, and does nothing if the test was never written. A deleted
    // test written twice would leave one copy behind and fail the comparison.
    QStringList throughout = written;
    for (const std::int64_t key : gone)
        throughout.removeOne(dateOf[key]);
    QCOMPARE(throughout, expected);  // each once, in order
    // removeDuplicates changes `written` and gives the number of entries it took out, so it must
    // come after the copy made for `throughout`.
    QCOMPARE(written.removeDuplicates(), qsizetype(0));
    // Dates such as "new1" are not in `dateOf`, so a test stored during the export would be caught
    // here.
    for (const QString& date : written)
        QVERIFY2(dateOf.values().contains(date), qPrintable(date));
}
