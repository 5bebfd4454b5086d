#include "core/history/history_rows.h"

#include "core/evaluation/sample_evaluation.h"
#include "core/history/test_meaning.h"

#include <algorithm>

namespace history {

using records::WaterTest;

const ReadingInfo& infoOf(Reading reading)
{
    return trendReadings.at(std::size_t(reading));
}

QString labelOf(Reading reading)
{
    return QString::fromLatin1(infoOf(reading).label);
}

QString cellText(const WaterTest& test, int column)
{
    return records::shownInCell(test.*tableColumns.at(std::size_t(column)).field);
}

std::optional<evaluation::Verdict> indexVerdict(const WaterTest& test, const QLocale& locale)
{
    if (!test.Langelier)
        return std::nullopt;
    return evaluation::verdictOfShownIndex(*test.Langelier, records::localeOf(test, locale));
}

namespace {

std::vector<records::TestMeaning> meaningsOf(const std::vector<WaterTest>& tests)
{
    std::vector<records::TestMeaning> meanings;
    meanings.reserve(tests.size());
    for (const WaterTest& test : tests)
        meanings.push_back(test.meaning);
    return meanings;
}

// seriesOf with the dates read by `dates`.
Series seriesOfTests(const std::vector<WaterTest>& newestFirst, Reading reading, const QLocale& locale,
                     const DateReading& dates)
{
    Series series;
    series.reading = reading;
    const TestField field = infoOf(reading).field;

    // From the last row up: the oldest first, the tests of one moment in the
    // order they were stored.
    std::vector<SeriesPoint> dated;
    std::vector<SeriesPoint> undated;
    for (int row = int(newestFirst.size()); row-- > 0;) {
        const WaterTest& test = newestFirst[std::size_t(row)];
        const records::FieldValue& text = test.*field;
        if (!text || text->isEmpty())
            continue;
        const auto value = evaluation::Decimal::parse(*text, records::localeOf(test, locale));
        if (!value) {
            ++series.notNumbers;
            continue;
        }
        const DateReading::Read when = dates.read(test.Date, test.meaning);
        if (when.twoWays)
            ++series.twoWays;
        SeriesPoint point{row, when.when, *value, *text, test.Date.value_or(QString())};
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

} // namespace

Series seriesOf(const std::vector<WaterTest>& newestFirst, Reading reading, const QLocale& locale)
{
    return seriesOfTests(newestFirst, reading, locale, DateReading(locale, DateReading::formatsOf(meaningsOf(newestFirst))));
}

namespace {

// Stored values turned into a chart's points a few thousand at a time, so a
// long history is never held as whole tests.
constexpr std::size_t seriesChunk = 4096;

// The column of the records a reading is stored in.
std::size_t columnOf(Reading reading)
{
    const TestField field = infoOf(reading).field;
    for (std::size_t i = 0; i < records::waterTestColumns.size(); ++i) {
        if (records::waterTestColumns[i].field == field)
            return i;
    }
    return 0;
}

} // namespace

// Each chunk of tests gives its points by seriesOf, and they are put together
// in the order seriesOf keeps: the dated points by date, tests of one date in
// the order they were stored, then the undated ones in that order.
Series seriesOfValues(const std::vector<records::HistoryValue>& values, Reading reading, const QLocale& locale)
{
    const TestField field = infoOf(reading).field;
    Series whole;
    whole.reading = reading;
    std::vector<records::TestMeaning> meanings;
    meanings.reserve(values.size());
    for (const records::HistoryValue& value : values)
        meanings.push_back(value.meaning);
    const DateReading dates(locale, DateReading::formatsOf(meanings));
    std::vector<SeriesPoint> undated;
    // From the oldest chunk on: within each, seriesOf kept the order of storing.
    const std::size_t chunks = (values.size() + seriesChunk - 1) / seriesChunk;
    for (std::size_t chunk = chunks; chunk-- > 0;) {
        const std::size_t first = chunk * seriesChunk;
        const std::size_t last = std::min(values.size(), first + seriesChunk);
        std::vector<WaterTest> tests(last - first);
        for (std::size_t i = first; i < last; ++i) {
            tests[i - first].Date = values[i].date;
            tests[i - first].*field = values[i].value;
            tests[i - first].meaning = values[i].meaning;
        }
        Series part = seriesOfTests(tests, reading, locale, dates);
        whole.notNumbers += part.notNumbers;
        whole.twoWays += part.twoWays;
        for (std::size_t i = 0; i < part.points.size(); ++i) {
            SeriesPoint& point = part.points[i];
            point.row += int(first);
            (int(i) < part.dated() ? whole.points : undated).push_back(std::move(point));
        }
    }
    std::stable_sort(whole.points.begin(), whole.points.end(),
                     [](const SeriesPoint& a, const SeriesPoint& b) { return *a.when < *b.when; });
    whole.undated = int(undated.size());
    whole.points.insert(whole.points.end(), std::make_move_iterator(undated.begin()),
                        std::make_move_iterator(undated.end()));
    return whole;
}

records::Result<Series> readingSeries(records::RecordsHistory& history, QByteArrayView name, Reading reading,
                                      std::int64_t upToKey, int most, const QLocale& locale)
{
    const auto values = history.historyValues(name, columnOf(reading), upToKey, most);
    if (!values)
        return values.status();
    return seriesOfValues(*values, reading, locale);
}

} // namespace history
