#pragma once

#include "core/records/records_backend.h"
#include "core/records/water_test.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// One customer's stored tests, as the history window reads them: the tests
// whose Name is the name exactly (its bytes; no pattern, no case folding, no
// trimming), newest first. Where the records keep what a test meant, newest
// first is by the instant of the test's moment, the key breaking ties (the
// one stored later first), and the tests without a moment (stored before
// the records kept it, or by another program) come after all of those, in
// the order of storing, newest stored first; in records without those
// columns, by key (the order of storing). Every call is one statement with
// bound values, answered from the index on the name and the moment (on the
// name, in records of the design before) where the store has one (a store
// without it gives the same answers, reading every test). A store that
// keeps tests offers this beside RecordsBackend.
namespace records {

// A stored test of the history: its key and every field, with what it
// meant, and its moment as stored (none without one): where the next page
// of an export goes on from.
struct HistoryTest {
    std::int64_t key = 0;
    WaterTest test;
    std::optional<QByteArray> storedMoment;
    friend bool operator==(const HistoryTest&, const HistoryTest&) = default;
};

// One reading of a stored test, with the test's key and Date, and what the
// test meant (its moment and locale, where the records keep them).
struct HistoryValue {
    std::int64_t key = 0;
    FieldValue date;
    FieldValue value;
    TestMeaning meaning = {};
    friend bool operator==(const HistoryValue&, const HistoryValue&) = default;
};

class RecordsHistory {
public:
    virtual ~RecordsHistory() = default;

    // How many tests the name has, and the newest one's key (0 when none),
    // read together at one moment.
    virtual Result<RecordsBackend::ListSize> historySize(QByteArrayView name) = 0;

    // Up to `limit` of the name's tests, newest first, of those whose key is
    // at most `upToKey`, after skipping `skip` of them.
    virtual Result<std::vector<HistoryTest>> historyPage(QByteArrayView name, std::int64_t upToKey,
                                                                   std::int64_t skip, int limit) = 0;

    // Up to `limit` of the name's tests, newest first, of those whose key is
    // at most `upToKey`, after the test `after` of a page read before (from
    // the newest when none). Found from that test's place in the order, not
    // by counting: another program that stores or deletes tests meanwhile
    // makes no test that was there throughout come twice or go missing.
    virtual Result<std::vector<HistoryTest>> historyPageAfter(QByteArrayView name, std::int64_t upToKey,
                                                              const HistoryTest* after, int limit) = 0;

    // Column `column` (an index into waterTestColumns) of the newest `limit` tests
    // of the name whose key is at most `upToKey`, newest first, with the key
    // and Date.
    virtual Result<std::vector<HistoryValue>> historyValues(QByteArrayView name, std::size_t column,
                                                                      std::int64_t upToKey, int limit) = 0;

    // The stored test with `key`, with the bytes it holds; none when there is
    // no such test (any more).
    virtual Result<std::optional<StoredTest>> testWithKey(std::int64_t key) = 0;
};

// The name of the index that answers these calls, in a records file (on
// "Name" and the instant of "Moment") and on a records server (on the
// digest of "Name", so that a name of any length fits, the instant of
// "Moment" and the key).
inline constexpr char nameIndexInFile[] = "Test Results by name and moment";
inline constexpr char nameIndexOnServer[] = "Test Results by name digest and moment";
// The index of the design before the moment was kept, which the one above
// replaces: on "Name" in a file, on the digest of "Name" and the key on a
// server. Records of that design are read through it, in key order.
inline constexpr char nameOnlyIndexInFile[] = "Test Results by name";
inline constexpr char nameOnlyIndexOnServer[] = "Test Results by name digest";


} // namespace records
