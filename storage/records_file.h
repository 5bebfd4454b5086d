#pragma once

#include "storage/engine.h"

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

// Which control a column of "Test Results" is written from and read back
// into, by the control's object name. Every command that moves a test uses
// this one table, in this order.
struct ColumnBinding {
    const char* column;
    const char* control;
};

inline constexpr std::array<ColumnBinding, 19> testColumns{{
    {"Date", "lblDate"},
    {"Name", "cmbName"},
    {"Temp", "txtTemp"},
    {"CalciumHardness", "txtCalcium"},
    {"Alkalinity", "txtAlkali"},
    {"pH", "txtpH"},
    {"Langelier", "lblLangelier"},
    {"CA", "txtCA"},
    {"Salt", "txtSalt"},
    {"CL", "txtCl"},
    {"TotalCL", "txtTotalCL"},
    {"TotalHardness", "txtHardness"},
    {"Copper", "txtCopper"},
    {"Iron", "txtIron"},
    {"Phosphate", "txtPhosphate"},
    {"Sulphate", "txtSulphate"},
    {"HOCL", "txtHOCL"},
    {"TDS", "txtTDS"},
    {"Notes", "txtNotes"},
}};

inline constexpr char dateColumn[] = "Date";
inline constexpr char listSeparator[] = " - ";

// The text that identifies a stored test: its date, " - ", its name; a null
// value counts as the empty text.
QString listEntry(const std::optional<QString>& date, const std::optional<QString>& name);

// Moves `testResults` to the first row in natural order whose list entry
// equals `entry`, or past the last row (EOF) when none does.
database::Result<bool> findListEntry(database::Recordset& testResults, const QString& entry);

// Makes a first, empty records file with both tables (and the index the
// lookup uses), with `names` in "Names". Refuses a path where anything
// exists already; leaves nothing behind when it fails.
database::Status createRecordsFile(const QString& path, const QStringList& names = {});

} // namespace records
