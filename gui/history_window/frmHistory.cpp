/*
 * Shows one customer's stored tests in a table with a trend chart of one reading, and gives them
 * out as CSV, print or PDF. showName chooses the customer and has to come first, since the later
 * reads use the name it keeps. The table model reads the tests, and its newestKey is passed to the
 * chart, export and report reads to tie them to what the table shows. A change marker from the
 * store tells, when the window becomes active, whether to read again; the store's own signal does
 * so at once.
 */
#include "gui/history_window/frmHistory.h"

#include "business_settings.h"
#include "gui/desktop/desktop.h"
#include "core/evaluation/water_balance.h"
#include "core/dosing/dose_input.h"
#include "core/dosing/strength_settings.h"
#include "core/dosing/text.h"
#include "core/history/csv_export.h"
#include "gui/history_window/history_report.h"
#include "gui/history_window/history_table_model.h"
#include "gui/history_window/trend_chart.h"
#include "gui/history_window/trend_chart_widget.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <utility>

using records::Result;
using records::Status;
using history::Reading;

namespace {

QString lineBreak()
{
    return QString::fromUtf16(evaluation::lineBreak);
}

} // namespace

// The most points asked for in one trend series. showReading compares the number of tests with it
// to decide whether to show the note under the chart.
int frmHistory::mostTrendPoints = 5000;

// Makes and connects the widgets without reading any test. The name stays null until showName, and
// until then readAgain and catchUp do nothing.
frmHistory::frmHistory(records::WaterTestStore& store, OpenTest openTest, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), openTest_(std::move(openTest))
{
    setObjectName(QStringLiteral("frmHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(desktop::applicationIcon());
    resize(960, 640);

    tests_ = new HistoryTableModel(this);
    grdHistory = new QTableView(this);
    grdHistory->setObjectName(QStringLiteral("grdHistory"));
    grdHistory->setModel(tests_);
    grdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setWordWrap(false);
    grdHistory->setTextElideMode(Qt::ElideRight);
    // Rows of one height and columns sized by their titles: nothing measures
    // every test, so a long history opens at once.
    grdHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdHistory->verticalHeader()->setDefaultSectionSize(grdHistory->fontMetrics().height() + 6);
    grdHistory->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // With 0, sizing a column to its contents looks at the visible rows alone and not at the whole
    // history.
    grdHistory->horizontalHeader()->setResizeContentsPrecision(0);
    const QFontMetrics header(grdHistory->horizontalHeader()->font());
    // A column is as wide as its title plus 24 pixels, or six digits if that is more: a 30 pixel
    // title with 7 pixel digits gives max(54, 42) = 54.
    for (int column = 0; column < int(history::tableColumns.size()); ++column) {
        const QString title = QString::fromLatin1(history::tableColumns[std::size_t(column)].title);
        grdHistory->setColumnWidth(column, std::max(header.horizontalAdvance(title) + 24,
                                                    grdHistory->fontMetrics().horizontalAdvance(u'0') * 6));
    }
    // Must follow the loop, which gives this column a width too.
    grdHistory->setColumnWidth(history::dateCells, grdHistory->fontMetrics().horizontalAdvance(u'0') * 22);
    grdHistory->horizontalHeader()->setStretchLastSection(true);
    grdHistory->setAccessibleName(QStringLiteral("Stored tests of the customer, newest first"));
    // Lets eventFilter see Enter before the table handles it.
    grdHistory->installEventFilter(this);
    connect(grdHistory, &QAbstractItemView::doubleClicked, this, &frmHistory::openSelected);
    connect(tests_, &HistoryTableModel::readFailed, this, &frmHistory::readFailed);
    connect(tests_, &HistoryTableModel::staleSeen, this, &frmHistory::readAgain);

    lblReading = new QLabel(QStringLiteral("&Reading:"), this);
    lblReading->setObjectName(QStringLiteral("lblReading"));
    cboReading = new QComboBox(this);
    cboReading->setObjectName(QStringLiteral("cboReading"));
    // Each entry carries its reading as item data, which showReading casts back, so the chart does
    // not depend on an entry's position.
    for (const history::ReadingInfo& info : history::trendReadings)
        cboReading->addItem(QString::fromLatin1(info.label), int(info.reading));
    // Done before the signal is connected, so filling the box does not call showReading while the
    // chart is not made yet.
    cboReading->setCurrentIndex(0);
    cboReading->setAccessibleName(QStringLiteral("Reading shown in the trend chart"));
    lblReading->setBuddy(cboReading);
    connect(cboReading, &QComboBox::currentIndexChanged, this, &frmHistory::showReading);

    picTrend = new TrendChart(this);
    picTrend->setObjectName(QStringLiteral("picTrend"));
    connect(picTrend, &TrendChart::pointClicked, this, &frmHistory::selectRow);
    lblTrendLimit = new QLabel(this);
    lblTrendLimit->setObjectName(QStringLiteral("lblTrendLimit"));
    lblTrendLimit->setVisible(false);

    const auto button = [this](const char* name, const char* caption, const char* toolTip) {
        auto* made = new QPushButton(QLatin1String(caption), this);
        made->setObjectName(QLatin1String(name));
        made->setToolTip(QLatin1String(toolTip));
        made->setAutoDefault(false);
        return made;
    };
    cmdExport = button("cmdExport", "Export CSV", "Save the customer's tests as a CSV file for a spreadsheet");
    cmdReport = button("cmdReport", "Print Report", "Print the customer's report on the default printer");
    cmdPdf = button("cmdPdf", "Save PDF", "Save the customer's report as a PDF file");
    connect(cmdExport, &QPushButton::clicked, this, &frmHistory::cmdExport_Click);
    connect(cmdReport, &QPushButton::clicked, this, &frmHistory::cmdReport_Click);
    connect(cmdPdf, &QPushButton::clicked, this, &frmHistory::cmdPdf_Click);

    auto* reading = new QHBoxLayout;
    reading->addWidget(lblReading);
    reading->addWidget(cboReading);
    reading->addStretch(1);
    auto* commands = new QHBoxLayout;
    commands->addStretch(1);
    commands->addWidget(cmdExport);
    commands->addWidget(cmdReport);
    commands->addWidget(cmdPdf);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdHistory, 3);
    layout->addLayout(reading);
    layout->addWidget(picTrend, 2);
    layout->addWidget(lblTrendLimit);
    layout->addLayout(commands);

    // The store's own commands changed the records: shown at once (they are
    // not another program's, which are caught up with on activation).
    connect(&store_, &records::WaterTestStore::recordsChanged, this, &frmHistory::readAgain);

    setTabOrder(grdHistory, cboReading);
    setTabOrder(cboReading, cmdExport);
    setTabOrder(cmdExport, cmdReport);
    setTabOrder(cmdReport, cmdPdf);
}

frmHistory::~frmHistory() = default;

// Switches the window to another customer, given as UTF-8 bytes. Title, table and chart are all
// replaced, and the table goes back to its start with nothing selected.
void frmHistory::showName(const QByteArray& name)
{
    name_ = name;
    // A report with just the customer filled in, so that the window and the report get their title
    // from the same function.
    history_report::Report titled;
    titled.customer = QString::fromUtf8(name_);
    setWindowTitle(history_report::titleOf(titled));
    // Cleared before the reads, so a failure in them is reported even if one was shown for an
    // earlier reading.
    failureShown_ = false;
    // The marker first: a change that lands after it is seen next time.
    const Result<std::int64_t> marker = store_.changeMarker();
    // A marker that could not be read is kept as 0; a different one read at the next activation
    // then makes catchUp read again.
    marker_ = marker ? *marker : 0;
    const Status read = marker ? tests_->reload(&store_.history(), name_) : marker.status();
    // Without a marker the model gets the new name but no history to read from, and the marker's
    // failure is what is reported.
    if (!marker)
        tests_->reload(nullptr, name_);
    grdHistory->selectionModel()->clearSelection();
    // Another customer's table starts at its top and first column.
    grdHistory->scrollToTop();
    grdHistory->horizontalScrollBar()->setValue(grdHistory->horizontalScrollBar()->minimum());
    if (!read) {
        // Empties the chart, which would otherwise still show the previous customer's readings
        // beside the new name.
        picTrend->setSeries(history::Series{});
        readFailed(read);
        return;
    }
    showReading();
}

// Reads the same customer again after a change. The selection is remembered by key before the
// reload, as rows may move, and restored once table and chart are up to date.
void frmHistory::readAgain()
{
    if (name_.isNull())
        return;
    std::optional<std::int64_t> selected;
    int selectedRow = -1;
    if (const QModelIndexList rows = grdHistory->selectionModel()->selectedRows(); !rows.isEmpty()) {
        selectedRow = rows.first().row();
        selected = rows.first().data(HistoryTableModel::KeyRole).toLongLong();
    }
    const Result<std::int64_t> marker = store_.changeMarker();
    failureShown_ = false;
    if (const Status read = tests_->reload(); !read) {
        readFailed(read);
        return;
    }
    // Taken over only after a good reload. A failed one returns above with the old marker kept, so
    // catchUp still sees the difference and tries again.
    if (marker)
        marker_ = *marker;
    showReading();
    // The test stays selected where it is still near its row (a test stored
    // or deleted meanwhile moves it by a few rows at most).
    if (selected) {
        // Has the pages around the old row read, so that the key can be looked for in them: with a
        // page size of 50, row 120 asks for rows 120, 70 and 170. The inner max keeps the upper
        // bound at 0 for an empty table, as clamp needs bounds in order.
        for (int near : {selectedRow, selectedRow - HistoryTableModel::pageSize, selectedRow + HistoryTableModel::pageSize})
            tests_->test(std::clamp(near, 0, std::max(0, tests_->rowCount() - 1)));
        // A test that is gone, or has moved further than these pages, is not selected again.
        if (const int row = tests_->cachedRowOf(*selected); row >= 0)
            selectRow(row);
    }
}

// Compares markers before reading anything else, so coming back to an unchanged history leaves
// selection and scroll position alone.
void frmHistory::catchUp()
{
    if (name_.isNull())
        return;
    const Result<std::int64_t> marker = store_.changeMarker();
    // What cannot be read now stays as it was shown.
    if (marker && *marker != marker_)
        readAgain();
}

void frmHistory::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes both when the window gains and when it loses activation; only gaining
    // it leads to a read.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        catchUp();
}

bool frmHistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdHistory && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelected();
            // Stops the key here, so the table does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reached by double click and by Enter. Does nothing without a selected row or without a function
// to open tests with.
void frmHistory::openSelected()
{
    const QModelIndexList rows = grdHistory->selectionModel()->selectedRows();
    if (rows.isEmpty() || !openTest_)
        return;
    const QVariant key = rows.first().data(HistoryTableModel::KeyRole);
    // An invalid variant would convert to 0 and ask for a test with that key, so a row that gives
    // no key opens nothing.
    if (key.isValid())
        openTest_(key.toLongLong());
}

// Used by a click on a chart point and by readAgain. A row outside the table is ignored, which
// matters if the table shrank meanwhile.
void frmHistory::selectRow(int row)
{
    if (row < 0 || row >= tests_->rowCount())
        return;
    tests_->test(row);  // its page is read first, wherever it is
    const QModelIndex at = tests_->index(row, 0);
    // Makes the row current as well as selected, so the arrow keys go on from it.
    grdHistory->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grdHistory->scrollTo(at);
}

// Gives nothing only when the read failed, which is passed to readFailed here. A customer without
// tests gets an empty series instead, without a read of the store.
std::optional<history::Series> frmHistory::seriesOf(Reading reading)
{
    if (tests_->rowCount() == 0) {
        history::Series none;
        none.reading = reading;
        return none;
    }
    auto series = history::readingSeries(store_.history(), name_, reading, tests_->newestKey(), mostTrendPoints, QLocale());
    if (!series) {
        readFailed(series.status());
        return std::nullopt;
    }
    return std::move(*series);
}

// Redraws the chart for the chosen reading. After a failed read it sets an empty series of that
// reading, so the old curve does not stay under the new choice.
void frmHistory::showReading()
{
    const auto reading = Reading(cboReading->currentData().toInt());
    std::optional<history::Series> series = seriesOf(reading);
    if (!series) {
        series.emplace();
        series->reading = reading;
    }
    picTrend->setSeries(std::move(*series));
    const int count = tests_->rowCount();
    // The note appears only above the limit: with a limit of 5000, 5000 tests show no note, and
    // 6200 say that the newest 5,000 of 6,200 are shown, with separators as the locale has them.
    lblTrendLimit->setVisible(count > mostTrendPoints);
    if (count > mostTrendPoints)
        lblTrendLimit->setText(QStringLiteral("The chart shows the newest %1 of this customer's %2 tests.")
                                   .arg(locale().toString(mostTrendPoints), locale().toString(count)));
}

void frmHistory::readFailed(const Status& status)
{
    // exchange sets the flag and gives its old value, so when table and chart both fail in one
    // reading a single message appears. showName and readAgain clear the flag.
    if (std::exchange(failureShown_, true))
        return;
    reportFailure(QStringLiteral("The history could not be read."),
                  status.message() + lineBreak() + lineBreak()
                      + QStringLiteral("The window shows no more than could be read. It is read again when you "
                                       "come back to it after the records have changed, or when you press History "
                                       "again."));
}

void frmHistory::reportFailure(const QString& what, const QString& why)
{
    desktop::showError(this, what, why);
}

// Asks where to save, starting in the documents folder, or in the home folder when there is none.
// Gives an empty path when the user cancels.
QString frmHistory::savePath(const QString& title, const QString& suggested)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // Takes what follows the last dot, so "A.B.csv" gives "csv" and the filter "CSV files
    // (*.csv)".
    const QString extension = suggested.section(u'.', -1);
    return QFileDialog::getSaveFileName(this, title, QDir(folder).filePath(suggested),
                                        QStringLiteral("%1 files (*.%2)").arg(extension.toUpper(), extension));
}

void frmHistory::cmdExport_Click()
{
    const QString path = savePath(QStringLiteral("Export CSV"),
                                  history::suggestedFileName(QString::fromUtf8(name_), QStringLiteral("csv")));
    if (path.isEmpty())
        return;
    // Works from the store's history and not from the table model, which reads its tests page by
    // page.
    const std::optional<QString> failed
        = history::exportHistory(store_.history(), name_, tests_->newestKey(), path);
    if (failed)
        reportFailure(QStringLiteral("The history could not be exported."), *failed);
}

// Collects what the printed and the saved report need, or gives nothing when it cannot be made.
// The tests must be in place before planOfLatest, which takes the first of them.
std::optional<history_report::Report> frmHistory::report()
{
    history_report::Report report;
    report.customer = QString::fromUtf8(name_);
    report.printedAt = QDateTime::currentDateTime();
    report.locale = QLocale();
    if (tests_->rowCount() == 0) {
        reportFailure(QStringLiteral("There is no report to make."),
                      QStringLiteral("No test is stored under this name."));
        return std::nullopt;
    }
    // Reads at most mostRows tests, starting from the newest.
    auto newest = store_.history().historyPage(name_, tests_->newestKey(), 0, history_report::mostRows);
    if (!newest) {
        reportFailure(QStringLiteral("The report could not be made."), newest.status().message());
        return std::nullopt;
    }
    for (records::HistoryTest& test : *newest)
        report.newestFirst.push_back(std::move(test.test));
    // The number of all the customer's tests, which can be larger than the number of rows read
    // above.
    report.testCount = tests_->rowCount();
    // The report shows the trend of the index whatever the chart shows. The chart's series is
    // copied if it is that one, which saves a read; otherwise it is read here.
    if (picTrend->series().reading == Reading::Index && cboReading->currentIndex() == 0) {
        report.indexTrend = picTrend->series();
    } else {
        auto index = seriesOf(Reading::Index);
        if (!index)
            return std::nullopt;
        report.indexTrend = std::move(*index);
    }
    report.plan = planOfLatest(report);
    return report;
}

// Needs at least one test in newestFirst. It gives no plan, and no message, when the pool cannot
// be read, none is kept or no plan can be made; the report then goes out without one.
std::optional<plan_document::PlanDocument> frmHistory::planOfLatest(const history_report::Report& report)
{
    // The plan the dosing window first proposes for the latest test, when
    // the customer's pool is kept; records without pools give none.
    const auto profile = store_.poolProfile(report.customer);
    // Two cases in one test: the read itself failed, or it worked and found no pool for this
    // customer.
    if (!profile || !profile->has_value())
        return std::nullopt;
    const records::WaterTest& latest = report.newestFirst.front();
    // Values go in by position, so their order matters. A field with no value in the record
    // becomes an empty text, like a reading that was not typed.
    const evaluation::SampleReadings readings{latest.Temp.value_or(QString()),       latest.CalciumHardness.value_or(QString()),
                                              latest.Alkalinity.value_or(QString()), latest.pH.value_or(QString()),
                                              latest.CA.value_or(QString()),         latest.Salt.value_or(QString()),
                                              latest.CL.value_or(QString())};
    const auto made = dosing::planForProfile(readings, **profile, dosing::savedStrengths(), report.locale);
    if (!made)
        return std::nullopt;
    const dosing::PoolForm form = dosing::formOf(**profile, report.locale);
    return plan_document::PlanDocument{report.customer, dosing::poolText(form, report.locale), report.printedAt,
                                       report.locale, latest.Date.value_or(QString()), readings, made->plan};
}

void frmHistory::cmdReport_Click()
{
    // report has its own messages for a failure, so nothing more is said here.
    const auto made = report();
    if (!made)
        return;
    if (!history_report::printOnDefaultPrinter(*made))
        reportFailure(QStringLiteral("The report could not be printed."),
                      QStringLiteral("There is no default printer, or it did not take the job. Set up a printer "
                                     "as the default one, or press Save PDF and print the file."));
}

void frmHistory::cmdPdf_Click()
{
    // Made before the path is asked for, so a customer without tests gets the message and not a
    // file dialog first.
    const auto made = report();
    if (!made)
        return;
    const QString path = savePath(QStringLiteral("Save PDF"),
                                  history::suggestedFileName(QString::fromUtf8(name_), QStringLiteral("pdf")));
    if (path.isEmpty())
        return;
    if (const std::optional<QString> failed = history_report::savePdf(path, *made))
        reportFailure(QStringLiteral("The report could not be saved."), *failed);
}
