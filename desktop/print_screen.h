#pragma once

#include <QString>

class QWidget;

// Prints a widget as it looks now on the system's default printer, as a job of
// its own, with no dialog: scaled to fill the printable area as far as its
// proportions allow, placed at the top left of the page. The widget is drawn
// afresh at print resolution (300 pixels per inch on paper, or the printer's
// own resolution where that is lower) and stored losslessly, so text is sharp
// and colours are exact. Returns false when there is no default printer or
// the job could not be printed; shows nothing either way.
bool printOnDefaultPrinter(QWidget& widget, const QString& jobName);
