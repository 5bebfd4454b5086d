#pragma once

#include "core/records/pool_profiles.h"
#include "core/records/records_backend.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// The stored tests in SQL tables, whichever engine keeps them: every call of
// RecordsBackend and RecordsHistory is one statement written here once, from
// the engine's SqlDialect, and read into the records' types here once. An
// engine's backend only runs the statements (sqlite/, postgres/) and answers
// what no statement of the other engine does (the change marker, reading a
// file through).
namespace records {

// A value bound to a statement's parameter: no value (null), a text as its
// UTF-8 bytes, or a whole number.
using SqlValue = std::variant<std::nullptr_t, QByteArray, std::int64_t>;
using SqlValues = std::vector<SqlValue>;

// A field's value as a bound value: its text, or null where it has none.
SqlValue sqlValueOf(const FieldValue& value);

// One row of a statement's answer, valid while it is looked at.
class SqlRow {
public:
    // The column's bytes as stored, without a copy; a null view for no value.
    virtual QByteArrayView bytes(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    // The column's text; none for no value.
    FieldValue text(int column) const;

protected:
    ~SqlRow() = default;
};

using OnRow = std::function<void(const SqlRow&)>;

// A stored test from a row of allColumns(): the key, then the 19 fields,
// each as text and as the bytes stored (with `meaning`, then its moment and
// locale, read into the test's meaning).
StoredTest storedTestOf(const SqlRow& row, bool meaning = false);

class SqlRecords : public RecordsBackend, public RecordsHistory, public PoolProfiles {
public:
    RecordsHistory& history() override { return *this; }
    PoolProfiles* pools() override { return this; }

    Result<QStringList> names() override;
    Result<ListSize> listSize() override;
    Result<std::vector<StoredLine>> linesBefore(std::optional<std::int64_t> belowKey, std::int64_t skip,
                                                int limit) override;
    Result<std::vector<StoredLine>> linesAfter(std::optional<std::int64_t> aboveKey, std::int64_t skip,
                                               int limit) override;
    Result<std::int64_t> newerThan(std::int64_t key, std::int64_t upToKey) override;
    Result<std::int64_t> insert(const WaterTest& test) override;
    Result<int> updateIfUnchanged(const StoredTest& asked, const WaterTest& test,
                                  const std::vector<std::size_t>& columns) override;
    Result<int> removeIfUnchanged(const StoredTest& asked) override;

    Result<ListSize> historySize(QByteArrayView name) override;
    Result<std::vector<HistoryTest>> historyPage(QByteArrayView name, std::int64_t upToKey, std::int64_t skip,
                                                 int limit) override;
    Result<std::vector<HistoryTest>> historyPageAfter(QByteArrayView name, std::int64_t upToKey,
                                                      const HistoryTest* after, int limit) override;
    Result<std::vector<HistoryValue>> historyValues(QByteArrayView name, std::size_t column, std::int64_t upToKey,
                                                    int limit) override;
    Result<std::optional<StoredTest>> testWithKey(std::int64_t key) override;

    Result<std::optional<PoolProfile>> poolProfile(QByteArrayView name) override;
    Result<bool> savePoolProfile(const PoolProfile& profile) override;

protected:
    explicit SqlRecords(const SqlDialect& dialect) : dialect_(dialect) {}

    // Runs one statement that reads: `onRow` sees each row of its answer.
    virtual Status read(const QByteArray& sql, const SqlValues& values, const OnRow& onRow) = 0;
    // Runs one INSERT of one row (insertTestStatement()): gives its key.
    virtual Result<std::int64_t> insertRow(const QByteArray& sql, const SqlValues& values) = 0;
    // Runs one UPDATE or DELETE of at most one row: gives the rows changed.
    virtual Result<int> changeRow(const QByteArray& sql, const SqlValues& values) = 0;
    // The same for a row of "Pools", which an engine may check or count
    // apart from the tests' (by default as a test's row).
    virtual Result<std::int64_t> insertPoolRow(const QByteArray& sql, const SqlValues& values)
    {
        return insertRow(sql, values);
    }
    virtual Result<int> changePoolRow(const QByteArray& sql, const SqlValues& values) { return changeRow(sql, values); }
    // Whether these records are on a server (for the words of a message).
    virtual bool onServer() const { return false; }

    const SqlDialect& dialect() const { return dialect_; }
    // Whether the records keep what a test meant: "Test Results" has the
    // columns "Moment" and "Locale" (records of the design before them do
    // not, and are written and read by the 19 columns alone). Looked at as
    // the store connects; a failure to connect is said.
    virtual Result<bool> keepsMeaning() = 0;
    // Whether the records count the tests that read as a line does from an
    // index (sameEntriesExpression): without it every line of the list
    // would read every test, and each line counts as its entry's only one.
    virtual bool entriesIndexed() { return true; }

private:
    Result<std::int64_t> number(const QByteArray& sql, const SqlValues& values);
    // A count and a newest key, in one row.
    Result<ListSize> size(const QByteArray& sql, const SqlValues& values);
    Result<std::vector<StoredLine>> lines(const QByteArray& sql, const SqlValues& values);
    // Whole tests of a history from `sql`, with or without their meaning.
    Result<std::vector<HistoryTest>> historyTests(const QByteArray& sql, const SqlValues& values, bool meaning);
    // Whether a text may be stored at all: a store of UTF-8 only has no test
    // with another name or entry, and would refuse to compare with one.
    bool mayBeStored(QByteArrayView text) const;

    const SqlDialect& dialect_;
};

} // namespace records
