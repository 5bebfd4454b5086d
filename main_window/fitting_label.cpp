/*
 * The font size is worked out afresh at each paint from the current text, width and margin, so no
 * stored size can go stale.
 */
#include "main_window/fitting_label.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr qreal smallestPointSize = 6;
}

QFont FittingLabel::fittedFont() const
{
    QFont fitted = font();
    const qreal room = contentsRect().width() - 2 * margin() - 2;
    qreal wide = QFontMetricsF(fitted).horizontalAdvance(text());
    if (wide <= room || text().isEmpty())
        return fitted;
    // Widths grow about in proportion to the size: start there, then step
    // down until it fits.
    qreal size = std::max(smallestPointSize, fitted.pointSizeF() * room / wide);
    // If 24 points give a width of 100 in a room of 60, the first try is 14.4, then 13.9. The loop
    // ends at 6 points at the latest, even if the text is still too wide.
    for (;;) {
        fitted.setPointSizeF(size);
        wide = QFontMetricsF(fitted).horizontalAdvance(text());
        if (wide <= room || size <= smallestPointSize)
            return fitted;
        size = std::max(smallestPointSize, size - 0.5);
    }
}

void FittingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    painter.setFont(fittedFont());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect().adjusted(margin(), margin(), -margin(), -margin()), int(alignment()), text());
}
