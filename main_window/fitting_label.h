#pragma once

#include <QLabel>

// A one-line label whose text is drawn smaller where the label's own font
// would not fit it in the label's width, so that a long number (an index of
// -12.1, or 99,992.2) shows whole instead of cut. The label's font is left as
// it is; only the drawing shrinks.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The font the text is drawn in: the label's own where the text fits.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
