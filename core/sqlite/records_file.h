#pragma once

#include "core/records/records_status.h"
#include "core/sqlite/records_file_places.h"

#include <QString>
#include <QStringList>

// The records file: the stored tests and the names they are filed under.
namespace records {

// Makes a first, empty records file with both tables (and the index the
// lookup uses), with `names` in "Names". The file is readable and
// writable by its owner only (mode 0600, whatever the umask). Refuses a path
// where anything exists already, and a folder that another user owns or
// others may write to (records_guard.h); leaves nothing behind when it fails.
Status createRecordsFile(const QString& path, const QStringList& names = {});

// Adds the index on Name to the records file at `path` when it has none
// (a file made before it came in), changing no test: the file must be the
// user's alone and hold the plain tables, as for the program. Gives true
// when it added the index, false when the file had it already.
Result<bool> addNameIndex(const QString& path);
// Adds the table of pool profiles ("Pools", with the index a profile is
// looked up by) to the records file at `path` when it has none (a file made
// before profiles were kept), changing no test; as for addNameIndex. Gives
// true when it added the table, false when the file had it already.
Result<bool> addPoolsTable(const QString& path);

} // namespace records
