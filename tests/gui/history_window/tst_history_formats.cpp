// A customer's history through the real windows when the shop's PCs write
// in three regional formats (en_AU, en_US, de_DE) on one records file or
// server: read on a PC of each, every test is placed at the moment it was
// taken, its readings are numbers and its index is coloured, newest first
// by that moment in the table, the chart, the CSV export and the report's
// "Latest test"; an older test's date that reads two ways in those formats
// is said on the chart's note, never placed. On the records file beside
// this program; with CLORVANE_TEST_BACKEND=server under
// with_private_postgres.sh, on a fresh schema on a private PostgreSQL server.
#include "gui/database_window/frmDB.h"
#include "gui/history_window/frmHistory.h"
#include "gui/history_window/history_table_model.h"
#include "gui/history_window/trend_chart.h"
#include "gui/history_window/trend_chart_widget.h"
#include "gui/main_window/frmLangelier.h"
#include "core/backends/open_records.h"
#include "core/evaluation/sample_evaluation.h"
#include "core/records/date_stamp.h"
#include "core/records/records_location.h"
#include "core/records/water_test_store.h"
#include "core/sqlite/records_file.h"
#include "support/csv_reader.h"
#include "support/main_window_fixture.h"
#include "support/plain_postgres.h"
#include "support/quiet_offscreen.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using records::WaterTest;

namespace {

using private_server::onServer;

const QLocale australia(QLocale::English, QLocale::Australia);
const QLocale america(QLocale::English, QLocale::UnitedStates);
const QLocale germany(QLocale::German, QLocale::Germany);

// A test as a PC in `locale` records it at `moment`: its clock's date line,
// its readings written in its format, the index its Test command showed.
WaterTest taken(const QDateTime& moment, const QLocale& locale, double pH)
{
    WaterTest test;
    test.Date = date_stamp::dateStamp(moment, locale);
    test.Name = QStringLiteral("Harbour View");
    test.Temp = locale.toString(28);
    test.CalciumHardness = locale.toString(250);
    test.Alkalinity = locale.toString(100);
    test.pH = locale.toString(pH, 'f', 1);
    test.CA = locale.toString(30);
    test.Salt = locale.toString(3.5, 'f', 1);
    test.CL = locale.toString(1.5, 'f', 1);
    test.Langelier = evaluation::evaluateSample({*test.Temp, *test.CalciumHardness, *test.Alkalinity, *test.pH,
                                                 *test.CA, *test.Salt, *test.CL},
                                                locale)
                         .shownIndex;
    return test;
}

std::optional<evaluation::Verdict> verdictOf(const WaterTest& test, const QLocale& locale)
{
    return evaluation::evaluateSample(
               {*test.Temp, *test.CalciumHardness, *test.Alkalinity, *test.pH, *test.CA, *test.Salt, *test.CL}, locale)
        .verdict;
}

int columnTitled(const QAbstractItemModel& model, const QString& title)
{
    for (int column = 0; column < model.columnCount(); ++column) {
        if (model.headerData(column, Qt::Horizontal).toString() == title)
            return column;
    }
    return -1;
}

QStringList column(const QAbstractItemModel& model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.index(row, column).data().toString();
    return cells;
}

// Answers the next save dialog with `path`, as a user types it.
void answerSaveDialog(const QString& path)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start();
}

} // namespace

class tst_HistoryFormats : public QObject, private MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readAsMeantOnEveryPc_data();
    void readAsMeantOnEveryPc();

private:
    std::unique_ptr<frmLangelier> main;
    std::unique_ptr<PlainPostgres> admin;
    QTemporaryDir configFolder;
    QTemporaryDir folder;
};

void tst_HistoryFormats::initTestCase()
{
    if (onServer())
        REQUIRE_PRIVATE_SERVER();
    QVERIFY(configFolder.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder.path()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quietOffscreenPlatform();
    frmDB::storageOptions.busyTimeoutMs = 200;
}

void tst_HistoryFormats::init()
{
    QLocale::setDefault(america);
    if (onServer()) {
        admin = std::make_unique<PlainPostgres>(private_server::adminService());
        QVERIFY2(admin->connected(), qPrintable(admin->error()));
        QCOMPARE(private_server::freshServerTables(*admin), QString());
        QVERIFY(records::recordsLocation().onServer());
    } else {
        QFile::remove(records::pathBesideProgram());
        QVERIFY(records::createRecordsFile(records::pathBesideProgram()).ok());
    }
    QVERIFY(startMainWindow(main));
}

void tst_HistoryFormats::cleanup()
{
    stopMainWindow(main);
    admin.reset();
    if (!onServer())
        QFile::remove(records::pathBesideProgram());
    QLocale::setDefault(america);
}

void tst_HistoryFormats::readAsMeantOnEveryPc_data()
{
    QTest::addColumn<QLocale>("reader");  // the regional format of the PC the history is read on
    QTest::addColumn<QString>("note");    // what the chart's note says of the older test

    QTest::newRow("on an en_AU PC") << australia << "reads two ways";
    QTest::newRow("on an en_US PC") << america << "reads two ways";
    QTest::newRow("on a de_DE PC") << germany << "cannot be read";
}

void tst_HistoryFormats::readAsMeantOnEveryPc()
{
    QFETCH(QLocale, reader);
    QFETCH(QString, note);

    // Recorded in this order, by the program on three PCs: 1 October on
    // the en_AU PC and 10 January on the en_US PC read "1/10/2026 9:15:00 AM"
    // alike; 15 March on the de_DE PC. Then a test an older version stored,
    // with nothing but its texts: "2/3/2026" is 2 March in en_AU and
    // 3 February in en_US.
    const WaterTest october = taken(QDateTime(QDate(2026, 10, 1), QTime(9, 15)), australia, 8.4);
    const WaterTest january = taken(QDateTime(QDate(2026, 1, 10), QTime(9, 15)), america, 7.4);
    const WaterTest march = taken(QDateTime(QDate(2026, 3, 15), QTime(9, 15)), germany, 6.8);
    QCOMPARE(october.Date, january.Date);
    QVERIFY(verdictOf(october, australia) != verdictOf(january, america));
    QVERIFY(verdictOf(march, germany) != verdictOf(january, america));
    {
        records::WaterTestStore store(records::openRecords(records::recordsLocation()));
        for (const auto& [test, locale] : {std::pair{october, australia}, {january, america}}) {
            QLocale::setDefault(locale);
            const records::CommandResult recorded = store.record(test);
            QVERIFY2(recorded.status.ok(), qPrintable(recorded.status.message()));
        }
        WaterTest older = taken(QDateTime(QDate(2026, 2, 3), QTime(9, 15)), america, 7.0);
        older.pH = QStringLiteral("7");
        older.Langelier = QStringLiteral("0");
        QVERIFY(store.backend().insert(older));
        QLocale::setDefault(germany);
        QVERIFY(store.record(march).status.ok());
    }

    // Read on this PC.
    QLocale::setDefault(reader);
    frmDB* db = nullptr;
    QTest::mouseClick(main->cmdDB, Qt::LeftButton);
    db = qobject_cast<frmDB*>(main->databaseWindow.data());
    QVERIFY(db);
    QTest::keyClicks(db->cmbName->lineEdit(), QStringLiteral("Harbour View"));
    QTest::mouseClick(db->cmdHistory, Qt::LeftButton);
    QVERIFY(db->historyWindow);
    frmHistory& history = *db->historyWindow;

    // The table, newest first by the moment; the older test after them.
    const QAbstractItemModel& table = history.tests();
    const int pH = columnTitled(table, QStringLiteral("pH"));
    QVERIFY(pH >= 0);
    QCOMPARE(column(table, pH), (QStringList{"8.4", "6,8", "7.4", "7"}));
    QCOMPARE(column(table, history::dateCells),
             (QStringList{*october.Date, *march.Date, *january.Date, QStringLiteral("2/3/2026 9:15:00 AM")}));
    // Each index coloured by its verdict, read in the format it was written in.
    const std::pair<WaterTest, QLocale> shown[] = {{october, australia}, {march, germany}, {january, america}};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex cell = table.index(row, history::indexCells);
        QCOMPARE(cell.data().toString(), *shown[row].first.Langelier);
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(),
                 trend_chart::verdictTint(*verdictOf(shown[row].first, shown[row].second), false));
    }

    // The chart of pH: every test placed at its moment, every reading a
    // number; the older test at the right, its date said.
    history.cboReading->setCurrentIndex(1);
    QCOMPARE(history.cboReading->currentText(), QStringLiteral("pH"));
    const history::Series& series = history.picTrend->series();
    QCOMPARE(series.notNumbers, 0);
    QCOMPARE(series.dated(), 3);
    QCOMPARE(series.undated, 1);
    QStringList placed;
    for (const history::SeriesPoint& point : series.points)
        placed << (point.when ? point.when->toString(Qt::ISODate) : QStringLiteral("-")) + u' ' + point.stored;
    QCOMPARE(placed, (QStringList{"2026-01-10T09:15:00Z 7.4", "2026-03-15T09:15:00Z 6,8", "2026-10-01T09:15:00Z 8.4",
                                  "- 7"}));
    const QString said = trend_chart::note(series);
    QVERIFY2(said.contains(note), qPrintable(said));

    // The CSV export, in the table's order.
    const QString csv = folder.filePath(QStringLiteral("history-%1.csv").arg(reader.name()));
    answerSaveDialog(csv);
    QTest::mouseClick(history.cmdExport, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    const csv_reader::Parsed read = csv_reader::parseFile(csv);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QStringList exported;
    for (std::size_t row = 1; row < read.records.size(); ++row)
        exported << read.records[row].at(std::size_t(pH)).value_or(QString());
    QCOMPARE(exported, (QStringList{"8.4", "6,8", "7.4", "7"}));

    // The report: the latest test is October's, and its verdict.
    const QString pdf = folder.filePath(QStringLiteral("report-%1.pdf").arg(reader.name()));
    answerSaveDialog(pdf);
    QTest::mouseClick(history.cmdPdf, Qt::LeftButton);
    QCOMPARE(messages.size(), 0);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    QVERIFY2(report.contains(QStringLiteral("Latest test: ") + *october.Date), qPrintable(report));
    QVERIFY2(report.contains(QLatin1String("Oversaturated")), qPrintable(report));
}

QTEST_MAIN(tst_HistoryFormats)
#include "tst_history_formats.moc"
