#pragma once

#include "storage/engine.h"
#include "storage/list_entries.h"
#include "storage/records_file.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace records {

// What a command on the stored tests did.
enum class Outcome {
    Done,      // stored, overwritten or removed as asked (for open: found)
    NoMatch,   // no stored test has the selected line
    Declined,  // the confirmation said no; nothing was written
    Failed,    // an engine step failed; nothing was written (status says why)
};

struct CommandResult {
    Outcome outcome = Outcome::Done;
    database::Status status;  // the engine's reason when Failed
};

// The stored tests of one records file and the commands on them: what is
// stored, which row a selected line stands for, and what an update never
// writes. Each call opens the file and closes it again before it returns;
// nothing here shows anything or knows of a window.
class TestStore {
public:
    explicit TestStore(QString path, database::OpenOptions options = {});

    const QString& path() const { return path_; }

    // The names offered for filing a test, in natural order; a null name is
    // left out. A file or table that cannot be read gives no names; a walk
    // that fails keeps the names read so far.
    QStringList names() const;

    // The list of stored tests, newest first: one list entry per row. What
    // cannot be read is left out, as for names().
    ListEntries lines() const;

    // Record Results: a new row holding the test's 19 fields.
    CommandResult record(const TestRecord& test) const;

    // A line is given as the list entry's UTF-8 bytes, as lines() holds them,
    // so a row whose text is not valid UTF-8 is found from its line too.

    // Open: the row `line` stands for, the first in natural order whose list
    // entry equals it exactly. NoMatch also for the empty line.
    struct Found {
        CommandResult result;
        TestRecord test;  // when Done: the row's fields, a null one without value
    };
    Found open(QByteArrayView line) const;

    // The caller's decision before Update or Delete changes the row found,
    // given that row's list entry: true to go on. The file is not held while
    // it is asked; a row that another program changed or removed meanwhile
    // counts as no match.
    using Confirm = std::function<bool(const QString& foundEntry)>;

    // Update: overwrites the found row's fields from Temp to Notes, and Name
    // when the test's name is not empty; never the Date.
    CommandResult update(QByteArrayView line, const TestRecord& test, const Confirm& confirm) const;

    // Delete: removes the found row.
    CommandResult remove(QByteArrayView line, const Confirm& confirm) const;

private:
    struct Selected;
    Selected find(QByteArrayView line, database::RecordsetType type) const;
    // Update and Delete: find the line's row and release the file, ask, then
    // find it again and, when it is the same row unchanged, open it for
    // change (Edit) and `write` it.
    CommandResult change(QByteArrayView line, const Confirm& confirm,
                         const std::function<database::Status(database::Recordset& row)>& write) const;

    QString path_;
    database::OpenOptions options_;
};

} // namespace records
