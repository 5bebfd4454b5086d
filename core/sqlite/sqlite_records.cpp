#include "core/sqlite/sqlite_records.h"

#include "core/sqlite/records_guard.h"
#include "core/sqlite/sqlite_dialect.h"

#include <sqlite3.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using sqlite::Database;
using sqlite::Row;

namespace records {

namespace {

const QByteArray testResults = quoted(testResultsTable);

} // namespace

SqliteRecords::SqliteRecords(QString path, records::OpenOptions options)
    : SqlRecords(sqliteDialect()), path_(std::move(path)), options_(options)
{
}

Result<Database*> SqliteRecords::connection(Use use)
{
    struct stat info {};
    const QByteArray native = path_.toUtf8();
    const bool there = ::stat(native.constData(), &info) == 0;
    const std::pair<std::uint64_t, std::uint64_t> file{info.st_dev, info.st_ino};
    if (db_ && (!there || file != file_)) {
        db_->close();
        db_.reset();
    }
    if (!db_) {
        // The file and its folder are looked at before SQLite opens it, the
        // tables before anything is read from them.
        if (Status alone = checkOwnersAlone(path_); !alone)
            return alone;
        sqlite::OpenOptions options{options_};
        options.ownTablesOnly = true;
        auto opened = Database::open(path_, options);
        if (!opened)
            return opened.status();
        if (Status tables = checkRecordsTables(*opened, path_); !tables)
            return tables;
        const Result<std::int64_t> version = schemaVersion(*opened);
        if (!version)
            return version.status();
        checkedSchema_ = *version;
        indexLookedAt_ = -1;  // another file, perhaps: its indexes are looked at anew
        meaningLookedAt_ = -1;
        db_.emplace(std::move(*opened));
        file_ = file;
        ++openings_;
    }
    // The connection opened the file for writing; a file made read-only
    // since then is refused before any change, as it would be on opening.
    if (use == Use::Write && ::access(native.constData(), W_OK) != 0)
        return sqlite::sqliteFailure(SQLITE_READONLY, QStringLiteral("The database file is read-only. (%1)").arg(path_));
    return &*db_;
}

Status SqliteRecords::tablesAsChecked()
{
    const Result<std::int64_t> version = schemaVersion(*db_);
    if (!version)
        return version.status();
    if (*version == checkedSchema_)
        return {};
    if (Status tables = checkRecordsTables(*db_, path_); !tables)
        return tables;
    checkedSchema_ = *version;
    return {};
}

sqlite::WriteCheck SqliteRecords::writeCheck(int fewest, int most, const QByteArray& addedTo)
{
    sqlite::WriteCheck check;
    check.fewest = fewest;
    check.most = most;
    check.addedTo = addedTo;
    check.first = [this] { return tablesAsChecked(); };
    return check;
}

Status SqliteRecords::read(const QByteArray& sql, const SqlValues& values, const OnRow& onRow)
{
    const auto db = connection();
    if (!db)
        return db.status();
    return (*db)->query(sql, values, onRow);
}

Result<std::int64_t> SqliteRecords::insertRow(const QByteArray& sql, const SqlValues& values)
{
    return insertInto(testResults, sql, values);
}

Result<int> SqliteRecords::changeRow(const QByteArray& sql, const SqlValues& values)
{
    return change(sql, values);
}

Result<std::int64_t> SqliteRecords::insertPoolRow(const QByteArray& sql, const SqlValues& values)
{
    return insertInto(quoted(poolsTable), sql, values);
}

Result<int> SqliteRecords::changePoolRow(const QByteArray& sql, const SqlValues& values)
{
    return change(sql, values);
}

Result<std::int64_t> SqliteRecords::insertInto(const QByteArray& table, const QByteArray& sql, const SqlValues& values)
{
    const auto db = connection(Use::Write);
    if (!db)
        return db.status();
    // Exactly one row added, and there when the statement ends.
    const auto written = (*db)->write(sql, values, writeCheck(1, 1, table));
    if (!written)
        return written.status();
    return written->newKey;
}

Result<int> SqliteRecords::change(const QByteArray& sql, const SqlValues& values)
{
    const auto db = connection(Use::Write);
    if (!db)
        return db.status();
    const auto written = (*db)->write(sql, values, writeCheck(0, 1, {}));
    if (!written)
        return written.status();
    return written->changes;
}

bool SqliteRecords::entriesIndexed()
{
    const auto db = connection();
    if (!db)
        return false;  // the read that follows says why
    const Result<std::int64_t> version = schemaVersion(**db);
    if (!version)
        return false;
    if (*version != indexLookedAt_) {
        // As SQLite will answer it: from the list entry's index, or by
        // reading every test (a file another program made without it). A
        // plan is made from the schema the connection holds: a read of the
        // table first brings it up to the file's.
        (*db)->query("SELECT 1 FROM " + testResults + " LIMIT 0", {}, [](const Row&) {});
        bool searched = false;
        const Status asked = (*db)->query("EXPLAIN QUERY PLAN SELECT " + sameEntriesExpression(dialect(), "lines") + " FROM "
                                              + testResults + " AS lines LIMIT 1",
                                          {}, [&searched](const Row& row) {
                                              const QString detail = row.text(3).value_or(QString());
                                              searched = searched
                                                         || (detail.startsWith(QLatin1String("SEARCH"))
                                                             && detail.contains(QLatin1String(" INDEX ")));
                                          });
        entriesIndexed_ = asked.ok() && searched;
        indexLookedAt_ = *version;
    }
    return entriesIndexed_;
}

Result<bool> SqliteRecords::keepsMeaning()
{
    const auto db = connection();
    if (!db)
        return db.status();
    const Result<std::int64_t> version = schemaVersion(**db);
    if (!version)
        return version.status();
    if (*version != meaningLookedAt_) {
        const Result<bool> there = hasMeaningColumns(**db);
        if (!there)
            return there.status();
        keepsMeaning_ = *there;
        meaningLookedAt_ = *version;
    }
    return keepsMeaning_;
}

Result<std::optional<std::int64_t>> SqliteRecords::readThrough(std::optional<std::int64_t> afterKey, int rows)
{
    const auto db = connection();
    if (!db)
        return db.status();
    // The table's own pages, not an index: a damaged page fails the walk.
    std::optional<std::int64_t> last;
    std::int64_t read = 0;
    const Status status = (*db)->query("SELECT rowid, length(" + quoted(dateColumn) + "), length(" + quoted(nameColumn)
                                           + ") FROM " + testResults + " NOT INDEXED WHERE rowid > ?1 ORDER BY rowid LIMIT ?2",
                                       {afterKey.value_or(std::numeric_limits<std::int64_t>::min()), std::int64_t(rows)},
                                       [&](const Row& row) {
                                           last = row.integer(0);
                                           ++read;
                                       });
    if (!status)
        return status;
    return read < rows ? std::optional<std::int64_t>() : last;
}

Result<std::int64_t> SqliteRecords::changeMarker()
{
    const auto db = connection();
    if (!db)
        return db.status();
    const Result<std::int64_t> version = (*db)->dataVersion();
    if (!version)
        return version;
    // Another connection counts its versions afresh: the opening is part of the marker.
    return (openings_ << 40) + *version;
}

} // namespace records
