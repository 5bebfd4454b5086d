#pragma once

#include "core/sqlite/sqlite_database.h"
#include "core/records/records_backend.h"
#include "core/sqlite/records_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace records {

// What a command on the stored tests did.
enum class Outcome {
    Done,      // stored, overwritten or removed as asked (for open: found)
    NoMatch,   // no stored test has the selected line (or no line was selected)
    Declined,  // the confirmation said no; nothing was written
    Changed,   // the test asked about was changed or removed by another program
               // before the confirmed write; nothing was written
    Failed,    // an engine step failed; nothing was written (status says why)
};

struct CommandResult {
    Outcome outcome = Outcome::Done;
    database::Status status;  // the engine's reason when Failed
    std::int64_t key = 0;     // when Done: the key of the test stored, changed or removed;
                              // when Changed: the key of the test asked about
};

// The stored tests and the commands on them: what is stored, which row a
// selected line stands for, what an update never writes, and that a write
// lands only on the row the user was asked about. Over a backend that keeps
// the tests (a records file, or another store with the same calls); nothing
// here shows anything or knows of a window.
class WaterTestStore {
public:
    // The stored tests of the records file at `path`.
    explicit WaterTestStore(QString path, database::OpenOptions options = {});
    explicit WaterTestStore(std::unique_ptr<RecordsBackend> backend);

    RecordsBackend& backend() { return *backend_; }

    // The names offered for filing a test, in natural order; a null name is
    // left out.
    database::Result<QStringList> names();

    // Record Results: a new row holding the test's 19 fields.
    CommandResult record(const WaterTest& test);

    // A line is given as the list entry's UTF-8 bytes, as the list holds them,
    // so a row whose text is not valid UTF-8 is found from its line too.

    // Open: the row `line` stands for, the first in natural order whose list
    // entry equals it exactly. NoMatch also for the empty line.
    struct Found {
        CommandResult result;
        WaterTest test;  // when Done: the row's fields, a null one without value
    };
    Found open(QByteArrayView line);

    // The caller's decision before Update or Delete changes the row found,
    // given that row's list entry: true to go on. Nothing is held while it is
    // asked; a row that another program changed or removed meanwhile is not
    // written (Outcome::Changed).
    using Confirm = std::function<bool(const QString& foundEntry)>;

    // Update: overwrites the found row's fields from Temp to Notes, and Name
    // when the test's name is not empty; never the Date.
    CommandResult update(QByteArrayView line, const WaterTest& test, const Confirm& confirm);

    // Delete: removes the found row.
    CommandResult remove(QByteArrayView line, const Confirm& confirm);

private:
    // Update and Delete: find the line's row, ask, then `write` it only if it
    // still is as it was when asked (rows changed: 0 or 1).
    CommandResult change(QByteArrayView line, const Confirm& confirm,
                         const std::function<database::Result<int>(const StoredTest& asked)>& write);

    std::unique_ptr<RecordsBackend> backend_;
};

} // namespace records
