#pragma once

#include <QImage>
#include <QString>

// Prints a picture on the system's default printer as a job of its own, with
// no dialog: scaled to fill the printable area as far as its proportions allow,
// placed at the top left of the page. Returns false when there is no default
// printer or the job could not be printed; shows nothing either way.
bool printOnDefaultPrinter(const QImage& picture, const QString& jobName);
