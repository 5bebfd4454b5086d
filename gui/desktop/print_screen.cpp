/*
 * Sends pages to the default printer through a caller's drawing function, and builds the printing
 * of a widget on top of that. The widget is first rendered into an image, which is then drawn onto
 * the page.
 */
#include "gui/desktop/print_screen.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int pictureDotsPerInch = 300;
}

bool printPagesOnDefaultPrinter(const QString& jobName, const std::function<bool(QPrinter&)>& drawPages)
{
    const QPrinterInfo destination = QPrinterInfo::defaultPrinter();
    if (destination.isNull())
        return false;

    QPrinter printer(destination, QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setCopyCount(1);
    return drawPages(printer);
}

bool printOnDefaultPrinter(QWidget& widget, const QString& jobName)
{
    // An empty widget has no proportions to keep, and its width is a divisor below.
    if (widget.size().isEmpty())
        return false;
    return printPagesOnDefaultPrinter(jobName, [&widget](QPrinter& printer) {
        QPainter painter;
        if (!painter.begin(&printer))
            return false;
        const QRect page = painter.viewport();
        QSize placed = widget.size();
        placed.scale(page.size(), Qt::KeepAspectRatio);

        // Device pixels of the picture per pixel of the widget: the placed
        // width on paper at the picture's resolution.
        const qreal inchesWide = placed.width() / qreal(printer.resolution());
        // A widget of 800 by 600 on a page 4800 dots wide at 600 dpi is placed 8 inches wide: 300
        // * 8 / 800 gives a ratio of 3 and a picture of 2400 by 1800.
        const qreal ratio = std::min(printer.resolution(), pictureDotsPerInch) * inchesWide / widget.width();
        QImage picture(widget.size() * ratio, QImage::Format_RGB32);
        // With the ratio set, render() works in the widget's own coordinates and still fills the
        // whole picture.
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::white);
        widget.render(&picture);

        // Lossless: the PDF engine would otherwise store the picture as JPEG.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.drawImage(QRect(page.topLeft(), placed), picture);
        return painter.end();
    });
}
