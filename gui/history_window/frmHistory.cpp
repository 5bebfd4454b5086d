#include "gui/history_window/frmHistory.h"

#include "business_settings.h"
#include "gui/desktop/desktop.h"
#include "core/evaluation/water_balance.h"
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
#include <QTableView>

#include <algorithm>
#include <utility>

using records::Result;
using records::Status;
using history::Reading;

namespace {

// Tests of a long history read for the export a page at a time.
constexpr int exportPage = 2000;
// Stored values turned into a chart's points a few thousand at a time, so a
// long history is never held as whole tests.
constexpr std::size_t seriesChunk = 4096;

// The column of the records file a reading is stored in.
std::size_t columnOf(Reading reading)
{
    const history::TestField field = history::infoOf(reading).field;
    for (std::size_t i = 0; i < records::waterTestColumns.size(); ++i) {
        if (records::waterTestColumns[i].field == field)
            return i;
    }
    return 0;
}

QString lineBreak()
{
    return QString::fromUtf16(evaluation::lineBreak);
}

} // namespace

// Each chunk of tests gives its points by seriesOf, and they are put together
// in the order seriesOf keeps: the dated points by date, tests of one date in
// the order they were stored, then the undated ones in that order.
history::Series history::seriesOfValues(const std::vector<records::HistoryValue>& values, Reading reading,
                                        const QLocale& locale)
{
    const history::TestField field = history::infoOf(reading).field;
    history::Series whole;
    whole.reading = reading;
    std::vector<history::SeriesPoint> undated;
    // From the oldest chunk on: within each, seriesOf kept the order of storing.
    const std::size_t chunks = (values.size() + seriesChunk - 1) / seriesChunk;
    for (std::size_t chunk = chunks; chunk-- > 0;) {
        const std::size_t first = chunk * seriesChunk;
        const std::size_t last = std::min(values.size(), first + seriesChunk);
        std::vector<records::WaterTest> tests(last - first);
        for (std::size_t i = first; i < last; ++i) {
            tests[i - first].Date = values[i].date;
            tests[i - first].*field = values[i].value;
        }
        history::Series part = history::seriesOf(tests, reading, locale);
        whole.notNumbers += part.notNumbers;
        for (std::size_t i = 0; i < part.points.size(); ++i) {
            history::SeriesPoint& point = part.points[i];
            point.row += int(first);
            (int(i) < part.dated() ? whole.points : undated).push_back(std::move(point));
        }
    }
    std::stable_sort(whole.points.begin(), whole.points.end(),
                     [](const history::SeriesPoint& a, const history::SeriesPoint& b) { return *a.when < *b.when; });
    whole.undated = int(undated.size());
    whole.points.insert(whole.points.end(), std::make_move_iterator(undated.begin()),
                        std::make_move_iterator(undated.end()));
    return whole;
}

int frmHistory::mostTrendPoints = 5000;

frmHistory::frmHistory(records::RecordsBackend& records, OpenTest openTest, QWidget* parent)
    : QWidget(parent, Qt::Window), records_(records), history_(records.history()),
      openTest_(std::move(openTest))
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
    grdHistory->horizontalHeader()->setResizeContentsPrecision(0);
    const QFontMetrics header(grdHistory->horizontalHeader()->font());
    for (int column = 0; column < int(history::tableColumns.size()); ++column) {
        const QString title = QString::fromLatin1(history::tableColumns[std::size_t(column)].title);
        grdHistory->setColumnWidth(column, std::max(header.horizontalAdvance(title) + 24,
                                                    grdHistory->fontMetrics().horizontalAdvance(u'0') * 6));
    }
    grdHistory->setColumnWidth(history::dateColumn, grdHistory->fontMetrics().horizontalAdvance(u'0') * 22);
    grdHistory->horizontalHeader()->setStretchLastSection(true);
    grdHistory->setAccessibleName(QStringLiteral("Stored tests of the customer, newest first"));
    grdHistory->installEventFilter(this);
    connect(grdHistory, &QAbstractItemView::doubleClicked, this, &frmHistory::openSelected);
    connect(tests_, &HistoryTableModel::readFailed, this, &frmHistory::readFailed);
    connect(tests_, &HistoryTableModel::staleSeen, this, &frmHistory::readAgain);

    lblReading = new QLabel(QStringLiteral("&Reading:"), this);
    lblReading->setObjectName(QStringLiteral("lblReading"));
    cboReading = new QComboBox(this);
    cboReading->setObjectName(QStringLiteral("cboReading"));
    for (const history::ReadingInfo& info : history::trendReadings)
        cboReading->addItem(QString::fromLatin1(info.label), int(info.reading));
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

    setTabOrder(grdHistory, cboReading);
    setTabOrder(cboReading, cmdExport);
    setTabOrder(cmdExport, cmdReport);
    setTabOrder(cmdReport, cmdPdf);
}

frmHistory::~frmHistory() = default;

void frmHistory::showName(const QByteArray& name)
{
    name_ = name;
    history_report::Report titled;
    titled.customer = QString::fromUtf8(name_);
    setWindowTitle(history_report::titleOf(titled));
    failureShown_ = false;
    if (!history_) {
        readFailed(Status::failure(records::Cause::Failed, {}, QStringLiteral("These records keep no history.")));
        return;
    }
    // The marker first: a change that lands after it is seen next time.
    const Result<std::int64_t> marker = records_.changeMarker();
    marker_ = marker ? *marker : 0;
    const Status read = marker ? tests_->reload(history_, name_) : marker.status();
    if (!marker)
        tests_->reload(nullptr, name_);
    grdHistory->selectionModel()->clearSelection();
    grdHistory->scrollToTop();
    if (!read) {
        picTrend->setSeries(history::Series{});
        readFailed(read);
        return;
    }
    showReading();
}

void frmHistory::readAgain()
{
    if (!history_)
        return;
    std::optional<std::int64_t> selected;
    int selectedRow = -1;
    if (const QModelIndexList rows = grdHistory->selectionModel()->selectedRows(); !rows.isEmpty()) {
        selectedRow = rows.first().row();
        selected = rows.first().data(HistoryTableModel::KeyRole).toLongLong();
    }
    const Result<std::int64_t> marker = records_.changeMarker();
    failureShown_ = false;
    if (const Status read = tests_->reload(); !read) {
        readFailed(read);
        return;
    }
    if (marker)
        marker_ = *marker;
    showReading();
    // The test stays selected where it is still near its row (a test stored
    // or deleted meanwhile moves it by a few rows at most).
    if (selected) {
        for (int near : {selectedRow, selectedRow - HistoryTableModel::pageSize, selectedRow + HistoryTableModel::pageSize})
            tests_->test(std::clamp(near, 0, std::max(0, tests_->rowCount() - 1)));
        if (const int row = tests_->cachedRowOf(*selected); row >= 0)
            selectRow(row);
    }
}

void frmHistory::catchUp()
{
    if (!history_ || name_.isNull())
        return;
    const Result<std::int64_t> marker = records_.changeMarker();
    // What cannot be read now stays as it was shown.
    if (marker && *marker != marker_)
        readAgain();
}

void frmHistory::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        catchUp();
}

bool frmHistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdHistory && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmHistory::openSelected()
{
    const QModelIndexList rows = grdHistory->selectionModel()->selectedRows();
    if (rows.isEmpty() || !openTest_)
        return;
    const QVariant key = rows.first().data(HistoryTableModel::KeyRole);
    if (key.isValid())
        openTest_(key.toLongLong());
}

void frmHistory::selectRow(int row)
{
    if (row < 0 || row >= tests_->rowCount())
        return;
    tests_->test(row);  // its page is read first, wherever it is
    const QModelIndex at = tests_->index(row, 0);
    grdHistory->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grdHistory->scrollTo(at);
}

std::optional<history::Series> frmHistory::seriesOf(Reading reading)
{
    if (!history_ || tests_->rowCount() == 0) {
        history::Series none;
        none.reading = reading;
        return none;
    }
    const auto values = history_->historyValues(name_, columnOf(reading), tests_->newestKey(), mostTrendPoints);
    if (!values) {
        readFailed(values.status());
        return std::nullopt;
    }
    return history::seriesOfValues(*values, reading, QLocale());
}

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
    lblTrendLimit->setVisible(count > mostTrendPoints);
    if (count > mostTrendPoints)
        lblTrendLimit->setText(QStringLiteral("The chart shows the newest %1 of this customer's %2 tests.")
                                   .arg(locale().toString(mostTrendPoints), locale().toString(count)));
}

void frmHistory::readFailed(const Status& status)
{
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
    desktop::Message message;
    message.icon = QMessageBox::Critical;
    message.title = QLatin1String(business::appTitle);
    message.text = what + lineBreak() + lineBreak() + why;
    desktop::showMessage(this, message);
}

QString frmHistory::savePath(const QString& title, const QString& suggested)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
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
    const QString failure = QStringLiteral("The history could not be exported.");
    // Written beside the file and put in its place only when whole: a
    // failure on the way leaves what was there (or nothing).
    history::CsvFile file(path);
    std::optional<QString> failed = file.open();
    const std::int64_t count = tests_->rowCount();
    for (std::int64_t skip = 0; !failed && history_ && skip < count; skip += exportPage) {
        auto page = history_->historyPage(name_, tests_->newestKey(), skip, exportPage);
        if (!page) {
            reportFailure(failure, page.status().message() + lineBreak() + lineBreak()
                                       + QStringLiteral("No file was written. Try again once the records can be read."));
            return;
        }
        std::vector<records::WaterTest> tests;
        tests.reserve(page->size());
        for (records::HistoryTest& test : *page)
            tests.push_back(std::move(test.test));
        failed = file.append(tests);
        if (int(page->size()) < exportPage)
            break;
    }
    if (!failed)
        failed = file.commit();
    if (failed)
        reportFailure(failure, *failed);
}

std::optional<history_report::Report> frmHistory::report()
{
    history_report::Report report;
    report.customer = QString::fromUtf8(name_);
    report.printedAt = QDateTime::currentDateTime();
    report.locale = QLocale();
    if (!history_ || tests_->rowCount() == 0) {
        reportFailure(QStringLiteral("There is no report to make."),
                      QStringLiteral("No test is stored under this name."));
        return std::nullopt;
    }
    auto newest = history_->historyPage(name_, tests_->newestKey(), 0, history_report::mostRows);
    if (!newest) {
        reportFailure(QStringLiteral("The report could not be made."), newest.status().message());
        return std::nullopt;
    }
    for (records::HistoryTest& test : *newest)
        report.newestFirst.push_back(std::move(test.test));
    report.testCount = tests_->rowCount();
    if (picTrend->series().reading == Reading::Index && cboReading->currentIndex() == 0) {
        report.indexTrend = picTrend->series();
    } else {
        auto index = seriesOf(Reading::Index);
        if (!index)
            return std::nullopt;
        report.indexTrend = std::move(*index);
    }
    return report;
}

void frmHistory::cmdReport_Click()
{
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
