/*
 * The picture is drawn in its own pixel coordinates, and the painter's window and viewport stretch
 * it to the printed size.
 */
#include "main_window/print_screen.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

bool printOnDefaultPrinter(const QImage& picture, const QString& jobName)
{
    if (picture.isNull())
        return false;
    const QPrinterInfo destination = QPrinterInfo::defaultPrinter();
    if (destination.isNull())
        return false;

    QPrinter printer(destination, QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setCopyCount(1);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    QSize size = picture.size();
    // A picture of 400 by 300 on a page of 4000 by 6000 becomes 4000 by 3000.
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(QRect(page.topLeft(), size));
    painter.setWindow(picture.rect());
    painter.drawImage(0, 0, picture);
    return painter.end();
}
