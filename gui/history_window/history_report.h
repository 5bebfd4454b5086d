#pragma once

#include "core/history/history_rows.h"
#include "core/records/water_test.h"
#include "gui/dose_window/plan_document.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

class QPagedPaintDevice;

// The report a technician hands a customer: one or two pages with the
// business's name, telephone, address and web address; the customer's name
// and the date printed; the latest test with every reading given, its index,
// verdict and colour and the advice, by the main window's rules applied to
// the stored readings; the trend of the index; and a table of the earlier
// tests, newest first; and, when the customer's pool is kept, the dosing
// plan for the latest test on pages of its own after them (not counted in
// the report's "Page 1 of 2"). Text is drawn as text (a PDF's words can be
// searched and copied), the chart as lines, so both are sharp at any
// resolution.
namespace history_report {

struct Report {
    QString customer;                                 // the name the tests are filed under
    std::vector<records::WaterTest> newestFirst;     // the customer's tests, newest first by their moment
                                                      // (records_history.h); the first is the latest
    QDateTime printedAt;
    QLocale locale;                                   // this PC's: the printed date, the page size, and how
                                                      // a test without a stored locale is read (a test with
                                                      // one is read in it)
    // For a long history, newestFirst may hold only the newest tests (the
    // two pages show at most `mostRows`), with the count of all of them and
    // the trend of all their indexes; by default both come from newestFirst.
    std::optional<int> testCount = std::nullopt;
    std::optional<history::Series> indexTrend = std::nullopt;
    // The dosing plan for the latest test, when the customer's pool is kept:
    // on pages of its own after the report's.
    std::optional<plan_document::PlanDocument> plan = std::nullopt;
};

// More tests than the two pages can ever show, the latest included.
inline constexpr int mostRows = 150;

// What the pages hold.
struct Laid {
    int pages = 0;
    int earlierShown = 0;     // earlier tests in the table
    int earlierLeftOut = 0;   // earlier tests that did not fit on the two pages
    int planPages = 0;        // the dosing plan's, after them
};

// The most pages a report takes: the first, and one more for the earlier
// tests that do not fit on it. Tests beyond them are left out, and the last
// line of the table says how many.
inline constexpr int mostPages = 2;

// Lays the report out on `device` from its first page on, in its resolution
// and page size. None when painting on the device could not begin or end.
std::optional<Laid> paint(QPagedPaintDevice& device, const Report& report);

// Prints the report on the default printer without a dialog, as Print
// Screen prints the main window. False when there is no default printer or
// the job could not be printed.
bool printOnDefaultPrinter(const Report& report);

// Writes the report as a PDF file at `path` (A4, or Letter where the locale
// measures in US units; 300 dpi) through a files::SafeFile: a temporary file
// beside it that replaces the file only once it is whole, never through a
// link or onto anything but a file of the user's own, readable by the user
// only. None on success, else a message for a message box that says which
// file could not be written, why, and what became of it.
std::optional<QString> savePdf(const QString& path, const Report& report);

// The job's and the document's title: "History - NAME" (the name shortened).
QString titleOf(const Report& report);

} // namespace history_report
