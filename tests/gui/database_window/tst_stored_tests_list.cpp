// The database window's list at many pages: every test reachable by the
// keys a list box has, the window's commands patching the list where they
// changed it, another copy's changes shown when the window is active again,
// and texts of a megabyte that open and paint at once.
#include "gui/database_window/frmDB.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/desktop/text_boxes.h"
#include "gui/main_window/frmLangelier.h"
#include "core/sqlite/records_file.h"
#include "core/records/stored_tests_model.h"

#include "support/plain_sqlite.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

QString dbPath()
{
    return records::pathBesideProgram();
}

// The list lines as the file has them, newest first.
QStringList fileLines()
{
    return Plain(dbPath(), SQLITE_OPEN_READONLY)
        .rows(QStringLiteral("SELECT coalesce(Date, '') || ' - ' || coalesce(Name, '') FROM \"Test Results\" ORDER BY ID DESC"));
}

// Five pages and a bit of stored tests, d0 the oldest.
constexpr int manyTests = StoredTestsModel::pageSize * 5 + 17;

// Runs an INSERT with one text bound to ?1; gives SQLite's result.
int storeWith(const char* sql, const QString& text)
{
    Plain plain(dbPath());
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(plain.db, sql, -1, &insert, nullptr);
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(insert, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    const int result = sqlite3_step(insert);
    sqlite3_finalize(insert);
    return result;
}

void storeMany(int count)
{
    Plain plain(dbPath());
    plain.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < count; ++i)
        plain.exec(QStringLiteral("INSERT INTO \"Test Results\" (Date, Name, Temp) VALUES ('d%1', 'n%1', '%2')").arg(i).arg(20 + i % 10));
    plain.exec(QStringLiteral("COMMIT"));
}

} // namespace

class tst_StoredTestsList : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysReachEveryTest_data();
    void keysReachEveryTest();
    void commandsPatchTheList_data();
    void commandsPatchTheList();
    void anotherCopysChangesShow();
    void longNoteOpens();
    void longNameShortened();

private:
    frmDB* openDatabaseWindow(frmLangelier& window);
    QString currentLine(frmDB& db) const;
    void press(frmDB& db, Qt::Key key);

    std::unique_ptr<frmLangelier> main;
    frmDB* db = nullptr;
};

void tst_StoredTestsList::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
}

void tst_StoredTestsList::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFile::remove(dbPath());
    QVERIFY(records::createRecordsFile(dbPath(), {QStringLiteral("Smith")}).ok());
    frmDB::storageOptions = {};
    frmDB::storageOptions.busyTimeoutMs = 200;
    QVERIFY(startMainWindow(main));
}

void tst_StoredTestsList::cleanup()
{
    main.reset();
    QFile::remove(dbPath());
    uninstall();
}

frmDB* tst_StoredTestsList::openDatabaseWindow(frmLangelier& window)
{
    QTest::mouseClick(window.cmdDB, Qt::LeftButton);
    auto* opened = qobject_cast<frmDB*>(window.databaseWindow.data());
    return opened;
}

QString tst_StoredTestsList::currentLine(frmDB& window) const
{
    return window.lstRecords->currentIndex().data(Qt::EditRole).toString();
}

void tst_StoredTestsList::press(frmDB& window, Qt::Key key)
{
    QTest::keyClick(window.lstRecords, key);
}

void tst_StoredTestsList::keysReachEveryTest_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("line");  // the current line afterwards
    QTest::newRow("End: the oldest") << QList<int>{Qt::Key_End} << "d0 - n0";
    QTest::newRow("End, Up") << QList<int>{Qt::Key_End, Qt::Key_Up} << "d1 - n1";
    QTest::newRow("End, Home: the newest") << QList<int>{Qt::Key_End, Qt::Key_Home}
                                           << QStringLiteral("d%1 - n%1").arg(manyTests - 1);
    QTest::newRow("Down") << QList<int>{Qt::Key_Home, Qt::Key_Down} << QStringLiteral("d%1 - n%1").arg(manyTests - 2);
}

void tst_StoredTestsList::keysReachEveryTest()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, line);
    storeMany(manyTests);
    db = openDatabaseWindow(*main);
    QVERIFY(db);
    QCOMPARE(db->lstRecords->model()->rowCount(), manyTests);
    db->lstRecords->setFocus();
    for (int key : keys)
        press(*db, Qt::Key(key));
    QCOMPARE(currentLine(*db), line);
    QCOMPARE(db->selectedText(), line);  // the key selects, as in any list box
    // The current line is on screen, and drawn with its own text.
    const QRect shown = db->lstRecords->visualRect(db->lstRecords->currentIndex());
    QVERIFY(db->lstRecords->viewport()->rect().contains(shown));
    QCOMPARE(db->lstRecords->indexAt(shown.center()), db->lstRecords->currentIndex());

    // Page Down moves by the rows on screen; from the top, it reaches the
    // oldest in as many presses as there are screens.
    press(*db, Qt::Key_Home);
    const int perPage = db->lstRecords->viewport()->height() / db->lstRecords->visualRect(db->lstRecords->currentIndex()).height();
    press(*db, Qt::Key_PageDown);
    QCOMPARE(db->lstRecords->currentIndex().row(), perPage);
    for (int i = 0; i < manyTests; ++i)
        press(*db, Qt::Key_PageDown);
    QCOMPARE(currentLine(*db), QStringLiteral("d0 - n0"));

    // Opening the oldest test puts it on screen.
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QCOMPARE(main->txtTemp->text(), QStringLiteral("20"));
    QCOMPARE(main->lblDate->text(), QStringLiteral("d0"));
}

void tst_StoredTestsList::commandsPatchTheList_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("row");  // the row selected (a page far down the list)
    for (const char* command : {"Record", "Update", "Delete"}) {
        for (int row : {0, StoredTestsModel::pageSize - 1, StoredTestsModel::pageSize, manyTests - 1})
            QTest::addRow("%s, row %d", command, row) << command << row;
    }
}

void tst_StoredTestsList::commandsPatchTheList()
{
    QFETCH(QString, command);
    QFETCH(int, row);
    storeMany(manyTests);
    db = openDatabaseWindow(*main);
    QVERIFY(db);
    const QModelIndex at = db->lstRecords->model()->index(row, 0);
    db->lstRecords->scrollTo(at);
    QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(at).center());
    const QString selected = db->selectedText();
    QCOMPARE(selected, QStringLiteral("d%1 - n%1").arg(manyTests - 1 - row));
    main->lblDate->setText(QStringLiteral("today"));
    main->Timer1->stop();
    main->txtTemp->setText(QStringLiteral("31"));
    db->cmbName->setEditText(QStringLiteral("Brown"));

    QPushButton* button = command == u"Record" ? db->cmdRecord : command == u"Update" ? db->cmdUpdate : db->cmdDelete;
    QTest::mouseClick(button, Qt::LeftButton);

    QStringList expected;
    for (int i = manyTests - 1; i >= 0; --i)
        expected << QStringLiteral("d%1 - n%1").arg(i);
    if (command == u"Record")
        expected.prepend(QStringLiteral("today - Brown"));  // on top
    else if (command == u"Update")
        expected[row] = QStringLiteral("d%1 - Brown").arg(manyTests - 1 - row);  // that line changed
    else
        expected.removeAt(row);  // that line gone
    QCOMPARE(fileLines(), expected);
    QCOMPARE(db->recordLines(), expected);
    QVERIFY(db->selectedText().isEmpty());  // as after any rebuild of the lists
    QVERIFY(db->cmbName->currentText().isEmpty());
}

void tst_StoredTestsList::anotherCopysChangesShow()
{
    // Two copies of the program on one records file: a test stored in one
    // shows in the other when its window is active again, and the test
    // selected there stays selected.
    storeMany(3);
    frmLangelier other;
    other.show();
    frmDB* first = openDatabaseWindow(*main);
    frmDB* second = openDatabaseWindow(other);
    QVERIFY(first && second && first != second);
    const QModelIndex oldest = second->lstRecords->model()->index(2, 0);
    QTest::mouseClick(second->lstRecords->viewport(), Qt::LeftButton, {}, second->lstRecords->visualRect(oldest).center());
    QCOMPARE(second->selectedText(), QStringLiteral("d0 - n0"));

    main->lblDate->setText(QStringLiteral("d9"));
    main->Timer1->stop();
    first->cmbName->setEditText(QStringLiteral("from the first"));
    QTest::mouseClick(first->cmdRecord, Qt::LeftButton);
    QCOMPARE(first->recordLines().first(), QStringLiteral("d9 - from the first"));
    QCOMPARE(second->recordLines().size(), 3);  // not read again yet

    second->activateWindow();
    QApplication::setActiveWindow(second);
    QTRY_VERIFY(second->isActiveWindow());
    QCOMPARE(second->recordLines(), fileLines());
    QCOMPARE(second->recordLines().first(), QStringLiteral("d9 - from the first"));
    QCOMPARE(second->selectedText(), QStringLiteral("d0 - n0"));

    // And a test deleted in the second is gone from the first before its
    // next command acts.
    QTest::mouseClick(second->cmdDelete, Qt::LeftButton);
    QCOMPARE(second->recordLines().size(), 3);
    QTest::mouseClick(first->cmdOpen, Qt::LeftButton);  // no line selected there: the list catches up all the same
    QCOMPARE(first->recordLines(), fileLines());
    QVERIFY(messages.size() == 1 && messages.first().title == u"Delete Test");
}

void tst_StoredTestsList::longNoteOpens()
{
    // A note of a megabyte without a space comes back whole (and the window
    // is drawn with it) instead of freezing the window in its layout.
    const QString note = QString(1 << 20, u'x');
    QCOMPARE(storeWith("INSERT INTO \"Test Results\" (Date, Name, Notes) VALUES ('d', 'Smith', ?1)", note), SQLITE_DONE);

    db = openDatabaseWindow(*main);
    QVERIFY(db);
    const QModelIndex top = db->lstRecords->model()->index(0, 0);
    QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(top).center());
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QVERIFY(!main->grab().isNull());
    QCOMPARE(main->txtNotes->text(), note);

    // Opening another test over it (New empties the note first) takes no
    // more than a moment either; laid out again word by word it took a minute.
    QCOMPARE(storeWith("INSERT INTO \"Test Results\" (Date, Name, Notes) VALUES ('e', 'Jones', ?1)", QStringLiteral("short")),
             SQLITE_DONE);
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);  // catches up: the new test on top, the long one selected
    QElapsedTimer clock;
    clock.start();
    const QModelIndex newest = db->lstRecords->model()->index(0, 0);
    QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(newest).center());
    QCOMPARE(db->selectedText(), QStringLiteral("e - Jones"));
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QVERIFY(!main->grab().isNull());
    QCOMPARE(main->txtNotes->text(), QStringLiteral("short"));
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void tst_StoredTestsList::longNameShortened()
{
    // A name of a megabyte: its line is shown shortened, with a visible mark,
    // and selecting that line still finds the test by its whole entry.
    const QString name = QStringLiteral("Smith").repeated(200000);
    QCOMPARE(storeWith("INSERT INTO \"Test Results\" (Date, Name, Temp) VALUES ('d', ?1, '27')", name), SQLITE_DONE);

    db = openDatabaseWindow(*main);
    QVERIFY(db);
    const QModelIndex top = db->lstRecords->model()->index(0, 0);
    const QString shown = top.data().toString();
    QVERIFY(shown.size() < 1000);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(!db->grab().isNull());
    QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(top).center());
    QCOMPARE(db->selectedText(), QStringLiteral("d - ") + name);
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QCOMPARE(main->txtTemp->text(), QStringLiteral("27"));
    QCOMPARE(db->cmbName->currentText(), name);
}

QTEST_MAIN(tst_StoredTestsList)
#include "tst_stored_tests_list.moc"
