#include "core/history/csv_export.h"

#include "core/evaluation/water_balance.h"

#include <QTextBoundaryFinder>

namespace history {

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
constexpr char recordEnd[] = "\r\n";

// A plain decimal number: a sign, digits and at most one decimal mark (a
// point or a comma, as readings are typed in any locale), a digit at least.
bool plainNumber(QStringView text)
{
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        text = text.mid(1);
    bool digit = false;
    bool mark = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if ((c == u'.' || c == u',') && !mark)
            mark = true;
        else
            return false;
    }
    return digit;
}

// Whether a spreadsheet would run `text` as a formula: it starts with "=",
// "+", "-", "@", a tab or a carriage return, and is not a plain decimal
// number.
bool runAsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    const bool formulaStart = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
                              || first == u'\r';
    return formulaStart && !plainNumber(text);
}

void appendRecord(QByteArray& out, const records::WaterTest& test)
{
    bool first = true;
    for (const records::ColumnBinding& column : records::waterTestColumns) {
        if (!first)
            out += ',';
        first = false;
        out += csvField(test.*column.field);
    }
    out += recordEnd;
}

QByteArray headerRecord()
{
    QByteArray header;
    for (const records::ColumnBinding& column : records::waterTestColumns) {
        if (!header.isEmpty())
            header += ',';
        header += column.column;
    }
    return header + recordEnd;
}

} // namespace

QByteArray csvField(const records::FieldValue& value)
{
    if (!value)
        return {};
    if (value->isEmpty())
        return QByteArrayLiteral("\"\"");
    QByteArray bytes = runAsFormula(*value) ? '\'' + value->toUtf8() : value->toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace('"', QByteArrayLiteral("\"\""));
    return '"' + bytes + '"';
}

CsvFile::CsvFile(const QString& path) : file_(path, QStringLiteral("The history"))
{
}

std::optional<QString> CsvFile::open()
{
    if (file_.open(QIODevice::WriteOnly))
        file_.write(byteOrderMark + headerRecord());
    return file_.failure();
}

std::optional<QString> CsvFile::append(const std::vector<records::WaterTest>& tests)
{
    // A record at a time: the file buffers them into larger writes.
    QByteArray record;
    for (const records::WaterTest& test : tests) {
        if (file_.failure())
            break;
        record.clear();
        appendRecord(record, test);
        file_.write(record);
    }
    return file_.failure();
}

std::optional<QString> CsvFile::commit()
{
    return file_.commit();
}

std::optional<QString> exportHistory(records::RecordsHistory& history, QByteArrayView name, std::int64_t upToKey,
                                     const QString& path, int pageSize)
{
    const QString lineBreak = QString::fromUtf16(evaluation::lineBreak);
    // Written beside the file and put in its place only when whole: a
    // failure on the way leaves what was there (or nothing).
    CsvFile file(path);
    std::optional<QString> failed = file.open();
    // A page at a time, each after the last test read (its place in the
    // order): another PC that deletes tests meanwhile moves no test stored
    // throughout out of the next page (as counting rows to skip would), and
    // none into it twice.
    std::optional<records::HistoryTest> last;
    while (!failed) {
        auto page = history.historyPageAfter(name, upToKey, last ? &*last : nullptr, pageSize);
        if (!page)
            return page.status().message() + lineBreak + lineBreak
                   + QStringLiteral("No file was written. Try again once the records can be read.");
        if (page->empty())
            break;
        last = page->back();
        std::vector<records::WaterTest> tests;
        tests.reserve(page->size());
        for (records::HistoryTest& test : *page)
            tests.push_back(std::move(test.test));
        failed = file.append(tests);
        if (int(tests.size()) < pageSize)
            break;
    }
    if (!failed)
        failed = file.commit();
    return failed;
}

QString suggestedFileName(const QString& name, const QString& extension)
{
    QString safe;
    for (const char32_t c : name.toUcs4()) {
        // Format characters change how a name shows, not what it says (the
        // right-to-left override shows "Smith\u202Evsc.exe" as
        // "Smithexe.csv"): left out.
        if (QChar::category(c) == QChar::Other_Format)
            continue;
        const bool control = QChar::category(c) == QChar::Other_Control || c == QChar::LineSeparator
                             || c == QChar::ParagraphSeparator;
        if (control || c == u'/' || c == u'\\')
            safe += u'_';
        else
            safe += QStringView(QChar::fromUcs4(c));
    }
    while (!safe.isEmpty() && (safe.front() == u'.' || safe.front().isSpace()))
        safe.remove(0, 1);

    if (safe.isEmpty())
        return QStringLiteral("history.") + extension;
    const QString suffix = QStringLiteral(" history.") + extension;
    // Shortened between whole characters until it fits, with room for the
    // temporary file's suffix that a safe save adds.
    constexpr qsizetype mostBytes = 255 - 16;
    if ((safe + suffix).toUtf8().size() > mostBytes) {
        const qsizetype room = mostBytes - (QString(QChar(0x2026)) + suffix).toUtf8().size();
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, safe);
        qsizetype cut = 0;
        qsizetype bytes = 0;
        for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
            bytes += safe.mid(cut, next - cut).toUtf8().size();
            if (bytes > room)
                break;
            cut = next;
        }
        safe = safe.left(cut) + QChar(0x2026);
    }
    return safe + suffix;
}

} // namespace history
