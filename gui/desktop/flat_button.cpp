/*
 * Paints the button from back to front (face, border, caption, focus frame) without calling
 * QPushButton's painting, so any state that is to be visible must be drawn here.
 */
#include "gui/desktop/flat_button.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A one-pixel outline covers one pixel more than its rectangle's width and height, hence the
    // smaller frame.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    QColor face = palette().color(QPalette::Button);
    if (isDown())
        face = face.darker(115);
    painter.fillRect(rect(), face);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(frame);
    // A second outline just inside the first marks the default button.
    if (isDefault())
        painter.drawRect(frame.adjusted(1, 1, -1, -1));

    const QRect textArea = rect().adjusted(3, 2, -3, -2);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        focus.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
