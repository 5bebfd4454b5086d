#pragma once

#include <QFont>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPainter;
class QPagedPaintDevice;

// What the printed documents share (the history's report, the dosing plan):
// their margins and font, where the next block goes on a page, and saving
// them as a PDF.
namespace paged_document {

inline constexpr qreal marginMm = 15;
inline constexpr int pdfDotsPerInch = 300;

// The documents' font at `points`.
QFont pageFont(qreal points, bool bold = false);

// Lines of a CR LF text without its blank ones.
QStringList linesOf(const QString& text);

// Paints on one page after another, top to bottom, in the device's units.
struct Cursor {
    QPainter& painter;
    QPagedPaintDevice& device;
    QRectF area;  // the page inside its margins
    qreal y = 0;  // where the next block starts

    qreal mm(qreal millimetres) const;
    // A thin grey rule across the page at y, then `gapAfter` further down.
    void rule(qreal gapAfter);
};

// Saves the pages `paint` draws (starting a page after the first with
// newPage(); false when it could not) as a PDF at `path`, titled `title`:
// A4, or Letter where `locale` measures in US units, at 300 dpi, through a
// files::SafeFile (whole or not at all, never through a link, for the user
// only). None on success, else the message, naming the document as `what`
// ("The report") and the file.
std::optional<QString> savePdf(const QString& path, const QString& what, const QString& title, const QLocale& locale,
                               const std::function<bool(QPagedPaintDevice&)>& paint);

} // namespace paged_document
