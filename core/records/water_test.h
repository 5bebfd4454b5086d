#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// A water test as it is stored, whichever backend keeps it: the tables and
// columns of the records, their names as every backend spells them.
namespace records {

inline constexpr char testResultsTable[] = "Test Results";
inline constexpr char namesTable[] = "Names";
inline constexpr char nameColumn[] = "Name";

// A field's value: text, or no value (null) as distinct from the empty text.
using FieldValue = std::optional<QString>;

// What a test meant, kept beside the texts of its 19 columns (which stay
// exactly as a PC of any regional settings wrote them): the moment it was
// taken, as an exact instant with its UTC offset, and the regional format
// (a locale's name, "en_AU") its date and readings were written in. Unknown
// for a test stored before the program kept them, or by another program.
struct TestMeaning {
    QDateTime moment;  // invalid: unknown
    QString locale;    // empty: unknown
    friend bool operator==(const TestMeaning&, const TestMeaning&) = default;
};

// The two columns of "Test Results" that keep what a test meant, the
// program's own beside the 19 (tables made before them have neither: the
// program then writes and reads the 19 alone). Texts, as the 19 are: the
// moment in ISO 8601 with its UTC offset ("2026-12-18T09:30:05+10:00"),
// the locale by its name ("en_AU").
inline constexpr char momentColumn[] = "Moment";
inline constexpr char localeColumn[] = "Locale";

// A moment as the column keeps it: ISO 8601 to the second, with the offset
// from UTC it had ("Z" for UTC itself); the empty text for none.
QByteArray storedMoment(const QDateTime& moment);
// A stored moment read back, with its offset; invalid for none, and for a
// text that is not exactly that form of a real moment (another program's).
QDateTime readMoment(QByteArrayView stored);
// The locale a stored name stands for; none for no name, and for a name
// that is not one Qt knows exactly as written (it would read as another).
std::optional<QLocale> readLocale(QStringView name);

// A stored test: the 19 columns of "Test Results", by name, and what they
// meant. A field with no value is null in the file, as distinct from the
// empty text.
struct WaterTest {
    FieldValue Date;
    FieldValue Name;
    FieldValue Temp;
    FieldValue CalciumHardness;
    FieldValue Alkalinity;
    FieldValue pH;
    FieldValue Langelier;
    FieldValue CA;
    FieldValue Salt;
    FieldValue CL;
    FieldValue TotalCL;
    FieldValue TotalHardness;
    FieldValue Copper;
    FieldValue Iron;
    FieldValue Phosphate;
    FieldValue Sulphate;
    FieldValue HOCL;
    FieldValue TDS;
    FieldValue Notes;
    TestMeaning meaning;

    friend bool operator==(const WaterTest&, const WaterTest&) = default;
};

// Which field of a WaterTest each column of "Test Results" holds. Every
// command that moves a test uses this one table, in this order.
struct ColumnBinding {
    const char* column;
    FieldValue WaterTest::*field;
};

inline constexpr std::array<ColumnBinding, 19> waterTestColumns{{
    {"Date", &WaterTest::Date},
    {"Name", &WaterTest::Name},
    {"Temp", &WaterTest::Temp},
    {"CalciumHardness", &WaterTest::CalciumHardness},
    {"Alkalinity", &WaterTest::Alkalinity},
    {"pH", &WaterTest::pH},
    {"Langelier", &WaterTest::Langelier},
    {"CA", &WaterTest::CA},
    {"Salt", &WaterTest::Salt},
    {"CL", &WaterTest::CL},
    {"TotalCL", &WaterTest::TotalCL},
    {"TotalHardness", &WaterTest::TotalHardness},
    {"Copper", &WaterTest::Copper},
    {"Iron", &WaterTest::Iron},
    {"Phosphate", &WaterTest::Phosphate},
    {"Sulphate", &WaterTest::Sulphate},
    {"HOCL", &WaterTest::HOCL},
    {"TDS", &WaterTest::TDS},
    {"Notes", &WaterTest::Notes},
}};

// The caption each field has wherever it is shown: the main window labels
// its box with it (a colon after it, but for the notes), and the history's
// table and chart, its report and its CSV's readers see the same words.
struct FieldCaption {
    FieldValue WaterTest::*field;
    const char* caption;
};

inline constexpr std::array<FieldCaption, 18> fieldCaptions{{
    {&WaterTest::Date, "Date"},
    {&WaterTest::Langelier, "Langelier Index"},
    {&WaterTest::Temp, "Temp (C)"},
    {&WaterTest::CalciumHardness, "Calcium Hardness"},
    {&WaterTest::Alkalinity, "Alkalinity"},
    {&WaterTest::pH, "pH"},
    {&WaterTest::CA, "Cyanuric Acid (ppm)"},
    {&WaterTest::Salt, "Salt (ppt)"},
    {&WaterTest::CL, "Chlorine"},
    {&WaterTest::TotalCL, "Total CL"},
    {&WaterTest::TotalHardness, "Total Hardness"},
    {&WaterTest::Copper, "Copper"},
    {&WaterTest::Iron, "Iron"},
    {&WaterTest::Phosphate, "Phosphate"},
    {&WaterTest::Sulphate, "Sulphate"},
    {&WaterTest::HOCL, "HOCL"},
    {&WaterTest::TDS, "TDS"},
    {&WaterTest::Notes, "Notes"},
}};

// The caption of `field` (none for the name, which has its own box).
constexpr const char* captionOf(FieldValue WaterTest::*field)
{
    for (const FieldCaption& entry : fieldCaptions) {
        if (entry.field == field)
            return entry.caption;
    }
    return nullptr;
}

// The index of "Date" and "Name" in waterTestColumns (and in a StoredTest's
// stored bytes).
inline constexpr std::size_t dateField = 0;
inline constexpr std::size_t nameField = 1;

inline constexpr char dateColumn[] = "Date";
inline constexpr char listSeparator[] = " - ";

// The regional format `test`'s texts were written in: its stored locale,
// or `otherwise` (this PC's) where it has none.
QLocale localeOf(const WaterTest& test, const QLocale& otherwise);

// The text that identifies a stored test: its date, " - ", its name; a null
// value counts as the empty text.
QString listEntry(const std::optional<QString>& date, const std::optional<QString>& name);

} // namespace records
