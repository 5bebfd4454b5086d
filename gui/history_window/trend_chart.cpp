#include "gui/history_window/trend_chart.h"

#include "core/records/date_stamp.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace trend_chart {

using history::Series;
using history::SeriesPoint;

namespace {


double valueOf(const SeriesPoint& point)
{
    // Only where the point is drawn: the value itself stays exact.
    return point.value.toPlainString().toDouble();
}

// Steps between date ticks, the finest first.
struct DateStep {
    enum Unit { Minute, Hour, Day, Week, Month, Year } unit;
    int count;
};
constexpr DateStep dateSteps[] = {
    {DateStep::Minute, 1}, {DateStep::Minute, 5}, {DateStep::Minute, 10}, {DateStep::Minute, 15}, {DateStep::Minute, 30},
    {DateStep::Hour, 1}, {DateStep::Hour, 3}, {DateStep::Hour, 6}, {DateStep::Hour, 12},
    {DateStep::Day, 1}, {DateStep::Day, 2}, {DateStep::Week, 1}, {DateStep::Week, 2},
    {DateStep::Month, 1}, {DateStep::Month, 2}, {DateStep::Month, 3}, {DateStep::Month, 6},
    {DateStep::Year, 1}, {DateStep::Year, 2}, {DateStep::Year, 5}, {DateStep::Year, 10},
    {DateStep::Year, 20}, {DateStep::Year, 50}, {DateStep::Year, 100},
};

QDateTime advanced(const QDateTime& t, DateStep step)
{
    switch (step.unit) {
    case DateStep::Minute:
        return t.addSecs(60LL * step.count);
    case DateStep::Hour:
        return t.addSecs(3600LL * step.count);
    case DateStep::Day:
        return t.addDays(step.count);
    case DateStep::Week:
        return t.addDays(7LL * step.count);
    case DateStep::Month:
        return t.addMonths(step.count);
    case DateStep::Year:
        break;
    }
    return t.addYears(step.count);
}

// The first tick at or after `from`: on a whole minute or hour, at midnight, on a
// Monday, on the first of a month or of a year, on a multiple of the step.
QDateTime firstTick(const QDateTime& from, DateStep step)
{
    const QDate day = from.date();
    QDateTime t;
    switch (step.unit) {
    case DateStep::Minute:
        t = QDateTime(day, QTime(from.time().hour(), from.time().minute() / step.count * step.count), from.timeSpec());
        break;
    case DateStep::Hour:
        t = QDateTime(day, QTime(from.time().hour() / step.count * step.count, 0), from.timeSpec());
        break;
    case DateStep::Day:
        t = QDateTime(day, QTime(0, 0), from.timeSpec());
        break;
    case DateStep::Week:
        t = QDateTime(day.addDays(1 - day.dayOfWeek()), QTime(0, 0), from.timeSpec());
        break;
    case DateStep::Month:
        t = QDateTime(QDate(day.year(), (day.month() - 1) / step.count * step.count + 1, 1), QTime(0, 0), from.timeSpec());
        break;
    case DateStep::Year:
        t = QDateTime(QDate(day.year() / step.count * step.count, 1, 1), QTime(0, 0), from.timeSpec());
        break;
    }
    // (A time that a clock change skips may not exist: no tick then.)
    while (t.isValid() && t < from)
        t = advanced(t, step);
    return t;
}

QString tickLabel(const QDateTime& t, DateStep step, const QLocale& locale, const QString& dateFormat)
{
    const QString date = locale.toString(t.date(), dateFormat);
    if (step.unit == DateStep::Minute || step.unit == DateStep::Hour)
        return date + u' ' + locale.toString(t.time(), date_stamp::shortTimeFormat(locale));
    return date;
}

// A round step for about `wanted` ticks over the range: 1, 2, 2.5 or 5 times
// a power of ten; and the decimals its labels need.
std::pair<double, int> niceStep(double range, double wanted)
{
    const double raw = range / std::max(wanted, 1.0);
    const double power = std::floor(std::log10(raw));
    const double magnitude = std::pow(10.0, power);
    const double residual = raw / magnitude;
    double nice = 10;
    for (const double candidate : {1.0, 2.0, 2.5, 5.0}) {
        if (residual <= candidate) {
            nice = candidate;
            break;
        }
    }
    int decimals = int(std::max(0.0, -power));
    if (nice == 2.5)
        ++decimals;
    if (nice == 10 && decimals > 0)
        --decimals;
    return {nice * magnitude, decimals};
}

// The line through the points (in order, x never falling), as it shows on
// the device: where many fall into one column of pixels, only the first,
// lowest, highest and last of them are joined, which draws the same picture
// for a fraction of the work; and segment by segment (the pen's round caps
// join them), as one long path that crosses itself is slow to fill.
void drawLine(QPainter& painter, const QPointF* points, std::size_t count)
{
    std::vector<QPointF> kept;
    for (std::size_t i = 0; i < count;) {
        const qreal column = std::floor(points[i].x());
        std::size_t end = i;
        std::size_t low = i;
        std::size_t high = i;
        for (; end < count && std::floor(points[end].x()) == column; ++end) {
            if (points[end].y() < points[low].y())
                low = end;
            if (points[end].y() > points[high].y())
                high = end;
        }
        std::array<std::size_t, 4> order{i, std::min(low, high), std::max(low, high), end - 1};
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k == 0 || order[k] != order[k - 1])
                kept.push_back(points[order[k]]);
        }
        i = end;
    }
    std::vector<QLineF> lines;
    for (std::size_t i = 1; i < kept.size(); ++i)
        lines.emplace_back(kept[i - 1], kept[i]);
    painter.drawLines(lines.data(), int(lines.size()));
}

QString plural(int count, const char* one, const char* many)
{
    return count == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(count);
}

} // namespace

QColor verdictTint(evaluation::Verdict verdict, bool onPaper)
{
    const evaluation::Rgb rgb = evaluation::lookOf(verdict).colour;
    const int alpha = verdict == evaluation::Verdict::Balanced ? 110 : 55;
    if (!onPaper)
        return QColor(rgb.red, rgb.green, rgb.blue, alpha);
    const auto over = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
    return QColor(over(rgb.red), over(rgb.green), over(rgb.blue));
}

Colours Colours::fromPalette(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(45);
    return {palette.color(QPalette::Base), text, text, grid, palette.color(QPalette::Highlight),
            palette.color(QPalette::Highlight), palette.color(QPalette::Base),
            verdictTint(evaluation::Verdict::Balanced, false), verdictTint(evaluation::Verdict::Scaling, false)};
}

Colours Colours::forPaper()
{
    // Opaque only: see verdictTint.
    return {Qt::white, Qt::black, Qt::black, QColor(210, 210, 210), QColor(0, 0, 160), QColor(0, 0, 160), Qt::white,
            verdictTint(evaluation::Verdict::Balanced, true), verdictTint(evaluation::Verdict::Scaling, true)};
}

Layout::Layout(const Series& series, const QRectF& area, const QPaintDevice& device, const Style& style)
    : area_(area), unit_(device.logicalDpiY() / 96.0)
{
    const QFontMetricsF metrics(style.font, &device);
    const QString text = note(series);
    qreal noteHeight = 0;
    if (!text.isEmpty()) {
        noteHeight = metrics.boundingRect(QRectF(0, 0, area.width(), area.height()), Qt::TextWordWrap, text).height()
                     + 4 * unit_;
    }
    noteArea_ = QRectF(area.left(), area.bottom() - noteHeight, area.width(), noteHeight);
    if (series.points.empty())
        return;

    for (const SeriesPoint& point : series.points)
        values_.push_back(valueOf(point));
    const qreal xLabels = metrics.lineSpacing() + 8 * unit_;
    plot_ = QRectF(area.left(), area.top() + metrics.lineSpacing() * 0.75, area.width(),
                   area.height() - noteHeight - xLabels - metrics.lineSpacing() * 0.75);
    placeYAxis(series, metrics, style.locale);
    // Room at the right for half a date under the last tick.
    const QString sampleDate = style.locale.toString(QDate(2026, 12, 28), date_stamp::dateFormatWithCentury(style.locale));
    plot_.setRight(plot_.right() - std::max(8 * unit_, metrics.horizontalAdvance(sampleDate) / 2));
    placeXAxis(series, metrics, style.locale);
}

void Layout::placeYAxis(const Series& series, const QFontMetricsF& metrics, const QLocale& locale)
{
    low_ = high_ = values_.front();
    for (const double value : values_) {
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
    }
    if (series.reading == history::Reading::Index) {
        // The band and a part of both zones beyond it are always in sight.
        low_ = std::min(low_, -0.5);
        high_ = std::max(high_, 0.5);
    }
    if (high_ - low_ <= std::abs(high_) * 1e-12) {
        const double pad = low_ == 0 ? 1 : std::abs(low_) * 0.1;
        low_ -= pad;
        high_ += pad;
    }
    const auto [step, decimals] = niceStep(high_ - low_, plot_.height() / (metrics.lineSpacing() * 2.5));
    low_ = std::floor(low_ / step) * step;
    high_ = std::ceil(high_ / step) * step;

    qreal widest = 0;
    for (int i = 0; low_ + i * step <= high_ + step / 2; ++i) {
        double value = low_ + i * step;
        if (std::abs(value) < step * 1e-9)
            value = 0;  // never "-0.0"
        yTicks_.push_back({value, locale.toString(value, 'f', decimals)});
        widest = std::max(widest, metrics.horizontalAdvance(yTicks_.back().label));
    }
    plot_.setLeft(plot_.left() + widest + 10 * unit_);
    for (Tick& tick : yTicks_)
        tick.at = yOf(tick.at);
}

void Layout::placeXAxis(const Series& series, const QFontMetricsF& metrics, const QLocale& locale)
{
    const int dated = series.dated();
    QRectF datedArea = plot_;
    if (series.undated > 0) {
        const double share = dated == 0 ? 1.0 : std::clamp(double(series.undated) / series.points.size(), 0.15, 0.4);
        undatedStrip_ = QRectF(plot_.right() - plot_.width() * share, plot_.top(), plot_.width() * share,
                               plot_.height());
        datedArea.setRight(undatedStrip_.left() - 12 * unit_);
    }
    radius_ = std::clamp(plot_.width() / std::max<qsizetype>(series.points.size(), 1) / 3, 1.5 * unit_, 3.5 * unit_);

    for (int i = 0; i < series.undated; ++i) {
        points_.push_back({undatedStrip_.left() + (i + 0.5) * undatedStrip_.width() / series.undated,
                           yOf(values_[std::size_t(dated + i)])});
    }
    if (dated == 0)
        return;

    // Times as milliseconds; the ticks fall on whole days, months and years
    // of the dates as written.
    const qint64 earliest = series.points.front().when->toMSecsSinceEpoch();
    const qint64 latest = series.points[std::size_t(dated - 1)].when->toMSecsSinceEpoch();
    const qint64 pad = earliest == latest ? 86'400'000 : (latest - earliest) / 30;
    const qint64 from = earliest - pad;
    const double spanMs = double(latest + pad - from);
    const auto xAt = [&](qint64 ms) { return datedArea.left() + double(ms - from) / spanMs * datedArea.width(); };
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(from, Qt::UTC);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(latest + pad, Qt::UTC);

    std::vector<QPointF> datedPoints;
    for (std::size_t i = 0; i < std::size_t(dated); ++i)
        datedPoints.push_back({xAt(series.points[i].when->toMSecsSinceEpoch()), yOf(values_[i])});
    points_.insert(points_.begin(), datedPoints.begin(), datedPoints.end());

    // The finest step whose labels fit side by side.
    const QString dateFormat = date_stamp::dateFormatWithCentury(locale);
    const qreal gap = metrics.horizontalAdvance(QStringLiteral("MM"));
    for (const DateStep step : dateSteps) {
        std::vector<Tick> ticks;
        qreal widest = 0;
        for (QDateTime t = firstTick(first, step); t.isValid() && t <= last && ticks.size() <= 60;
             t = advanced(t, step)) {
            ticks.push_back({xAt(t.toMSecsSinceEpoch()), tickLabel(t, step, locale, dateFormat)});
            widest = std::max(widest, metrics.horizontalAdvance(ticks.back().label));
        }
        if (ticks.size() > 60 || qreal(ticks.size()) * (widest + gap) > datedArea.width())
            continue;
        xTicks_ = std::move(ticks);
        break;
    }
    // No date runs into the undated strip's label.
    if (!undatedStrip_.isEmpty()) {
        std::erase_if(xTicks_, [&](const Tick& tick) {
            return tick.at + metrics.horizontalAdvance(tick.label) / 2 > undatedStrip_.left() - 4 * unit_;
        });
    }
}

qreal Layout::yOf(double value) const
{
    return plot_.bottom() - (value - low_) / (high_ - low_) * plot_.height();
}

int Layout::pointAt(const QPointF& position) const
{
    const qreal reach = std::max(radius_ * 2, 6 * unit_);
    int nearest = -1;
    qreal best = reach * reach;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const QPointF d = points_[i] - position;
        const qreal distance = QPointF::dotProduct(d, d);
        if (distance <= best) {
            best = distance;
            nearest = int(i);
        }
    }
    return nearest;
}

void draw(QPainter& painter, const QRectF& area, const Series& series, const Style& style)
{
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(style.font);
    const Colours& c = style.colours;
    if (c.background.isValid())
        painter.fillRect(area, c.background);

    const Layout layout(series, area, *painter.device(), style);
    const qreal unit = painter.device()->logicalDpiY() / 96.0;
    painter.setPen(c.text);
    painter.drawText(layout.noteArea(), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, note(series));
    if (series.points.empty()) {
        painter.drawText(area.adjusted(0, 0, 0, -layout.noteArea().height()), Qt::AlignCenter | Qt::TextWordWrap,
                         emptyText(series));
        painter.restore();
        return;
    }

    const QRectF plot = layout.plot();
    if (series.reading == history::Reading::Index) {
        const qreal top = std::clamp(layout.yOf(0.3), plot.top(), plot.bottom());
        const qreal bottom = std::clamp(layout.yOf(-0.3), plot.top(), plot.bottom());
        painter.fillRect(QRectF(plot.left(), plot.top(), plot.width(), top - plot.top()), c.outOfBalanceBand);
        painter.fillRect(QRectF(plot.left(), top, plot.width(), bottom - top), c.balancedBand);
        painter.fillRect(QRectF(plot.left(), bottom, plot.width(), plot.bottom() - bottom), c.outOfBalanceBand);
    }

    const QFontMetricsF metrics(style.font, painter.device());
    painter.setPen(QPen(c.grid, unit * 0.75));
    for (const Layout::Tick& tick : layout.yTicks())
        painter.drawLine(QPointF(plot.left(), tick.at), QPointF(plot.right(), tick.at));
    for (const Layout::Tick& tick : layout.xTicks())
        painter.drawLine(QPointF(tick.at, plot.top()), QPointF(tick.at, plot.bottom()));

    painter.setPen(QPen(c.axis, unit));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.setPen(c.text);
    const qreal labelTop = plot.bottom() + 4 * unit;
    for (const Layout::Tick& tick : layout.yTicks()) {
        painter.drawLine(QPointF(plot.left() - 4 * unit, tick.at), QPointF(plot.left(), tick.at));
        painter.drawText(QRectF(area.left(), tick.at - metrics.lineSpacing(), plot.left() - area.left() - 6 * unit,
                                2 * metrics.lineSpacing()),
                         Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }
    for (const Layout::Tick& tick : layout.xTicks()) {
        painter.drawLine(QPointF(tick.at, plot.bottom()), QPointF(tick.at, plot.bottom() + 4 * unit));
        const qreal width = metrics.horizontalAdvance(tick.label) + 2 * unit;
        painter.drawText(QRectF(tick.at - width / 2, labelTop, width, metrics.lineSpacing()), Qt::AlignCenter,
                         tick.label);
    }
    const QRectF strip = layout.undatedStrip();
    if (!strip.isEmpty()) {
        painter.setPen(QPen(c.axis, unit, Qt::DashLine));
        if (series.dated() > 0)
            painter.drawLine(QPointF(strip.left() - 6 * unit, plot.top()), QPointF(strip.left() - 6 * unit, plot.bottom()));
        painter.setPen(c.text);
        painter.drawText(QRectF(strip.left(), labelTop, strip.width(), metrics.lineSpacing()), Qt::AlignCenter,
                         metrics.elidedText(QStringLiteral("date unknown"), Qt::ElideRight, strip.width()));
    }

    // The line in date order, and apart from it the undated points in the
    // order they were stored.
    const std::vector<QPointF>& at = layout.points();
    const auto dated = std::size_t(series.dated());
    painter.setPen(QPen(c.line, 1.5 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawLine(painter, at.data(), dated);
    drawLine(painter, at.data() + dated, at.size() - dated);
    // A mark on every point while they stand apart; closer, the line alone
    // shows them (and a click still finds the nearest).
    if (qreal(at.size()) * 2 * layout.pointRadius() <= plot.width()) {
        painter.setPen(QPen(c.pointEdge, unit));
        painter.setBrush(c.point);
        for (const QPointF& point : at)
            painter.drawEllipse(point, layout.pointRadius(), layout.pointRadius());
    }
    painter.restore();
}

QString note(const Series& series)
{
    QStringList lines;
    if (series.undated > 0) {
        lines << plural(series.undated, "1 test has a date that cannot be read: shown at the right.",
                        "%1 tests have a date that cannot be read: shown at the right, in the order they were stored.");
    }
    if (series.twoWays > 0) {
        lines << plural(series.twoWays,
                        "Of them, 1 has a date that reads two ways in the regional formats of these tests (the day "
                        "and the month may be either), so it is not placed.",
                        "Of them, %1 have a date that reads two ways in the regional formats of these tests (the day "
                        "and the month may be either), so they are not placed.");
    }
    if (series.notNumbers > 0) {
        const QString label = history::labelOf(series.reading);
        lines << plural(series.notNumbers, "1 test has a %2 that is not a number: not shown.",
                        "%1 tests have a %2 that is not a number: not shown.")
                     .arg(label);
    }
    return lines.join(u' ');
}

QString emptyText(const Series& series)
{
    return QStringLiteral("No test of this customer has a %1 to show.").arg(history::labelOf(series.reading));
}

QString description(const Series& series, int most)
{
    const QString label = history::labelOf(series.reading);
    if (series.points.empty())
        return emptyText(series) + u' ' + note(series);

    const auto storedDate = [](const SeriesPoint& p) {
        return p.date.isEmpty() ? QStringLiteral("no date") : records::shownInCell(p.date);
    };
    const auto lowest = std::min_element(series.points.begin(), series.points.end(),
                                         [](const auto& a, const auto& b) { return a.value < b.value; });
    const auto highest = std::max_element(series.points.begin(), series.points.end(),
                                          [](const auto& a, const auto& b) { return a.value < b.value; });
    std::vector<const SeriesPoint*> newestFirst;
    for (const SeriesPoint& point : series.points)
        newestFirst.push_back(&point);
    std::sort(newestFirst.begin(), newestFirst.end(), [](const auto* a, const auto* b) { return a->row < b->row; });

    QString text = QStringLiteral("%1 over time: %2").arg(label, plural(int(series.points.size()), "1 test", "%1 tests"));
    if (series.dated() > 0) {
        text += QStringLiteral(" from %1 to %2")
                    .arg(storedDate(series.points.front()), storedDate(series.points[std::size_t(series.dated() - 1)]));
    }
    text += QStringLiteral(". Lowest %1, highest %2, latest %3 on %4.")
                .arg(lowest->stored, highest->stored, newestFirst.front()->stored, storedDate(*newestFirst.front()));
    if (const QString more = note(series); !more.isEmpty())
        text += u' ' + more;
    text += QStringLiteral(" Newest first:");
    for (int i = 0; i < std::min<int>(most, int(newestFirst.size())); ++i)
        text += QStringLiteral(" %1: %2;").arg(storedDate(*newestFirst[std::size_t(i)]), newestFirst[std::size_t(i)]->stored);
    if (int(newestFirst.size()) > most)
        return text + QStringLiteral(" and %1 more.").arg(int(newestFirst.size()) - most);
    text.back() = u'.';
    return text;
}

} // namespace trend_chart
