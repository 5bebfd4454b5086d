// The database window and the stored-test commands, driven through both
// windows. This program has a folder of its own, so the records file beside
// it (clorvane.mdb) is its fixture alone.
#include "gui/database_window/frmDB.h"
#include "gui/history_window/frmHistory.h"
#include "gui/database_window/stored_tests_view.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"
#include "core/sqlite/records_file.h"
#include "gui/desktop/desktop.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"
#include "gui/main_window/frmLangelier.h"
#include "gui/desktop/text_boxes.h"

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "support/plain_sqlite.h"
#include "support/planted_files.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QString dbPath()
{
    return records::pathBesideProgram();
}

// Plain SQLite on the fixture beside the program.
class PlainFixture : public Plain {
public:
    PlainFixture() : Plain(dbPath(), SQLITE_OPEN_READWRITE) {}
};

// Adds a stored test with the given date, name and temperature (a null for
// a null pointer).
void store(const char* date, const char* name, const char* temp = "26")
{
    const auto lit = [](const char* v) {
        return v ? u'\'' + QString::fromUtf8(v).replace(u'\'', QStringLiteral("''")) + u'\'' : QStringLiteral("NULL");
    };
    PlainFixture().exec(QStringLiteral("INSERT INTO \"Test Results\" (Date, Name, Temp, pH, Notes) VALUES (%1, %2, %3, '7.5', 'n')")
                     .arg(lit(date), lit(name), lit(temp)));
}

QStringList stored(const char* columns = "Date, Name, Temp")
{
    return PlainFixture().rows(QStringLiteral("SELECT %1 FROM \"Test Results\" ORDER BY rowid").arg(QLatin1String(columns)));
}

// Many stored tests at once: "d1 - Name1" (the oldest) to "dN - NameN".
void storeMany(int count)
{
    QCOMPARE(PlainFixture().exec(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                 "INSERT INTO \"Test Results\" (Date, Name, Temp, pH, Notes) "
                 "SELECT 'd' || i, 'Name' || i, '26', '7.5', 'skimmer basket cleaned, pump room dry ' || i FROM n")
                 .arg(count)),
             SQLITE_OK);
}

// Another writer's change as a connection that kept its pages sees it: the
// header's change counter (and the number that says the page count is
// current) move on, so no cached page is trusted any more.
void bumpChangeCounter(QFile& file)
{
    for (qint64 offset : {24, 92}) {
        file.seek(offset);
        QByteArray counter = file.read(4);
        counter[3] = char(counter[3] + 1);
        file.seek(offset);
        file.write(counter);
    }
}

// Damages the records file as a failing disk would: `where` is "newest",
// "middle" or "oldest" for 20 leaf pages of "Test Results" overwritten with
// zeros at that end or in the middle of the stored tests, or "truncated" for
// the file cut to half its size.
void damage(const QString& where)
{
    QList<qint64> leaves;
    qint64 pageSize = 0;
    {
        PlainFixture fixture;
        pageSize = fixture.rows(QStringLiteral("PRAGMA page_size")).first().toLongLong();
        // In key order: the path through the tree sorts as the keys do.
        for (const QString& page : fixture.rows(QStringLiteral(
                 "SELECT pageno FROM dbstat WHERE name = 'Test Results' AND pagetype = 'leaf' ORDER BY path")))
            leaves << page.toLongLong();
    }
    QVERIFY2(leaves.size() >= 60, qPrintable(QString::number(leaves.size())));
    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    bumpChangeCounter(file);
    if (where == u"truncated") {
        QVERIFY(file.resize(file.size() / 2));
        return;
    }
    const qsizetype first = where == u"newest" ? leaves.size() - 20 : where == u"middle" ? leaves.size() / 2 - 10 : 0;
    for (qint64 page : leaves.mid(first, 20)) {
        QVERIFY(file.seek((page - 1) * pageSize));
        QCOMPARE(file.write(QByteArray(pageSize, '\0')), pageSize);
    }
}

// The records file in the user's data folder (used where nothing is beside
// the program), and its folder.
QString dataPath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/clorvane/clorvane.mdb");
}

QString dataFolder()
{
    return QFileInfo(dataPath()).absolutePath();
}

// SQL that makes "Test Results" anew with the same rows: `phType` as the
// type of "pH", and `constraint` added to the table.
QString rebuiltTestResults(const QString& phType, const QString& constraint = {})
{
    QStringList columns{QStringLiteral("\"ID\" INTEGER PRIMARY KEY")};
    // The 19 texts and what the test meant, as a new file has them.
    for (const char* name : records::testResultsWithMeaningRows().columns) {
        const QString column = QLatin1String(name);
        columns << QStringLiteral("\"%1\" %2").arg(column, column == u"pH" ? phType : QStringLiteral("TEXT"));
    }
    if (!constraint.isEmpty())
        columns << constraint;
    return QStringLiteral("CREATE TABLE rebuilt (%1); INSERT INTO rebuilt SELECT * FROM \"Test Results\"; "
                          "DROP TABLE \"Test Results\"; ALTER TABLE rebuilt RENAME TO \"Test Results\"")
        .arg(columns.join(QStringLiteral(", ")));
}

// What the records file holds, byte for byte, and whether a journal is left
// beside it: unchanged means nothing was written.
QByteArray fileState()
{
    QFile file(dbPath());
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
           + (QFile::exists(dbPath() + QStringLiteral("-journal")) ? " with a journal" : "");
}

} // namespace

class tst_frmDB : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void databaseButtonNeedsTheFile();
    void openingTheWindow();
    void layout_data();
    void layout();
    void listsNewestFirst();
    void missingTable_data();
    void missingTable();

    void recordResults();
    void recordAsksAboutReadings_data();
    void recordAsksAboutReadings();
    void recordStoresTheSetDate();
    void recordKeys_data();
    void recordKeys();
    void nameBoxStoresWhatWasTyped_data();
    void nameBoxStoresWhatWasTyped();
    void textsKeptExactly_data();
    void textsKeptExactly();
    void rowNotInUtf8_data();
    void rowNotInUtf8();
    void openTest();
    void updateTest_data();
    void updateTest();
    void answeringNo_data();
    void answeringNo();
    void noLineSelected();
    void changedMeanwhile_data();
    void changedMeanwhile();
    void dbButtonOpensTheFile();
    void dbButtonWithoutSqliteProgram_data();
    void dbButtonWithoutSqliteProgram();
    void closeButton();

    void failures_data();
    void failures();
    void openFailures_data();
    void openFailures();
    void staleResultNotStored_data();
    void staleResultNotStored();
    void damagedFile_data();
    void damagedFile();
    void lockedWhenOpening_data();
    void lockedWhenOpening();
    void lockWaitedOnce_data();
    void lockWaitedOnce();

    void tamperedFile_data();
    void tamperedFile();
    void replaceBehindTheChecks();
    void longStatement();
    void folderOpenToOthers_data();
    void folderOpenToOthers();
    void journalBeside_data();
    void journalBeside();

private:
    // A records file that the window refuses: one message as it opens, one
    // for Record Results, nothing written, and the window still answering.
    void refusedThroughout(const QString& words, const QString& file);
    void openDatabaseWindow();
    void select(const QString& line, int occurrence = 0);
    void typeReadings();
    QStringList mainTexts() const;

    std::unique_ptr<frmLangelier> main;
    frmDB* db = nullptr;
};

void tst_frmDB::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    frmDB::storageOptions.busyTimeoutMs = 200;
}

void tst_frmDB::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFile::remove(dbPath());
    QVERIFY(records::createRecordsFile(dbPath(), {QStringLiteral("Smith"), QStringLiteral("Jones")}).ok());
    frmDB::storageOptions.maxPageCount = 0;
    frmDB::storageOptions.busyTimeoutMs = 200;
    frmDB::storageOptions.statementTimeLimitMs = 5000;
    QVERIFY(startMainWindow(main));
}

void tst_frmDB::cleanup()
{
    main.reset();  // closes the database window with it
    // What the tests of foreign folders and journals left.
    ::chown(QFile::encodeName(dataFolder()).constData(), ::geteuid(), gid_t(-1));
    ::chmod(QFile::encodeName(dataFolder()).constData(), 0755);
    for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"})
        ::removexattr(QFile::encodeName(dataFolder()).constData(), acl);
    QFile::remove(dataPath());
    for (const char* beside : {"-journal", "-wal", "-shm"})
        QFile::remove(dbPath() + QLatin1String(beside));
    QFile::remove(QFileInfo(dbPath()).absolutePath() + QStringLiteral("/elsewhere"));
    if (QFile::exists(dbPath()))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dbPath()});
    QFile(dbPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(dbPath());
    uninstall();
}

void tst_frmDB::openDatabaseWindow()
{
    QVERIFY(main->cmdDB->isVisible());
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    db = qobject_cast<frmDB*>(main->databaseWindow.data());
    QVERIFY(db);
    QVERIFY(db->isVisible());
}

void tst_frmDB::select(const QString& line, int occurrence)
{
    const QStringList lines = db->recordLines();
    int row = -1;
    for (int i = 0, seen = 0; i < lines.size(); ++i) {
        if (lines.at(i) == line && seen++ == occurrence) {
            row = i;
            break;
        }
    }
    QVERIFY2(row >= 0, qPrintable(line));
    const QModelIndex index = db->lstRecords->model()->index(row, 0);
    db->lstRecords->scrollTo(index);
    QTest::mouseClick(db->lstRecords->viewport(), Qt::LeftButton, {}, db->lstRecords->visualRect(index).center());
    QCOMPARE(db->selectedText(), line);
}

void tst_frmDB::typeReadings()
{
    const std::pair<QLineEdit*, const char*> readings[] = {
        {main->txtTemp, "29"}, {main->txtCalcium, "100"}, {main->txtAlkali, "100"}, {main->txtpH, "8.15"},
        {main->txtCA, "60"},   {main->txtSalt, "5"},       {main->txtCl, "2"},       {main->txtTotalCL, "2.5"},
        {main->txtHardness, "300"}, {main->txtCopper, "0.1"}, {main->txtIron, "0"}, {main->txtPhosphate, "100"},
        {main->txtSulphate, "40"}, {main->txtHOCL, "1"},   {main->txtTDS, "1500"}};
    for (auto [box, text] : readings) {
        box->clear();
        QTest::keyClicks(box, QLatin1String(text));
    }
    main->txtNotes->setText(QStringLiteral("O'Brien's pool\r\nskimmer"));
    QTest::keyClick(main->txtpH, Qt::Key_Return);
    QCOMPARE(main->lblLangelier->text(), QStringLiteral("0.4"));
}

// Every text of the main window that a stored test holds, in column order.
QStringList tst_frmDB::mainTexts() const
{
    QStringList texts;
    for (const char* name : {"lblDate", "txtTemp", "txtCalcium", "txtAlkali", "txtpH", "lblLangelier", "txtCA", "txtSalt",
                             "txtCl", "txtTotalCL", "txtHardness", "txtCopper", "txtIron", "txtPhosphate", "txtSulphate",
                             "txtHOCL", "txtTDS", "txtNotes"}) {
        const QObject* c = main->findChild<QObject*>(QLatin1String(name));
        if (auto* label = qobject_cast<const QLabel*>(c))
            texts << label->text();
        else if (auto* line = qobject_cast<const QLineEdit*>(c))
            texts << line->text();
        else
            texts << qobject_cast<const MultiLineTextBox*>(c)->text();
    }
    return texts;
}

void tst_frmDB::databaseButtonNeedsTheFile()
{
    QVERIFY(main->cmdDB->isVisible());
    main.reset();
    QFile::remove(dbPath());
    main = std::make_unique<frmLangelier>();
    main->show();
    QVERIFY(!main->cmdDB->isVisible());
    // A file made later counts only at the next start.
    QVERIFY(records::createRecordsFile(dbPath()).ok());
    QVERIFY(!main->cmdDB->isVisible());

    // A folder of that name is no records file.
    main.reset();
    QVERIFY(QFile::remove(dbPath()));
    QVERIFY(QDir().mkdir(dbPath()));
    main = std::make_unique<frmLangelier>();
    main->show();
    QVERIFY(!main->cmdDB->isVisible());
    QVERIFY(QDir().rmdir(dbPath()));

    // The user's data folder counts where nothing is beside the program, and
    // the database window then works on that file.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/clorvane/clorvane.mdb");
    QVERIFY(QDir().mkpath(QFileInfo(data).absolutePath()));
    QFile::remove(data);
    QVERIFY(records::createRecordsFile(data, {QStringLiteral("Ngata")}).ok());
    main.reset();
    main = std::make_unique<frmLangelier>();
    main->show();
    QVERIFY(main->cmdDB->isVisible());
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    db = qobject_cast<frmDB*>(main->databaseWindow.data());
    QVERIFY(db);
    QCOMPARE(db->Dbase, data);
    QCOMPARE(db->cmbName->count(), 1);
    QCOMPARE(db->cmbName->itemText(0), QStringLiteral("Ngata"));
    main.reset();
    QVERIFY(QFile::remove(data));
    QVERIFY(records::createRecordsFile(dbPath()).ok());  // as init() left it
}

void tst_frmDB::openingTheWindow()
{
    store("d1", "Smith");
    openDatabaseWindow();
    QCOMPARE(db->windowTitle(), QStringLiteral("Clorvane Database"));
    // The client area of old and one row below it for History.
    QCOMPARE(db->size(), QSize(276, 241));
    QCOMPARE(db->minimumSize(), db->maximumSize());
    QVERIFY(!db->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!db->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!db->isModal());
    QCOMPARE(db->Dbase, dbPath());
    QCOMPARE(db->recordLines(), QStringList{"d1 - Smith"});
    db->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(db));
    QCOMPARE(QApplication::focusWidget(), db->cmdOK);

    // Tab order: CLOSE, the name box, Record Results, the list, then the
    // buttons along the bottom, History last.
    QStringList visited;
    for (int i = 0; i < 10; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, (QStringList{"cmdOK", "cmbName", "cmdRecord", "lstRecords", "cmdOpen", "cmdDelete", "cmdUpdate",
                                   "cmdDB", "cmdHistory", "cmdOK"}));

    // A second press shows the same window and does not reload it.
    store("d2", "Jones");
    frmDB* first = db;
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    QCOMPARE(qobject_cast<frmDB*>(main->databaseWindow.data()), first);
    QCOMPARE(db->recordLines(), QStringList{"d1 - Smith"});
    // Minimised: the Database button restores it, lists unchanged.
    first->showMinimized();
    QTRY_VERIFY(first->isMinimized());
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    QCOMPARE(qobject_cast<frmDB*>(main->databaseWindow.data()), first);
    QVERIFY(!first->isMinimized());
    QCOMPARE(db->recordLines(), QStringList{"d1 - Smith"});
    // CLOSE, then Database: fresh lists.
    QTest::mouseClick(db->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(!main->databaseWindow);
    openDatabaseWindow();
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
}

void tst_frmDB::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QColor>("colour");

    const QColor grey(224, 224, 224), cyan(0, 255, 255);
    QTest::newRow("Label1") << "Label1" << QRect(120, 120, 615, 255) << "Name:" << "" << QColor(Qt::white);
    QTest::newRow("cmbName") << "cmbName" << QRect(720, 120, 1935, 315) << "" << "" << grey;
    QTest::newRow("cmdRecord") << "cmdRecord" << QRect(2760, 120, 1260, 300) << "Record Results"
                               << "Save Test Results to Database" << QColor(255, 128, 0);
    QTest::newRow("lstRecords") << "lstRecords" << QRect(120, 480, 3855, 2205) << "" << "" << grey;
    QTest::newRow("cmdOpen") << "cmdOpen" << QRect(120, 2760, 540, 345) << "Open" << "Open Selected Record" << cyan;
    QTest::newRow("cmdDelete") << "cmdDelete" << QRect(720, 2760, 660, 345) << "Delete" << "Delete Selected Record" << cyan;
    QTest::newRow("cmdUpdate") << "cmdUpdate" << QRect(1440, 2760, 660, 345) << "Update" << "Update Selected Record" << cyan;
    QTest::newRow("cmdDB") << "cmdDB" << QRect(2220, 2760, 420, 345) << "DB" << "Opens Database in an SQLite tool"
                           << QColor(128, 255, 128);
    QTest::newRow("cmdOK") << "cmdOK" << QRect(2760, 2760, 1260, 345) << "CLOSE" << "Close Window" << cyan;
    QTest::newRow("cmdHistory") << "cmdHistory" << QRect(120, 3180, 1260, 345) << "History"
                                << "Show the Customer's Tests and Trend" << QColor(255, 255, 160);
}

void tst_frmDB::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(QColor, colour);

    openDatabaseWindow();
    auto* w = db->findChild<QWidget*>(name);
    QVERIFY(w);
    const auto px = [](int t) { return qRound(t / 15.0); };
    QCOMPARE(w->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
    QCOMPARE(w->toolTip(), toolTip);
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->palette().color(QPalette::Button), colour);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->palette().color(QPalette::Window), colour);
    } else {
        QCOMPARE(w->palette().color(QPalette::Base), colour);
    }
}

void tst_frmDB::listsNewestFirst()
{
    // The store's lines and names fill the list and the name box (their rules
    // are the store's, tested there); afterwards nothing is selected or typed.
    store("d1", "Smith");
    store("d2", nullptr);
    PlainFixture().exec(QStringLiteral("INSERT INTO Names (Name) VALUES ('Brown')"));
    openDatabaseWindow();
    QCOMPARE(db->recordLines(), (QStringList{"d2 - ", "d1 - Smith"}));
    QStringList names;
    for (int i = 0; i < db->cmbName->count(); ++i)
        names << db->cmbName->itemText(i);
    QCOMPARE(names, (QStringList{"Smith", "Jones", "Brown"}));
    QVERIFY(db->cmbName->currentText().isEmpty());
    QVERIFY(db->selectedText().isEmpty());
}

void tst_frmDB::missingTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("Names") << "Names";
    QTest::newRow("Test Results") << "Test Results";
}

void tst_frmDB::missingTable()
{
    QFETCH(QString, table);
    store("d1", "Smith");
    QCOMPARE(PlainFixture().exec(QStringLiteral("DROP TABLE \"%1\"").arg(table)), SQLITE_OK);
    openDatabaseWindow();
    QVERIFY(messages.isEmpty());
    QCOMPARE(db->cmbName->count(), table == u"Names" ? 0 : 2);
    QCOMPARE(db->recordLines().size(), table == u"Names" ? 1 : 0);
    QTest::mouseClick(db->cmdOK, Qt::LeftButton);  // still usable
    QTRY_VERIFY(!main->databaseWindow);
}

void tst_frmDB::recordResults()
{
    main->lblDate->setText(QStringLiteral("12/15/26 9:05:07 AM"));
    main->Timer1->stop();
    typeReadings();
    openDatabaseWindow();
    QTest::keyClicks(db->cmbName, QStringLiteral("Nguyen"));  // not in Names
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);

    QVERIFY(messages.isEmpty());
    QStringList columns;
    for (const auto& binding : records::waterTestColumns)
        columns << u'"' + QLatin1String(binding.column) + u'"';
    const QStringList row = stored(columns.join(u',').toLatin1().constData());
    QCOMPARE(row.size(), 1);
    QStringList expected = mainTexts();
    expected.insert(1, QStringLiteral("Nguyen"));
    QCOMPARE(row.first().split(u'|'), expected);
    QCOMPARE(db->recordLines(), QStringList{"12/15/26 9:05:07 AM - Nguyen"});
    QVERIFY(db->cmbName->currentText().isEmpty());  // lists rebuilt
    QCOMPARE(db->cmbName->count(), 2);              // the new name is not offered

    // Straight again: the name box is empty now, and so is the stored name.
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(stored("Date, Name"), (QStringList{"12/15/26 9:05:07 AM|Nguyen", "12/15/26 9:05:07 AM|"}));
}

void tst_frmDB::recordAsksAboutReadings_data()
{
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("answer");     // Yes or No; none: no question
    QTest::addColumn<QString>("question");   // its lines between the first and the last

    QTest::newRow("two marked, Yes") << "9.5" << "4500" << "Yes"
                                     << "Readings of this test are outside what a pool holds:\r\n"
                                        "pH 9.5 is outside 6.0 to 9.0: check it\r\n"
                                        "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    QTest::newRow("two marked, No") << "9.5" << "4500" << "No"
                                    << "Readings of this test are outside what a pool holds:\r\n"
                                       "pH 9.5 is outside 6.0 to 9.0: check it\r\n"
                                       "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    QTest::newRow("one marked, Yes") << "8.15" << "4500" << "Yes"
                                     << "A reading of this test is outside what a pool holds:\r\n"
                                        "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    // Typed and stored without Test: checked all the same.
    QTest::newRow("no water has it, never tested, No") << "15" << "5" << "No"
                                                       << "A reading of this test is outside what a pool holds:\r\n"
                                                          "pH must be from 0 to 14, not 15.";
    QTest::newRow("none marked") << "8.15" << "5" << "" << "";
}

void tst_frmDB::recordAsksAboutReadings()
{
    // Record Results asks once before it stores a test with readings no
    // pool holds; No stores nothing and leaves the name typed for a retry.
    QFETCH(QString, pH);
    QFETCH(QString, salt);
    QFETCH(QString, answer);
    QFETCH(QString, question);

    main->lblDate->setText(QStringLiteral("12/15/26 9:05:07 AM"));
    main->Timer1->stop();
    typeReadings();
    for (auto [box, text] : {std::pair{main->txtpH, pH}, {main->txtSalt, salt}}) {
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    if (pH != u"15")
        QTest::keyClick(main->txtpH, Qt::Key_Return);
    messages.clear();
    openDatabaseWindow();
    QTest::keyClicks(db->cmbName, QStringLiteral("Nguyen"));
    this->answer = answer == u"No" ? QMessageBox::No : QMessageBox::Yes;
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);

    if (answer.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(stored("Name, pH, Salt"), QStringList{"Nguyen|8.15|5"});
        return;
    }
    QCOMPARE(messages.size(), 1);
    const desktop::Message& asked = messages.first();
    QCOMPARE(asked.title, QStringLiteral("Record Results"));
    QCOMPARE(asked.icon, QMessageBox::Question);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QCOMPARE(asked.text, question + QStringLiteral("\r\n\r\nStore the test as it is? Choose No to check the readings first."));
    if (answer == u"No") {
        QVERIFY(stored().isEmpty());
        QVERIFY(db->recordLines().isEmpty());
        QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));
        QCOMPARE(main->txtpH->text(), pH);
        return;
    }
    QCOMPARE(stored("Name, pH, Salt"), QStringList{"Nguyen|" + pH + "|" + salt});
    QCOMPARE(db->recordLines(), QStringList{"12/15/26 9:05:07 AM - Nguyen"});
}

void tst_frmDB::recordStoresTheSetDate()
{
    // The morning's sample typed in at the shop: the date set on the main
    // window is the one stored, and the moment Record writes with it.
    main->setClockSource([] { return QDateTime(QDate(2026, 12, 15), QTime(16, 45, 10)); });
    QVERIFY(QMetaObject::invokeMethod(main.get(), "Timer1_Timer"));
    QTest::mouseClick(main->lblDate, Qt::LeftButton);
    QDialog* dialog = main->dateEditor();
    QVERIFY(dialog);
    auto* editor = dialog->findChild<QDateTimeEdit*>(QStringLiteral("dtpDate"));
    QVERIFY(editor);
    // The hour typed over the clock's, and Enter for OK.
    editor->setFocus();
    editor->setCurrentSection(QDateTimeEdit::HourSection);
    editor->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(editor, QStringLiteral("8"));
    editor->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(editor, QStringLiteral("10"));
    editor->setSelectedSection(QDateTimeEdit::SecondSection);
    QTest::keyClicks(editor, QStringLiteral("00"));
    editor->setSelectedSection(QDateTimeEdit::AmPmSection);
    QTest::keyClicks(editor, QStringLiteral("AM"));
    QCOMPARE(editor->text(), QStringLiteral("12/15/2026 8:10:00 AM"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!main->dateEditor());
    typeReadings();
    openDatabaseWindow();
    QTest::keyClicks(db->cmbName, QStringLiteral("Nguyen"));
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);

    QVERIFY(messages.isEmpty());
    QCOMPARE(stored("Date, Name"), QStringList{"12/15/2026 8:10:00 AM|Nguyen"});
    QCOMPARE(main->testOnScreen().meaning.moment, QDateTime(QDate(2026, 12, 15), QTime(8, 10)));
}

void tst_frmDB::recordKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Escape in the name box") << "cmbName" << int(Qt::Key_Escape);
    QTest::newRow("Enter in the name box") << "cmbName" << int(Qt::Key_Return);
    QTest::newRow("Enter in the list") << "lstRecords" << int(Qt::Key_Return);
    QTest::newRow("Escape on CLOSE") << "cmdOK" << int(Qt::Key_Escape);
}

void tst_frmDB::recordKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    main->lblDate->setText(QStringLiteral("d"));
    openDatabaseWindow();
    db->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(db));
    QWidget* target = db->findChild<QWidget*>(focus);
    target->setFocus();
    if (focus == u"cmbName")
        QTest::keyClicks(target, QStringLiteral("Brown"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(stored("Date, Name"), QStringList{focus == u"cmbName" ? "d|Brown" : "d|"});
    QVERIFY(main->databaseWindow);  // Escape does not close the window
}

void tst_frmDB::nameBoxStoresWhatWasTyped_data()
{
    QTest::addColumn<QList<int>>("keys");  // typed after the text; 0 ends with a click of Record Results
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");

    QTest::newRow("start of a name, clicked") << QList<int>{0} << "smi" << "smi";
    QTest::newRow("start of a name, first Enter") << QList<int>{Qt::Key_Return} << "Jo" << "Jo";
    QTest::newRow("other case") << QList<int>{0} << "SMITH" << "SMITH";
    QTest::newRow("Down offers the first name") << QList<int>{Qt::Key_Down, 0} << "" << "Smith";
    QTest::newRow("Down twice, the second") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "" << "Jones";
}

void tst_frmDB::nameBoxStoresWhatWasTyped()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    main->lblDate->setText(QStringLiteral("d"));
    openDatabaseWindow();
    db->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(db));
    db->cmbName->setFocus();
    QTest::keyClicks(db->cmbName, typed);
    for (int key : keys) {
        if (key == 0)
            QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
        else
            QTest::keyClick(db->cmbName, Qt::Key(key));
    }
    QCOMPARE(stored("Name"), QStringList{name});  // one press, one row, the typed name
    QCOMPARE(db->cmbName->count(), 2);  // the drop-down list still offers the names
}

void tst_frmDB::textsKeptExactly_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    const QString longText = QStringLiteral("0123456789").repeated(4000);  // 40,000 characters
    QTest::newRow("long reading") << "Temp" << longText;
    QTest::newRow("long name") << "Name" << longText;
    QTest::newRow("notes: no-break space, line separator, paragraphs")
        << "Notes" << QString::fromUtf8("pump\u00A0room\u2028skimmer\r\nbasket\r\n\r\nend");
    QTest::newRow("name with a line break") << "Name" << QStringLiteral("Smith\r\nJones");
}

void tst_frmDB::textsKeptExactly()
{
    // Open then Update writes back exactly what was stored.
    QFETCH(QString, column);
    QFETCH(QString, text);
    store("d1", "Smith", "20");
    PlainFixture fixture;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = "UPDATE \"Test Results\" SET \"" + column.toLatin1() + "\" = ?1";
    QCOMPARE(sqlite3_prepare_v2(fixture.db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    const QByteArray selectColumn = '"' + column.toLatin1() + '"';
    QCOMPARE(stored(selectColumn.constData()), QStringList{text});

    openDatabaseWindow();
    const QString line = column == u"Name" ? QStringLiteral("d1 - ") + text : QStringLiteral("d1 - Smith");
    QCOMPARE(db->recordLines(), QStringList{line});
    if (column == u"Name" && text.contains(u'\n')) {
        // Shown with its break as a pilcrow, on one line, in characters
        // the list's font has (no box for a glyph it lacks).
        const QString shown = db->lstRecords->model()->index(0, 0).data().toString();
        const QFontMetrics metrics(db->lstRecords->font());
        for (const char32_t character : shown.toUcs4())
            QVERIFY2(metrics.inFontUcs4(character), qPrintable(QString::number(character, 16)));
        QVERIFY(!shown.contains(u'\n') && shown.contains(QStringLiteral(" \u00B6 ")));
    }
    db->lstRecords->setCurrentIndex(db->lstRecords->model()->index(0, 0));
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QCOMPARE(main->txtTemp->text().size(), column == u"Temp" ? text.size() : 2);
    QTest::mouseClick(db->cmdUpdate, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);  // the question only
    QCOMPARE(stored(selectColumn.constData()), QStringList{text});
}

void tst_frmDB::rowNotInUtf8_data()
{
    QTest::addColumn<QString>("command");
    for (const char* command : {"Open", "Update", "Delete"})
        QTest::newRow(command) << command;
}

void tst_frmDB::rowNotInUtf8()
{
    // A name another program wrote in Latin-1 ("M\xFCller"): its line still
    // stands for its row.
    store("d1", "Smith", "20");
    {
        PlainFixture fixture;
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(fixture.db, "INSERT INTO \"Test Results\" (Date, Name, Temp) VALUES ('d2', ?1, '31')", -1,
                                    &st, nullptr),
                 SQLITE_OK);
        sqlite3_bind_text(st, 1, "M\xFCller", 7, SQLITE_STATIC);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    QFETCH(QString, command);
    openDatabaseWindow();
    QCOMPARE(db->recordLines().size(), 2);
    db->lstRecords->setCurrentIndex(db->lstRecords->model()->index(0, 0));  // the newest: d2
    main->txtTemp->setText(QStringLiteral("99"));
    if (command == u"Open") {
        QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
        QCOMPARE(main->txtTemp->text(), QStringLiteral("31"));
        QCOMPARE(main->lblDate->text(), QStringLiteral("d2"));
    } else if (command == u"Update") {
        QTest::mouseClick(db->cmdUpdate, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);  // the question: the row was found
        QCOMPARE(stored("Temp"), (QStringList{"20", "99"}));
    } else {
        QTest::mouseClick(db->cmdDelete, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(stored("Temp"), QStringList{"20"});
    }
}

void tst_frmDB::openTest()
{
    store("d1", "Smith", "20");
    PlainFixture().exec(QStringLiteral("UPDATE \"Test Results\" SET Langelier = '-0.2', CL = '1.5', TDS = NULL, Notes = 'a\r\nb'"));
    store("d2", "Jones", "31");
    typeReadings();
    main->txtTDS->setText(QStringLiteral("kept?"));
    openDatabaseWindow();
    select(QStringLiteral("d1 - Smith"));
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);

    QVERIFY(messages.isEmpty());
    QCOMPARE(main->txtTemp->text(), QStringLiteral("20"));
    QCOMPARE(main->txtpH->text(), QStringLiteral("7.5"));
    QCOMPARE(main->lblLangelier->text(), QStringLiteral("-0.2"));
    QCOMPARE(main->txtNotes->text(), QStringLiteral("a\r\nb"));
    QCOMPARE(main->txtCl->text(), QStringLiteral("1.5"));  // put back after the index
    QVERIFY(main->txtTDS->text().isEmpty());  // null: New emptied it, nothing put back
    QVERIFY(main->txtCA->text().isEmpty());
    QCOMPARE(main->lblDate->text(), QStringLiteral("d1"));
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Smith"));
    QVERIFY(main->txtLang->text().isEmpty());
    QVERIFY(main->txtOther->text().isEmpty());
    QCOMPARE(main->lblLangelier->palette().color(QPalette::Window), main->palette().color(QPalette::Window));
    QVERIFY(!main->Timer1->isActive());
    QCOMPARE(db->selectedText(), QStringLiteral("d1 - Smith"));  // lists left alone
    QCOMPARE(QAccessible::queryAccessibleInterface(main->lblLangelier)->text(QAccessible::Name),
             QStringLiteral("Langelier index -0.2"));

    // Open's own filling of the readings leaves the stored index shown, and
    // Record Results stores it with them.
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(stored("Date, Name, Temp, Langelier").last(), QStringLiteral("d1|Smith|20|-0.2"));
}

void tst_frmDB::updateTest_data()
{
    QTest::addColumn<QString>("nameBox");
    QTest::addColumn<QString>("storedName");
    // What an empty or blank name box does is the store's rule, tested there;
    // here, that the box's text reaches it.
    QTest::newRow("new name") << "Jones" << "Jones";
}

void tst_frmDB::updateTest()
{
    QFETCH(QString, nameBox);
    QFETCH(QString, storedName);
    store("d1", "Smith", "20");
    store("d2", "Brown", "21");
    typeReadings();
    main->lblDate->setText(QStringLiteral("another date"));
    openDatabaseWindow();
    select(QStringLiteral("d1 - Smith"));
    db->cmbName->setEditText(nameBox);
    QVERIFY(main->Timer1->isActive());
    QTest::mouseClick(db->cmdUpdate, Qt::LeftButton);

    QCOMPARE(messages.size(), 1);
    const desktop::Message& box = messages.first();
    QCOMPARE(box.title, QStringLiteral("Update Test"));
    QCOMPARE(box.text, QStringLiteral("Are you sure you want to overwrite this test?\r\nd1 - Smith"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    QVERIFY(!main->Timer1->isActive());

    QStringList columns;
    for (const auto& binding : records::waterTestColumns)
        columns << u'"' + QLatin1String(binding.column) + u'"';
    const QStringList rows = stored(columns.join(u',').toLatin1().constData());
    QStringList expected = mainTexts();
    expected[0] = QStringLiteral("d1");  // the date is never written
    expected.insert(1, storedName);
    QCOMPARE(rows.first().split(u'|'), expected);
    QVERIFY(rows.at(1).startsWith(u"d2|Brown|21|"));
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Brown", QStringLiteral("d1 - ") + storedName}));
    QVERIFY(db->cmbName->currentText().isEmpty());
}

void tst_frmDB::answeringNo_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Update") << "Update";
    QTest::newRow("Delete") << "Delete";
}

void tst_frmDB::answeringNo()
{
    QFETCH(QString, command);
    store("d1", "Smith", "20");
    openDatabaseWindow();
    store("d2", "Jones", "21");  // shows only when the lists are rebuilt
    select(QStringLiteral("d1 - Smith"));
    main->txtTemp->setText(QStringLiteral("99"));
    answer = QMessageBox::No;
    QTest::mouseClick(command == u"Update" ? db->cmdUpdate : db->cmdDelete, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().title, command + QStringLiteral(" Test"));
    if (command == u"Delete")
        QCOMPARE(messages.first().text, QStringLiteral("Are you sure you want to delete this test?\r\nd1 - Smith"));
    QCOMPARE(stored(), (QStringList{"d1|Smith|20", "d2|Jones|21"}));
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));  // rebuilt all the same
    QVERIFY(db->selectedText().isEmpty());
}

void tst_frmDB::noLineSelected()
{
    store("d1", "Smith", "20");
    typeReadings();
    openDatabaseWindow();
    db->cmbName->setEditText(QStringLiteral("Nguyen"));  // a rebuild of the lists would empty it
    store("d2", "Jones", "21");  // another program's test: caught up with before each command

    QTest::mouseClick(db->cmdUpdate, Qt::LeftButton);
    QVERIFY(!main->Timer1->isActive());
    QCOMPARE(main->txtTemp->text(), QStringLiteral("29"));
    QTest::mouseClick(db->cmdDelete, Qt::LeftButton);
    main->Timer1->start();
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QVERIFY(main->txtTemp->text().isEmpty());  // New ran
    QVERIFY(!main->Timer1->isActive());

    QVERIFY(messages.isEmpty());
    QCOMPARE(stored(), (QStringList{"d1|Smith|20", "d2|Jones|21"}));
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));
    QVERIFY(db->selectedText().isEmpty());
}

void tst_frmDB::changedMeanwhile_data()
{
    QTest::addColumn<QString>("command");       // this technician's
    QTest::addColumn<QString>("other");         // the other technician's, in another copy of the program
    QTest::addColumn<bool>("whileAsked");       // while this one's question is open (else before this one's command)
    QTest::addColumn<bool>("selected");         // a line is selected here
    QTest::addColumn<QString>("said");          // in the warning; empty: nothing is said
    QTest::addColumn<QStringList>("rows");      // stored afterwards: date|name|temp
    QTest::addColumn<QStringList>("lines");     // the list afterwards
    QTest::addColumn<QString>("selectedLine");  // afterwards

    const QStringList asStored{"d1|Smith|20", "d2|Jones|21"};
    const QStringList updated{"d1|Smith|31", "d2|Jones|21"};
    const QStringList deleted{"d2|Jones|21"};
    const QStringList bothLines{"d2 - Jones", "d1 - Smith"};
    for (const char* command : {"Update", "Delete"}) {
        QTest::addRow("%s, the other updates it meanwhile", command)
            << command << "Update" << true << true << "Another program changed this test after you were asked"
            << updated << bothLines << "d1 - Smith";
        QTest::addRow("%s, the other deletes it meanwhile", command)
            << command << "Delete" << true << true << "Another program deleted this test after you were asked"
            << deleted << QStringList{"d2 - Jones"} << "";
        // Nothing asked, nothing said: no line selected, or its test gone
        // before the command (the list catches up first).
        QTest::addRow("%s, no line selected", command)
            << command << "" << false << false << "" << asStored << bothLines << "";
        QTest::addRow("%s, the other deleted it before", command)
            << command << "Delete" << false << true << "" << deleted << QStringList{"d2 - Jones"} << "";
    }
}

void tst_frmDB::changedMeanwhile()
{
    // Two technicians, two copies of the program on one file: one asks to
    // overwrite or delete a test, the other changes or deletes it while the
    // question is open, and the first answers Yes. Nothing is written then,
    // and the first is told so, with the list showing the test as it is now.
    QFETCH(QString, command);
    QFETCH(QString, other);
    QFETCH(bool, whileAsked);
    QFETCH(bool, selected);
    QFETCH(QString, said);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, lines);
    QFETCH(QString, selectedLine);
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    typeReadings();
    openDatabaseWindow();
    frmLangelier second;
    second.show();
    QTest::mouseClick(second.cmdDB, Qt::LeftButton);
    auto* secondDb = qobject_cast<frmDB*>(second.databaseWindow.data());
    QVERIFY(secondDb && secondDb != db);
    second.txtTemp->setText(QStringLiteral("31"));

    const auto otherTechnician = [&] {
        const int row = secondDb->recordLines().indexOf(QStringLiteral("d1 - Smith"));
        QVERIFY(row >= 0);
        const QModelIndex at = secondDb->lstRecords->model()->index(row, 0);
        QTest::mouseClick(secondDb->lstRecords->viewport(), Qt::LeftButton, {}, secondDb->lstRecords->visualRect(at).center());
        QTest::mouseClick(other == u"Update" ? secondDb->cmdUpdate : secondDb->cmdDelete, Qt::LeftButton);
    };
    if (selected)
        select(QStringLiteral("d1 - Smith"));
    db->cmbName->setEditText(QStringLiteral("Nguyen"));
    const QStringList screen = mainTexts();
    if (!other.isEmpty() && !whileAsked)
        otherTechnician();
    bool asking = false;
    if (whileAsked) {
        whileAsking = [&] {
            if (!std::exchange(asking, true))  // the other's own question comes here too
                otherTechnician();
        };
    }
    const qsizetype before = messages.size();
    QTest::mouseClick(command == u"Update" ? db->cmdUpdate : db->cmdDelete, Qt::LeftButton);

    QCOMPARE(stored(), rows);
    QCOMPARE(db->recordLines(), lines);
    QCOMPARE(db->selectedText(), selectedLine);
    QCOMPARE(mainTexts(), screen);
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));  // kept for a retry
    if (said.isEmpty()) {
        QCOMPARE(messages.size(), before);  // not even a question
        return;
    }
    // This one's question, the other's, then the warning.
    QCOMPARE(messages.size(), before + 3);
    const desktop::Message& warning = messages.last();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Clorvane"));
    QVERIFY2(warning.text.startsWith(command == u"Update" ? QLatin1String("The stored test could not be updated.")
                                                          : QLatin1String("The stored test could not be deleted.")),
             qPrintable(warning.text));
    QVERIFY2(warning.text.contains(said) && warning.text.contains(QLatin1String("nothing was written")),
             qPrintable(warning.text));
}

void tst_frmDB::dbButtonOpensTheFile()
{
    openDatabaseWindow();
    QTest::mouseClick(db->cmdDB, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dbPath())});
    QVERIFY(messages.isEmpty());
}

void tst_frmDB::dbButtonWithoutSqliteProgram_data()
{
    QTest::addColumn<std::optional<QString>>("application");  // the desktop's for SQLite files
    QTest::addColumn<bool>("openerWorks");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<QString>("why");  // empty: nothing said

    QTest::newRow("DB Browser for SQLite") << std::optional<QString>(QStringLiteral("sqlitebrowser.desktop")) << true
                                           << true << "";
    QTest::newRow("none installed") << std::optional<QString>(QString()) << true << false
                                    << "no program for SQLite files is installed (DB Browser for SQLite, package "
                                       "sqlitebrowser)";
    QTest::newRow("the desktop cannot say: the opener decides")
        << std::optional<QString>() << true << true << "";
    QTest::newRow("no opener at all") << std::optional<QString>() << false << true
                                      << "the desktop has no program that opens files (xdg-open, package xdg-utils)";
}

void tst_frmDB::dbButtonWithoutSqliteProgram()
{
    // Where nothing can open the records file, DB says so and how to keep
    // the names without it (the opener fails out of sight).
    QFETCH(std::optional<QString>, application);
    QFETCH(bool, openerWorks);
    QFETCH(bool, handedOver);
    QFETCH(QString, why);

    defaultApplication = application;
    this->openerWorks = openerWorks;
    openDatabaseWindow();
    QTest::mouseClick(db->cmdDB, Qt::LeftButton);

    QCOMPARE(askedTypes, QStringList{"application/vnd.sqlite3"});
    QCOMPARE(opened, handedOver ? QList<QUrl>{QUrl::fromLocalFile(dbPath())} : QList<QUrl>{});
    if (why.isEmpty()) {
        QVERIFY(messages.isEmpty());
        return;
    }
    QCOMPARE(messages.size(), 1);
    const desktop::Message& said = messages.first();
    QCOMPARE(said.icon, QMessageBox::Information);
    QCOMPARE(said.title, QStringLiteral("Clorvane Database"));
    QCOMPARE(said.text, "The records file was not opened: " + why + ".\r\n" + dbPath()
                            + "\r\n\r\nThe names offered for filing a test are kept in it: install the program and "
                              "press DB again, or add a name with the sqlite3 shell (package sqlite3), for example:\r\n"
                              "    sqlite3 '" + dbPath() + "' \"INSERT INTO Names (Name) VALUES ('Smith')\"\r\n"
                              "This window offers the name the next time it opens.");
    QVERIFY(db->isVisible());
}

void tst_frmDB::closeButton()
{
    openDatabaseWindow();
    main->hide();
    QTest::mouseClick(db->cmdOK, Qt::LeftButton);
    QVERIFY(main->isVisible());
    QTRY_VERIFY(!main->databaseWindow);  // destroyed
}

void tst_frmDB::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("words");  // in the message
    for (const char* command : {"Record", "Update", "Delete"}) {
        QTest::addRow("locked, %s", command) << "locked" << command << "locked by another program";
        QTest::addRow("removed, %s", command) << "removed" << command << "missing";
        QTest::addRow("read-only, %s", command) << "readonly" << command << "read-only";
        QTest::addRow("read-only folder, %s", command) << "folder" << command << "folder that holds the database file cannot be written";
        QTest::addRow("not a database, %s", command) << "notadb" << command << "not a database";
        QTest::addRow("zero length, %s", command) << "zero" << command << "table \"Test Results\" is missing";
        QTest::addRow("table missing, %s", command) << "table" << command << "table \"Test Results\" is missing";
        QTest::addRow("full, %s", command) << "full" << command << "full";
    }
    // Removed while the question is open (no connection holds it then).
    for (const char* command : {"Update", "Delete"})
        QTest::addRow("removed while asking, %s", command) << "removed while asking" << command << "missing";
}

void tst_frmDB::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(QString, words);

    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    typeReadings();
    main->txtNotes->setText(QStringLiteral("skimmer basket ").repeated(500));  // needs pages a full file lacks
    main->lblDate->setText(QStringLiteral("today"));
    main->Timer1->stop();
    if (fault == u"full") {
        // The disk is full for the window's connection from the start.
        if (command == u"Delete")
            QSKIP("deleting frees pages: a full file still takes a delete");
        frmDB::storageOptions.maxPageCount = PlainFixture().rows(QStringLiteral("PRAGMA page_count")).first().toInt();
    }
    openDatabaseWindow();
    select(QStringLiteral("d1 - Smith"));
    db->cmbName->setEditText(QStringLiteral("Nguyen"));
    const QStringList before = stored();
    const QStringList screen = mainTexts();
    const QStringList lines = db->recordLines();
    const int names = db->cmbName->count();
    frmDB::storageOptions.busyTimeoutMs = 500;

    std::unique_ptr<PlainFixture> holder;
    bool folderLocked = false;
    if (fault == u"locked") {
        holder = std::make_unique<PlainFixture>();
        QCOMPARE(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);
    } else if (fault == u"removed") {
        QVERIFY(QFile::remove(dbPath()));
    } else if (fault == u"removed while asking") {
        whileAsking = [] { QFile::remove(dbPath()); };
    } else if (fault == u"folder") {
        const QString folder = QFileInfo(dbPath()).absolutePath();
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) != 0)
            QSKIP("cannot make this folder read-only (chattr needs root)");
        folderLocked = true;
    } else if (fault == u"notadb" || fault == u"zero") {
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (fault == u"notadb")
            file.write(QByteArray("this is not a records file").repeated(200));
    } else if (fault == u"table") {
        QCOMPARE(PlainFixture().exec(QStringLiteral("DROP TABLE \"Test Results\"")), SQLITE_OK);
    } else if (fault == u"readonly") {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dbPath()}) != 0)
            QVERIFY(QFile(dbPath()).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (QFile file(dbPath()); file.open(QIODevice::Append))
            QSKIP("this user can write to a read-only file");
    }

    const auto fileBytes = [] {
        QFile f(dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    const QByteArray damaged = fileBytes();
    QPushButton* button = command == u"Record" ? db->cmdRecord : command == u"Update" ? db->cmdUpdate : db->cmdDelete;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    const qint64 took = clock.elapsed();
    if (folderLocked)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), QFileInfo(dbPath()).absolutePath()});

    // One clear message, after the confirmation where there is one.
    QVERIFY(!messages.isEmpty());
    const desktop::Message& m = messages.last();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QCOMPARE(m.title, QStringLiteral("Clorvane"));
    QVERIFY2(m.text.contains(words), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"still on screen"), qPrintable(m.text));
    // The question comes first where the row could be found and asked about.
    const bool asked = command != u"Record" && (fault == u"readonly" || fault == u"folder" || fault == u"full"
                                                || fault == u"removed while asking");
    QCOMPARE(messages.size(), asked ? 2 : 1);

    holder.reset();
    // The screen is kept for the retry: the test, the typed name, the
    // selected line and both lists; a locked file is waited on once.
    QCOMPARE(mainTexts(), screen);
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));
    QCOMPARE(db->selectedText(), QStringLiteral("d1 - Smith"));
    QCOMPARE(db->recordLines(), lines);
    QCOMPARE(db->cmbName->count(), names);
    if (fault == u"locked")
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    if (fault == u"removed" || fault == u"removed while asking") {
        QVERIFY(!QFile::exists(dbPath()));  // never made anew
    } else if (fault == u"notadb" || fault == u"zero" || fault == u"table") {
        QCOMPARE(fileBytes(), damaged);  // nothing made or written
    } else {
        QCOMPARE(stored(), before);  // nothing half-written
        QCOMPARE(PlainFixture().rows(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }
}

void tst_frmDB::openFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("lineSelected");
    QTest::addColumn<QString>("words");  // in the message; empty: no message, the screen emptied

    QTest::newRow("locked") << "locked" << true << "locked by another program";
    QTest::newRow("removed") << "removed" << true << "missing";
    QTest::newRow("not a database") << "notadb" << true << "not a database";
    QTest::newRow("zero length") << "zero" << true << "table \"Test Results\" is missing";
    QTest::newRow("table missing") << "table" << true << "table \"Test Results\" is missing";
    // Nothing to look up: as before, whatever the file.
    QTest::newRow("locked, no line selected") << "locked" << false << "";
    QTest::newRow("row gone meanwhile") << "row gone" << true << "";
}

void tst_frmDB::openFailures()
{
    // A file that cannot be read never costs the test on screen: the lookup
    // comes before anything is emptied.
    QFETCH(QString, fault);
    QFETCH(bool, lineSelected);
    QFETCH(QString, words);

    store("d1", "Smith", "20");
    typeReadings();  // a test typed and not stored
    main->lblDate->setText(QStringLiteral("today"));
    openDatabaseWindow();
    if (lineSelected)
        select(QStringLiteral("d1 - Smith"));
    db->cmbName->setEditText(QStringLiteral("Nguyen"));
    const QStringList screen = mainTexts();
    const QStringList lines = db->recordLines();
    const QString verdict = main->txtLang->text();
    const QString advice = main->txtOther->text();
    const QColor colour = main->lblLangelier->palette().color(QPalette::Window);
    QVERIFY(main->Timer1->isActive());

    std::unique_ptr<PlainFixture> holder;
    if (fault == u"locked") {
        holder = std::make_unique<PlainFixture>();
        QCOMPARE(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);
    } else if (fault == u"removed") {
        QVERIFY(QFile::remove(dbPath()));
    } else if (fault == u"notadb" || fault == u"zero") {
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (fault == u"notadb")
            file.write(QByteArray("this is not a records file").repeated(200));
    } else if (fault == u"table") {
        QCOMPARE(PlainFixture().exec(QStringLiteral("DROP TABLE \"Test Results\"")), SQLITE_OK);
    } else {
        QCOMPARE(PlainFixture().exec(QStringLiteral("DELETE FROM \"Test Results\"")), SQLITE_OK);
    }

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    const qint64 took = clock.elapsed();
    holder.reset();

    if (words.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QVERIFY(main->txtTemp->text().isEmpty());  // New ran
        QVERIFY(main->lblLangelier->text().isEmpty());
        QVERIFY(!main->Timer1->isActive());
        return;
    }
    QCOMPARE(messages.size(), 1);
    const desktop::Message& m = messages.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QCOMPARE(m.title, QStringLiteral("Clorvane"));
    QVERIFY2(m.text.startsWith(u"The stored test could not be opened."), qPrintable(m.text));
    QVERIFY2(m.text.contains(words), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"The test on screen is as it was"), qPrintable(m.text));
    // The screen untouched: the readings, the index with its colour, the
    // verdict and advice, the date line and its running clock; the window's
    // own controls too.
    QCOMPARE(mainTexts(), screen);
    QCOMPARE(main->txtLang->text(), verdict);
    QCOMPARE(main->txtOther->text(), advice);
    QCOMPARE(main->lblLangelier->palette().color(QPalette::Window), colour);
    QVERIFY(main->Timer1->isActive());
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));
    QCOMPARE(db->selectedText(), QStringLiteral("d1 - Smith"));
    QCOMPARE(db->recordLines(), lines);
    if (fault == u"locked")
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));  // one short wait
}

void tst_frmDB::staleResultNotStored_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("langelier");  // stored
    // A 1 typed after the reading takes it beyond what a pool holds (291 C,
    // 1,001 ppm, ...; all but the pH, 8.151): Record Results asks first.
    QTest::addColumn<bool>("asked");

    for (const char* name : {"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "txtCA", "txtSalt", "txtCl"})
        QTest::newRow(name) << name << "" << (QLatin1String(name) != u"txtpH");
    // Fields the result does not depend on keep it.
    QTest::newRow("txtTotalCL") << "txtTotalCL" << "0.4" << false;
    QTest::newRow("txtNotes") << "txtNotes" << "0.4" << false;
    QTest::newRow("nothing typed") << "" << "0.4" << false;
}

void tst_frmDB::staleResultNotStored()
{
    // Test, then a reading changed without a new Test: what is stored is the
    // readings on screen without an index, never an index of other readings.
    QFETCH(QString, box);
    QFETCH(QString, langelier);
    QFETCH(bool, asked);
    typeReadings();  // 29 / 100 / 100 / 8.15 ...: 0.4
    QString typed;
    if (!box.isEmpty()) {
        QWidget* target = main->findChild<QWidget*>(box);
        QVERIFY(target);
        target->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(target))
            line->end(false);
        QTest::keyClicks(target, QStringLiteral("1"));
        typed = qobject_cast<QLineEdit*>(target) ? qobject_cast<QLineEdit*>(target)->text()
                                                 : qobject_cast<MultiLineTextBox*>(target)->text();
    }
    openDatabaseWindow();
    QTest::keyClicks(db->cmbName, QStringLiteral("Smith"));
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(messages.size(), asked ? 1 : 0);  // answered Yes
    if (asked)
        QCOMPARE(messages.first().title, QStringLiteral("Record Results"));

    const QStringList row = stored("Temp, CalciumHardness, Alkalinity, pH, Langelier, CA, Salt, CL");
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().split(u'|').at(4), langelier);
    if (box.startsWith(u"txt") && box != u"txtTotalCL" && box != u"txtNotes") {
        // The changed reading itself is stored as typed.
        const int column = QStringList{"txtTemp", "txtCalcium", "txtAlkali", "txtpH", "", "txtCA", "txtSalt", "txtCl"}.indexOf(box);
        QCOMPARE(row.first().split(u'|').at(column), typed);
    }
}

void tst_frmDB::damagedFile_data()
{
    QTest::addColumn<QString>("where");    // see damage()
    QTest::addColumn<bool>("listShown");   // damaged after the list was read and the newest test selected
    QTest::addColumn<QString>("action");   // what meets the damage first

    // The newest key is read when the window loads: damage at that end is
    // met at once.
    QTest::newRow("newest leaves, at load") << "newest" << false << "load";
    QTest::newRow("truncated, at load") << "truncated" << false << "load";
    // Damage further down is met where the list is scrolled to.
    QTest::newRow("oldest leaves, End") << "oldest" << false << "End";
    QTest::newRow("middle leaves, Page Down") << "middle" << false << "PageDown";
    // Or, wherever it is, while the window waits for the user: the file is
    // read through a little at a time, so no write lands in a damaged file
    // just because that part of the list was never looked at.
    QTest::newRow("middle leaves, while idle") << "middle" << false << "idle";
    QTest::newRow("oldest leaves, while idle") << "oldest" << false << "idle";
    // Damaged while the window is open: the command meets it.
    for (const char* where : {"newest", "truncated"}) {
        for (const char* command : {"Record", "Open", "Update", "Delete"})
            QTest::addRow("%s, %s", where, command) << where << true << command;
    }
}

void tst_frmDB::damagedFile()
{
    QFETCH(QString, where);
    QFETCH(bool, listShown);
    QFETCH(QString, action);

    storeMany(3000);
    if (QTest::currentTestFailed())
        return;
    typeReadings();
    main->lblDate->setText(QStringLiteral("today"));
    main->Timer1->stop();
    const QStringList screen = mainTexts();
    if (!listShown)
        damage(where);
    if (QTest::currentTestFailed())
        return;
    openDatabaseWindow();
    const auto shownRow = [this](int row) { return db->lstRecords->model()->index(row, 0).data().toString(); };

    QByteArray state = fileState();
    const QString newest = QStringLiteral("d3000 - Name3000");
    if (action == u"load") {
        // Nothing is listed as if it were all there is.
        QCOMPARE(db->lstRecords->model()->rowCount(), 0);
    } else {
        QVERIFY(messages.isEmpty());
        QCOMPARE(shownRow(0), newest);
        db->lstRecords->setFocus();
        QTest::keyClick(db->lstRecords, Qt::Key_Home);  // selects the newest test
        QCOMPARE(db->selectedText(), newest);
    }
    if (action == u"End") {
        QTest::keyClick(db->lstRecords, Qt::Key_End);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(db->lstRecords->currentIndex().row(), 2999);
        QTest::keyClick(db->lstRecords, Qt::Key_Home);
    } else if (action == u"PageDown") {
        // Page by page to the end, as a user reads the list.
        for (int press = 0; press < 400 && db->lstRecords->currentIndex().row() < 2999; ++press) {
            QTest::keyClick(db->lstRecords, Qt::Key_PageDown);
            QCoreApplication::processEvents();  // paints the rows now on screen
        }
        QCOMPARE(db->lstRecords->currentIndex().row(), 2999);
        QTRY_COMPARE(messages.size(), 1);
        QTest::keyClick(db->lstRecords, Qt::Key_Home);
    } else if (action == u"idle") {
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(db->lstRecords->currentIndex().row(), 0);  // never scrolled
    } else if (listShown) {
        db->cmbName->setEditText(QStringLiteral("Nguyen"));
        damage(where);
        if (QTest::currentTestFailed())
            return;
        state = fileState();
        QPushButton* button = action == u"Record" ? db->cmdRecord
                              : action == u"Open" ? db->cmdOpen
                              : action == u"Update" ? db->cmdUpdate
                                                    : db->cmdDelete;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTest::qWait(50);  // a second message would be told by now

    // One clear message: the file is damaged, and how to get the tests back.
    QCOMPARE(messages.size(), 1);
    const auto isDamageMessage = [this](const desktop::Message& m) {
        QCOMPARE(m.icon, QMessageBox::Critical);
        QVERIFY2(m.text.contains(QStringLiteral("The records file %1 is damaged.").arg(dbPath())), qPrintable(m.text));
        QVERIFY2(m.text.contains(u"Nothing will be written into it"), qPrintable(m.text));
        QVERIFY2(m.text.contains(u"\"A damaged records file\""), qPrintable(m.text));
        QVERIFY2(m.text.contains(QStringLiteral("sqlite3 '%1' .dump").arg(dbPath())), qPrintable(m.text));
    };
    isDamageMessage(messages.first());
    if (QTest::currentTestFailed())
        return;
    const QString first = messages.first().text;
    if (action == u"Open")
        QVERIFY2(first.startsWith(u"The stored test could not be opened."), qPrintable(first));
    else if (!listShown)
        QVERIFY2(first.contains(u"The list shows no more than could be read"), qPrintable(first));
    QCOMPARE(fileState(), state);
    QCOMPARE(mainTexts(), screen);
    if (listShown) {
        QCOMPARE(db->cmbName->currentText(), QStringLiteral("Nguyen"));
        QCOMPARE(db->selectedText(), newest);
    }

    // From now on nothing is written into it, whatever the command: each
    // says why, with no question first.
    for (const auto& [button, words] : {std::pair{db->cmdRecord, "The test could not be stored."},
                                        std::pair{db->cmdUpdate, "The stored test could not be updated."},
                                        std::pair{db->cmdDelete, "The stored test could not be deleted."}}) {
        messages.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        isDamageMessage(messages.first());
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(messages.first().text.startsWith(QLatin1String(words)), qPrintable(messages.first().text));
        QCOMPARE(fileState(), state);
        QCOMPARE(mainTexts(), screen);
    }
}

void tst_frmDB::lockedWhenOpening_data()
{
    QTest::addColumn<QString>("afterwards");  // once the other program lets go
    QTest::newRow("window opened again") << "reopen";
    QTest::newRow("window active again") << "activate";
    QTest::newRow("Record Results") << "Record";
}

void tst_frmDB::lockedWhenOpening()
{
    // Another program holds the file while Database is pressed: one wait,
    // then one message naming the lock, and no list shown as if empty.
    QFETCH(QString, afterwards);
    store("d1", "Smith", "20");
    store("d2", "Jones", "21");
    frmDB::storageOptions.busyTimeoutMs = 500;
    auto holder = std::make_unique<PlainFixture>();
    QCOMPARE(holder->exec(QStringLiteral("BEGIN EXCLUSIVE")), SQLITE_OK);

    QElapsedTimer clock;
    clock.start();
    openDatabaseWindow();
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 500 && took < 750, qPrintable(QString::number(took)));  // one wait, not two
    QCOMPARE(messages.size(), 1);
    const desktop::Message& m = messages.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QVERIFY2(m.text.startsWith(u"The stored tests could not be read."), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"locked by another program"), qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("Another program holds the records file (%1).").arg(dbPath())),
             qPrintable(m.text));
    QVERIFY(db->recordLines().isEmpty());
    QCOMPARE(db->cmbName->count(), 0);
    QVERIFY2(m.text.contains(u"They are read again when you come back to this window"), qPrintable(m.text));
    // The window coming to the front while the file is still held tries
    // again, and says nothing again.
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
    db->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(db));
    QTest::qWait(20);
    QCOMPARE(messages.size(), 1);
    QVERIFY(db->recordLines().isEmpty());

    holder.reset();
    messages.clear();
    if (afterwards == u"reopen") {
        QTest::mouseClick(db->cmdOK, Qt::LeftButton);
        QTRY_VERIFY(!main->databaseWindow);
        openDatabaseWindow();
        QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
    } else if (afterwards == u"activate") {
        // Back at the window once the other program let go: both lists.
        db->cmbName->setEditText(QStringLiteral("Brown"));
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        db->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(db));
        QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
        QCOMPARE(db->cmbName->currentText(), QStringLiteral("Brown"));  // what was typed stays
    } else {
        main->lblDate->setText(QStringLiteral("d3"));
        db->cmbName->setEditText(QStringLiteral("Brown"));
        QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
        QCOMPARE(stored("Date, Name"), (QStringList{"d1|Smith", "d2|Jones", "d3|Brown"}));
        QCOMPARE(db->recordLines(), (QStringList{"d3 - Brown", "d2 - Jones", "d1 - Smith"}));
    }
    QVERIFY(messages.isEmpty());
    QCOMPARE(db->cmbName->count(), 2);
}

void tst_frmDB::lockWaitedOnce_data()
{
    QTest::addColumn<QString>("lock");  // the other program's
    QTest::addColumn<QString>("command");
    for (const char* command : {"Record", "Delete"}) {
        QTest::addRow("writing, %s", command) << "BEGIN IMMEDIATE; INSERT INTO Names (Name) VALUES ('Other')" << command;
        QTest::addRow("held exclusively, %s", command) << "BEGIN EXCLUSIVE" << command;
    }
}

void tst_frmDB::lockWaitedOnce()
{
    // A command on a file that another program holds waits the busy timeout
    // once and says so: the catch-up before the command (which cannot read
    // a file held exclusively) adds no second wait.
    QFETCH(QString, lock);
    QFETCH(QString, command);
    store("d1", "Smith");
    frmDB::storageOptions.busyTimeoutMs = 500;
    openDatabaseWindow();
    select(QStringLiteral("d1 - Smith"));
    PlainFixture holder;
    QCOMPARE(holder.exec(lock), SQLITE_OK);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(command == u"Record" ? db->cmdRecord : db->cmdDelete, Qt::LeftButton);
    const qint64 took = clock.elapsed();
    holder.exec(QStringLiteral("ROLLBACK"));
    QVERIFY(!messages.isEmpty());
    QVERIFY2(messages.last().text.contains(u"locked by another program"), qPrintable(messages.last().text));
    QVERIFY2(took >= 500 && took < 900, qPrintable(QString::number(took)));  // one wait, not two
    QCOMPARE(stored("Date, Name"), QStringList{"d1|Smith"});
}

void tst_frmDB::refusedThroughout(const QString& words, const QString& file)
{
    const auto says = [&](const desktop::Message& m, const QString& first) {
        QCOMPARE(m.icon, QMessageBox::Critical);
        QVERIFY2(m.text.startsWith(first), qPrintable(m.text));
        QVERIFY2(m.text.contains(words), qPrintable(m.text));
        QVERIFY2(m.text.contains(u"See \"A records file changed by another program\" in the guide to the records file "
                                 u"(records-file.md, installed in /usr/share/doc/clorvane, or docs/records-file.md in "
                                 u"the source)."),
                 qPrintable(m.text));
    };
    QCOMPARE(messages.size(), 1);
    says(messages.first(), QStringLiteral("The stored tests could not be read."));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(db->recordLines().isEmpty());  // nothing shown as if it were all there is
    const QByteArray before = planted::hashOf(file);
    const QStringList screen = mainTexts();
    messages.clear();
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    says(messages.first(), QStringLiteral("The test could not be stored."));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(planted::hashOf(file), before);
    QCOMPARE(mainTexts(), screen);
    // The window still answers.
    QTest::mouseClick(db->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(!main->databaseWindow);
}

void tst_frmDB::tamperedFile_data()
{
    QTest::addColumn<QString>("change");  // made by another program
    QTest::addColumn<bool>("whileOpen");  // made after the window opened
    QTest::addColumn<QString>("words");   // what the message says was found

    const QString swallow = QStringLiteral("CREATE TRIGGER swallow BEFORE INSERT ON \"Test Results\" BEGIN "
                                           "SELECT RAISE(IGNORE); END");
    const QString steal = QStringLiteral("CREATE TRIGGER steal AFTER INSERT ON \"Test Results\" BEGIN "
                                         "DELETE FROM \"Test Results\" WHERE Name = 'Smith'; END");
    const QString endlessNames = QStringLiteral("DROP TABLE Names; CREATE VIEW Names AS WITH RECURSIVE n(i) AS "
                                                "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'name ' || i AS Name FROM n");
    for (const bool whileOpen : {false, true}) {
        const char* when = whileOpen ? ", while open" : "";
        QTest::addRow("trigger that swallows%s", when) << swallow << whileOpen
                                                       << "the table \"Test Results\" has a trigger, \"swallow\"";
        QTest::addRow("trigger that deletes another customer's test%s", when)
            << steal << whileOpen << "the table \"Test Results\" has a trigger, \"steal\"";
        QTest::addRow("names view that never ends%s", when) << endlessNames << whileOpen << "\"Names\" is a view, not a table";
        QTest::addRow("conflict clause that replaces%s", when)
            << rebuiltTestResults(QStringLiteral("TEXT"), QStringLiteral("UNIQUE (\"Name\") ON CONFLICT REPLACE"))
            << whileOpen << "the table \"Test Results\" has a UNIQUE constraint on \"Name\"";
        QTest::addRow("conflict clause with a comment inside%s", when)
            << rebuiltTestResults(QStringLiteral("TEXT"), QStringLiteral("unique (\"Name\") on/**/conflict replace"))
            << whileOpen << "the table \"Test Results\" has a UNIQUE constraint on \"Name\"";
        QTest::addRow("unique index on the name%s", when)
            << "CREATE UNIQUE INDEX one ON \"Test Results\" (\"Name\")" << whileOpen
            << "the table \"Test Results\" has a unique index, \"one\", on \"Name\"";
        QTest::addRow("names compared without case%s", when)
            << rebuiltTestResults(QStringLiteral("TEXT")).replace(QStringLiteral("\"Name\" TEXT"),
                                                                  QStringLiteral("\"Name\" TEXT COLLATE NOCASE"))
            << whileOpen << "the column \"Name\" of \"Test Results\" compares texts with the collation NOCASE";
    }
    QTest::newRow("view for Test Results")
        << "ALTER TABLE \"Test Results\" RENAME TO kept; CREATE VIEW \"Test Results\" AS SELECT * FROM kept" << false
        << "\"Test Results\" is a view, not a table";
    QTest::newRow("wrong column type") << rebuiltTestResults(QStringLiteral("INTEGER")) << false
                                       << "the column \"pH\" of \"Test Results\" has the type INTEGER";
    QTest::newRow("column computed by the file")
        << "ALTER TABLE \"Test Results\" ADD COLUMN Cost TEXT GENERATED ALWAYS AS (Notes || Notes) VIRTUAL" << false
        << "the column \"Cost\" of \"Test Results\" is computed by the file";
    QTest::newRow("column missing") << "ALTER TABLE \"Test Results\" DROP COLUMN pH" << false
                                    << "the table \"Test Results\" has no column \"pH\"";
    QTest::newRow("virtual table for Names") << "DROP TABLE Names; CREATE VIRTUAL TABLE Names USING fts5(Name)" << false
                                             << "\"Names\" is a virtual table";
}

void tst_frmDB::tamperedFile()
{
    // Another program changed the file's tables so that a command would do
    // what it does not say (lose a test, delete another, never end): the
    // window refuses the file, says what it found, and writes nothing.
    QFETCH(QString, change);
    QFETCH(bool, whileOpen);
    QFETCH(QString, words);
    store("d1", "Smith");
    store("d2", "Jones");
    typeReadings();
    main->lblDate->setText(QStringLiteral("d3"));
    main->Timer1->stop();
    if (!whileOpen) {
        QCOMPARE(PlainFixture().exec(change), SQLITE_OK);
        openDatabaseWindow();
        refusedThroughout(words, dbPath());
        return;
    }
    openDatabaseWindow();
    QVERIFY(messages.isEmpty());
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
    QCOMPARE(PlainFixture().exec(change), SQLITE_OK);
    const QByteArray before = planted::hashOf(dbPath());
    db->cmbName->setEditText(QStringLiteral("Brown"));
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    const desktop::Message& m = messages.first();
    QVERIFY2(m.text.startsWith(u"The test could not be stored."), qPrintable(m.text));
    QVERIFY2(m.text.contains(words), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"\"A records file changed by another program\""), qPrintable(m.text));
    QCOMPARE(planted::hashOf(dbPath()), before);
    QCOMPARE(db->cmbName->currentText(), QStringLiteral("Brown"));  // kept for the retry
    QTest::mouseClick(db->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(!main->databaseWindow);
}

void tst_frmDB::replaceBehindTheChecks()
{
    // Another program makes "Name" unique with ON CONFLICT REPLACE after the
    // window checked the file, and sets the version of the file's tables
    // back so that no later check looks again: Record Results of a test of
    // Smith would remove Smith's older test. It is refused and said, and the
    // older test is still there.
    store("d1", "Smith");
    store("d2", "Jones");
    openDatabaseWindow();
    QVERIFY(messages.isEmpty());
    const QString version = PlainFixture().rows(QStringLiteral("PRAGMA schema_version")).value(0);
    QCOMPARE(PlainFixture().exec(rebuiltTestResults(QStringLiteral("TEXT"),
                                                    QStringLiteral("UNIQUE (\"Name\") ON CONFLICT REPLACE"))),
             SQLITE_OK);
    // The user opens a test: the window reads the changed tables.
    select(QStringLiteral("d1 - Smith"));
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0).text));
    QCOMPARE(main->lblDate->text(), QStringLiteral("d1"));
    QCOMPARE(PlainFixture().exec(QStringLiteral("PRAGMA schema_version = ") + version), SQLITE_OK);

    typeReadings();
    main->lblDate->setText(QStringLiteral("d3"));
    main->Timer1->stop();
    db->cmbName->setEditText(QStringLiteral("Smith"));
    QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    const desktop::Message& m = messages.first();
    QCOMPARE(m.icon, QMessageBox::Critical);
    QVERIFY2(m.text.startsWith(u"The test could not be stored."), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"besides its own, 1 other rows were removed"), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"Nothing was written (the file may have been changed by another program)."),
             qPrintable(m.text));
    QVERIFY2(m.text.contains(u"\"A records file changed by another program\""), qPrintable(m.text));
    QCOMPARE(stored("Date, Name"), (QStringList{"d1|Smith", "d2|Jones"}));
    QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));
}

void tst_frmDB::longStatement()
{
    // A statement that runs past its time limit is stopped and said, and the
    // window answers the next command: here a file without the index on the
    // names, where the history of the newest test's customer reads every
    // test before it.
    storeMany(300000);
    QCOMPARE(PlainFixture().exec(QStringLiteral("DROP INDEX \"%1\"").arg(QLatin1String(records::nameIndexInFile))),
             SQLITE_OK);
    frmDB::storageOptions.statementTimeLimitMs = 10;
    openDatabaseWindow();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0).text));
    db->lstRecords->setFocus();
    QTest::keyClick(db->lstRecords, Qt::Key_Home);
    QCOMPARE(db->selectedText(), QStringLiteral("d300000 - Name300000"));
    typeReadings();
    const QStringList screen = mainTexts();

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(db->cmdHistory, Qt::LeftButton);
    const qint64 took = clock.elapsed();
    QTRY_COMPARE(messages.size(), 1);
    QVERIFY2(messages.first().text.startsWith(u"The history could not be read."), qPrintable(messages.first().text));
    QVERIFY2(messages.first().text.contains(u"ran longer than 0.01 seconds and was stopped"),
             qPrintable(messages.first().text));
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(mainTexts(), screen);
    delete db->historyWindow.data();

    // The oldest test is opened at once.
    messages.clear();
    QTest::keyClick(db->lstRecords, Qt::Key_End);
    QCOMPARE(db->selectedText(), QStringLiteral("d1 - Name1"));
    QTest::mouseClick(db->cmdOpen, Qt::LeftButton);
    QVERIFY(messages.isEmpty());
    QCOMPARE(main->lblDate->text(), QStringLiteral("d1"));
}

void tst_frmDB::folderOpenToOthers_data()
{
    QTest::addColumn<QString>("opening");  // of the folder or the file to others
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("advice");

    QTest::newRow("folder 0777") << "folder 0777" << "which other users can write to (mode 0777)" << "chmod o-w 'FOLDER'";
    QTest::newRow("folder 1777") << "folder 1777" << "which other users can write to (mode 1777)" << "chmod o-w 'FOLDER'";
    QTest::newRow("folder of another user") << "folder of nobody" << "which belongs to another user (nobody)"
                                            << "in a folder of your own instead";
    QTest::newRow("file 0666") << "file 0666" << "which other users can write to (mode 0666), is not opened"
                               << "chmod 600 'FILE'";
    // Access lists (ACLs) open them to others as mode bits do.
    QTest::newRow("folder ACL") << "folder ACL" << "which the user nobody can write to (by its ACL)"
                                << "setfacl -x u:nobody 'FOLDER'";
    QTest::newRow("folder default ACL") << "folder default ACL"
                                        << "which lets the user nobody write to each file made in it (by its default ACL)"
                                        << "setfacl -d -x u:nobody 'FOLDER'";
    QTest::newRow("file ACL") << "file ACL" << "which the user nobody can write to (by its ACL), is not opened"
                              << "setfacl -x u:nobody 'FILE'";
}

void tst_frmDB::folderOpenToOthers()
{
    // The records file in the data folder, and that folder or the file open
    // to other users: refused, with what to do.
    QFETCH(QString, opening);
    QFETCH(QString, words);
    QFETCH(QString, advice);
    QVERIFY(QFile::remove(dbPath()));  // the data folder's file is used
    QVERIFY(QDir().mkpath(dataFolder()));
    QFile::remove(dataPath());
    QVERIFY(records::createRecordsFile(dataPath(), {QStringLiteral("Smith")}).ok());
    const QByteArray folder = QFile::encodeName(dataFolder());
    if (opening == u"folder 0777" || opening == u"folder 1777")
        QCOMPARE(::chmod(folder.constData(), opening.endsWith(u"1777") ? 01777 : 0777), 0);
    else if (opening == u"folder of nobody" && !planted::giveToNobody(dataFolder()))
        QSKIP("cannot give a folder to another user here (only root can)");
    else if (opening == u"file 0666")
        QCOMPARE(::chmod(QFile::encodeName(dataPath()).constData(), 0666), 0);
    else if (opening == u"folder ACL")
        SET_ACL_OR_SKIP((QStringList{"-m", "u:nobody:rwx", dataFolder()}));
    else if (opening == u"folder default ACL")
        SET_ACL_OR_SKIP((QStringList{"-d", "-m", "u:nobody:rw", dataFolder()}));
    else if (opening == u"file ACL")
        SET_ACL_OR_SKIP((QStringList{"-m", "u:nobody:rw", dataPath()}));

    openDatabaseWindow();
    QCOMPARE(db->Dbase, dataPath());
    advice.replace(QStringLiteral("FOLDER"), dataFolder()).replace(QStringLiteral("FILE"), dataPath());
    QVERIFY2(messages.value(0).text.contains(advice), qPrintable(messages.value(0).text));
    refusedThroughout(words, dataPath());
    QVERIFY(!QFile::exists(dataPath() + QStringLiteral("-journal")));
}

void tst_frmDB::journalBeside_data()
{
    QTest::addColumn<QString>("journal");  // how it came there
    QTest::addColumn<bool>("whileOpen");   // put there after the window opened
    QTest::addColumn<QString>("words");    // empty: the user's own, rolled back

    QTest::newRow("another user's") << "another owner" << false << "which belongs to another user (nobody)";
    QTest::newRow("another user's, while open") << "another owner" << true << "which belongs to another user (nobody)";
    QTest::newRow("mode 0666") << "0666" << false << "which other users can write to (mode 0666)";
    QTest::newRow("a link") << "symlink" << false << "which is a link";
    QTest::newRow("the user's own, after a crash") << "own" << false << "";
}

void tst_frmDB::journalBeside()
{
    // A journal that is not the user's alone is never played into the
    // records file: the window says which, and the file stays as it was.
    QFETCH(QString, journal);
    QFETCH(bool, whileOpen);
    QFETCH(QString, words);
    store("d1", "Smith");
    store("d2", "Jones");
    if (whileOpen) {
        openDatabaseWindow();
        QCOMPARE(db->recordLines().size(), 2);
    }
    const QString beside = dbPath() + QStringLiteral("-journal");
    const QString made = journal == u"symlink" ? QFileInfo(dbPath()).absolutePath() + QStringLiteral("/elsewhere") : beside;
    QVERIFY(planted::leaveHotJournal(dbPath(), planted::bigChange(), made));
    if (journal == u"symlink")
        QVERIFY(QFile::link(made, beside));
    else if (journal == u"0666")
        QCOMPARE(::chmod(QFile::encodeName(beside).constData(), 0666), 0);
    else if (journal == u"another owner" && !planted::giveToNobody(beside))
        QSKIP("cannot give a file to another user here (only root can)");
    const QByteArray file = planted::hashOf(dbPath());
    const QByteArray planted = planted::hashOf(beside);

    if (words.isEmpty()) {
        openDatabaseWindow();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0).text));
        QCOMPARE(db->recordLines(), (QStringList{"d2 - Jones", "d1 - Smith"}));  // as before the crash
        QVERIFY(!QFile::exists(beside));
        return;
    }
    if (!whileOpen) {
        openDatabaseWindow();
        refusedThroughout(words, dbPath());
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(messages.first().text.contains(beside), qPrintable(messages.first().text));
    } else {
        QTest::mouseClick(db->cmdRecord, Qt::LeftButton);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().text.startsWith(u"The test could not be stored."), qPrintable(messages.first().text));
        QVERIFY2(messages.first().text.contains(words), qPrintable(messages.first().text));
        QVERIFY2(messages.first().text.contains(beside), qPrintable(messages.first().text));
    }
    QCOMPARE(planted::hashOf(dbPath()), file);
    QCOMPARE(planted::hashOf(beside), planted);
}

QTEST_MAIN(tst_frmDB)
#include "tst_frmdb.moc"
