#pragma once

#include "core/sqlite/sqlite_database.h"
#include "core/postgres/postgres_records.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Moving the stored tests and the names from one place to another: a records
// file to a records server and back (or file to file, server to server).
namespace records {

// One end of a copy: a records file by its path, or a records server by its
// libpq connection service.
struct RecordsPlace {
    enum class Kind { File, Server };
    Kind kind = Kind::File;
    QString name;  // the file's path, or the service's name

    // "service=NAME" names a server; anything else is a file's path.
    static RecordsPlace parse(const QString& argument);
    // For messages: records file "PATH", or service "NAME".
    QString described() const;
};

// A text a records server cannot store (it keeps valid UTF-8 without the
// character NUL only): where it is and why.
struct UnstorableText {
    QString table;         // "Test Results" or "Names"
    std::int64_t key = 0;  // the row's key
    QString column;
    QString why;
    QString entry;  // the test's list entry (a name for a row of Names), shown safely
};

struct CopyReport {
    database::Status status;  // success: copied and committed
    std::int64_t tests = 0;   // how many rows were copied (on success)
    std::int64_t names = 0;
    std::vector<UnstorableText> unstorable;  // when the target is a server: every text it cannot store
};

// Where a copy has got to, told to CopyOptions::onStage as it is reached.
enum class CopyStage {
    Begun,        // both ends open, each in its transaction; nothing read yet
    PageWritten,  // a page of rows written into the target (not committed)
    Checked,      // all written and read back equal to the source; the commit comes next
};

struct CopyOptions {
    ServerOptions server;
    database::OpenOptions file;
    // Told at each stage (a progress display; a test that makes a fault
    // happen at a known moment).
    std::function<void(CopyStage)> onStage;
};

// Copies every row of "Test Results" and "Names" from `source` to `target`,
// keys, order, nulls and bytes as they are.
//
// The target must be new or empty: a records file that does not exist yet,
// or a server database that has none of the records tables (made as
// createServerTables makes them, in the copy's transaction) or has them all
// with "Test Results" and "Names" empty (locked for the copy). Anything else
// is refused, and so is a second copy into one server database while the
// first runs.
//
// All or nothing. The source is only read, in one read transaction (one
// moment of it). The target is written in one transaction; before it
// commits, the rows are read back from it and their counts and a digest
// (SHA-256 over every key, null flag and value's bytes, in key order, both
// tables) compared with the source's; a difference rolls it all back. A
// server's identity counters are moved past the keys copied, in the same
// transaction, so the next test stored there gets a new key. When the target
// is a server, texts it cannot store are all listed and nothing is written.
// A server session (at either end) that is lost fails the copy; it is never
// opened again.
//
// A new records file is written under a name of its own beside the target
// (TARGET.copying-XXXXXX, made as createRecordsFile makes it), and put in
// place only once it has committed and its name still names the file
// written (device and inode), never over a file that appeared at the target
// meanwhile; a failed copy removes it only while its name still names the
// file written. A copy that is killed leaves no target, at most that file.
//
// On failure the status says what was not done and that nothing was written;
// the one exception is a server's COMMIT whose answer was lost: the status
// is Status::mayHaveBeenWritten(), and says how to see whether the copy is
// there (all of it) or not (none of it).
CopyReport copyRecords(const RecordsPlace& source, const RecordsPlace& target, const CopyOptions& options = {});

// A stored text's bytes for a message: valid UTF-8 as it is, any other byte
// and control characters as escapes (\xff, \n, \0), cut after `most` characters.
QString shownSafely(QByteArrayView bytes, int most = 100);

// "1 test", "2 tests": a count with its noun (`singular` takes an s).
QString counted(std::int64_t count, const char* singular);

} // namespace records
