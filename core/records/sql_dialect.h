#pragma once

#include "core/records/water_test.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

// The SQL text of the records' statements, written once for every store that
// speaks SQL. What differs from one SQL to another (how it names the key, a
// bound value, a column's stored bytes, a null-safe equality) is the store's
// SqlDialect; the rest is built here.
namespace records {

struct SqlDialect {
    QByteArray key;                                       // the key column: rowid, "ID"
    QByteArray (*parameter)(int n);                       // the n-th bound value: ?n, $n
    QByteArray (*storedBytes)(const QByteArray& column);  // a column as the bytes it was read as
    QByteArray sameAs;                                    // equal, nulls included: IS, IS NOT DISTINCT FROM
    // An expression equal to a bound value, as its index answers it: the
    // expression itself, or its digest (a long text fits no index entry)
    // with the whole text compared too, as two texts may share one.
    QByteArray (*indexedEquals)(const QByteArray& expression, const QByteArray& parameter);
    QByteArray returningKey;                              // after an INSERT, to give the new key back; empty: the
                                                          // store knows it without
    bool keepsAnyBytes;                                   // texts of any bytes are stored (else valid UTF-8
                                                          // without NUL only: no stored text has other bytes)
    // The instant a stored moment (a text, "2026-12-18T09:30:05+10:00")
    // stands for, as a value that orders as time does; null for no moment
    // and for a text that is none. The index of a customer's history holds
    // exactly this expression of "Moment".
    QByteArray (*instant)(const QByteArray& moment);
    QByteArray nullsLast;                                 // after DESC: no instant after every instant
};

// Quotes an identifier for SQL ("Test Results" -> "\"Test Results\"").
QByteArray quoteIdentifier(QAnyStringView name);
// The same for the names of water_test.h.
QByteArray quoted(const char* name);

// The SQL expression that joins two columns (of `table`, a name or an alias
// as SQL writes it, where it is given) into a list entry (a null as the
// empty text); an index on exactly this expression answers a lookup of an
// entry without reading every row.
QByteArray joinedExpression(QAnyStringView first, QAnyStringView second, const QString& separator,
                            const QByteArray& table = {});
// That expression for "Date", " - ", "Name": a stored test's list entry.
// The index on it is used only where a query has it exactly, so every
// statement builds it here.
QByteArray listEntryExpression(const QByteArray& table = {});

// A table of the records taken as whole rows: its name, and its columns
// besides the key, in order.
struct RecordsTable {
    const char* name;
    std::vector<const char*> columns;
};
// "Test Results" with its 19 columns in waterTestColumns' order, and "Names"
// with "Name"; and "Test Results" with the two columns of what a test meant
// after the 19 ("Moment", "Locale"), in records that keep them.
const RecordsTable& testResultsRows();
const RecordsTable& testResultsWithMeaningRows();
const RecordsTable& namesRows();

// Every statement below that reads or writes whole tests takes `meaning`:
// whether the records keep what a test meant (the columns "Moment" and
// "Locale" after the 19). Without them a customer's history is newest first
// by key, the order of storing; with them, newest first by the instant of
// the test's moment, the key breaking ties (the newer stored first), and
// the tests without a moment after all those with one, newest stored first.

// The statements of the stored tests and of a customer's history, each one
// round trip; what each gives is said where the backend's call is declared
// (records_backend.h, records_history.h).
// The names offered for filing a test, in their natural order.
QByteArray namesQuery(const SqlDialect& dialect);
// How many tests are stored, and the newest key: one row of two numbers.
QByteArray listSizeQuery(const SqlDialect& dialect);
// How many tests have a key above ?1 and up to ?2.
QByteArray newerThanQuery(const SqlDialect& dialect);
// The tests of the name ?1: how many and the newest key; a page of whole
// tests (key at most ?2, LIMIT ?3 OFFSET ?4; with `meaning`, the instant of
// the moment after the columns, null for none) and one column's values with
// the key and the date (key at most ?2, LIMIT ?3; with `meaning`, the
// moment and the locale after them) newest first; and the test with the
// key ?1.
QByteArray historySizeQuery(const SqlDialect& dialect);
QByteArray historyPageQuery(const SqlDialect& dialect, bool meaning);
QByteArray historyValuesQuery(const SqlDialect& dialect, std::size_t column, bool meaning);
QByteArray testWithKeyQuery(const SqlDialect& dialect, bool meaning);
// A page of whole tests of the name ?1 (key at most ?2) newest first, from
// a place in the history on, as historyPageQuery orders them:
//   Start         from the newest; LIMIT ?3
//   AfterDated    after the test with the moment ?3 (its stored text) and
//                 the key ?4; LIMIT ?5 (with `meaning` only)
//   AfterUndated  after the test without a moment with the key ?3; LIMIT ?4
//                 (without `meaning` every test is one of these)
// Each page is found in the index, whatever was stored or deleted since the
// page before. With `meaning`, a row's last two columns are of the order
// (the instant, which part of the history), the instant right after the
// test's columns as in historyPageQuery.
enum class HistoryFrom { Start, AfterDated, AfterUndated };
QByteArray historyPageFromQuery(const SqlDialect& dialect, bool meaning, HistoryFrom from);
// Adds one test, its 19 values bound in column order (with `meaning`, its
// moment and locale after them); the new key is given back as the dialect
// does.
QByteArray insertTestStatement(const SqlDialect& dialect, bool meaning);

// The key, then `table`'s columns: rowid, "Date", "Name", ...
QByteArray keyAndColumns(const SqlDialect& dialect, const RecordsTable& table);
// The key, then the 19 columns of "Test Results" in waterTestColumns' order
// (with `meaning`, "Moment" and "Locale" after them).
QByteArray allColumns(const SqlDialect& dialect, bool meaning = false);
// "ORDER BY" a customer's history, newest first, as above.
QByteArray historyOrder(const SqlDialect& dialect, bool meaning);

// Whole rows of `table` (the key, then its columns) in key order, as many as
// bound as parameter 1: from the first row, or after the key bound as
// parameter 2 when `afterKey`.
QByteArray pageQuery(const SqlDialect& dialect, const RecordsTable& table, bool afterKey);

// "INSERT INTO" `table` with the key and every column named, key first; the
// values to follow.
QByteArray insertInto(const SqlDialect& dialect, const RecordsTable& table);
// That INSERT of one row, its key bound as parameter 1 and its columns after.
QByteArray insertRowStatement(const SqlDialect& dialect, const RecordsTable& table);

// A page of lines of the list (key, date, name, how many tests read as the
// line does): the newest first (Older) or
// the oldest first (Newer), bound as LIMIT ?1 OFFSET ?2; from a key on
// (bound as ?3, not included) when `fromKey`.
// Where `countSame` is false, every line counts as the only one of its entry
// (for records without the index that counts them at once).
enum class LineOrder { Older, Newer };
QByteArray lineQuery(const SqlDialect& dialect, LineOrder order, bool fromKey, bool countSame = true);
// How many tests read as the line of the table named `lines` does, as
// lineQuery counts it: a subquery answered from the list entry's index.
QByteArray sameEntriesExpression(const SqlDialect& dialect, const QByteArray& lines);

// UPDATE and DELETE of a stored test, only while the row still holds the key
// and every value it had when it was asked about: 0 rows changed then. Bound
// in this order: the new values of `columns` (indexes into waterTestColumns; the
// update only) and, with `locale`, the locale it is written in, then the
// key, then the row's stored values in column order.
QByteArray updateIfUnchangedStatement(const SqlDialect& dialect, const std::vector<std::size_t>& columns,
                                      bool locale = false);
QByteArray removeIfUnchangedStatement(const SqlDialect& dialect);

// ----- Pool profiles ("Pools", core/records/pool_profiles.h)

// "Pools" with "Name" and the columns of poolColumns, in order.
const RecordsTable& poolsRows();
// The newest profile of the name ?1 (byte for byte, from the index on the
// name): the key, "Name", then poolColumns' columns.
QByteArray poolProfileQuery(const SqlDialect& dialect);
// Changes the newest profile of the name ?1 to the values ?2... in
// poolColumns' order: 0 rows changed when the name has none.
QByteArray updatePoolProfileStatement(const SqlDialect& dialect);
// Adds a profile: "Name" as ?1, then poolColumns' values; the new key is
// given back as the dialect does.
QByteArray insertPoolProfileStatement(const SqlDialect& dialect);

} // namespace records
