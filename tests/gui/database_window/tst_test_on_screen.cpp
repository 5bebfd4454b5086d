// The database window's commands act on the test they name, driven through
// the real windows: two lines that read the same are two tests; a test
// opened from the history window is the one Update and Delete reach; Update
// compares with the test as Open loaded it; a field too long to show, or
// stored in bytes that are not UTF-8, keeps its stored bytes through Update.
// On the records file beside this program; with CLORVANE_TEST_BACKEND=server
// under with_private_postgres.sh, the same on the private server.
#include "gui/database_window/frmDB.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/desktop/text_boxes.h"
#include "gui/history_window/frmHistory.h"
#include "gui/history_window/history_table_model.h"
#include "gui/main_window/frmLangelier.h"
#include "core/records/records_location.h"
#include "core/sqlite/records_file.h"
#include "support/main_window_fixture.h"
#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"
#include "support/quiet_offscreen.h"
#include "support/water_history.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>

#include <memory>

using records::WaterTest;
using private_server::onServer;

class tst_TestOnScreen : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameLinesAreTwoTests_data();
    void sameLinesAreTwoTests();
    void historyOpensTheTestUpdateReaches();
    void updateComparesWithTheOpenedTest_data();
    void updateComparesWithTheOpenedTest();
    void longFieldShownShortened();
    void nameNotInUtf8Kept_data();
    void nameNotInUtf8Kept();

private:
    // Another program's SQL on the records (the superuser on the server).
    QString exec(const QString& sql);
    QStringList rows(const QString& sql);
    std::int64_t store(const WaterTest& made);
    frmDB& openDatabaseWindow();
    // Selects the line at `row` as a user does: a click on it.
    void selectRow(frmDB& db, int row);

    std::unique_ptr<frmLangelier> main;
    std::unique_ptr<records::RecordsBackend> fixture;
    std::unique_ptr<PlainPostgres> admin;
};

void tst_TestOnScreen::initTestCase()
{
    if (onServer())
        REQUIRE_PRIVATE_SERVER();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    frmDB::storageOptions.busyTimeoutMs = 200;
}

void tst_TestOnScreen::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (onServer()) {
        admin = std::make_unique<PlainPostgres>(private_server::adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        QCOMPARE(private_server::freshServerTables(*admin, {QStringLiteral("Smith")}), QString());
    } else {
        QFile::remove(records::pathBesideProgram());
        QVERIFY(records::createRecordsFile(records::pathBesideProgram(), {QStringLiteral("Smith")}).ok());
    }
    fixture = records::openRecords(records::recordsLocation());
    QVERIFY(startMainWindow(main));
}

void tst_TestOnScreen::cleanup()
{
    stopMainWindow(main);
    fixture.reset();
    admin.reset();
    if (!onServer())
        QFile::remove(records::pathBesideProgram());
}

QString tst_TestOnScreen::exec(const QString& sql)
{
    if (onServer())
        return admin->exec(sql);
    const int rc = Plain(records::pathBesideProgram()).exec(sql);
    return rc == SQLITE_OK ? QString() : QString::number(rc);
}

QStringList tst_TestOnScreen::rows(const QString& sql)
{
    if (onServer())
        return admin->rows(sql);
    return Plain(records::pathBesideProgram(), SQLITE_OPEN_READONLY).rows(sql);
}

std::int64_t tst_TestOnScreen::store(const WaterTest& made)
{
    const auto key = fixture->insert(made);
    return key ? *key : 0;
}

frmDB& tst_TestOnScreen::openDatabaseWindow()
{
    if (!main->databaseWindow)
        QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    return *qobject_cast<frmDB*>(main->databaseWindow.data());
}

void tst_TestOnScreen::selectRow(frmDB& db, int row)
{
    const QModelIndex index = db.lstRecords->model()->index(row, 0);
    db.lstRecords->scrollTo(index);
    QTest::mouseClick(db.lstRecords->viewport(), Qt::LeftButton, {}, db.lstRecords->visualRect(index).center());
}

void tst_TestOnScreen::sameLinesAreTwoTests_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("row");  // 0: the top, newer line; 1: the older one
    for (const char* command : {"Open", "Update", "Delete"}) {
        QTest::addRow("%s, the newer line", command) << command << 0;
        QTest::addRow("%s, the older line", command) << command << 1;
    }
}

void tst_TestOnScreen::sameLinesAreTwoTests()
{
    // A test opened, tested again and recorded under its name: two lines
    // that read the same. Each stands for its own test, and the list shows
    // which is which.
    QFETCH(QString, command);
    QFETCH(int, row);
    WaterTest older = storedTest(QStringLiteral("15/12/2026 9:30:05 AM"), QStringLiteral("Smith"));
    older.Temp = QStringLiteral("20");
    older.pH = QStringLiteral("7.2");
    WaterTest newer = older;
    newer.pH = QStringLiteral("7.6");
    const std::int64_t olderKey = store(older);
    const std::int64_t newerKey = store(newer);
    store(storedTest(QStringLiteral("16/12/2026 9:00:00 AM"), QStringLiteral("Jones")));
    frmDB& db = openDatabaseWindow();
    QCOMPARE(db.recordLines(), (QStringList{"16/12/2026 9:00:00 AM - Jones", "15/12/2026 9:30:05 AM - Smith",
                                            "15/12/2026 9:30:05 AM - Smith"}));
    const QAbstractItemModel* list = db.lstRecords->model();
    QCOMPARE(list->index(0, 0).data().toString(), QStringLiteral("16/12/2026 9:00:00 AM - Jones"));
    QCOMPARE(list->index(1, 0).data().toString(),
             QStringLiteral("15/12/2026 9:30:05 AM - Smith (test no. %1)").arg(newerKey));
    QCOMPARE(list->index(2, 0).data().toString(),
             QStringLiteral("15/12/2026 9:30:05 AM - Smith (test no. %1)").arg(olderKey));

    selectRow(db, row + 1);
    const QString chosenPh = row == 0 ? QStringLiteral("7.6") : QStringLiteral("7.2");
    const QString otherPh = row == 0 ? QStringLiteral("7.2") : QStringLiteral("7.6");
    const QString phOf = QStringLiteral("SELECT \"pH\" FROM \"Test Results\" WHERE \"ID\" = %1");
    const std::int64_t chosen = row == 0 ? newerKey : olderKey;
    const std::int64_t other = row == 0 ? olderKey : newerKey;
    if (command == u"Open") {
        QTest::mouseClick(db.cmdOpen, Qt::LeftButton);
        QCOMPARE(main->txtpH->text(), chosenPh);
    } else if (command == u"Update") {
        main->txtTemp->setText(QStringLiteral("20"));
        main->txtpH->setText(QStringLiteral("7.4"));
        QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        // The question names the test by its number, as the line does.
        QCOMPARE(messages.first().text.section(u'\n', -1),
                 QStringLiteral("15/12/2026 9:30:05 AM - Smith (test no. %1)").arg(chosen));
        QCOMPARE(rows(phOf.arg(chosen)), QStringList{"7.4"});
        QCOMPARE(rows(phOf.arg(other)), QStringList{otherPh});
    } else {
        QTest::mouseClick(db.cmdDelete, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text.section(u'\n', -1),
                 QStringLiteral("15/12/2026 9:30:05 AM - Smith (test no. %1)").arg(chosen));
        QCOMPARE(rows(phOf.arg(chosen)), QStringList{});
        QCOMPARE(rows(phOf.arg(other)), QStringList{otherPh});
        // One line of the name left: nothing to tell apart any more.
        QCOMPARE(db.lstRecords->model()->index(1, 0).data().toString(), QStringLiteral("15/12/2026 9:30:05 AM - Smith"));
    }
}

void tst_TestOnScreen::historyOpensTheTestUpdateReaches()
{
    // Jones's line selected, Smith typed, History, one of Smith's tests
    // opened from there: Update overwrites Smith's test, and asks about it.
    WaterTest jones = storedTest(QStringLiteral("d1"), QStringLiteral("Jones"));
    jones.pH = QStringLiteral("7.0");
    const std::int64_t jonesKey = store(jones);
    WaterTest smith = storedTest(QStringLiteral("d2"), QStringLiteral("Smith"));
    smith.pH = QStringLiteral("7.8");
    const std::int64_t smithKey = store(smith);
    for (int i = 3; i < 300; ++i)  // Smith's line below the first page of the list
        store(storedTest(QStringLiteral("d%1").arg(i), QStringLiteral("Brown")));
    frmDB& db = openDatabaseWindow();
    selectRow(db, db.lstRecords->model()->rowCount() - 1);
    QCOMPARE(db.selectedText(), QStringLiteral("d1 - Jones"));
    QTest::keyClicks(db.cmbName->lineEdit(), QStringLiteral("Smith"));
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);
    frmHistory* history = db.historyWindow;
    QVERIFY(history);
    QCOMPARE(history->tests().rowCount(), 1);
    history->grdHistory->setFocus();
    history->grdHistory->selectRow(0);
    QTest::keyClick(history->grdHistory, Qt::Key_Return);
    QCOMPARE(main->txtpH->text(), QStringLiteral("7.8"));
    QCOMPARE(db.selectedText(), QStringLiteral("d2 - Smith"));  // the test on screen, its page read

    main->txtpH->setText(QStringLiteral("7.5"));
    messages.clear();
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().text.endsWith(u"d2 - Smith"), qPrintable(messages.first().text));
    const QString phOf = QStringLiteral("SELECT \"pH\" FROM \"Test Results\" WHERE \"ID\" = %1");
    QCOMPARE(rows(phOf.arg(smithKey)), QStringList{"7.5"});
    QCOMPARE(rows(phOf.arg(jonesKey)), QStringList{"7.0"});

    // With no line selected, Update says nothing and writes nothing.
    db.lstRecords->selectionModel()->clearSelection();
    messages.clear();
    main->txtpH->setText(QStringLiteral("6.9"));
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    QVERIFY(messages.isEmpty());
    QCOMPARE(rows(phOf.arg(smithKey)), QStringList{"7.5"});
}

void tst_TestOnScreen::updateComparesWithTheOpenedTest_data()
{
    QTest::addColumn<QString>("change");  // another program's, after Open
    QTest::addColumn<bool>("warned");
    QTest::newRow("notes and salt changed")
        << "UPDATE \"Test Results\" SET \"Notes\" = 'new filter', \"Salt\" = '6.5'" << true;
    QTest::newRow("renamed") << "UPDATE \"Test Results\" SET \"Name\" = 'Brown'" << true;
    QTest::newRow("deleted") << "DELETE FROM \"Test Results\"" << false;
    QTest::newRow("nothing") << "" << false;
}

void tst_TestOnScreen::updateComparesWithTheOpenedTest()
{
    // Open a test, another program changes it, the technician edits it and
    // presses Update: the other program's change is not overwritten unseen.
    QFETCH(QString, change);
    QFETCH(bool, warned);
    WaterTest made = storedTest(QStringLiteral("d1"), QStringLiteral("Smith"));
    made.pH = QStringLiteral("7.2");
    made.Salt = QStringLiteral("5");
    made.Notes = QStringLiteral("old filter");
    store(made);
    frmDB& db = openDatabaseWindow();
    selectRow(db, 0);
    QTest::mouseClick(db.cmdOpen, Qt::LeftButton);
    QCOMPARE(main->txtNotes->text(), QStringLiteral("old filter"));
    if (!change.isEmpty())
        QCOMPARE(exec(change), QString());
    const QStringList before = rows(QStringLiteral("SELECT \"pH\", \"Salt\", \"Notes\", \"Name\" FROM \"Test Results\""));
    main->txtpH->setText(QStringLiteral("7.6"));
    messages.clear();
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    const QStringList after = rows(QStringLiteral("SELECT \"pH\", \"Salt\", \"Notes\", \"Name\" FROM \"Test Results\""));
    if (warned) {
        QCOMPARE(after, before);
        QCOMPARE(messages.size(), 1);  // no question: the warning only
        QCOMPARE(messages.first().icon, QMessageBox::Warning);
        QVERIFY2(messages.first().text.contains(u"Another program changed this test after you opened it, so nothing "
                                                 u"was written."),
                 qPrintable(messages.first().text));
    } else if (change.isEmpty()) {
        QCOMPARE(after, QStringList{"7.6|5|old filter|Smith"});
    } else {
        // Gone: the list catches up before the command, no line is
        // selected, and nothing is asked or written.
        QCOMPARE(after, before);
        QVERIFY(messages.isEmpty());
    }
}

void tst_TestOnScreen::longFieldShownShortened()
{
    // Notes of many megabytes written by another program: Open shows them
    // shortened and says so, quickly; Update of a reading keeps them whole.
    WaterTest made = storedTest(QStringLiteral("d1"), QStringLiteral("Smith"));
    made.pH = QStringLiteral("7.2");
    QString notes;
    notes.reserve(32 << 20);
    for (int i = 0; notes.size() < (32 << 20); ++i)
        notes += QStringLiteral("Line %1 of the pump's log: pressure 12 kPa, flow steady. ").arg(i);
    made.Notes = notes;
    store(made);
    const QString notesDigest = QStringLiteral("SELECT length(\"Notes\"), \"pH\" FROM \"Test Results\"");
    const QStringList before = rows(notesDigest);
    frmDB& db = openDatabaseWindow();
    selectRow(db, 0);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(db.cmdOpen, Qt::LeftButton);
    QApplication::processEvents();
    const qint64 took = clock.elapsed();
    // Well under a second in a release build (a few under the sanitizers on
    // a busy machine); whole, these notes froze the window for many minutes.
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().icon, QMessageBox::Information);
    QVERIFY2(messages.first().text.contains(u"Notes (32 MB)"), qPrintable(messages.first().text));
    const QString shown = main->txtNotes->text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(shown.size() <= records::mostShownBytes + 1);
    QVERIFY(notes.startsWith(shown.chopped(1)));

    main->txtpH->setText(QStringLiteral("7.6"));
    messages.clear();
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);  // the question
    QCOMPARE(rows(notesDigest), QStringList{before.first().section(u'|', 0, 0) + QStringLiteral("|7.6")});
    QCOMPARE(rows(QStringLiteral("SELECT \"Notes\" FROM \"Test Results\"")), QStringList{notes});

    // Changed by the user, the notes are written as the screen shows them.
    selectRow(db, 0);
    main->txtNotes->setText(QStringLiteral("cleaned"));
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    QCOMPARE(rows(QStringLiteral("SELECT \"Notes\" FROM \"Test Results\"")), QStringList{"cleaned"});
}

void tst_TestOnScreen::nameNotInUtf8Kept_data()
{
    QTest::addColumn<QString>("typed");  // over the name Open put in the name box; empty: left as it is
    QTest::newRow("name left as opened") << "";
    QTest::newRow("name typed anew") << "Muller";
}

void tst_TestOnScreen::nameNotInUtf8Kept()
{
    // A name another program wrote in Latin-1 ("M\xFCller"): Update of the
    // opened test keeps its bytes, so it stays with the customer's other
    // tests, unless the technician types another name.
    if (onServer())
        QSKIP("a server keeps valid UTF-8 only");
    QFETCH(QString, typed);
    QCOMPARE(exec(QStringLiteral("INSERT INTO \"Test Results\" (\"Date\", \"Name\", \"pH\") "
                                 "VALUES ('d1', CAST(X'4DFC6C6C6572' AS TEXT), '7.2')")),
             QString());
    frmDB& db = openDatabaseWindow();
    selectRow(db, 0);
    QTest::mouseClick(db.cmdOpen, Qt::LeftButton);
    QCOMPARE(db.cmbName->currentText(), QStringLiteral("M\uFFFDller"));
    if (!typed.isEmpty()) {
        db.cmbName->setEditText(QString());
        QTest::keyClicks(db.cmbName->lineEdit(), typed);
    }
    main->txtpH->setText(QStringLiteral("7.6"));
    QTest::mouseClick(db.cmdUpdate, Qt::LeftButton);
    QCOMPARE(rows(QStringLiteral("SELECT hex(\"Name\"), \"pH\" FROM \"Test Results\"")),
             QStringList{(typed.isEmpty() ? QStringLiteral("4DFC6C6C6572") : QString::fromLatin1(typed.toLatin1().toHex().toUpper()))
                         + QStringLiteral("|7.6")});
}

QTEST_MAIN(tst_TestOnScreen)
#include "tst_test_on_screen.moc"
