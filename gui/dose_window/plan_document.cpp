/*
 * Lays out a dosing plan with QPainter for a printer, a PDF or a section of a longer report. The
 * drawing functions share one Sheet, whose y is the place where the next block goes: they draw
 * there and move it down by the height they used. Blocks ask for room before they are drawn,
 * because a page already left cannot be painted on again. paint makes a whole document with the
 * header, and the printing and PDF functions pass it on as a callback; paintSection draws the same
 * plan without the header on a painter that its caller has already begun.
 */
#include "gui/dose_window/plan_document.h"

#include "business_settings.h"
#include "core/dosing/text.h"
#include "core/evaluation/water_balance.h"
#include "core/records/date_stamp.h"
#include "core/records/shown_text.h"
#include "core/records/water_test.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/paged_document.h"
#include "gui/desktop/print_screen.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <array>

namespace plan_document {

namespace {

using paged_document::linesOf;
using paged_document::marginMm;
using paged_document::pageFont;

// Paints from the top of a page down, starting a new page where a block does
// not fit.
struct Sheet : paged_document::Cursor {
    // Counts the page breaks that succeeded. drawSteps compares it before and after need to learn
    // whether a break took place, and paintSection returns it.
    int pagesAdded = 0;
    // Set when the device refuses a new page and not cleared again. Drawing then goes on at the
    // old y, and paint gives false at the end.
    bool failed = false;

    // Room for `height` on this page, else a new page.
    void need(qreal height)
    {
        // At the top of a page a new one would give no more room, so a block taller than the whole
        // page is drawn where it is instead of leaving an empty page before it.
        if (y + height <= area.bottom() || y <= area.top())
            return;
        if (!device.newPage()) {
            failed = true;
            return;
        }
        ++pagesAdded;
        y = area.top();
    }

    // Text wrapped in `width` from `left`, at y; gives its height (y not moved).
    qreal wrapped(const QString& text, const QFont& font, const QColor& colour, qreal left, qreal width,
                  Qt::Alignment alignment = Qt::AlignLeft)
    {
        painter.setFont(font);
        painter.setPen(colour);
        // The height of 1e6 leaves the text bounded by the width alone, so the rectangle found is
        // as tall as the wrapped lines. Measuring and drawing use the same flags, or the lines
        // could break differently.
        const QRectF bounds = painter.boundingRect(QRectF(left, y, width, 1e6), alignment | Qt::TextWordWrap, text);
        painter.drawText(QRectF(left, y, width, bounds.height()), alignment | Qt::TextWordWrap, text);
        return bounds.height();
    }

    // Measures without drawing, so that need can be asked first. Font and width must be those
    // later given to wrapped, else the room reserved is not the room used. It changes the
    // painter's font.
    qreal height(const QString& text, const QFont& font, qreal width)
    {
        painter.setFont(font);
        return painter.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    }

    // A paragraph across the page, kept whole on one page.
    void paragraph(const QString& text, const QFont& font, const QColor& colour = Qt::black, qreal gapAfter = 0)
    {
        need(height(text, font, area.width()));
        y += wrapped(text, font, colour, area.left(), area.width()) + gapAfter;
    }

    void heading(const QString& text)
    {
        // Three times the heading's height: a heading 5 mm high asks for 15 mm, of which the gaps
        // and the heading take 2 + 5 + 1 = 8 mm and 7 mm are left for the start of what follows.
        need(height(text, pageFont(11, true), area.width()) * 3);  // not alone at a page's foot
        y += mm(2);
        paragraph(text, pageFont(11, true), Qt::black, mm(1));
    }

};

QColor colourOf(evaluation::Rgb rgb)
{
    return {rgb.red, rgb.green, rgb.blue};
}

// "Temp (C) 29   Calcium Hardness 100 ..." of the readings given.
QString readingsLine(const evaluation::SampleReadings& readings)
{
    using records::WaterTest;
    // Pairs each typed text with the record field it belongs to, since the caption is looked up by
    // field. The order here is the order on paper.
    const std::array<std::pair<const QString*, records::FieldValue WaterTest::*>, 7> given{{
        {&readings.temp, &WaterTest::Temp},
        {&readings.calcium, &WaterTest::CalciumHardness},
        {&readings.alkalinity, &WaterTest::Alkalinity},
        {&readings.pH, &WaterTest::pH},
        {&readings.cyanuricAcid, &WaterTest::CA},
        {&readings.salt, &WaterTest::Salt},
        {&readings.chlorine, &WaterTest::CL},
    }};
    QStringList parts;
    for (const auto& [text, field] : given) {
        // A reading left empty is dropped together with its caption; with none given the line is
        // empty. Both values go into one arg call, so a percent sign in a typed text is not taken
        // for a placeholder.
        if (!text->isEmpty())
            parts << QStringLiteral("%1: %2").arg(QLatin1String(records::captionOf(field)), records::shownInCell(*text));
    }
    return parts.join(QStringLiteral("    "));
}

// "pH: 7.32    Alkalinity: 154.5 ppm ..." of the water after a plan, rounded
// as the plan shows readings (its index is worked out unrounded).
QString afterLine(const dosing::Water& after, const QLocale& locale)
{
    using dosing::Reading;
    const std::array<std::pair<Reading, const std::optional<evaluation::Decimal>>, 6> values{{
        {Reading::pH, after.pH},
        {Reading::Alkalinity, after.alkalinity},
        {Reading::Calcium, after.calcium},
        {Reading::Stabiliser, after.cyanuricAcid},
        {Reading::Salt, after.salt},
        {Reading::Chlorine, after.chlorine},
    }};
    QStringList parts;
    for (const auto& [reading, value] : values) {
        // A value the plan does not have is left out. trimmed takes off the blank that stays at
        // the end when a reading has no unit, as in "pH: 7.32 ".
        if (value)
            parts << QStringLiteral("%1: %2 %3")
                         .arg(dosing::readingName(reading), dosing::readingValue(reading, *value, locale),
                              dosing::readingUnit(reading))
                         .trimmed();
    }
    return parts.join(QStringLiteral("    "));
}

// The index in its colour with its verdict beside it, as the main window
// shows them.
void drawIndex(Sheet& sheet, const evaluation::SampleEvaluation& evaluated, const QString& caption)
{
    const QRectF box(sheet.area.left(), sheet.y, sheet.mm(22), sheet.mm(11));
    sheet.need(box.height());
    // need may have moved y to a new page, so the place is taken again here and only the size of
    // the first rectangle is used.
    const QRectF placed(sheet.area.left(), sheet.y, box.width(), box.height());
    QString verdict;
    if (evaluated.verdict) {
        const evaluation::VerdictLook look = evaluation::lookOf(*evaluated.verdict);
        sheet.painter.fillRect(placed, colourOf(look.colour));
        verdict = linesOf(look.text).join(u' ');
    } else {
        // Without a verdict the box is grey and a sentence takes the verdict's place; shownIndex
        // is still written in the box.
        sheet.painter.fillRect(placed, QColor(224, 224, 224));
        verdict = QStringLiteral("These readings cannot be evaluated.");
    }
    sheet.painter.setPen(QPen(Qt::black, sheet.mm(0.2)));
    sheet.painter.drawRect(placed);
    sheet.painter.setFont(pageFont(16, true));
    sheet.painter.drawText(placed, Qt::AlignCenter, evaluated.shownIndex);
    const qreal top = sheet.y;
    const qreal left = placed.right() + sheet.mm(4);
    // Caption, verdict and advice are stacked to the right of the box, each starting where the one
    // before it ended.
    sheet.y += sheet.wrapped(caption, pageFont(9), Qt::darkGray, left, sheet.area.right() - left);
    sheet.y += sheet.wrapped(verdict, pageFont(11, true), Qt::black, left, sheet.area.right() - left);
    if (!evaluated.advice.isEmpty())
        sheet.y += sheet.wrapped(linesOf(evaluated.advice).join(QStringLiteral("; ")), pageFont(9), Qt::black, left,
                                 sheet.area.right() - left);
    // Goes on below the taller of box and text: the box is 11 mm high, so 8 mm of text moves y by
    // 11 + 2 = 13 mm and 14 mm of text by 16 mm.
    sheet.y = std::max(sheet.y, top + placed.height()) + sheet.mm(2);
}

// One column of the steps table; share is its part of the page's width.
struct PlanColumn {
    const char* title;
    qreal share;
};
constexpr std::array<PlanColumn, 5> planColumns{{
    {"Step", 0.06}, {"Add", 0.17}, {"Amount", 0.11}, {"For", 0.22}, {"Then", 0.44},
}};

// Draws the steps as a table. Each row is measured first, then given room, then drawn, so that it
// is not split between pages; after a page break the column titles are repeated.
void drawSteps(Sheet& sheet, const PlanDocument& document)
{
    const QFont head = pageFont(8.5, true);
    const QFont cell = pageFont(8.5);
    const auto drawHead = [&] {
        qreal left = sheet.area.left();
        const qreal height = QFontMetricsF(head, &sheet.device).lineSpacing() * 1.4;
        for (const PlanColumn& column : planColumns) {
            const qreal width = column.share * sheet.area.width();
            sheet.painter.setFont(head);
            sheet.painter.setPen(Qt::black);
            sheet.painter.drawText(QRectF(left + sheet.mm(1), sheet.y, width - sheet.mm(2), height),
                                   Qt::AlignLeft | Qt::AlignVCenter, QLatin1String(column.title));
            left += width;
        }
        sheet.y += height;
        sheet.rule(sheet.mm(0.8));
    };
    // Asks for more than the titles need, so that they do not stand at a page's foot without a
    // row.
    sheet.need(sheet.mm(20));
    drawHead();
    int number = 0;
    for (const dosing::Step& step : document.plan.steps) {
        ++number;
        const QString texts[] = {QString::number(number), dosing::addText(step),
                                 dosing::amountText(step, document.locale), dosing::forText(step, document.locale),
                                 dosing::thenText(step, document.locale)};
        qreal height = 0;
        // The row is as high as its tallest cell. Column 2, the amount, is measured in the bold
        // font because it is drawn in it, and the 2 mm taken off are the 1 mm left free at each
        // side.
        for (std::size_t c = 0; c < planColumns.size(); ++c)
            height = std::max(height, sheet.height(texts[c], c == 2 ? head : cell,
                                                   planColumns[c].share * sheet.area.width() - sheet.mm(2)));
        // Half of this space goes above the text and half below, which is the 0.75 mm used further
        // down.
        height += sheet.mm(1.5);
        const int pagesBefore = sheet.pagesAdded;
        sheet.need(height);
        if (sheet.pagesAdded != pagesBefore)
            drawHead();
        // Every second row is shaded. The fill must come before the text, which it would otherwise
        // cover.
        if (number % 2 == 0)
            sheet.painter.fillRect(QRectF(sheet.area.left(), sheet.y, sheet.area.width(), height), QColor(242, 242, 242));
        qreal left = sheet.area.left();
        const qreal top = sheet.y + sheet.mm(0.75);
        for (std::size_t c = 0; c < planColumns.size(); ++c) {
            const qreal width = planColumns[c].share * sheet.area.width();
            // wrapped draws at y without moving it, so the cells of a row start at the same
            // height.
            sheet.y = top;
            sheet.wrapped(texts[c], c == 2 ? head : cell, Qt::black, left + sheet.mm(1), width - sheet.mm(2));
            left += width;
        }
        // Moves to the row's lower edge: a row from 50 mm with height 6 mm has its text at 50.75
        // and ends at 50.75 - 0.75 + 6 = 56 mm.
        sheet.y = top - sheet.mm(0.75) + height;
    }
    if (document.plan.steps.empty())
        sheet.paragraph(QStringLiteral("No step: the water is left as it is."), cell);
    sheet.y += sheet.mm(1);
}

// The part common to paint and paintSection. The test's index is evaluated here from the typed
// readings with the document's locale, while the index after the plan comes ready in
// plan.predicted.
void drawPlan(Sheet& sheet, const PlanDocument& document)
{
    const QFont label = pageFont(10);
    sheet.heading(QStringLiteral("The test") + (document.testDate.isEmpty() ? QString() : u' ' + document.testDate));
    sheet.paragraph(readingsLine(document.readings), pageFont(9.5), Qt::black, sheet.mm(1.5));
    drawIndex(sheet, evaluation::evaluateSample(document.readings, document.locale), QStringLiteral("Langelier Index"));

    sheet.heading(QStringLiteral("The plan: what to add, and how much"));
    drawSteps(sheet, document);
    for (const QString& note : document.plan.notes)
        sheet.paragraph(QStringLiteral("• ") + note, pageFont(8.5), Qt::black, sheet.mm(0.8));

    sheet.heading(QStringLiteral("The water after the plan"));
    sheet.paragraph(afterLine(document.plan.after, document.locale), pageFont(9.5), Qt::black, sheet.mm(1.5));
    drawIndex(sheet, document.plan.predicted, QStringLiteral("Langelier Index after the plan"));

    sheet.heading(QStringLiteral("Safety"));
    for (const QString& line : document.plan.safety)
        sheet.paragraph(QStringLiteral("• ") + line, pageFont(9, true), QColor(160, 0, 0), sheet.mm(0.8));

    // Keeps the signing line in one piece: 10 mm of space to write in and 6 mm for the line make
    // 16 mm, within the 18 asked for.
    sheet.need(sheet.mm(18));
    sheet.y += sheet.mm(10);
    sheet.painter.setFont(label);
    sheet.painter.setPen(Qt::black);
    const QString signLine = QStringLiteral("Added by: ______________________________    Date: ________________");
    sheet.painter.drawText(QRectF(sheet.area.left(), sheet.y, sheet.area.width(), sheet.mm(6)), Qt::AlignLeft, signLine);
    sheet.y += sheet.mm(6);
}

// Draws the business's details in two halves side by side, then the rule and the labelled fields.
// It asks for no room, so it has to be drawn at the start of the first page.
void drawHeader(Sheet& sheet, const PlanDocument& document)
{
    const qreal half = sheet.area.width() / 2;
    const qreal top = sheet.y;
    sheet.y += sheet.wrapped(QString::fromLatin1(business::name), pageFont(20, true), Qt::black, sheet.area.left(), half);
    sheet.y += sheet.wrapped(QStringLiteral("Dosing plan"), pageFont(12), QColor(0, 0, 128), sheet.area.left(), half);
    const qreal leftBottom = sheet.y;
    // Back to the top for the right half; the bottom of the left one is kept so that the rule can
    // go below whichever reaches further down.
    sheet.y = top;
    const qreal right = sheet.area.left() + half;
    sheet.y += sheet.wrapped(QString::fromLatin1(business::telephone), fonts::font(fonts::arialBlack, 10),
                             QColor(0, 0, 192), right, half, Qt::AlignRight);
    for (const char* line : {business::postalLine1, business::postalLine2, business::postalLine3})
        sheet.y += sheet.wrapped(QString::fromLatin1(line), pageFont(9, true), QColor(255, 0, 0), right, half,
                                 Qt::AlignRight);
    sheet.y += sheet.wrapped(QString::fromLatin1(business::webAddress), pageFont(9.75, true), QColor(192, 0, 0), right,
                             half, Qt::AlignRight);
    sheet.y = std::max(sheet.y, leftBottom) + sheet.mm(2);
    sheet.rule(sheet.mm(3));

    const qreal labelWidth = sheet.mm(22);
    const qreal width = sheet.area.width() - labelWidth;
    const auto field = [&](const char* caption, const QString& value, const QFont& font) {
        sheet.wrapped(QLatin1String(caption), pageFont(10), Qt::darkGray, sheet.area.left(), labelWidth);
        // Moves down by at least one caption line, so an empty customer name does not let the next
        // field overprint this one. A value that wraps takes its full height.
        sheet.y += std::max(sheet.wrapped(value, font, Qt::black, sheet.area.left() + labelWidth, width),
                            QFontMetricsF(pageFont(10), &sheet.device).lineSpacing());
    };
    field("Customer:", records::shownInCell(document.customer), pageFont(12, true));
    field("Pool:", document.pool, pageFont(10));
    field("Date:", date_stamp::dateStamp(document.printedAt, document.locale), pageFont(10));
    sheet.y += sheet.mm(1);
}

} // namespace

bool paint(QPagedPaintDevice& device, const PlanDocument& document)
{
    // Set before the width and height are read below, as these measure the area inside the
    // margins; that is why the sheet starts at 0, 0.
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    Sheet sheet{painter, device, QRectF(0, 0, device.width(), device.height())};
    drawHeader(sheet, document);
    drawPlan(sheet, document);
    // end is called first, so painting is finished even when a page had failed.
    return painter.end() && !sheet.failed;
}

int paintSection(QPainter& painter, QPagedPaintDevice& device, const QRectF& area, qreal top,
                 const PlanDocument& document, const QString& title)
{
    // The painter stays open for the caller, who began it and has to end it. Starting at top lets
    // the section follow other content on the same page.
    Sheet sheet{painter, device, area, top};
    sheet.paragraph(title, pageFont(13, true), Qt::black, sheet.mm(1));
    sheet.paragraph(QStringLiteral("Pool: ") + document.pool, pageFont(10), Qt::black, sheet.mm(1));
    drawPlan(sheet, document);
    return sheet.pagesAdded;
}

QString titleOf(const PlanDocument& document)
{
    QString name = records::shownInCell(document.customer);
    // Cuts a name of more than 60 UTF-16 units and adds an ellipsis. Where the 60th unit is the
    // first half of a surrogate pair only 59 are kept, because half a pair is not a valid
    // character.
    if (name.size() > 60)
        name = name.left(name.at(59).isHighSurrogate() ? 59 : 60) + QChar(0x2026);
    return name.isEmpty() ? QStringLiteral("Dosing Plan") : QStringLiteral("Dosing Plan - ") + name;
}

// A QPrinter is a QPagedPaintDevice, so the paint that makes the PDF also makes the printed pages.
bool printOnDefaultPrinter(const PlanDocument& document)
{
    return printPagesOnDefaultPrinter(titleOf(document),
                                      [&document](QPrinter& printer) { return paint(printer, document); });
}

std::optional<QString> savePdf(const QString& path, const PlanDocument& document)
{
    return paged_document::savePdf(path, QStringLiteral("The plan"), titleOf(document), document.locale,
                                   [&document](QPagedPaintDevice& device) { return paint(device, document); });
}

} // namespace plan_document
