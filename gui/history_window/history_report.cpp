/*
 * Lays out one customer's water tests as a paged report on a paged paint device, so print and PDF
 * come from the same paint(). The first page takes the header, the newest test with a fresh
 * evaluation of its readings, the index chart and as many earlier tests as fit; a second page
 * takes more of them, and a dosing plan, when given, follows on a new page. The drawing functions
 * share one Pages cursor: each starts at its y and leaves y below what it drew, so their order is
 * the order on paper. Only the footer places itself, at the page's bottom, and therefore comes
 * last on each page.
 */
#include "gui/history_window/history_report.h"

#include "business_settings.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/paged_document.h"
#include "gui/desktop/print_screen.h"
#include "core/evaluation/sample_evaluation.h"
#include "core/history/history_rows.h"
#include "gui/history_window/trend_chart.h"
#include "core/records/date_stamp.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <array>

namespace history_report {

namespace {

using evaluation::EvaluationStep;
using history::TestField;
using records::WaterTest;

using paged_document::linesOf;
using paged_document::marginMm;
using paged_document::pageFont;

QColor colourOf(evaluation::Rgb rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Paints on one page after another, top to bottom, in the device's units.
struct Pages : paged_document::Cursor {

    // One line of text in `font`, shortened to the width with an ellipsis
    // (line breaks shown as symbols), at `y`; returns its height.
    qreal line(const QString& text, const QFont& font, const QColor& colour, qreal left, qreal width,
               Qt::Alignment alignment = Qt::AlignLeft)
    {
        // Measured against the device, since the same point size covers a different number of
        // units on each printer or PDF. y is not moved here: a caller adds the returned height, or
        // ignores it to put another text on the same line, as drawHeader does with a label and its
        // value.
        const QFontMetricsF metrics(font, &device);
        painter.setFont(font);
        painter.setPen(colour);
        const QString shown = metrics.elidedText(records::shownInCell(text), Qt::ElideRight, width);
        painter.drawText(QRectF(left, y, width, metrics.lineSpacing()), alignment | Qt::AlignVCenter, shown);
        return metrics.lineSpacing();
    }
};

// Draws two halves side by side from the same top, the business name on the left and the contact
// details on the right, then the customer and the print date across the full width.
void drawHeader(Pages& page, const Report& report)
{
    const qreal top = page.y;
    const qreal half = page.area.width() / 2;
    const qreal right = page.area.left() + half;
    page.y += page.line(QString::fromLatin1(business::name), pageFont(20, true), Qt::black, page.area.left(), half);
    page.y += page.line(QStringLiteral("Water test history"), pageFont(12), QColor(0, 0, 128), page.area.left(), half);
    const qreal leftBottom = page.y;

    // The contact details in the main window's colours.
    page.y = top;
    page.y += page.line(QString::fromLatin1(business::telephone), fonts::font(fonts::arialBlack, 10), QColor(0, 0, 192),
                        right, half, Qt::AlignRight);
    for (const char* line : {business::postalLine1, business::postalLine2, business::postalLine3})
        page.y += page.line(QString::fromLatin1(line), pageFont(9, true), QColor(255, 0, 0), right, half, Qt::AlignRight);
    page.y += page.line(QString::fromLatin1(business::webAddress), pageFont(9.75, true), QColor(192, 0, 0), right,
                        half, Qt::AlignRight);
    // Whichever half is taller decides where the rule goes, so neither half can run through it.
    page.y = std::max(page.y, leftBottom) + page.mm(2);
    page.rule(page.mm(3));

    const qreal labelWidth = page.mm(22);
    const qreal width = page.area.width() - labelWidth;
    const QFont label = pageFont(10);
    // The label's height is dropped on purpose: the value goes on the same line, and its own
    // height then moves y.
    page.line(QStringLiteral("Customer:"), label, Qt::darkGray, page.area.left(), labelWidth);
    page.y += page.line(report.customer, pageFont(12, true), Qt::black, page.area.left() + labelWidth, width);
    page.line(QStringLiteral("Printed:"), label, Qt::darkGray, page.area.left(), labelWidth);
    page.y += page.line(date_stamp::dateStamp(report.printedAt, report.locale), label, Qt::black,
                        page.area.left() + labelWidth, width);
    page.y += page.mm(3);
}

// Words the step at which an evaluation stopped, without a full stop, which whyFailed adds. The
// reading is named by its caption from the records, so the wording follows the captions.
QString stepText(EvaluationStep step)
{
    const auto reading = [](records::FieldValue WaterTest::*field, const char* fault) {
        return QStringLiteral("the %1 reading is %2").arg(QLatin1String(records::captionOf(field)), QLatin1String(fault));
    };
    // There is no default, so a compiler that checks switches can point out a step added later
    // without a text. Chlorine leaves the switch to reach the return at the end, which gives every
    // path a value.
    switch (step) {
    case EvaluationStep::Temperature:
        return reading(&WaterTest::Temp, "missing, not a number or below 0");
    case EvaluationStep::Calcium:
        return reading(&WaterTest::CalciumHardness, "missing, not a number or below 0");
    case EvaluationStep::Alkalinity:
        return reading(&WaterTest::Alkalinity, "missing, not a number or below 0");
    case EvaluationStep::pH:
        return reading(&WaterTest::pH, "missing or not a number");
    case EvaluationStep::Index:
        return QStringLiteral("the index is too large to compute");
    case EvaluationStep::CyanuricAcid:
        return reading(&WaterTest::CA, "not a number");
    case EvaluationStep::Salt:
        return reading(&WaterTest::Salt, "not a number");
    case EvaluationStep::Chlorine:
        break;
    }
    return reading(&WaterTest::CL, "not a number");
}

// Why an evaluation stopped, as a sentence's end: the reading refused, with
// its range, or the step's fault.
QString whyFailed(const evaluation::SampleEvaluation& evaluated)
{
    // A refused reading comes first, with its text used as it stands. Otherwise failedAt is
    // dereferenced, so call this only for an evaluation that has one of the two set.
    if (evaluated.refused)
        return evaluated.refused->text;
    return stepText(*evaluated.failedAt) + u'.';
}

// An absent value becomes an empty string, so a reading never stored and one stored empty are
// treated alike by the callers.
QString text(const records::FieldValue& value)
{
    return value.value_or(QString());
}

// Draws the newest test: its date, the readings given, and a box with the index beside the verdict
// and advice. The readings are evaluated anew here; the stored index is printed only when that
// yields no verdict.
void drawLatest(Pages& page, const WaterTest& latest, const QLocale& locale)
{
    page.y += page.line(QStringLiteral("Latest test: ") + text(latest.Date), pageFont(11, true), Qt::black,
                        page.area.left(), page.area.width());
    page.y += page.mm(1.5);

    // Every reading given, three to a line.
    const qreal column = page.area.width() / 3;
    const QFont label = pageFont(9);
    const QFont value = pageFont(9, true);
    const QFontMetricsF labelMetrics(label, &page.device);
    // Counts the readings printed, not the columns looked at, so a skipped empty reading leaves no
    // gap in the grid.
    int shown = 0;
    // The readings in the history table's order, which is the main window's,
    // each with the main window's label: the title and a colon (the notes'
    // has none).
    for (std::size_t c = history::indexCells + 1; c < history::tableColumns.size(); ++c) {
        const history::TableColumn& reading = history::tableColumns[c];
        const QString given = text(latest.*reading.field);
        if (given.isEmpty())
            continue;
        // The remainder picks the column: the fifth reading printed has shown = 4, and 4 % 3 = 1
        // puts it in the middle column of the second line. y moves on only after a third reading.
        const qreal left = page.area.left() + (shown % 3) * column;
        const QString caption = QString::fromLatin1(reading.title) + (reading.field == &WaterTest::Notes ? "" : ":");
        // The width includes a trailing space, which separates label and value and keeps the label
        // itself from being shortened.
        const qreal labelWidth = labelMetrics.horizontalAdvance(caption + u' ');
        page.line(caption, label, Qt::darkGray, left, labelWidth);
        const qreal height = page.line(given, value, Qt::black, left + labelWidth, column - labelWidth - page.mm(2));
        if (++shown % 3 == 0)
            page.y += height * 1.2;
    }
    // Closes a line that was begun but not filled. With 7 readings the loop moved y twice, for the
    // first 6, and this adds the third line; with 6, or none, nothing is added.
    if (shown % 3 != 0)
        page.y += labelMetrics.lineSpacing() * 1.2;
    page.y += page.mm(2);

    // The index, its verdict and the advice, as the main window gives them.
    // The readings read in the format they were written in.
    const evaluation::SampleEvaluation evaluated = evaluation::evaluateSample(
        {text(latest.Temp), text(latest.CalciumHardness), text(latest.Alkalinity), text(latest.pH), text(latest.CA),
         text(latest.Salt), text(latest.CL)},
        records::localeOf(latest, locale));
    const QRectF box(page.area.left(), page.y, page.mm(28), page.mm(16));
    QStringList lines;
    // Three outcomes are told apart: a verdict with its advice, a verdict whose later advice
    // stopped at some step, and no verdict at all, which gives a grey box and the reason.
    if (evaluated.verdict) {
        const evaluation::VerdictLook look = evaluation::lookOf(*evaluated.verdict);
        page.painter.fillRect(box, colourOf(look.colour));
        // Joined into one line because the first entry of lines is the one drawn bold below; the
        // advice keeps its separate lines.
        lines << linesOf(look.text).join(u' ');
        lines << linesOf(evaluation::adviceWithMarks(evaluated));
        if (evaluated.failedAt)
            lines << QStringLiteral("No further advice: ") + whyFailed(evaluated);
    } else {
        page.painter.fillRect(box, QColor(224, 224, 224));
        lines << QStringLiteral("These readings cannot be evaluated: ") + whyFailed(evaluated);
    }
    page.painter.setPen(QPen(Qt::black, page.mm(0.2)));
    page.painter.drawRect(box);
    page.painter.setFont(pageFont(20, true));
    // With a verdict the box shows the index just computed. Without one it shows the stored index,
    // which is text of any length and so is shortened to the box.
    page.painter.drawText(box, Qt::AlignCenter,
                          evaluated.verdict ? evaluated.shownIndex : QFontMetricsF(pageFont(20, true), &page.device)
                                                                          .elidedText(text(latest.Langelier), Qt::ElideRight, box.width()));

    const qreal top = page.y;
    const qreal left = box.right() + page.mm(4);
    page.line(QStringLiteral("Langelier Index"), pageFont(9), Qt::darkGray, left, page.area.right() - left);
    page.y += QFontMetricsF(pageFont(9), &page.device).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
        page.y += page.line(lines.at(i), pageFont(10, i == 0), Qt::black, left, page.area.right() - left);
    // The text may be shorter or taller than the 16 mm box, and the next part starts 4 mm below
    // the lower of the two: 10 mm of text gives 20 mm from the top, 20 mm of text gives 24 mm.
    page.y = std::max(page.y, top + box.height()) + page.mm(4);
}

// Uses the trend supplied with the report if there is one; otherwise it is built from newestFirst
// and covers just the tests at hand. The chart's height is fixed, so the number of points does not
// change the room left for the table.
void drawChart(Pages& page, const Report& report)
{
    page.y += page.line(QStringLiteral("Langelier Index over time"), pageFont(11, true), Qt::black,
                        page.area.left(), page.area.width());
    const QRectF area(page.area.left(), page.y + page.mm(1), page.area.width(), page.mm(62));
    trend_chart::draw(page.painter, area,
                      report.indexTrend ? *report.indexTrend
                                        : history::seriesOf(report.newestFirst, history::Reading::Index, report.locale),
                      {pageFont(8), trend_chart::Colours::forPaper(), report.locale});
    page.y = area.bottom() + page.mm(4);
}

// The earlier tests' table: its columns and their share of the width.
struct EarlierColumn {
    const char* title;
    TestField field;
    qreal share;
};
// The shares add up to 1, which makes the table exactly as wide as the page area. Widening one
// column means taking the same amount from others, or the last column runs past the edge.
constexpr std::array<EarlierColumn, 9> earlierColumns{{
    {records::captionOf(&WaterTest::Date), &WaterTest::Date, 0.24},
    {records::captionOf(&WaterTest::Langelier), &WaterTest::Langelier, 0.095},
    {records::captionOf(&WaterTest::pH), &WaterTest::pH, 0.08},
    {records::captionOf(&WaterTest::Temp), &WaterTest::Temp, 0.08},
    {records::captionOf(&WaterTest::CalciumHardness), &WaterTest::CalciumHardness, 0.095},
    {records::captionOf(&WaterTest::Alkalinity), &WaterTest::Alkalinity, 0.095},
    {records::captionOf(&WaterTest::CA), &WaterTest::CA, 0.11},
    {records::captionOf(&WaterTest::Salt), &WaterTest::Salt, 0.09},
    {records::captionOf(&WaterTest::CL), &WaterTest::CL, 0.115},
}};
// Both drawTableRow and the count of fitting rows in paint() use this height. They must agree, or
// rows would run into the footer or leave room unused.
qreal rowHeight(const Pages& page)
{
    return QFontMetricsF(pageFont(8.5), &page.device).lineSpacing() * 1.35;
}

void drawTableHead(Pages& page)
{
    const QFont font = pageFont(8, true);
    // Room for a title wrapped onto two lines; titles are aligned to the bottom, so those of one
    // line still sit just above the rule.
    const qreal height = QFontMetricsF(font, &page.device).lineSpacing() * 2.2;
    page.painter.setFont(font);
    page.painter.setPen(Qt::black);
    qreal left = page.area.left();
    for (const EarlierColumn& column : earlierColumns) {
        const qreal width = column.share * page.area.width();
        page.painter.drawText(QRectF(left + page.mm(1), page.y, width - page.mm(2), height),
                              Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, QString::fromLatin1(column.title));
        left += width;
    }
    page.y += height + page.mm(0.8);
    page.rule(page.mm(0.5));
}

// Paints in layers: the grey of a shaded row, then the verdict's tint over the index cell, then
// the text. Another order would cover what was drawn before.
void drawTableRow(Pages& page, const WaterTest& test, const QLocale& locale, bool shaded)
{
    const qreal height = rowHeight(page);
    if (shaded)
        page.painter.fillRect(QRectF(page.area.left(), page.y, page.area.width(), height), QColor(242, 242, 242));
    qreal left = page.area.left();
    for (const EarlierColumn& column : earlierColumns) {
        const qreal width = column.share * page.area.width();
        if (column.field == &WaterTest::Langelier) {
            if (const auto verdict = history::indexVerdict(test, locale))
                page.painter.fillRect(QRectF(left, page.y, width, height), trend_chart::verdictTint(*verdict, true));
        }
        const qreal y = page.y;
        // line() draws at page.y, so y is lowered for the moment to centre the text in the taller
        // row, and put back for the next cell. Only after the last cell does y move down a row.
        page.y += (height - QFontMetricsF(pageFont(8.5), &page.device).lineSpacing()) / 2;
        page.line(text(test.*column.field), pageFont(8.5), Qt::black, left + page.mm(1), width - page.mm(2));
        page.y = y;
        left += width;
    }
    page.y += height;
}

// Sets y from the bottom of the area, whatever it was before. Anything drawn afterwards needs y
// set again, as paint() does for its second page.
void drawFooter(Pages& page, int number, int of)
{
    page.y = page.area.bottom() - QFontMetricsF(pageFont(8), &page.device).lineSpacing();
    page.line(QStringLiteral("Page %1 of %2").arg(number).arg(of), pageFont(8), Qt::darkGray, page.area.left(),
              page.area.width(), Qt::AlignRight);
}

QString leftOutText(int count)
{
    return (count == 1 ? QStringLiteral("1 earlier test is not shown")
                       : QStringLiteral("%1 earlier tests are not shown").arg(count))
           + QStringLiteral(": the report holds two pages at most. Export the history as CSV to have them all.");
}

} // namespace

// Paints the whole report and tells how it was laid out, or returns nothing when the device cannot
// begin, start a new page or finish.
std::optional<Laid> paint(QPagedPaintDevice& device, const Report& report)
{
    // Set before the painter begins and before width and height are read, because the margins
    // change the area those two measure.
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&device))
        return std::nullopt;
    Pages page{painter, device, QRectF(0, 0, device.width(), device.height())};

    drawHeader(page, report);
    // Without tests there is no front() to draw, so the report ends here as a single page, before
    // the chart, the table and the plan.
    if (report.newestFirst.empty()) {
        page.y += page.line(QStringLiteral("No test is stored for this customer."), pageFont(11), Qt::black,
                            page.area.left(), page.area.width());
        drawFooter(page, 1, 1);
        return painter.end() ? std::optional<Laid>(Laid{1, 0, 0}) : std::nullopt;
    }
    drawLatest(page, report.newestFirst.front(), report.locale);
    drawChart(page, report);
    page.y += page.line(QStringLiteral("Earlier tests"), pageFont(11, true), Qt::black, page.area.left(),
                        page.area.width());
    page.y += page.mm(1);

    // The customer may have more tests than were handed over. With testCount 500 and 120 tests in
    // newestFirst, earlier is 499 and given is 119; without testCount the two are equal.
    const int earlier = report.testCount.value_or(int(report.newestFirst.size())) - 1;
    const int given = int(report.newestFirst.size()) - 1;  // earlier tests at hand
    const qreal footer = QFontMetricsF(pageFont(8), &device).lineSpacing() + page.mm(2);
    const qreal height = rowHeight(page);
    Laid laid;
    if (earlier == 0) {
        page.y += page.line(QStringLiteral("No earlier tests."), pageFont(9), Qt::black, page.area.left(),
                            page.area.width());
    } else {
        drawTableHead(page);
    }
    // The rows that fit on this page, keeping room for the line that says
    // how many are left out when this is the last page.
    const auto fitting = [&](qreal bottom, bool last, int remaining) {
        // Never below 0, even when y is already past the bottom. On the last page two rows are
        // given up for the line about tests left out, but only if some are: with room for 30 rows,
        // 50 remaining give 28, while 30 remaining give all 30.
        int rows = std::max(0, int((bottom - page.y) / height));
        if (last && rows < remaining)
            rows = std::max(0, rows - 2);
        return std::min(rows, remaining);
    };
    const qreal bottom = page.area.bottom() - footer;
    // Fitted as not the last page, since what does not fit goes on to the second. The row count is
    // limited to the tests at hand, while the page count compares against all earlier tests.
    const int first = std::min(fitting(bottom, false, earlier), given);
    laid.pages = first < earlier ? mostPages : 1;
    // Index 0 is the latest test, already drawn above, so the earlier ones start at 1.
    for (int i = 0; i < first; ++i)
        drawTableRow(page, report.newestFirst[std::size_t(1 + i)], report.locale, i % 2 == 1);
    drawFooter(page, 1, laid.pages);
    laid.earlierShown = first;

    if (laid.pages == mostPages) {
        if (!device.newPage())
            return std::nullopt;
        // The footer left y at the bottom of the page before.
        page.y = page.area.top();
        drawTableHead(page);
        // Continuing with 499 earlier tests and 119 at hand: if 15 went on the first page and this
        // one has room for 40 rows, 484 remain, so 38 are drawn. That makes 53 shown and 446 left
        // out.
        const int second = std::min(fitting(bottom, true, earlier - first), given - first);
        for (int i = 0; i < second; ++i)
            drawTableRow(page, report.newestFirst[std::size_t(1 + first + i)], report.locale, i % 2 == 1);
        laid.earlierShown += second;
        laid.earlierLeftOut = earlier - laid.earlierShown;
        if (laid.earlierLeftOut > 0) {
            page.y += page.mm(2);
            page.line(leftOutText(laid.earlierLeftOut), pageFont(9, true), Qt::black, page.area.left(),
                      page.area.width());
        }
        drawFooter(page, 2, 2);
    }
    if (report.plan) {
        if (!device.newPage())
            return std::nullopt;
        // The page just begun counts as 1, and paintSection's result is added to it. These pages
        // are kept apart from laid.pages, which the footers above use for their total.
        laid.planPages = 1 + plan_document::paintSection(painter, device, page.area, page.area.top(), *report.plan,
                                                         QStringLiteral("Dosing plan for the latest test"));
    }
    // Finishing can fail too, so a layout is returned only once the device has accepted
    // everything.
    if (!painter.end())
        return std::nullopt;
    return laid;
}

QString titleOf(const Report& report)
{
    QString name = records::shownInCell(report.customer);
    // Names of up to 60 UTF-16 units stay whole; longer ones are cut and get an ellipsis. If the
    // 60th unit is the first half of a surrogate pair, the cut falls at 59, so that no character
    // is split.
    if (name.size() > 60)
        name = name.left(name.at(59).isHighSurrogate() ? 59 : 60) + QChar(0x2026);
    return QStringLiteral("History - ") + name;
}

bool printOnDefaultPrinter(const Report& report)
{
    // The lambda refers to the caller's report, so it is valid only during this call. It reduces
    // the layout to success or failure, as savePdf does.
    return printPagesOnDefaultPrinter(titleOf(report), [&report](QPrinter& printer) {
        return paint(printer, report).has_value();
    });
}

std::optional<QString> savePdf(const QString& path, const Report& report)
{
    return paged_document::savePdf(path, QStringLiteral("The report"), titleOf(report), report.locale,
                                   [&report](QPagedPaintDevice& device) { return paint(device, report).has_value(); });
}

} // namespace history_report
