#pragma once

#include "core/sqlite/sqlite_database.h"

#include <QString>

#include <array>
#include <optional>

// The records file: the stored tests and the names they are filed under.
namespace records {

inline constexpr char fileName[] = "clorvane.mdb";
inline constexpr char testResultsTable[] = "Test Results";
inline constexpr char namesTable[] = "Names";
inline constexpr char nameColumn[] = "Name";

// Where a records file may be: beside the program (a portable copy, or a set-up
// that has always kept it there), else the user's data folder,
// $XDG_DATA_HOME/clorvane (by default ~/.local/share/clorvane).
QString pathBesideProgram();
QString pathInDataFolder();

// The records file in use: the first of those two places that holds a
// regular file; empty when neither does. Nothing is created here.
QString databasePath();

// A stored test: the 19 columns of "Test Results", by name. A field with no
// value is null in the file, as distinct from the empty text.
struct WaterTest {
    database::FieldValue Date;
    database::FieldValue Name;
    database::FieldValue Temp;
    database::FieldValue CalciumHardness;
    database::FieldValue Alkalinity;
    database::FieldValue pH;
    database::FieldValue Langelier;
    database::FieldValue CA;
    database::FieldValue Salt;
    database::FieldValue CL;
    database::FieldValue TotalCL;
    database::FieldValue TotalHardness;
    database::FieldValue Copper;
    database::FieldValue Iron;
    database::FieldValue Phosphate;
    database::FieldValue Sulphate;
    database::FieldValue HOCL;
    database::FieldValue TDS;
    database::FieldValue Notes;

    friend bool operator==(const WaterTest&, const WaterTest&) = default;
};

// Which field of a WaterTest each column of "Test Results" holds. Every
// command that moves a test uses this one table, in this order.
struct ColumnBinding {
    const char* column;
    database::FieldValue WaterTest::*field;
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

inline constexpr char dateColumn[] = "Date";
inline constexpr char listSeparator[] = " - ";

// The text that identifies a stored test: its date, " - ", its name; a null
// value counts as the empty text.
QString listEntry(const std::optional<QString>& date, const std::optional<QString>& name);

// Moves `testResults` to the first row in natural order whose list entry
// equals `entry`, or past the last row (EOF) when none does.
// The entry is given as its UTF-8 bytes (as the list holds them).
database::Result<bool> findListEntry(database::Recordset& testResults, QByteArrayView entry);

// Makes a first, empty records file with both tables (and the index the
// lookup uses), with `names` in "Names". The file is readable and
// writable by its owner only (mode 0600, whatever the umask). Refuses a path
// where anything exists already, and a folder that another user owns or
// others may write to (records_guard.h); leaves nothing behind when it fails.
database::Status createRecordsFile(const QString& path, const QStringList& names = {});

} // namespace records
