#pragma once

#include "core/records/records_status.h"
#include "core/records/water_test.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace records {

class RecordsHistory;
class PoolProfiles;

// How long a write waits, by default, for a test or a file that another
// program holds locked, whichever backend keeps the records.
inline constexpr int defaultBusyWaitMs = 3000;

// How the records are opened, whichever backend keeps them.
struct OpenOptions {
    // How long a write waits for a test or a file that another program
    // holds locked. In a records file, a lock that was just waited out is
    // not waited for again for a quarter of that: the steps of one command
    // (a catch-up, then the command's own) wait once, not once each. On a
    // records server it is the wait for a row lock (lock_timeout).
    int busyTimeoutMs = defaultBusyWaitMs;
    // The most pages a records file may grow to (0: no limit); a write past
    // it fails as a full disk does.
    int maxPageCount = 0;
    // How long one statement on a records file may run (the wait for a lock
    // not counted); past it, it is interrupted and fails. A records server
    // has a deadline of its own for each call.
    int statementTimeLimitMs = 5000;
};

// One line of the list of stored tests: the row's key and its list entry as
// the stored bytes (date, " - ", name), and how many stored tests have that
// entry (more than one: the list tells their lines apart).
struct StoredLine {
    std::int64_t key = 0;
    QByteArray entry;
    std::int64_t sameEntries = 1;
    friend bool operator==(const StoredLine&, const StoredLine&) = default;
};

// A stored test as a command found it: its key and every field, as text and
// as the bytes stored (in column order; what a later write compares with).
struct StoredTest {
    std::int64_t key = 0;
    WaterTest fields;
    std::array<std::optional<QByteArray>, waterTestColumns.size()> stored;
    friend bool operator==(const StoredTest&, const StoredTest&) = default;
};

// Where the stored tests are kept, set-based: every call is one statement (one
// round trip), so nothing walks rows one at a time. Keys grow with the order
// of storing; the list is newest first, by key. No call shows anything.
class RecordsBackend {
public:
    virtual ~RecordsBackend() = default;

    // Where the records are, in words for a message: the file's path, or
    // the server's service, database, host, port and login.
    virtual QString where() const = 0;
    // How the connection to the records is protected, in words; empty where
    // there is nothing to say (a file on this PC).
    virtual QString connectionSecurity() const { return {}; }
    // One customer's tests as the history reads them (records_history.h).
    virtual RecordsHistory& history() = 0;
    // The customers' pool profiles kept beside the tests (pool_profiles.h);
    // none where the store keeps none.
    virtual PoolProfiles* pools() { return nullptr; }

    // The names offered for filing a test, in their natural order, nulls left out.
    virtual records::Result<QStringList> names() = 0;

    // How many tests are stored, and the newest one's key (0 when none), read
    // together at one moment.
    struct ListSize {
        std::int64_t count = 0;
        std::int64_t newestKey = 0;
    };
    virtual records::Result<ListSize> listSize() = 0;

    // Up to `limit` lines, newest first, of the tests whose key is below
    // `belowKey` (every test when none), after skipping `skip` of them.
    virtual records::Result<std::vector<StoredLine>> linesBefore(std::optional<std::int64_t> belowKey,
                                                                  std::int64_t skip, int limit) = 0;
    // Up to `limit` lines, oldest first, of the tests whose key is above
    // `aboveKey` (every test when none), after skipping `skip` of them.
    virtual records::Result<std::vector<StoredLine>> linesAfter(std::optional<std::int64_t> aboveKey,
                                                                 std::int64_t skip, int limit) = 0;
    // How many stored tests are newer than the one with `key`, up to the one
    // with `upToKey`: its row in a list whose newest test is that one.
    virtual records::Result<std::int64_t> newerThan(std::int64_t key, std::int64_t upToKey) = 0;

    // Adds a test; gives its key.
    virtual records::Result<std::int64_t> insert(const WaterTest& test) = 0;

    // Writes `columns` (indexes into waterTestColumns) of `test` into the stored
    // test `asked`, and removes a stored test: each only while the row still
    // holds the key and every value it had when it was asked about, checked in
    // the same statement as the write. Gives the rows changed: 0 or 1.
    virtual records::Result<int> updateIfUnchanged(const StoredTest& asked, const WaterTest& test,
                                                    const std::vector<std::size_t>& columns) = 0;
    virtual records::Result<int> removeIfUnchanged(const StoredTest& asked) = 0;

    // Reads the stored tests after `afterKey` (from the first when none), at
    // most `rows` of them, only to find out whether the store can read them:
    // gives the last key read, or none at the end. A store that cannot be
    // damaged this way (a server keeps its own checks) has nothing to read.
    virtual records::Result<std::optional<std::int64_t>> readThrough(std::optional<std::int64_t> afterKey, int rows)
    {
        (void)afterKey;
        (void)rows;
        return std::optional<std::int64_t>();
    }

    // A value that changes when another program has changed the stored tests
    // since this backend last looked; its own writes leave it as it is.
    virtual records::Result<std::int64_t> changeMarker() = 0;
};

} // namespace records
