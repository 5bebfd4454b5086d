#pragma once

#include "core/history/history_rows.h"
#include "core/records/water_test_store.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class HistoryTableModel;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class TrendChart;

namespace history_report {
struct Report;
}
namespace plan_document {
struct PlanDocument;
}

// The history window: one customer's stored tests, newest first, in a table
// (grdHistory), the trend of one reading over time (picTrend, the reading
// chosen in cboReading, the index at first), and the commands that take the
// history away: Export CSV, Print Report and Save PDF. It reads the tests
// of the name exactly as stored, a page at a time, from the records the
// database window uses, and follows changes as that window's list does: the
// store says when its commands changed the records, and another program's
// changes are caught up with when the window becomes active again. Enter or a double click on a
// row opens that test on the main window, as the database window's Open does.
class frmHistory : public QWidget {
    Q_OBJECT
public:
    // Opens the stored test with a key on the main window (the database window's Open).
    using OpenTest = std::function<void(std::int64_t key)>;

    frmHistory(records::WaterTestStore& store, OpenTest openTest, QWidget* parent = nullptr);
    ~frmHistory() override;

    // Shows the history of `name` (its stored bytes): the window's title,
    // the table and the chart are read afresh. A failure to read is said.
    void showName(const QByteArray& name);
    const QByteArray& name() const { return name_; }

    // Reads the history again, keeping the selected test selected while it
    // is there: after the store's own commands, and when another program
    // changed the stored tests (catchUp()).
    void readAgain();
    void catchUp();

    // The most tests the chart shows: the newest ones. A chart a screen
    // wide shows no more, and a customer's tests of a hundred years are
    // read at once; a line under the chart says when it shows fewer.
    static int mostTrendPoints;

    QTableView* grdHistory = nullptr;
    QLabel* lblReading = nullptr;
    QComboBox* cboReading = nullptr;
    TrendChart* picTrend = nullptr;
    QLabel* lblTrendLimit = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdReport = nullptr;
    QPushButton* cmdPdf = nullptr;

    HistoryTableModel& tests() { return *tests_; }

public slots:
    void cmdExport_Click();
    void cmdReport_Click();
    void cmdPdf_Click();
    // Selects the row of a test (and scrolls to it): a point of the chart.
    void selectRow(int row);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openSelected();
    void showReading();
    std::optional<history::Series> seriesOf(history::Reading reading);
    std::optional<history_report::Report> report();
    // The dosing plan of the report's latest test, when the customer's pool is kept.
    std::optional<plan_document::PlanDocument> planOfLatest(const history_report::Report& report);
    QString savePath(const QString& title, const QString& suggested);
    void reportFailure(const QString& what, const QString& why);
    void readFailed(const records::Status& status);

    records::WaterTestStore& store_;
    OpenTest openTest_;
    QByteArray name_;
    HistoryTableModel* tests_ = nullptr;
    std::int64_t marker_ = 0;
    bool failureShown_ = false;
};
