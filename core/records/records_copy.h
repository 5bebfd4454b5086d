#pragma once

#include "core/records/records_copy_end.h"
#include "core/records/records_location.h"
#include "core/records/records_status.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Moving the stored tests and the names from one place to another, whatever
// keeps them, on two CopyEnds: the rules of the copy (all or nothing, read
// back and compared before it commits, texts a server cannot store listed).
// Which end opens for a location is known in core/backends/copy_ends.h,
// where the copy is called from.
namespace records {

// A text a records server cannot store (it keeps valid UTF-8 without the
// character NUL only): where it is and why.
struct UnstorableText {
    QString table;         // "Test Results", "Names" or "Pools"
    std::int64_t key = 0;  // the row's key
    QString column;
    QString why;
    QString entry;  // the test's list entry (a name for a row of Names), shown safely
};

struct CopyReport {
    records::Status status;  // success: copied and committed
    std::int64_t tests = 0;   // how many rows were copied (on success)
    std::int64_t names = 0;
    std::int64_t pools = 0;   // pool profiles
    std::vector<UnstorableText> unstorable;  // when the target is a server: every text it cannot store
};

// Where a copy has got to, told to CopyEnds::onStage as it is reached.
enum class CopyStage {
    Begun,        // both ends open, each in its transaction; nothing read yet
    PageWritten,  // a page of rows written into the target (not committed)
    Checked,      // all written and read back equal to the source; the commit comes next
};

// How a copy opens its ends, and whom it tells where it has got to.
struct CopyEnds {
    OpenCopyEnd openSource;
    OpenCopyEnd openTarget;
    // Told at each stage (a progress display; a test that makes a fault
    // happen at a known moment).
    std::function<void(CopyStage)> onStage;
};

// Copies every row of "Test Results", "Names" and "Pools" (the pool profiles;
// records made before them have none to copy) from `source` to `target`,
// keys, order, nulls and bytes as they are, on the ends `ends` opens (the
// source first; the target is not opened when the source cannot be).
//
// All or nothing. The source is read page by page in its end's transaction
// (one moment of it), and each page written into the target's; then the
// rows are read back from the target and their counts and a digest (SHA-256
// over every key, null flag and value's bytes, in key order, every table)
// compared with the source's; a difference abandons the target. Only then
// does the target commit. When the target is a server, texts it cannot store
// are all listed (the rest of the source only read) and nothing is written.
//
// On failure the status says which end failed and what, and that nothing was
// written; the one exception is a server's COMMIT whose answer was lost: the
// status is Status::mayHaveBeenWritten(), and says how to see whether the
// copy is there (all of it) or not (none of it).
CopyReport copyRecords(const Location& source, const Location& target, const CopyEnds& ends);

} // namespace records
