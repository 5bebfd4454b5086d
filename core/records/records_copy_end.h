#pragma once

#include "core/records/records_location.h"
#include "core/records/records_status.h"
#include "core/records/sql_dialect.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One end of a copy of the records (core/records/records_copy.h), whatever
// keeps them: the rows it moves, and what each backend's end does with them.
// A file's end is in core/sqlite/sqlite_copy_end.*, a server's in
// core/postgres/postgres_copy_end.*.
namespace records {

// How many rows one statement of a copy reads or writes.
inline constexpr int pageRows = 500;

// A value as a copy moves it: its bytes as stored, or no value (null).
using CopiedValue = std::optional<QByteArray>;

// A row as a copy moves it: its key, then the table's columns in order.
struct CopiedRow {
    std::int64_t key = 0;
    std::vector<CopiedValue> values;
};

// The tables a copy moves, in the order it moves them: "Test Results",
// "Names", then "Pools" (testResultsRows(), namesRows(), poolsRows()); "Test
// Results" is moved with the columns of what a test meant
// (testResultsWithMeaningRows()) where the source keeps them. An end whose
// records were made before "Pools" reads it as empty.
const std::vector<const RecordsTable*>& copiedTables();

// A row as a query gives it (a sqlite::Row, a ServerSession::Row): the key
// first, then `width` values.
template <class QueryRow>
CopiedRow copiedRow(const QueryRow& row, std::size_t width)
{
    CopiedRow copied;
    copied.key = row.integer(0);
    copied.values.reserve(width);
    for (std::size_t column = 1; column <= width; ++column) {
        const QByteArrayView bytes = row.bytes(int(column));
        copied.values.push_back(bytes.isNull() ? CopiedValue() : CopiedValue(bytes.toByteArray()));
    }
    return copied;
}

// One end of a copy, opened in its transaction: read at the source (one
// moment of the records throughout), written and read back at the target
// (nothing of it seen by others, nor kept, before commit()). Every failure's
// message says what failed at this end; the copy adds which end it is and
// that nothing was written.
class CopyEnd {
public:
    virtual ~CopyEnd() = default;
    // Up to pageRows rows of `table` after the key `after` (from the first
    // when none), in key order, added to `rows`.
    virtual Status read(const RecordsTable& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) = 0;
    // Adds `rows` to `table`, each with its key as it is.
    virtual Status write(const RecordsTable& table, const std::vector<CopiedRow>& rows) = 0;
    // Whether this end's "Test Results" keeps what a test meant (the
    // columns "Moment" and "Locale" after the 19): read and written with
    // them (testResultsWithMeaningRows()) where both ends do.
    virtual Result<bool> keepsMeaning() = 0;
    // After the last write: whatever the stored rows need to go on from
    // there (a server's identity counters moved past the keys written).
    virtual Status finishWriting() { return {}; }
    // Ends the transaction keeping what it wrote (at the source, a read
    // transaction just ends). Status::mayHaveBeenWritten() when its outcome
    // is unknown.
    virtual Status commit() = 0;
    // Ends the transaction without keeping anything it wrote; the end's own
    // leftovers (a file made for the copy) go. Called again, it does nothing.
    virtual void abandon() = 0;
};

// Opens an end of a copy at a location, in its transaction.
using OpenCopyEnd = std::function<Result<std::unique_ptr<CopyEnd>>(const Location&)>;

} // namespace records
