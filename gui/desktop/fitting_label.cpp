/*
 * Draws a label's single line of text itself, in a font shrunk to the width available. Each paint
 * works out the font afresh, then places the text by the label's alignment from that font's ascent
 * and descent, so no size is stored that could go stale when text or width changes.
 */
#include "gui/desktop/fitting_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
constexpr qreal smallestPointSize = 6;
}

QRectF FittingLabel::textArea() const
{
    // The extra pixel on the left and right keeps glyphs off the edge.
    return QRectF(contentsRect()).adjusted(margin() + 1, margin(), -margin() - 1, -margin());
}

QFont FittingLabel::fittedFont() const
{
    QFont fitted = font();
    const qreal room = textArea().width();
    qreal wide = QFontMetricsF(fitted).horizontalAdvance(text());
    if (wide <= room || text().isEmpty())
        return fitted;
    // Widths grow about in proportion to the size: start there, then step
    // down until it fits.
    qreal size = std::max(smallestPointSize, fitted.pointSizeF() * room / wide);
    // Text 150 wide at 12 points in a room of 100 starts at 8 points, then tries 7.5, 7 and so on.
    // At the smallest size the font is returned even if the text is still too wide, which ends the
    // loop; the clip in paintEvent() then cuts the rest.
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
    const QFont drawn = fittedFont();
    const QFontMetricsF metrics(drawn);
    const QRectF area = textArea();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());

    const qreal wide = metrics.horizontalAdvance(text());
    qreal x = area.center().x() - wide / 2;
    if (align & Qt::AlignLeft)
        x = area.left();
    else if (align & Qt::AlignRight)
        x = area.right() - wide;
    // Centres the span from ascent to descent: with a centre at 10, ascent 11 and descent 3 the
    // baseline is 14, and the text reaches from 3 to 17.
    qreal baseline = area.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    if (align & Qt::AlignTop)
        baseline = area.top() + metrics.ascent();
    else if (align & Qt::AlignBottom)
        baseline = area.bottom() - metrics.descent();

    painter.setFont(drawn);
    painter.setPen(palette().color(foregroundRole()));
    painter.setClipRect(contentsRect());
    painter.drawText(QPointF(x, baseline), text());

    // A label that takes the focus (the date line) shows where it is.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = contentsRect();
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
