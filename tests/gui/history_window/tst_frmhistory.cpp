// The history window driven through the real windows: History on the
// database window, the table of one customer's tests, opening one on the main
// window, the chart and its points, Export CSV read back by the tests' own
// CSV reader, Save PDF read back by pdftotext and pdfinfo, both onto a disk
// that fills up (the small disk of with_small_disk.sh), onto a link or the
// records file, and for the user's eyes only; Print Report without a
// printer (and, as tst_frmhistory_printing under with_private_cups.sh, on
// a private CUPS-PDF queue). On the records file beside this program; with
// CLORVANE_TEST_BACKEND=server under with_private_postgres.sh, the same on a
// fresh schema on a private PostgreSQL server (the service "clorvane").
#include "gui/database_window/frmDB.h"
#include "gui/database_window/stored_tests_view.h"
#include "gui/desktop/text_boxes.h"
#include "gui/history_window/frmHistory.h"
#include "gui/history_window/history_table_model.h"
#include "gui/history_window/trend_chart.h"
#include "gui/history_window/trend_chart_widget.h"
#include "gui/main_window/frmLangelier.h"
#include "core/records/date_stamp.h"
#include "core/sqlite/records_file.h"
#include "core/records/records_location.h"
#include "support/csv_reader.h"
#include "support/plain_postgres.h"
#include "support/quiet_offscreen.h"
#include "support/main_window_fixture.h"
#include "support/small_disk.h"
#include "support/water_history.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using records::WaterTest;

namespace {

using private_server::onServer;

const QLocale english(QLocale::English, QLocale::UnitedStates);

QString dateAt(int day, int hour = 9)
{
    return date_stamp::dateStamp(QDateTime(QDate(2025, 1, 1).addDays(day), QTime(hour, 15)), english);
}

WaterTest test(const QString& date, const QString& name, const QString& pH = QStringLiteral("7.4"),
                const QString& index = QStringLiteral("0.1"))
{
    WaterTest made = storedTest(date, name);
    made.Temp = QStringLiteral("28");
    made.CalciumHardness = QStringLiteral("250");
    made.Alkalinity = QStringLiteral("100");
    made.pH = pH;
    made.Langelier = index;
    return made;
}

// The dates in the table, top to bottom.
QStringList tableDates(frmHistory& history)
{
    QStringList dates;
    for (int row = 0; row < history.tests().rowCount(); ++row)
        dates << history.tests().index(row, history::dateCells).data().toString();
    return dates;
}

// Answers the next file dialog as a user does: reads the name it suggests,
// types `path` over it and presses Enter (or presses Escape for none); when
// the dialog asks whether to replace a file of that name, answers Replace.
class SaveDialogAnswer : public QObject {
public:
    explicit SaveDialogAnswer(QString path) : path_(std::move(path))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer_.stop();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            suggested = edit ? edit->text() : QStringLiteral("<no file name box>");
            title = dialog->windowTitle();
            if (path_.isEmpty() || !edit) {
                dialog->reject();
                return;
            }
            edit->setText(path_);
            // The question comes up inside the key press: answered by a
            // timer of its own.
            confirm_.start();
            QTest::keyClick(edit, Qt::Key_Return);
            confirm_.stop();
        });
        confirm_.setInterval(10);
        connect(&confirm_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !qobject_cast<QFileDialog*>(box->parentWidget()))
                return;
            confirm_.stop();
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        timer_.start();
    }
    QString suggested;
    QString title;
    QString asked;  // the dialog's question whether to replace a file

private:
    QString path_;
    QTimer timer_;
    QTimer confirm_;
};

QByteArray hashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

QString modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("<none>");
    return QString::number(info.st_mode & 07777, 8);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class tst_frmHistory : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void historyButton_data();
    void historyButton();
    void oneWindowRetargeted();
    void historyRightAfterRecord_data();
    void historyRightAfterRecord();
    void anotherCustomerFromTheFirstColumn();
    void rowsOfTheName_data();
    void rowsOfTheName();
    void followsChanges();
    void indexCellColoured_data();
    void indexCellColoured();
    void openOnMainWindow_data();
    void openOnMainWindow();
    void chartOfEachReading_data();
    void chartOfEachReading();
    void pointSelectsItsRow();
    void chartOfTheNewestTests();
    void exportCsv();
    void exportToUnwritableFolder();
    void savePdf();
    void saveOntoAFullDisk_data();
    void saveOntoAFullDisk();
    void neverThroughALink_data();
    void neverThroughALink();
    void forTheUserOnly_data();
    void forTheUserOnly();
    void reportWithoutPrinter();
    void reportOnPrinter();
    void accessibleNames();

private:
    void store(const WaterTest& made);
    frmDB& openDatabaseWindow();
    frmHistory& pressHistory(const QString& typed);
    // Presses Export CSV or Save PDF, and answers the dialog with `path`.
    std::unique_ptr<SaveDialogAnswer> save(frmHistory& history, const QString& button, const QString& path);

    std::unique_ptr<frmLangelier> main;
    std::unique_ptr<records::RecordsBackend> fixture;
    std::unique_ptr<PlainPostgres> admin;
    std::unique_ptr<QTemporaryDir> folder;
    QTemporaryDir configFolder;
};

void tst_frmHistory::initTestCase()
{
    // Under with_private_cups.sh, which could not start its print server.
    if (const QByteArray reason = qgetenv("CLORVANE_PRINT_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    if (onServer())
        REQUIRE_PRIVATE_SERVER();
    // Qt's file dialog keeps where it was last in a settings file of Qt's
    // own: in a folder of this run's, never the user's.
    QVERIFY(configFolder.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder.path()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    frmDB::storageOptions.busyTimeoutMs = 200;
}

void tst_frmHistory::init()
{
    QLocale::setDefault(english);
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // The server variant runs this same program, perhaps at the same time
    // as the file's: it leaves the file beside the program alone (the
    // server wins over any file).
    if (onServer()) {
        admin = std::make_unique<PlainPostgres>(private_server::adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        QCOMPARE(private_server::freshServerTables(*admin, {QStringLiteral("Smith")}), QString());
        QVERIFY(records::recordsLocation().onServer());
    } else {
        QFile::remove(records::pathBesideProgram());
        QVERIFY(records::createRecordsFile(records::pathBesideProgram(), {QStringLiteral("Smith")}).ok());
    }
    // Tests are stored by the program's own store code, as another copy of
    // the program would.
    fixture = records::openRecords(records::recordsLocation());
    QVERIFY(startMainWindow(main));
}

void tst_frmHistory::cleanup()
{
    main.reset();
    fixture.reset();
    admin.reset();
    if (!onServer())
        QFile::remove(records::pathBesideProgram());
    if (folder) {
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder->path()});
        QFile(folder->path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    folder.reset();
    uninstall();
}

void tst_frmHistory::store(const WaterTest& made)
{
    const auto key = fixture->insert(made);
    QVERIFY2(key, qPrintable(key.status().message()));
}

frmDB& tst_frmHistory::openDatabaseWindow()
{
    if (!main->databaseWindow)
        QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    return *qobject_cast<frmDB*>(main->databaseWindow.data());
}

frmHistory& tst_frmHistory::pressHistory(const QString& typed)
{
    frmDB& db = openDatabaseWindow();
    db.cmbName->setEditText(QString());
    QTest::keyClicks(db.cmbName->lineEdit(), typed);
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);
    return *db.historyWindow;
}

std::unique_ptr<SaveDialogAnswer> tst_frmHistory::save(frmHistory& history, const QString& button, const QString& path)
{
    auto answer = std::make_unique<SaveDialogAnswer>(path);
    QTest::mouseClick(button == u"Export CSV" ? history.cmdExport : history.cmdPdf, Qt::LeftButton);
    return answer;
}

void tst_frmHistory::historyButton_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selectedRow");  // -1: none
    QTest::addColumn<QString>("title");    // empty: no window, a message

    QTest::newRow("the typed name") << "Smith" << -1 << "History - Smith";
    QTest::newRow("the typed name wins") << "Smith" << 0 << "History - Smith";
    QTest::newRow("the selected line's name") << "" << 0 << "History - Jones";
    QTest::newRow("the selected line's name, not its date") << "" << 1 << "History - Smith";
    QTest::newRow("neither") << "" << -1 << "";
}

void tst_frmHistory::historyButton()
{
    QFETCH(QString, typed);
    QFETCH(int, selectedRow);
    QFETCH(QString, title);

    store(test(dateAt(1), QStringLiteral("Smith")));
    store(test(dateAt(2), QStringLiteral("Jones")));
    frmDB& db = openDatabaseWindow();
    QVERIFY(db.cmdHistory->isVisible());
    QCOMPARE(db.cmdHistory->text(), QStringLiteral("History"));
    if (selectedRow >= 0) {
        const QModelIndex line = db.lstRecords->model()->index(selectedRow, 0);
        db.lstRecords->selectionModel()->select(line, QItemSelectionModel::ClearAndSelect);
    }
    QTest::keyClicks(db.cmbName->lineEdit(), typed);
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);
    if (title.isEmpty()) {
        QVERIFY(!db.historyWindow);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().text.contains(QLatin1String("Type a name")), qPrintable(messages.first().text));
        return;
    }
    QCOMPARE(messages.size(), 0);
    QVERIFY(db.historyWindow);
    QVERIFY(db.historyWindow->isVisible());
    QVERIFY(!db.historyWindow->isModal());
    QCOMPARE(db.historyWindow->windowTitle(), title);
    QCOMPARE(db.historyWindow->tests().rowCount(), 1);
}

void tst_frmHistory::oneWindowRetargeted()
{
    store(test(dateAt(1), QStringLiteral("Smith")));
    store(test(dateAt(2), QStringLiteral("Jones")));
    frmHistory& first = pressHistory(QStringLiteral("Smith"));
    QCOMPARE(tableDates(first), QStringList{dateAt(1)});
    frmHistory& second = pressHistory(QStringLiteral("Jones"));
    QCOMPARE(&second, &first);
    QCOMPARE(second.windowTitle(), QStringLiteral("History - Jones"));
    QCOMPARE(tableDates(second), QStringList{dateAt(2)});
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<frmHistory*>(w) && w->isVisible(); }),
             1);
    // Closing the database window closes it too.
    QPointer<frmHistory> history = &second;
    openDatabaseWindow().close();
    QTRY_VERIFY(!history);
}

void tst_frmHistory::historyRightAfterRecord_data()
{
    QTest::addColumn<QString>("between");  // what the user does between Record Results and History
    QTest::addColumn<QString>("title");    // empty: no window, a message

    QTest::newRow("nothing") << "" << "History - Jones";
    QTest::newRow("a line selected: its customer") << "select" << "History - Smith";
    QTest::newRow("Open of another test: forgotten") << "open" << "";
}

void tst_frmHistory::historyRightAfterRecord()
{
    // Record Results empties the name box; History straight after shows the
    // customer of the test just recorded, not "Type a name".
    QFETCH(QString, between);
    QFETCH(QString, title);

    store(test(dateAt(1), QStringLiteral("Smith")));
    store(test(dateAt(2), QStringLiteral("Jones")));
    main->Timer1->stop();
    main->lblDate->setText(dateAt(3));
    for (auto [box, text] : {std::pair{main->txtTemp, "28"}, {main->txtCalcium, "250"}, {main->txtAlkali, "100"},
                             {main->txtpH, "7.4"}})
        QTest::keyClicks(box, QLatin1String(text));
    frmDB& db = openDatabaseWindow();
    QTest::keyClicks(db.cmbName->lineEdit(), QStringLiteral("Jones"));
    QTest::mouseClick(db.cmdRecord, Qt::LeftButton);
    QVERIFY(messages.isEmpty());
    QVERIFY(db.cmbName->currentText().isEmpty());
    if (between == u"select") {
        db.lstRecords->selectionModel()->select(db.lstRecords->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    } else if (between == u"open") {
        db.lstRecords->selectionModel()->select(db.lstRecords->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(db.cmdOpen, Qt::LeftButton);
        db.lstRecords->selectionModel()->clearSelection();
        db.cmbName->setEditText(QString());
    }
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);

    if (title.isEmpty()) {
        QVERIFY(!db.historyWindow);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().text.startsWith(QLatin1String("Type a name")), qPrintable(messages.first().text));
        return;
    }
    QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0).text));
    QVERIFY(db.historyWindow);
    QCOMPARE(db.historyWindow->windowTitle(), title);
    QCOMPARE(tableDates(*db.historyWindow),
             between.isEmpty() ? (QStringList{dateAt(3), dateAt(2)}) : QStringList{dateAt(1)});
}

void tst_frmHistory::anotherCustomerFromTheFirstColumn()
{
    // Scrolled right to the notes of one customer, the table shows the next
    // customer from its first column, at the top.
    for (int day = 1; day <= 40; ++day)
        store(test(dateAt(day), QStringLiteral("Smith")));
    store(test(dateAt(50), QStringLiteral("Jones")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    QTableView* table = history.grdHistory;
    QScrollBar* across = table->horizontalScrollBar();
    QScrollBar* down = table->verticalScrollBar();
    QVERIFY2(across->maximum() > 0, "the table must be wider than its view");
    QVERIFY2(down->maximum() > 0, "the table must be longer than its view");
    // Both scroll bars dragged to their ends.
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    QVERIFY(across->value() > across->minimum() && down->value() > down->minimum());

    pressHistory(QStringLiteral("Jones"));
    QCOMPARE(history.windowTitle(), QStringLiteral("History - Jones"));
    QCOMPARE(across->value(), across->minimum());
    QCOMPARE(down->value(), down->minimum());
    QVERIFY(table->columnViewportPosition(0) >= 0);
}

void tst_frmHistory::rowsOfTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("days");

    QTest::newRow("newest first, others left out") << "Smith" << QList<int>{7, 4, 1};
    QTest::newRow("case counts") << "smith" << QList<int>{2};
    QTest::newRow("a trailing blank counts") << "Smith " << QList<int>{3};
    QTest::newRow("quotes and a line break") << "O'Neil \"Pool\"\nBack" << QList<int>{6};
    QTest::newRow("a name without tests") << "Nobody" << QList<int>{};
}

void tst_frmHistory::rowsOfTheName()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, days);

    const QString names[] = {"Smith", "smith", "Smith ", "Smith", "Jones", "O'Neil \"Pool\"\nBack", "Smith"};
    for (int i = 0; i < 7; ++i)
        store(test(dateAt(i + 1), names[i]));
    frmDB& db = openDatabaseWindow();
    db.cmbName->setEditText(name);  // a line break cannot be typed into the box
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);
    QVERIFY(db.historyWindow);
    QStringList expected;
    for (int day : days)
        expected << dateAt(day);
    QCOMPARE(tableDates(*db.historyWindow), expected);
    // The title shows a line break as a symbol, never as a second line.
    QVERIFY(!db.historyWindow->windowTitle().contains(u'\n'));
}

void tst_frmHistory::followsChanges()
{
    store(test(dateAt(1), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    QCOMPARE(tableDates(history), QStringList{dateAt(1)});

    // Another program stores a test: shown as the user comes back to the window.
    store(test(dateAt(2), QStringLiteral("Smith")));
    store(test(dateAt(3), QStringLiteral("Jones")));
    QCOMPARE(tableDates(history), QStringList{dateAt(1)});
    main->activateWindow();
    QTRY_VERIFY(main->isActiveWindow());
    history.activateWindow();
    QTRY_COMPARE(tableDates(history), (QStringList{dateAt(2), dateAt(1)}));

    // The database window's own Record Results shows at once.
    frmDB& db = openDatabaseWindow();
    main->lblDate->setText(dateAt(4));
    main->Timer1->stop();
    db.cmbName->setEditText(QStringLiteral("Smith"));
    QTest::mouseClick(db.cmdRecord, Qt::LeftButton);
    QCOMPARE(tableDates(history), (QStringList{dateAt(4), dateAt(2), dateAt(1)}));
    QCOMPARE(history.picTrend->series().points.size(), std::size_t(2));  // the new test has no index
}

void tst_frmHistory::indexCellColoured_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("verdict");  // -1: no colour

    QTest::newRow("scaling") << "0.4" << int(evaluation::Verdict::Scaling);
    QTest::newRow("balanced at the bound") << "0.3" << int(evaluation::Verdict::Balanced);
    QTest::newRow("corrosive") << "-0.5" << int(evaluation::Verdict::Corrosive);
    QTest::newRow("not a number") << "n/a" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_frmHistory::indexCellColoured()
{
    QFETCH(QString, index);
    QFETCH(int, verdict);

    store(test(dateAt(1), QStringLiteral("Smith"), QStringLiteral("7.4"), index));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    const QModelIndex cell = history.tests().index(0, history::indexCells);
    QCOMPARE(cell.data().toString(), index);
    const QVariant background = cell.data(Qt::BackgroundRole);
    if (verdict < 0) {
        QVERIFY(!background.isValid());
        return;
    }
    const QColor tint = background.value<QColor>();
    QCOMPARE(tint, trend_chart::verdictTint(evaluation::Verdict(verdict), false));
    // A tint, not a ground of its own: the theme's text stays readable on it.
    QVERIFY(tint.alpha() < 128);
    // Drawn: the cell's pixels lean to the verdict's colour.
    history.grdHistory->scrollTo(cell);
    const QRect area = history.grdHistory->visualRect(cell).adjusted(2, 2, -2, -2);
    const QImage shot = history.grdHistory->viewport()->grab(area).toImage();
    const QColor pixel = shot.pixelColor(1, 1);
    if (evaluation::Verdict(verdict) == evaluation::Verdict::Balanced)
        QVERIFY2(pixel.green() > pixel.red(), qPrintable(pixel.name()));
    else
        QVERIFY2(pixel.red() > pixel.green(), qPrintable(pixel.name()));
}

void tst_frmHistory::openOnMainWindow_data()
{
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("Enter") << true;
    QTest::newRow("double click") << false;
}

void tst_frmHistory::openOnMainWindow()
{
    QFETCH(bool, byEnter);

    WaterTest older = test(dateAt(1), QStringLiteral("Smith"), QStringLiteral("7.2"), QStringLiteral("-0.1"));
    older.Notes = QStringLiteral("filter cleaned");
    store(older);
    store(test(dateAt(2), QStringLiteral("Smith"), QStringLiteral("7.8"), QStringLiteral("0.5")));
    main->txtTemp->setText(QStringLiteral("typed, not stored"));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    openDatabaseWindow().cmbName->setEditText(QString());
    const QModelIndex row = history.tests().index(1, 3);
    history.grdHistory->scrollTo(row);
    if (byEnter) {
        history.grdHistory->setCurrentIndex(row);
        history.grdHistory->setFocus();
        QTest::keyClick(history.grdHistory, Qt::Key_Return);
    } else {
        const QPoint at = history.grdHistory->visualRect(row).center();
        QTest::mouseClick(history.grdHistory->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(history.grdHistory->viewport(), Qt::LeftButton, {}, at);
    }
    // As Open: the screen emptied and filled with the stored test, the
    // clock stopped on its date, the name in the name box.
    QCOMPARE(main->txtpH->text(), QStringLiteral("7.2"));
    QCOMPARE(main->txtTemp->text(), QStringLiteral("28"));
    QCOMPARE(main->txtNotes->toPlainText(), QStringLiteral("filter cleaned"));
    QCOMPARE(main->lblDate->text(), dateAt(1));
    QVERIFY(!main->Timer1->isActive());
    QCOMPARE(openDatabaseWindow().cmbName->currentText(), QStringLiteral("Smith"));
    QCOMPARE(messages.size(), 0);
}

void tst_frmHistory::chartOfEachReading_data()
{
    QTest::addColumn<int>("reading");
    QTest::addColumn<QStringList>("values");  // oldest first: dated, then undated
    QTest::addColumn<int>("undated");
    QTest::addColumn<int>("notNumbers");

    QTest::newRow("index") << int(history::Reading::Index) << QStringList{"0.1", "-0.4", "0.2", "0.3"} << 1 << 1;
    QTest::newRow("pH") << int(history::Reading::pH) << QStringList{"7.2", "7.6", "7.4"} << 1 << 0;
    QTest::newRow("cyanuric acid, none given") << int(history::Reading::CyanuricAcid) << QStringList{} << 0 << 0;
}

void tst_frmHistory::chartOfEachReading()
{
    QFETCH(int, reading);
    QFETCH(QStringList, values);
    QFETCH(int, undated);
    QFETCH(int, notNumbers);

    // Stored out of date order; one date another PC wrote in its own form,
    // one reading that is not a number, one not given.
    store(test(dateAt(5), QStringLiteral("Smith"), QStringLiteral("7.6"), QStringLiteral("-0.4")));
    store(test(dateAt(1), QStringLiteral("Smith"), QStringLiteral("7.2"), QStringLiteral("0.1")));
    store(test(QStringLiteral("15.03.2025 09:15:00"), QStringLiteral("Smith"), QStringLiteral("7.4"), QStringLiteral("0.3")));
    store(test(dateAt(6), QStringLiteral("Smith"), QString(), QStringLiteral("abc")));
    store(test(dateAt(7), QStringLiteral("Smith"), QStringLiteral(""), QStringLiteral("0.2")));
    store(test(dateAt(8), QStringLiteral("Jones"), QStringLiteral("9.9"), QStringLiteral("2.0")));

    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    QCOMPARE(history.cboReading->count(), int(history::trendReadings.size()));
    QCOMPARE(history.cboReading->itemText(0), QStringLiteral("Langelier Index"));
    QCOMPARE(history.cboReading->itemText(1), QStringLiteral("pH"));
    QCOMPARE(history.cboReading->itemText(2), QStringLiteral("Temp (C)"));
    QCOMPARE(history.cboReading->currentIndex(), 0);
    history.cboReading->setFocus();
    while (history.cboReading->currentData().toInt() != reading)
        QTest::keyClick(history.cboReading, Qt::Key_Down);

    const history::Series& series = history.picTrend->series();
    QCOMPARE(int(series.reading), reading);
    QStringList shown;
    for (const history::SeriesPoint& point : series.points)
        shown << point.stored;
    QCOMPARE(shown, values);
    QCOMPARE(series.undated, values.isEmpty() ? 0 : undated);
    QCOMPARE(series.notNumbers, notNumbers);
    // Each point knows its row: the same test in the table.
    for (const history::SeriesPoint& point : series.points)
        QCOMPARE(history.tests().index(point.row, history::dateCells).data().toString(), point.date);
    // The line under the chart says what is not drawn.
    const QString note = trend_chart::note(series);
    QCOMPARE(note.isEmpty(), (undated == 0 && notNumbers == 0) || values.isEmpty());
    QVERIFY(history.picTrend->accessibleName().contains(history::labelOf(history::Reading(reading))));
}

void tst_frmHistory::pointSelectsItsRow()
{
    // More tests than pages kept: the oldest one's row is read when its point is clicked.
    for (int day = 0; day < 700; ++day)
        store(test(dateAt(day), QStringLiteral("Smith"), QStringLiteral("7.4"), QString::number((day % 7 - 3) / 10.0)));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    history.resize(1200, 800);
    QTest::qWait(0);
    const history::Series& series = history.picTrend->series();
    QCOMPARE(series.points.size(), std::size_t(700));
    for (int point : {0, 350, 699}) {
        const trend_chart::Layout layout(series, history.picTrend->rect(), *history.picTrend,
                                         {history.picTrend->font(), trend_chart::Colours::fromPalette(history.picTrend->palette()),
                                          history.picTrend->locale()});
        const QPoint at = layout.points().at(std::size_t(point)).toPoint();
        QCOMPARE(layout.pointAt(at), point);
        QTest::mouseClick(history.picTrend, Qt::LeftButton, {}, at);
        const QModelIndexList selected = history.grdHistory->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), series.points.at(std::size_t(point)).row);
        QCOMPARE(selected.first().data().toString(), dateAt(point));
        // Scrolled to it.
        QVERIFY(history.grdHistory->viewport()->rect().intersects(history.grdHistory->visualRect(selected.first())));
    }
}

void tst_frmHistory::chartOfTheNewestTests()
{
    // A customer with more tests than the chart shows: the newest ones, said
    // under it; the table has them all.
    const int most = frmHistory::mostTrendPoints;
    frmHistory::mostTrendPoints = 5;
    for (int day = 0; day < 8; ++day)
        store(test(dateAt(day), QStringLiteral("Smith"), QStringLiteral("7.%1").arg(day)));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    frmHistory::mostTrendPoints = most;
    QCOMPARE(history.tests().rowCount(), 8);
    QStringList shown;
    for (const history::SeriesPoint& point : history.picTrend->series().points)
        shown << point.date;
    QCOMPARE(shown, (QStringList{dateAt(3), dateAt(4), dateAt(5), dateAt(6), dateAt(7)}));
    QVERIFY(history.lblTrendLimit->isVisible());
    QCOMPARE(history.lblTrendLimit->text(), QStringLiteral("The chart shows the newest 5 of this customer's 8 tests."));
    // A customer within the limit: no such line.
    store(test(dateAt(9), QStringLiteral("Jones")));
    QVERIFY(!pressHistory(QStringLiteral("Jones")).lblTrendLimit->isVisible());
}

void tst_frmHistory::exportCsv()
{
    // What a spreadsheet must get back exactly: quotes, commas, line breaks,
    // accents, the empty text and no value at all; and a text it would run
    // as a formula, as text.
    WaterTest tricky = test(dateAt(2), QStringLiteral("Müller, \"Pool\""), QStringLiteral("7,4"), QStringLiteral("-0.4"));
    tricky.Notes = QStringLiteral("line one\r\nline \"two\", done");
    tricky.CA = QStringLiteral("");
    tricky.TDS.reset();
    tricky.Iron = QStringLiteral("=HYPERLINK(\"http://x.example\",\"see\")");
    store(test(dateAt(1), QStringLiteral("Müller, \"Pool\"")));
    store(tricky);
    store(test(dateAt(3), QStringLiteral("Other")));
    const QString name = QStringLiteral("Müller, \"Pool\"");
    frmDB& db = openDatabaseWindow();
    db.cmbName->setEditText(name);
    QTest::mouseClick(db.cmdHistory, Qt::LeftButton);
    frmHistory& history = *db.historyWindow;

    const QString path = folder->filePath(QStringLiteral("export.csv"));
    SaveDialogAnswer answer(path);
    QTest::mouseClick(history.cmdExport, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(answer.suggested, QStringLiteral("Müller, \"Pool\" history.csv"));
    QVERIFY(QFile::exists(path));

    const csv_reader::Parsed read = csv_reader::parseFile(path);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QVERIFY(read.byteOrderMark);
    QCOMPARE(read.records.size(), std::size_t(3));
    csv_reader::Record header;
    for (const auto& binding : records::waterTestColumns)
        header.push_back(QString::fromLatin1(binding.column));
    QCOMPARE(read.records[0], header);
    const WaterTest expected[] = {tricky, test(dateAt(1), name)};
    for (int row = 0; row < 2; ++row) {
        const csv_reader::Record& cells = read.records[std::size_t(row) + 1];
        QCOMPARE(cells.size(), std::size_t(19));
        for (std::size_t c = 0; c < records::waterTestColumns.size(); ++c)
            QCOMPARE(cells[c], csv_reader::expected(expected[row].*records::waterTestColumns[c].field));
    }
    // The empty text and no value are told apart in the file itself; the
    // formula is text to a spreadsheet.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY2(bytes.contains(",-0.4,\"\",,"), bytes.constData());  // CA the empty text, Salt no value
    QCOMPARE(read.records[1][13], csv_reader::Field(QStringLiteral("'=HYPERLINK(\"http://x.example\",\"see\")")));
}

void tst_frmHistory::exportToUnwritableFolder()
{
    store(test(dateAt(1), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    // A folder no one may write to: root too, when it is immutable.
    QVERIFY(QFile(folder->path()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    if (::geteuid() == 0 && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder->path()}) != 0)
        QSKIP("root writes into any folder, and this file system has no immutable folders");
    const QString path = folder->filePath(QStringLiteral("export.csv"));
    SaveDialogAnswer answer(path);
    QTest::mouseClick(history.cmdExport, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().text.contains(QLatin1String("could not be exported")), qPrintable(messages.first().text));
    QVERIFY(QDir(folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void tst_frmHistory::savePdf()
{
    for (int week = 0; week < 80; ++week)
        store(test(dateAt(week * 7), QStringLiteral("Harbour View"),
                   week == 79 ? QStringLiteral("8.4") : QStringLiteral("7.4"),
                   week == 79 ? QStringLiteral("0.9") : QStringLiteral("0.1")));
    frmHistory& history = pressHistory(QStringLiteral("Harbour View"));
    const QString path = folder->filePath(QStringLiteral("report.pdf"));
    SaveDialogAnswer answer(path);
    QTest::mouseClick(history.cmdPdf, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(answer.suggested, QStringLiteral("Harbour View history.pdf"));
    QVERIFY(QFile::exists(path));
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY2(text.contains(QLatin1String("Harbour View")), qPrintable(text));
    QVERIFY2(text.contains(dateAt(79 * 7)), qPrintable(text));  // the latest test
    QVERIFY2(text.contains(QLatin1String("Oversaturated")), qPrintable(text));  // its verdict
    QVERIFY2(text.contains(dateAt(0)) || text.contains(QLatin1String("not shown")) || text.contains(QLatin1String("more")),
             qPrintable(text));
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(info));
}

void tst_frmHistory::saveOntoAFullDisk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("what");  // the message's title
    QTest::newRow("Export CSV") << "Export CSV" << "The history could not be exported.";
    QTest::newRow("Save PDF") << "Save PDF" << "The report could not be saved.";
}

void tst_frmHistory::saveOntoAFullDisk()
{
    // A disk with room for all of the file but its last page, where an
    // older one of the same name is replaced: the older one is left as it
    // was, nothing else is left there, and a message says why.
    QFETCH(QString, button);
    QFETCH(QString, what);
    QString whyNot;
    const QString disk = small_disk::folder(&whyNot);
    if (disk.isEmpty())
        QSKIP(qPrintable(whyNot));
    QVERIFY(small_disk::clear(disk));
    const auto emptied = qScopeGuard([&disk] { small_disk::clear(disk); });
    for (int week = 0; week < 150; ++week) {
        WaterTest weekly = test(dateAt(week * 7), QStringLiteral("Smith"), QStringLiteral("7.%1").arg(week % 10));
        weekly.Notes = QStringLiteral("Week %1: filter backwashed, skimmer baskets emptied, ").arg(week).repeated(4);
        store(weekly);
    }
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    const QString extension = button == u"Export CSV" ? QStringLiteral("csv") : QStringLiteral("pdf");

    // How big it is, on a disk with room.
    const QString roomy = folder->filePath(QStringLiteral("roomy.") + extension);
    save(history, button, roomy);
    QCOMPARE(messages.size(), 0);
    const qint64 size = QFileInfo(roomy).size();
    QVERIFY2(size > 24 * 1024, qPrintable(QString::number(size)));

    const QString path = QDir(disk).filePath(QStringLiteral("Smith history.") + extension);
    QFile older(path);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("the older file\n");
    older.close();
    QVERIFY(small_disk::leaveRoom(disk, size - 4096));
    const auto answer = save(history, button, path);
    QVERIFY2(answer->asked.contains(QLatin1String("replace")), qPrintable(answer->asked));
    QCOMPARE(messages.size(), 1);
    const QString said = messages.first().text;
    QVERIFY2(said.startsWith(what + QStringLiteral("\r\n\r\n")), qPrintable(said));
    QVERIFY2(said.contains(u'"' + path + u'"'), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("No space left on device")), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("left as it was")), qPrintable(said));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the older file\n"));
    QCOMPARE(entries(disk), (QStringList{QStringLiteral("Smith history.") + extension, QStringLiteral("filler")}));
}

void tst_frmHistory::neverThroughALink_data()
{
    // A link planted at the suggested name in a shared folder, to the
    // records file, and the records file itself chosen in the dialog; both
    // answered Replace.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("why");
    QTest::newRow("Export CSV, a link") << "Export CSV" << true << "symbolic link";
    QTest::newRow("Save PDF, a link") << "Save PDF" << true << "symbolic link";
    QTest::newRow("Export CSV, the records file") << "Export CSV" << false << "records file";
    QTest::newRow("Save PDF, the records file") << "Save PDF" << false << "records file";
}

void tst_frmHistory::neverThroughALink()
{
    QFETCH(QString, button);
    QFETCH(bool, link);
    QFETCH(QString, why);
    // The records file in use; on the server, a records file in a data
    // folder of this test's own.
    QString records = records::pathBesideProgram();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restored = qScopeGuard([&dataHome] { qputenv("XDG_DATA_HOME", dataHome); });
    if (onServer()) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder->filePath(QStringLiteral("data"))));
        records = records::pathInDataFolder();
        QVERIFY(QDir().mkpath(QFileInfo(records).absolutePath()));
        QVERIFY(records::createRecordsFile(records, {QStringLiteral("Smith")}).ok());
    }
    store(test(dateAt(1), QStringLiteral("Smith")));
    store(test(dateAt(2), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    const QByteArray before = hashOf(records);
    const QString extension = button == u"Export CSV" ? QStringLiteral("csv") : QStringLiteral("pdf");
    QString path = records;
    if (link) {
        path = folder->filePath(QStringLiteral("Smith history.") + extension);
        QVERIFY(QFile::link(records, path));
    }

    const auto answer = save(history, button, path);
    QVERIFY2(answer->asked.contains(QLatin1String("replace")), qPrintable(answer->asked));
    QCOMPARE(messages.size(), 1);
    const QString said = messages.first().text;
    QVERIFY2(said.contains(u'"' + path + u'"'), qPrintable(said));
    QVERIFY2(said.contains(why), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("Nothing was written")), qPrintable(said));
    QCOMPARE(hashOf(records), before);
    if (link)
        QCOMPARE(QFileInfo(path).symLinkTarget(), records);
    QCOMPARE(entries(QFileInfo(path).absolutePath()).filter(QStringLiteral(".saving-")), QStringList());
    // The window still reads its tests.
    QCOMPARE(history.tests().rowCount(), 2);
}

void tst_frmHistory::forTheUserOnly_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("replacing");
    QTest::newRow("Export CSV, a new file") << "Export CSV" << false;
    QTest::newRow("Export CSV, replacing") << "Export CSV" << true;
    QTest::newRow("Save PDF, a new file") << "Save PDF" << false;
    QTest::newRow("Save PDF, replacing") << "Save PDF" << true;
}

void tst_frmHistory::forTheUserOnly()
{
    // Customers' names, readings and notes: the user's alone, as the
    // records file is, whatever the umask; an older file others could read
    // is replaced by one they cannot.
    QFETCH(QString, button);
    QFETCH(bool, replacing);
    const mode_t umaskBefore = ::umask(022);
    const auto restored = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    store(test(dateAt(1), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    const QString path = folder->filePath(QStringLiteral("Smith history.")
                                          + (button == u"Export CSV" ? QStringLiteral("csv") : QStringLiteral("pdf")));
    if (replacing) {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older\n");
        older.close();
        QCOMPARE(modeOf(path), QStringLiteral("644"));
    }
    save(history, button, path);
    QCOMPARE(messages.size(), 0);
    QVERIFY(QFileInfo(path).size() > 100);
    QCOMPARE(modeOf(path), QStringLiteral("600"));
}

void tst_frmHistory::reportWithoutPrinter()
{
    // No print server is reached (the program caches the first one it
    // meets, so not where a private one is the default: reportOnPrinter).
    if (qEnvironmentVariableIsSet("CLORVANE_PDF_OUT"))
        QSKIP("a default printer is set up for this run");
    qputenv("CUPS_SERVER", QFile::encodeName(folder->filePath(QStringLiteral("no-cups.sock"))));
    store(test(dateAt(1), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    QTest::mouseClick(history.cmdReport, Qt::LeftButton);
    qunsetenv("CUPS_SERVER");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().text.contains(QLatin1String("no default printer")), qPrintable(messages.first().text));
}

void tst_frmHistory::reportOnPrinter()
{
    const QString out = qEnvironmentVariable("CLORVANE_PDF_OUT");
    if (out.isEmpty())
        QSKIP("no default printer: run as tst_frmhistory_printing, through with_private_cups.sh");
    for (int week = 0; week < 3; ++week)
        store(test(dateAt(week * 7), QStringLiteral("Harbour View")));
    frmHistory& history = pressHistory(QStringLiteral("Harbour View"));
    const QStringList before = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QTest::mouseClick(history.cmdReport, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    // No dialog; the queue writes the job as a PDF.
    QStringList printed;
    QTRY_VERIFY_WITH_TIMEOUT(
        (printed = QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files)).size() == before.size() + 1, 60000);
    for (const QString& file : printed) {
        if (before.contains(file))
            continue;
        QTRY_VERIFY_WITH_TIMEOUT(!run(QStringLiteral("pdfinfo"), {QDir(out).filePath(file)}).isEmpty(), 30000);
        // The queue's PDF holds the page as drawn (its text is not searchable
        // after the print filters): a page with the report on it.
        const QString page = folder->filePath(QStringLiteral("printed"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), QDir(out).filePath(file), page});
        const QImage image(page + QStringLiteral(".png"));
        QVERIFY(!image.isNull());
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY2(dark > image.width() * image.height() / 100, qPrintable(QString::number(dark)));
        QVERIFY2(run(QStringLiteral("pdfinfo"), {QDir(out).filePath(file)}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))),
                 qPrintable(run(QStringLiteral("pdfinfo"), {QDir(out).filePath(file)})));
    }
}

void tst_frmHistory::accessibleNames()
{
    store(test(dateAt(1), QStringLiteral("Smith")));
    frmHistory& history = pressHistory(QStringLiteral("Smith"));
    for (QWidget* widget : {static_cast<QWidget*>(history.grdHistory), static_cast<QWidget*>(history.cboReading),
                            static_cast<QWidget*>(history.picTrend)})
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    QVERIFY(!history.picTrend->accessibleDescription().isEmpty());
    QCOMPARE(history.lblReading->buddy(), history.cboReading);
    for (QPushButton* button : {history.cmdExport, history.cmdReport, history.cmdPdf})
        QVERIFY(!button->text().isEmpty() && !button->toolTip().isEmpty());
}

QTEST_MAIN(tst_frmHistory)
#include "tst_frmhistory.moc"
