#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Prints on the system's default printer, as a job of its own named
// `jobName`, with no dialog, at the printer's high resolution: `drawPages`
// paints the pages (starting a page after the first with newPage()) and says
// whether it could. Returns false when there is no default printer or the job
// could not be printed; shows nothing either way.
bool printPagesOnDefaultPrinter(const QString& jobName, const std::function<bool(QPrinter&)>& drawPages);

// Prints a widget as it looks now on the default printer, as above: scaled to
// fill the printable area as far as its proportions allow, placed at the top
// left of the page. The widget is drawn afresh at print resolution (300
// pixels per inch on paper, or the printer's own resolution where that is
// lower) and stored losslessly, so text is sharp and colours are exact.
bool printOnDefaultPrinter(QWidget& widget, const QString& jobName);
