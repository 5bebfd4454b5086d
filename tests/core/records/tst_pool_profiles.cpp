// The customers' pool profiles ("Pools") as the store keeps them: saved and
// looked up by the name exactly, changed in place, missing from records made
// by an earlier version until clorvane-newdb --upgrade adds them (twice
// harmless), refused in a file whose table is not plain, the program's login
// unable to delete one on a server, and copied with the tests. The same cases
// run on a records file and, with CLORVANE_TEST_BACKEND=server under
// with_private_postgres.sh, on a fresh schema on a private PostgreSQL server.
#include "support/newdb_run.h"
#include "support/water_test_store_fixture.h"

#include "core/backends/copy_ends.h"
#include "core/records/pool_profiles.h"

#include <QTemporaryDir>
#include <QTest>

using records::Cause;
using records::PoolProfile;
using namespace store_fixture;

namespace {

// Leaves the shape and its measures unset, the half that shapedProfile() fills; between the two
// each kept column is written once with a value, and comparing whole profiles shows an unset field
// that came back as text.
PoolProfile profileOf(const QString& name, const char* volume, const char* surface = "Fibreglass")
{
    PoolProfile profile;
    profile.Name = name;
    profile.Volume = QString::fromLatin1(volume);
    profile.Surface = QString::fromLatin1(surface);
    profile.Sanitiser = QStringLiteral("Salt chlorinator");
    profile.FillCalcium = QStringLiteral("120");
    return profile;
}

// Measures are texts, so "9.5" and "4.25" must come back letter for letter. Saved over a
// profileOf() profile, it also has to clear the volume and the fill calcium.
PoolProfile shapedProfile(const QString& name)
{
    PoolProfile profile;
    profile.Name = name;
    profile.Shape = QStringLiteral("Oval");
    profile.Length = QStringLiteral("9.5");
    profile.Width = QStringLiteral("4.25");
    profile.Shallow = QStringLiteral("1");
    profile.Deep = QStringLiteral("2.1");
    profile.Surface = QStringLiteral("Concrete, pebble or tile");
    profile.Sanitiser = QStringLiteral("Trichlor");
    return profile;  // no volume, no fill calcium: nulls
}

} // namespace

// Qt Test calls init() and cleanup() around each data row too, not just around each function. The
// cases count on that: they drop and tamper with tables, and compare row counts that hold only if
// the store starts empty.
class tst_PoolProfiles : public QObject, public WaterTestStoreFixture {
    Q_OBJECT
private slots:
    void initTestCase() { initStoreCase(); }
    void init() { initStore(); }
    void cleanup() { cleanupStore(); }

    void savedAndLookedUpByExactName();
    void saveChangesTheProfile();
    void recordsWithoutTheTable_data();
    void recordsWithoutTheTable();
    void tamperedTableRefused_data();
    void tamperedTableRefused();
    void onlyTheOwnerDeletes();
    void copiedWithTheTests();

private:
    // The records as the version before profiles made them: the table gone.
    void dropPools();
    // What clorvane-newdb is given as its argument. On a server it names the owner's login,
    // because the upgrade has to create a table; the program's own login is storeService().
    QString location() const { return onServer() ? QStringLiteral("service=") + ownerService() : path; }
};

// Without IF EXISTS, so it fails where the table is gone already. A failed QCOMPARE leaves this
// helper but not its caller: the case is marked failed and runs on.
void tst_PoolProfiles::dropPools()
{
    if (onServer()) {
        PlainPostgres owner(ownerService());
        // exec() gives an empty text on success and the server's error code when refused, as
        // "42501" in onlyTheOwnerDeletes().
        QCOMPARE(owner.exec(QStringLiteral("DROP TABLE \"Pools\"")), QString());
    } else {
        QCOMPARE(exec(QStringLiteral("DROP TABLE \"Pools\"")), QString());
    }
}

// Saves the whole list before looking anything up, so a name that had overwritten a similar one
// would show: "Smith" has the volume 10000, "smith" 20000 and "Smith " 30000.
void tst_PoolProfiles::savedAndLookedUpByExactName()
{
    WaterTestStore store = testStore();
    // Names that differ by case, blanks or one character are other customers.
    const QStringList names{QStringLiteral("Smith"), QStringLiteral("smith"), QStringLiteral("Smith "),
                            QStringLiteral("Nguyễn, Ngọc Ánh"), QString(3000, u'L')};
    for (int i = 0; i < names.size(); ++i) {
        // The number's bytes live until the end of the full statement, and profileOf() copies them
        // into a QString before that, so the pointer is good for the call.
        const auto added = store.savePoolProfile(profileOf(names[i], QByteArray::number(10000 * (i + 1)).constData()));
        QVERIFY2(added, qPrintable(added.status().message()));
        // The result holds two answers: whether the save worked, and in its value whether a row
        // was added (true) or an existing one changed (false).
        QVERIFY(*added);
    }
    // The apostrophe would end a text pasted into the SQL, so this name works only if it is passed
    // as a value or escaped.
    const auto shaped = store.savePoolProfile(shapedProfile(QStringLiteral("O'Brien")));
    QVERIFY2(shaped && *shaped, qPrintable(shaped.status().message()));

    for (int i = 0; i < names.size(); ++i) {
        const auto found = store.poolProfile(names[i]);
        QVERIFY2(found, qPrintable(found.status().message()));
        // A lookup that worked may still have found nobody, hence the second check. The name is
        // cut to 40 letters to keep a failure of the 3000-letter one readable.
        QVERIFY2(found->has_value(), qPrintable(names[i].left(40)));
        QCOMPARE(**found, profileOf(names[i], QByteArray::number(10000 * (i + 1)).constData()));
    }
    const auto oval = store.poolProfile(QStringLiteral("O'Brien"));
    QVERIFY(oval && oval->has_value());
    QCOMPARE(**oval, shapedProfile(QStringLiteral("O'Brien")));
    QVERIFY(!(*oval)->Volume.has_value());  // null, not the empty text

    // An unknown name is no error: the status is good and the profile empty. "SMITH" and " Smith"
    // are each one step away from a stored name, and a null name finds nobody either.
    for (const QString& unknown : {QStringLiteral("SMITH"), QStringLiteral(" Smith"), QStringLiteral("Jones"), QString()}) {
        const auto none = store.poolProfile(unknown);
        QVERIFY2(none, qPrintable(none.status().message()));
        QVERIFY2(!none->has_value(), qPrintable(unknown));
    }
    // A profile is not a test: the list of stored tests is as it was.
    QCOMPARE(lines(), QStringList());
}

void tst_PoolProfiles::saveChangesTheProfile()
{
    WaterTestStore store = testStore();
    QVERIFY(*store.savePoolProfile(profileOf(QStringLiteral("Smith"), "45000")));
    QVERIFY(*store.savePoolProfile(profileOf(QStringLiteral("Jones"), "30000")));
    // Goes from a profile with a volume and no shape to one with a shape and no volume. The old
    // "45000" and "120" must become null, so a save that wrote just the filled fields would fail
    // the comparison below.
    const auto changed = store.savePoolProfile(shapedProfile(QStringLiteral("Smith")));
    QVERIFY2(changed, qPrintable(changed.status().message()));
    QVERIFY(!*changed);  // changed in place, not added
    QCOMPARE(**store.poolProfile(QStringLiteral("Smith")), shapedProfile(QStringLiteral("Smith")));
    // The other customer's row is as it was, so the change was bound to the name.
    QCOMPARE(**store.poolProfile(QStringLiteral("Jones")), profileOf(QStringLiteral("Jones"), "30000"));
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Pools\"")), QStringList{QStringLiteral("2")});

    // Two rows of one name (two PCs saved its first profile at once): the
    // newest counts, and Save changes that one.
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Pools\" (\"Name\", \"Volume\") VALUES ('Jones', '77000')")), QString());
    // Jones now has the rows 30000 and 77000, in the order of "ID"; the lookup has to take the
    // later one.
    QCOMPARE(*(*store.poolProfile(QStringLiteral("Jones")))->Volume, QStringLiteral("77000"));
    // False again, a change and not a third row: 77000 becomes 88000, while the older 30000 stays
    // as it was.
    QVERIFY(!*store.savePoolProfile(profileOf(QStringLiteral("Jones"), "88000")));
    QCOMPARE(rows(QStringLiteral("SELECT \"Volume\" FROM \"Pools\" WHERE \"Name\" = 'Jones' ORDER BY \"ID\"")),
             (QStringList{QStringLiteral("30000"), QStringLiteral("88000")}));
}

// Qt Test runs this after initTestCase() but before init(), so onServer() must be known by then,
// and nothing that init() sets up may be used here.
void tst_PoolProfiles::recordsWithoutTheTable_data()
{
    QTest::addColumn<bool>("release118");
    QTest::newRow("tables of the version before") << false;
    if (onServer())
        QTest::newRow("server tables of 1.1.8") << true;
}

// Takes the table away, sees that tests still work while profiles are refused with advice,
// upgrades twice, then saves a profile. The row for 1.1.8 skips the middle part and goes straight
// to the upgrade.
void tst_PoolProfiles::recordsWithoutTheTable()
{
    QFETCH(bool, release118);
    if (release118)
        QCOMPARE(private_server::olderServerTables(*admin, QStringLiteral(CLORVANE_FIXTURES)), QString());
    else
        dropPools();
    // (The program works on tables of 1.1.8 only once they are brought up to date.)
    if (!release118) {
        // This store lives in the block alone, so it is gone before the upgrade changes the tables
        // beneath it.
        WaterTestStore store = testStore();
        // The tests work as they did.
        QCOMPARE(store.record(screenTest(QStringLiteral("Smith"))).outcome, records::Outcome::Done);
        const auto looked = store.poolProfile(QStringLiteral("Smith"));
        QVERIFY(!looked);
        // A cause of its own, not an empty result: the caller can tell records that cannot keep
        // profiles from a customer who has none.
        QCOMPARE(looked.status().cause(), Cause::TableMissing);
        QVERIFY2(looked.status().message().contains(QStringLiteral("clorvane-newdb --upgrade")),
                 qPrintable(looked.status().message()));
        const auto saved = store.savePoolProfile(profileOf(QStringLiteral("Smith"), "45000"));
        QVERIFY(!saved);
        QCOMPARE(saved.status().cause(), Cause::TableMissing);
        QVERIFY2(saved.status().message().contains(QStringLiteral("clorvane-newdb --upgrade")),
                 qPrintable(saved.status().message()));
        // The advice must name the records to upgrade: a file by its real path, a server by the
        // placeholder service=NAME.
        QVERIFY2(saved.status().message().contains(onServer() ? QStringLiteral("service=NAME") : path),
                 qPrintable(saved.status().message()));
    }

    // The upgrade adds the table, keeps the test; a second one changes nothing.
    const Run first = newdb({QStringLiteral("--upgrade"), location()});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // The wording differs by kind of records, so a changed message in the tool has to be changed
    // here too. The exit code is checked first, to show the tool's error text if it failed.
    QVERIFY2(first.out.contains(onServer() ? QStringLiteral("brought up to date") : QStringLiteral("keeps pool profiles now")),
             qPrintable(first.out));
    const Run second = newdb({QStringLiteral("--upgrade"), location()});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QVERIFY2(second.out.contains(QStringLiteral("up to date already")), qPrintable(second.out));

    // Made after the upgrade, so it meets the tables as they are now.
    WaterTestStore store = testStore();
    const auto saved = store.savePoolProfile(profileOf(QStringLiteral("Smith"), "45000"));
    QVERIFY2(saved, qPrintable(saved.status().message()));
    QCOMPARE(**store.poolProfile(QStringLiteral("Smith")), profileOf(QStringLiteral("Smith"), "45000"));
    // The one test is the one recorded before the upgrade, which shows that its row was kept. With
    // tables of 1.1.8 that part was skipped, so there is none.
    QCOMPARE(lines().size(), release118 ? 0 : 1);
}

// Each row pairs SQL run on a good file with words the refusal must contain. The trigger would
// delete tests when a profile is saved, and the unique index would forbid the two rows of one name
// that saveChangesTheProfile() allows.
void tst_PoolProfiles::tamperedTableRefused_data()
{
    QTest::addColumn<QString>("tampering");
    QTest::addColumn<QString>("said");
    QTest::newRow("trigger") << QStringLiteral("CREATE TRIGGER \"t\" AFTER INSERT ON \"Pools\" BEGIN "
                                               "DELETE FROM \"Test Results\"; END")
                             << QStringLiteral("has a trigger");
    QTest::newRow("unique name") << QStringLiteral("CREATE UNIQUE INDEX \"u\" ON \"Pools\" (\"Name\")")
                                 << QStringLiteral("unique index");
    QTest::newRow("view") << QStringLiteral("DROP TABLE \"Pools\"; CREATE VIEW \"Pools\" AS SELECT 1 AS \"Name\"")
                          << QStringLiteral("is a view");
    // The other columns repeat the plain table, so the collation is the one thing to object to.
    // With NOCASE, "Smith" would also find "smith".
    QTest::newRow("nocase name") << QStringLiteral("DROP TABLE \"Pools\"; CREATE TABLE \"Pools\" (\"ID\" INTEGER PRIMARY "
                                                   "KEY, \"Name\" TEXT COLLATE NOCASE, \"Volume\" TEXT, \"Shape\" TEXT, "
                                                   "\"Length\" TEXT, \"Width\" TEXT, \"Shallow\" TEXT, \"Deep\" TEXT, "
                                                   "\"Surface\" TEXT, \"Sanitiser\" TEXT, \"FillCalcium\" TEXT)")
                                 << QStringLiteral("collation NOCASE");
    // A REAL column turns the text '45000' into the number 45000.0, so the volume would not come
    // back as typed.
    QTest::newRow("numeric volume") << QStringLiteral("DROP TABLE \"Pools\"; CREATE TABLE \"Pools\" (\"ID\" INTEGER "
                                                      "PRIMARY KEY, \"Name\" TEXT, \"Volume\" REAL, \"Shape\" TEXT, "
                                                      "\"Length\" TEXT, \"Width\" TEXT, \"Shallow\" TEXT, \"Deep\" TEXT, "
                                                      "\"Surface\" TEXT, \"Sanitiser\" TEXT, \"FillCalcium\" TEXT)")
                                    << QStringLiteral("has the type REAL");
}

void tst_PoolProfiles::tamperedTableRefused()
{
    // The tampering is written in SQLite's own SQL, such as a trigger with its statements inside.
    if (onServer())
        QSKIP("a records file's own checks");
    QFETCH(QString, tampering);
    QFETCH(QString, said);
    // Saving works first, so the later refusal comes from the tampering. This store is a
    // temporary, gone before the table is changed.
    const auto saved = testStore().savePoolProfile(profileOf(QStringLiteral("Smith"), "45000"));
    QVERIFY2(saved && *saved, qPrintable(saved.status().message()));
    QCOMPARE(exec(tampering), QString());
    WaterTestStore store = testStore();
    const auto looked = store.poolProfile(QStringLiteral("Smith"));
    QVERIFY(!looked);
    QCOMPARE(looked.status().cause(), Cause::Tampered);
    QVERIFY2(looked.status().message().contains(said), qPrintable(looked.status().message()));
    // Nothing of the records is read or written then, the tests neither.
    QCOMPARE(store.record(screenTest()).outcome, records::Outcome::Failed);
    // Read past the store with plain SQL, since the store itself refuses.
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Test Results\"")), QStringList{QStringLiteral("0")});
    // Nor does the upgrade touch such a file.
    const Run upgrade = newdb({QStringLiteral("--upgrade"), path});
    // The tool fails with the same reason as the store, on its error output.
    QCOMPARE(upgrade.exitCode, 1);
    QVERIFY2(upgrade.err.contains(said), qPrintable(upgrade.err));
}

// Speaks to the server directly with the program's login, past the store, so it is the rights
// granted there that are tested.
void tst_PoolProfiles::onlyTheOwnerDeletes()
{
    if (!onServer())
        QSKIP("a records server's rights");
    QVERIFY(*testStore().savePoolProfile(profileOf(QStringLiteral("Smith"), "45000")));
    PlainPostgres program(storeService());
    // Checked first, so that a failed connection is not taken for a refusal.
    QVERIFY2(program.connected(), qPrintable(program.error()));
    const QString refused = program.exec(QStringLiteral("DELETE FROM \"Pools\""));
    QCOMPARE(refused, QStringLiteral("42501"));  // insufficient privilege
    // PostgreSQL grants TRUNCATE apart from DELETE, so withholding one does not withhold the
    // other.
    QCOMPARE(program.exec(QStringLiteral("TRUNCATE \"Pools\"")), QStringLiteral("42501"));
    // What the program does is allowed.
    QCOMPARE(program.exec(QStringLiteral("UPDATE \"Pools\" SET \"Volume\" = '46000'")), QString());
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Pools\"")), QStringList{QStringLiteral("1")});
    // The same DELETE works for the owner, so the refusal above came from the login's rights and
    // not from the statement.
    PlainPostgres owner(ownerService());
    QCOMPARE(owner.exec(QStringLiteral("DELETE FROM \"Pools\"")), QString());
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Pools\"")), QStringList{QStringLiteral("0")});
}

// Copies in a chain: the store to copy.mdb, that file to another with the tool, a file without
// "Pools" to a new one, and on a server copy.mdb back into fresh tables.
void tst_PoolProfiles::copiedWithTheTests()
{
    // Records with profiles, here; a records file with some too, and one
    // made before profiles were kept.
    WaterTestStore store = testStore();
    QCOMPARE(store.record(screenTest(QStringLiteral("Smith"))).outcome, records::Outcome::Done);
    QVERIFY(*store.savePoolProfile(profileOf(QStringLiteral("Smith"), "45000")));
    QVERIFY(*store.savePoolProfile(shapedProfile(QStringLiteral("Nguyễn"))));

    // Removes itself and the files in it at the end of the case. The .mdb files here are SQLite
    // files whatever their ending says.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.mdb"));
    // The program's login is enough to read from; copying into a server, further down, uses the
    // owner's through location().
    const QString here = onServer() ? QStringLiteral("service=") + storeService() : path;
    records::CopyReport report = records::copyRecords(records::Location::parse(here), records::Location::parse(copy));
    QVERIFY2(report.status, qPrintable(report.status.message()));
    QCOMPARE(report.pools, 2);
    {
        WaterTestStore copied(std::make_unique<records::SqliteRecords>(copy));
        QCOMPARE(**copied.poolProfile(QStringLiteral("Smith")), profileOf(QStringLiteral("Smith"), "45000"));
        QCOMPARE(**copied.poolProfile(QStringLiteral("Nguyễn")), shapedProfile(QStringLiteral("Nguyễn")));
        // Smith was saved first and Nguyễn second. The order of "ID" has to survive a copy, as the
        // newest row of a name is the one that counts.
        QCOMPARE(Plain(copy, SQLITE_OPEN_READONLY).rows(QStringLiteral("SELECT \"ID\" FROM \"Pools\" ORDER BY \"ID\"")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }
    const Run run = newdb({QStringLiteral("--copy"), copy, folder.filePath(QStringLiteral("again.mdb"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Copied 2 pool profiles too.")), qPrintable(run.out));

    // From records of the version before: the tests come, no profile.
    const QString older = folder.filePath(QStringLiteral("older.mdb"));
    QVERIFY(records::createRecordsFile(older).ok());
    // A new file has the table, so it is dropped to get records from before profiles. The one test
    // goes in by plain SQL.
    QCOMPARE(Plain(older).exec(QStringLiteral("DROP TABLE \"Pools\"; INSERT INTO \"Test Results\" (\"Name\") VALUES ('Jo')")),
             SQLITE_OK);
    const QString target = folder.filePath(QStringLiteral("from-older.mdb"));
    report = records::copyRecords(records::Location::parse(older), records::Location::parse(target));
    QVERIFY2(report.status, qPrintable(report.status.message()));
    QCOMPARE(report.tests, 1);
    QCOMPARE(report.pools, 0);
    // Answers "0" only if the table exists, so the new file can keep profiles although its source
    // could not.
    QCOMPARE(Plain(target, SQLITE_OPEN_READONLY).rows(QStringLiteral("SELECT count(*) FROM \"Pools\"")),
             QStringList{QStringLiteral("0")});

    if (onServer()) {
        // Into fresh tables on the server and out again, all of it.
        QCOMPARE(private_server::freshServerTables(*admin), QString());
        // The fresh tables hold none of the rows saved at the start, so the two profiles counted
        // here came from copy.mdb.
        report = records::copyRecords(records::Location::parse(copy), records::Location::parse(location()));
        QVERIFY2(report.status, qPrintable(report.status.message()));
        QCOMPARE(report.pools, 2);
        QCOMPARE(**testStore().poolProfile(QStringLiteral("Nguyễn")), shapedProfile(QStringLiteral("Nguyễn")));
        // Tables without "Pools" (not brought up to date) are not copied into.
        QCOMPARE(private_server::freshServerTables(*admin), QString());
        dropPools();
        report = records::copyRecords(records::Location::parse(copy), records::Location::parse(location()));
        QVERIFY(!report.status);
        QVERIFY2(report.status.message().contains(QStringLiteral("clorvane-newdb --upgrade")),
                 qPrintable(report.status.message()));
        // copy.mdb holds one test, so no rows here means the copy was refused before it wrote the
        // tests, not halfway through.
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM \"Test Results\"")), QStringList{QStringLiteral("0")});
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_PoolProfiles)
#include "tst_pool_profiles.moc"
