#pragma once

#include "core/records/sql_records.h"
#include "core/sqlite/sqlite_database.h"

#include <optional>

namespace records {

// The stored tests in a records file (SQLite), on one connection kept for the
// backend's life. The file is opened at the first call and never created; a
// call that cannot open it fails, and the next one tries again. Between
// calls no statement holds the file, so other programs can write it.
//
// The file is outside input: before a connection is opened, the file and
// its folder must be the user's alone, and once it is open its tables must
// be the plain ones Clorvane makes (core/sqlite/records_guard.h); its triggers
// never fire and its views are never read. A write checks again, in its
// transaction, that the tables are as they were checked, and is kept only
// when it changed exactly the rows it names.
class SqliteRecords : public SqlRecords {
public:
    explicit SqliteRecords(QString path, records::OpenOptions options = {});

    const QString& path() const { return path_; }
    QString where() const override { return path_; }

    Result<std::optional<std::int64_t>> readThrough(std::optional<std::int64_t> afterKey, int rows) override;
    Result<std::int64_t> changeMarker() override;

protected:
    Status read(const QByteArray& sql, const SqlValues& values, const OnRow& onRow) override;
    Result<std::int64_t> insertRow(const QByteArray& sql, const SqlValues& values) override;
    Result<int> changeRow(const QByteArray& sql, const SqlValues& values) override;
    Result<std::int64_t> insertPoolRow(const QByteArray& sql, const SqlValues& values) override;
    Result<int> changePoolRow(const QByteArray& sql, const SqlValues& values) override;
    bool entriesIndexed() override;
    Result<bool> keepsMeaning() override;

private:
    // The connection, opened on first use, and opened again when the file
    // at the path was removed or replaced meanwhile (a missing file then
    // fails as missing). For a write, a file that can no longer be written
    // fails as read-only.
    enum class Use { Read, Write };
    Result<sqlite::Database*> connection(Use use = Use::Read);

    QString path_;
    records::OpenOptions options_;
    std::optional<sqlite::Database> db_;
    // Which file the connection has open (device and inode), and how many
    // times a connection was opened: a new one has a change marker of its own.
    std::pair<std::uint64_t, std::uint64_t> file_{};
    std::int64_t openings_ = 0;
    // The schema version the tables were last checked at.
    std::int64_t checkedSchema_ = 0;
    // Whether the connection's file answers a count of a line's entry from
    // an index, and at which schema version that was looked at.
    bool entriesIndexed_ = false;
    std::int64_t indexLookedAt_ = -1;
    // Whether its "Test Results" has the columns of what a test meant, and
    // at which schema version that was looked at.
    bool keepsMeaning_ = false;
    std::int64_t meaningLookedAt_ = -1;
    // In a write's transaction: the tables still as checked (checked again
    // when anything in the schema changed since).
    Status tablesAsChecked();
    // `addedTo`: the table (quoted) an INSERT adds its row to, else empty.
    sqlite::WriteCheck writeCheck(int fewest, int most, const QByteArray& addedTo);
    Result<std::int64_t> insertInto(const QByteArray& table, const QByteArray& sql, const SqlValues& values);
    Result<int> change(const QByteArray& sql, const SqlValues& values);
};

} // namespace records
