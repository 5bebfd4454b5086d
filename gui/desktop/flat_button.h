#pragma once

#include <QPushButton>

// A flat push button that paints its whole face in the palette's Button
// colour with a one-pixel border and wraps a caption that is too wide onto
// further lines, centred. Clicks, keys and default handling are QPushButton's.
class FlatButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
