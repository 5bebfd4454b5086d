/*
 * Holds the page drawing helpers and the PDF saving that printed documents share. savePdf() opens
 * the file, lets the caller's function paint on a PDF writer over it, and commits only once the
 * writer is gone.
 */
#include "gui/desktop/paged_document.h"

#include "business_settings.h"
#include "core/evaluation/water_balance.h"
#include "core/files/safe_file.h"
#include "gui/desktop/fonts.h"

#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace paged_document {

QFont pageFont(qreal points, bool bold)
{
    return fonts::font(fonts::arial, points, bold);
}

QStringList linesOf(const QString& text)
{
    return text.split(QString::fromUtf16(evaluation::lineBreak), Qt::SkipEmptyParts);
}

qreal Cursor::mm(qreal millimetres) const
{
    // At 300 dots per inch, 15 mm comes to about 177 units.
    return millimetres * device.logicalDpiY() / 25.4;
}

void Cursor::rule(qreal gapAfter)
{
    // The painter keeps this grey pen afterwards, so whoever draws next must set their own.
    painter.setPen(QPen(QColor(160, 160, 160), mm(0.2)));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    y += gapAfter;
}

std::optional<QString> savePdf(const QString& path, const QString& what, const QString& title, const QLocale& locale,
                               const std::function<bool(QPagedPaintDevice&)>& paint)
{
    files::SafeFile file(path, what);
    if (!file.open(QIODevice::WriteOnly))
        return file.failure();
    {
        // The writer ignores a failed write; the file keeps the first one,
        // and commit() reports it.
        QPdfWriter writer(&file);
        writer.setResolution(pdfDotsPerInch);
        writer.setPageSize(QPageSize(locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                           : QPageSize::A4));
        writer.setTitle(title);
        writer.setCreator(QString::fromLatin1(business::appTitle));
        // If a write failed as well, this message is passed over and commit() gives the file's own
        // reason.
        if (!paint(writer) && !file.failure())
            return QStringLiteral("%1 could not be saved as \"%2\": the pages could not be drawn. Nothing was saved; a "
                                  "file that had that name is left as it was.")
                .arg(what, QDir::toNativeSeparators(path));
    }
    // The block above has destroyed the writer, so nothing more is written to the file after this
    // point.
    return file.commit();
}

} // namespace paged_document
