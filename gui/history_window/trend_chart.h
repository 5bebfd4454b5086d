#pragma once

#include "core/history/history_rows.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QFontMetricsF;
class QPaintDevice;
class QPainter;

// The trend of one reading drawn with QPainter, the same on a screen and on a
// page: time across with the dates in the user's locale, the reading up,
// the points joined in date order. For the index, the balanced band from
// -0.3 to 0.3 is tinted green and the zones beyond it red. Tests whose date
// cannot be read stand at the right, after a dashed line, in the order they
// were stored; a note under the chart says how many, and how many readings
// are not numbers. All sizes follow the painter's device: the same call
// draws a widget and a chart on paper at 300 dpi.
namespace trend_chart {

struct Colours {
    QColor background;  // invalid: nothing is painted behind the chart
    QColor text;
    QColor axis;
    QColor grid;
    QColor line;
    QColor point;
    QColor pointEdge;
    QColor balancedBand;      // translucent, so the grid and points show through
    QColor outOfBalanceBand;  // translucent

    // The palette's colours for text and ground, so a dark theme draws light
    // text on a dark ground; the band tints suit both.
    static Colours fromPalette(const QPalette& palette);
    // Dark on white and opaque, for a page.
    static Colours forPaper();
};

// A verdict's colour as a light tint: translucent, for any ground; or, on
// paper, mixed with white and opaque (a printer's PostScript has no
// transparency, and a page with any would be printed as a picture).
QColor verdictTint(evaluation::Verdict verdict, bool onPaper);

struct Style {
    QFont font;
    Colours colours;
    QLocale locale;
};

// Where everything lands in `area` on the painter's device.
class Layout {
public:
    Layout(const history::Series& series, const QRectF& area, const QPaintDevice& device, const Style& style);

    QRectF plot() const { return plot_; }
    // The part of the plot that holds the undated points; empty when none.
    QRectF undatedStrip() const { return undatedStrip_; }
    QRectF noteArea() const { return noteArea_; }
    // The place of each point of the series, in its order.
    const std::vector<QPointF>& points() const { return points_; }
    qreal pointRadius() const { return radius_; }

    // The point nearest to `position` within a few pixels of it (on the
    // device), as its index in the series; -1 for none.
    int pointAt(const QPointF& position) const;

    struct Tick {
        qreal at;  // x or y on the device
        QString label;
    };
    const std::vector<Tick>& xTicks() const { return xTicks_; }
    const std::vector<Tick>& yTicks() const { return yTicks_; }
    qreal yOf(double value) const;

private:
    void placeYAxis(const history::Series& series, const QFontMetricsF& metrics, const QLocale& locale);
    void placeXAxis(const history::Series& series, const QFontMetricsF& metrics, const QLocale& locale);

    QRectF area_;
    QRectF plot_;
    QRectF undatedStrip_;
    QRectF noteArea_;
    qreal unit_ = 1;
    qreal radius_ = 3;
    double low_ = 0;
    double high_ = 1;
    std::vector<Tick> xTicks_;
    std::vector<Tick> yTicks_;
    std::vector<double> values_;  // the points' values, for drawing only
    std::vector<QPointF> points_;
};

// Paints the chart into `area`, the note under it included.
void draw(QPainter& painter, const QRectF& area, const history::Series& series, const Style& style);

// The note under the chart: how many tests have a date that cannot be read,
// how many readings are not numbers; empty when both are none.
QString note(const history::Series& series);
// What the chart says when there is no point to draw.
QString emptyText(const history::Series& series);
// The chart in words, for a screen reader: the reading, how many points,
// from when to when, the lowest, highest and latest value, then the points
// newest first (at most `most`), each with its date as stored.
QString description(const history::Series& series, int most = 50);

} // namespace trend_chart
