#pragma once

#include <QLabel>

// A one-line label for a text of the program's own (the index, the date
// line) in a box of fixed size. The text is drawn smaller where the label's
// font would not fit it in the label's width, so that a long number (an index
// of -12.1, or 99,992.2) shows whole instead of cut; and its baseline follows
// the label's own font, so that characters taken from a fallback font with a
// taller line (Chinese, say) do not push the line down out of the box. The
// label's font is left as it is; only the drawing changes. One that takes
// the focus draws the style's focus frame while it has it.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The font the text is drawn in: the label's own where the text fits.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF textArea() const;
};
