#pragma once

#include "core/sqlite/sqlite_database.h"

#include <QString>

#include <cstdint>

// A records file is outside input: any program can change it, and another
// user can reach it through a folder open to them. Before the file is
// trusted, these say whether it is the user's alone and whether its tables
// are the plain tables Clorvane makes. Every refusal is a Status with the
// code SQLITE_AUTH whose message says what was found, what to do, and which
// section of the guide to the records file to read
// (sqlite::changedElsewhereSection).
namespace records {

// Refuses the existing records file at `path` (after its links) when
// another user could change it or put a file beside it: its folder belongs
// to another user (root may own it) or others may write to it, sticky or
// not, by its mode or its ACL, or its default ACL lets others write to the
// files made in it (the journal), or others may write to the file itself,
// by its mode or its ACL. A missing file is not refused here (opening it
// fails as before).
sqlite::Status checkOwnersAlone(const QString& path);

// Refuses making a records file in `folder` for the same reasons; the new
// file would be the owner's of this process.
sqlite::Status checkFolderForNewFile(const QString& folder);

// Refuses an open records file (at `path`, for the message) whose tables
// "Test Results", "Names" and "Pools" are not the plain tables Clorvane makes, as
// SQLite parsed them (never the text of their statements): a view or a
// virtual table in place of one, a trigger on one, a table without a rowid,
// a column of the test or the name missing, computed by the file
// (generated), of a type that turns texts into numbers (INTEGER, REAL,
// NUMERIC), that must have a value (NOT NULL: a write without one fails,
// or with ON CONFLICT REPLACE stores the default instead), or that compares
// texts by a collation other than BINARY (NOCASE makes "SMITH" Smith); a
// unique index on one, from a UNIQUE or PRIMARY KEY constraint or made by
// itself, whatever its conflict clause (a write of a value already there
// fails, or with REPLACE removes the row that holds it); an index on one
// that compares one of those columns, or an expression, by another
// collation. Extra columns, their indexes, other tables, and triggers on
// other tables are left alone (nothing Clorvane runs writes another table,
// and foreign-key actions are off); so is a conflict clause on "ID", the
// rowid, which no write of the program gives. A table that is missing is
// not refused here either.
sqlite::Status checkRecordsTables(const sqlite::Database& db, const QString& path);

// Whether the file's "Test Results" has the two columns of what a test
// meant ("Moment" and "Locale", the program's own beside the 19; a file of
// the design before has neither).
sqlite::Result<bool> hasMeaningColumns(const sqlite::Database& db);

// A number that any change of the file's tables, views, triggers or
// indexes moves on: a schema checked at one number is the same at it.
sqlite::Result<std::int64_t> schemaVersion(const sqlite::Database& db);

} // namespace records
