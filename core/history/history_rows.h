#pragma once

#include "core/evaluation/decimal.h"
#include "core/evaluation/water_balance.h"
#include "core/records/records_history.h"
#include "core/records/shown_text.h"
#include "core/records/water_test.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// One customer's stored tests, newest first (as the history lists them: by
// their moment, records_history.h): the cells of its table and the series
// of one reading over time. Row 0 is the newest test.
namespace history {

using records::WaterTest;
using TestField = records::FieldValue WaterTest::*;

// The readings a trend can follow, in the order they are offered: the index
// first, then the readings as the main window labels them.
enum class Reading {
    Index,
    pH,
    Temp,
    CalciumHardness,
    Alkalinity,
    CyanuricAcid,
    Salt,
    Chlorine,
    TotalChlorine,
    TotalHardness,
    Copper,
    Iron,
    Phosphate,
    Sulphate,
    HOCL,
    TDS,
};

struct ReadingInfo {
    Reading reading;
    const char* label;  // the main window's label without its colon
    TestField field;
};

inline constexpr std::array<ReadingInfo, 16> trendReadings{{
    {Reading::Index, records::captionOf(&WaterTest::Langelier), &WaterTest::Langelier},
    {Reading::pH, records::captionOf(&WaterTest::pH), &WaterTest::pH},
    {Reading::Temp, records::captionOf(&WaterTest::Temp), &WaterTest::Temp},
    {Reading::CalciumHardness, records::captionOf(&WaterTest::CalciumHardness), &WaterTest::CalciumHardness},
    {Reading::Alkalinity, records::captionOf(&WaterTest::Alkalinity), &WaterTest::Alkalinity},
    {Reading::CyanuricAcid, records::captionOf(&WaterTest::CA), &WaterTest::CA},
    {Reading::Salt, records::captionOf(&WaterTest::Salt), &WaterTest::Salt},
    {Reading::Chlorine, records::captionOf(&WaterTest::CL), &WaterTest::CL},
    {Reading::TotalChlorine, records::captionOf(&WaterTest::TotalCL), &WaterTest::TotalCL},
    {Reading::TotalHardness, records::captionOf(&WaterTest::TotalHardness), &WaterTest::TotalHardness},
    {Reading::Copper, records::captionOf(&WaterTest::Copper), &WaterTest::Copper},
    {Reading::Iron, records::captionOf(&WaterTest::Iron), &WaterTest::Iron},
    {Reading::Phosphate, records::captionOf(&WaterTest::Phosphate), &WaterTest::Phosphate},
    {Reading::Sulphate, records::captionOf(&WaterTest::Sulphate), &WaterTest::Sulphate},
    {Reading::HOCL, records::captionOf(&WaterTest::HOCL), &WaterTest::HOCL},
    {Reading::TDS, records::captionOf(&WaterTest::TDS), &WaterTest::TDS},
}};

const ReadingInfo& infoOf(Reading reading);
QString labelOf(Reading reading);

// The table of a customer's tests: the date as stored, the index, the seven
// evaluated readings in the order a technician reads them, the other
// readings, the notes last. The name is the history's own and not repeated.
struct TableColumn {
    const char* title;
    TestField field;
};

// In the order of records::fieldCaptions, whose captions are their titles.
inline constexpr std::array<TableColumn, 18> tableColumns = [] {
    std::array<TableColumn, 18> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = {records::fieldCaptions[i].caption, records::fieldCaptions[i].field};
    return columns;
}();
// Where in the table the cells of the date and of the index are.
inline constexpr int dateCells = 0;
inline constexpr int indexCells = 1;

// The text of a cell of the table: the stored text on one line
// (records::shownInCell).
QString cellText(const WaterTest& test, int column);

// The verdict on the stored index as the main window would colour it (red
// for scaling and corrosive, green for balanced), the index read in the
// format it was written in (the test's stored locale, else `locale`, this
// PC's); none for an index that is empty, missing or not a number.
std::optional<evaluation::Verdict> indexVerdict(const WaterTest& test, const QLocale& locale);

// One stored value of a reading, at the test's date.
struct SeriesPoint {
    int row;                        // the test's row in the history
    std::optional<QDateTime> when;  // the date and time as written (a wall clock's, in a UTC
                                    // QDateTime); none: its date cannot be read
    evaluation::Decimal value;      // the stored text read as a number
    QString stored;                 // the stored text itself
    QString date;                   // the stored Date (empty when missing)
};

// A reading over time. The points with a date come first, by date (tests
// with the same date from the one further down the history on), then the
// points whose date cannot be read (or reads two ways), from the one
// further down on. A test whose reading is empty or missing has no point;
// nor has one whose reading is not a number in the format it was written
// in, and those are counted.
struct Series {
    Reading reading = Reading::Index;
    std::vector<SeriesPoint> points;
    int undated = 0;     // the last `undated` points have no date
    int notNumbers = 0;  // tests whose reading is given but is not a number
    int twoWays = 0;     // of the undated points, those whose date reads two ways

    int dated() const { return int(points.size()) - undated; }
};

// The series of `reading` in the tests, newest first, each read by what it
// meant (test_meaning.h, DateReading): placed by its moment, or by its Date
// as the program writes it (date_stamp) in its stored locale, else in
// `locale` (this PC's); its reading with the number conversion of that
// format, as the main window reads what is typed there.
Series seriesOf(const std::vector<WaterTest>& newestFirst, Reading reading, const QLocale& locale);

// The series of one reading from its stored values (newest first, as
// RecordsHistory::historyValues gives them), exactly as seriesOf makes it
// from whole tests, without ever holding a long history as whole tests.
Series seriesOfValues(const std::vector<records::HistoryValue>& newestFirst, Reading reading, const QLocale& locale);

// The series of `reading` over the newest `most` tests of `name` (its stored
// bytes) whose key is at most `upToKey`, read from `history` in one
// statement (the reading's column alone, with the dates).
records::Result<Series> readingSeries(records::RecordsHistory& history, QByteArrayView name, Reading reading,
                                      std::int64_t upToKey, int most, const QLocale& locale);

} // namespace history
