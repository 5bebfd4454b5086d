#include "core/history/history_rows.h"

#include "core/evaluation/sample_evaluation.h"
#include "core/records/date_stamp.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace history {

const ReadingInfo& infoOf(Reading reading)
{
    return trendReadings.at(std::size_t(reading));
}

QString labelOf(Reading reading)
{
    return QString::fromLatin1(infoOf(reading).label);
}

QString shownInCell(const database::FieldValue& value)
{
    if (!value)
        return {};
    const QString& text = *value;
    QString shown;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (int count = 0; count < shownLength; ++count) {
        const qsizetype to = characters.toNextBoundary();
        if (to < 0)
            return shown;
        const QStringView character = QStringView(text).sliced(from, to - from);
        from = to;
        const QChar first = character.front();
        if (character == u"\r\n" || first == u'\r' || first == u'\n' || first == QChar::LineSeparator
            || first == QChar::ParagraphSeparator)
            shown += QStringLiteral(" \u00B6 ");
        else if (first == u'\t')
            shown += u' ';
        else if (first.category() == QChar::Other_Control)
            shown += QChar(QChar::ReplacementCharacter);
        else
            shown += character;
    }
    if (from < text.size())
        shown += QChar(0x2026);
    return shown;
}

QString cellText(const WaterTest& test, int column)
{
    return shownInCell(test.*tableColumns.at(std::size_t(column)).field);
}

std::optional<evaluation::Verdict> indexVerdict(const WaterTest& test, const QLocale& locale)
{
    if (!test.Langelier)
        return std::nullopt;
    return evaluation::verdictOfShownIndex(*test.Langelier, locale);
}

Series seriesOf(const std::vector<WaterTest>& newestFirst, Reading reading, const QLocale& locale)
{
    Series series;
    series.reading = reading;
    const TestField field = infoOf(reading).field;
    const date_stamp::DateStampReader dates(locale);

    // In the order the tests were stored: the oldest (the last row) first.
    std::vector<SeriesPoint> dated;
    std::vector<SeriesPoint> undated;
    for (int row = int(newestFirst.size()); row-- > 0;) {
        const WaterTest& test = newestFirst[std::size_t(row)];
        const database::FieldValue& text = test.*field;
        if (!text || text->isEmpty())
            continue;
        const auto value = evaluation::Decimal::parse(*text, locale);
        if (!value) {
            ++series.notNumbers;
            continue;
        }
        SeriesPoint point{row, test.Date ? dates.readWallClock(*test.Date) : std::nullopt, *value, *text,
                          test.Date.value_or(QString())};
        (point.when ? dated : undated).push_back(std::move(point));
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const SeriesPoint& a, const SeriesPoint& b) { return *a.when < *b.when; });

    series.undated = int(undated.size());
    series.points = std::move(dated);
    series.points.insert(series.points.end(), std::make_move_iterator(undated.begin()),
                         std::make_move_iterator(undated.end()));
    return series;
}

} // namespace history
