#include "core/sqlite/records_file.h"

#include "core/records/pool_profiles.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"
#include "core/sqlite/file_guard.h"
#include "core/sqlite/records_guard.h"
#include "core/sqlite/sqlite_database.h"
#include "core/sqlite/sqlite_status.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace records {

namespace {

// The pool profiles: a plain table of texts like the tests', and the index
// a profile is looked up by (the key is in every entry).
QByteArray poolsSchema()
{
    QByteArray sql = "CREATE TABLE " + quoted(poolsTable) + " (\"ID\" INTEGER PRIMARY KEY, " + quoted(nameColumn) + " TEXT";
    for (const PoolColumn& column : poolColumns)
        sql += ", " + quoted(column.column) + " TEXT";
    sql += ");\n";
    sql += "CREATE INDEX " + quoted(poolsIndexInFile) + " ON " + quoted(poolsTable) + " (" + quoted(nameColumn) + ");\n";
    return sql;
}

QByteArray schema()
{
    using records::quoteIdentifier;
    const QByteArray table = quoteIdentifier(QString::fromLatin1(testResultsTable));
    // "ID" keeps the order of storing stable for good (a plain rowid may be
    // renumbered when the file is compacted).
    QByteArray sql = QByteArray("CREATE TABLE ") + table + " (\"ID\" INTEGER PRIMARY KEY";
    for (const ColumnBinding& binding : waterTestColumns)
        sql += QByteArray(", ") + quoteIdentifier(QString::fromLatin1(binding.column)) + " TEXT";
    sql += ");\n";
    sql += QByteArray("CREATE INDEX ") + quoteIdentifier(QStringLiteral("Test Results by list entry")) + " ON " + table + " ("
           + listEntryExpression()
           + ");\n";
    // A customer's history: the tests of one name, newest first (the key
    // is in every entry of an index).
    sql += QByteArray("CREATE INDEX ") + quoteIdentifier(QLatin1String(nameIndexInFile)) + " ON " + table + " ("
           + quoteIdentifier(QString::fromLatin1(nameColumn)) + ");\n";
    sql += QByteArray("CREATE TABLE ") + quoteIdentifier(QString::fromLatin1(namesTable)) + " ("
           + quoteIdentifier(QString::fromLatin1(nameColumn)) + " TEXT);\n";
    sql += poolsSchema();
    return sql;
}

sqlite::Status fill(sqlite3* db, const QStringList& names)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, schema().constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    if (rc == SQLITE_OK) {
        const QByteArray sql = QByteArray("INSERT INTO ") + records::quoteIdentifier(QString::fromLatin1(namesTable)) + " ("
                               + records::quoteIdentifier(QString::fromLatin1(nameColumn)) + ") VALUES (?1)";
        rc = sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
    }
    for (const QString& name : names) {
        if (rc != SQLITE_OK)
            break;
        const QByteArray bytes = name.toUtf8();
        sqlite3_bind_text(insert, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const sqlite::Status status = sqlite::sqliteFailure(db, rc);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    return {};
}

} // namespace

sqlite::Status createRecordsFile(const QString& path, const QStringList& names)
{
    // Only in a folder where no other user can put a journal beside it.
    if (sqlite::Status folder = checkFolderForNewFile(QFileInfo(path).absolutePath()); !folder)
        return folder;
    // Claim the name first: NewOnly fails if anything is there, so an
    // existing file is never opened for writing, let alone replaced.
    // Customers' names and notes are for the user alone: the file is made
    // readable and writable by its owner only, whatever the umask took off or
    // left on (SQLite gives its journal the same mode).
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile claim(path);
    if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        return sqlite::sqliteFailure(SQLITE_CANTOPEN,
                                         QStringLiteral("%1 exists already or cannot be created: %2")
                                             .arg(path, claim.errorString()));
    const bool private_ = claim.setPermissions(ownerOnly);
    const QString modeError = claim.errorString();
    claim.close();
    if (!private_) {
        QFile::remove(path);
        return sqlite::sqliteFailure(SQLITE_PERM, QStringLiteral("%1 cannot be made private to its owner: %2")
                                                          .arg(path, modeError));
    }

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, sqlite::guardedVfsName());
    sqlite::Status status = rc == SQLITE_OK ? fill(db, names) : sqlite::sqliteFailure(db, rc);
    if (sqlite3_close(db) != SQLITE_OK && status.ok())
        status = sqlite::sqliteFailure(nullptr, SQLITE_IOERR);
    if (!status.ok())
        QFile::remove(path);
    return status;
}

Result<bool> addNameIndex(const QString& path)
{
    if (Status alone = checkOwnersAlone(path); !alone)
        return alone;
    sqlite::OpenOptions options;
    options.ownTablesOnly = true;
    // Indexing a few million tests takes a while; nothing else waits on it.
    options.statementTimeLimitMs = 30 * 60 * 1000;
    auto db = sqlite::Database::open(path, options);
    if (!db)
        return db.status();
    if (Status tables = checkRecordsTables(*db, path); !tables)
        return tables;
    bool there = false;
    const Status looked = db->query("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1",
                                    {QByteArray(nameIndexInFile)}, [&there](const sqlite::Row&) { there = true; });
    if (!looked)
        return looked;
    if (there)
        return false;
    // One statement, its own transaction: the index is there whole or not at all.
    const Status made = db->query("CREATE INDEX IF NOT EXISTS " + quoted(nameIndexInFile) + " ON " + quoted(testResultsTable)
                                      + " (" + quoted(nameColumn) + ')',
                                  {}, [](const sqlite::Row&) {});
    if (!made)
        return made;
    if (Status closed = db->close(); !closed)
        return closed;
    return true;
}

Result<bool> addPoolsTable(const QString& path)
{
    if (Status alone = checkOwnersAlone(path); !alone)
        return alone;
    sqlite::OpenOptions options;
    options.ownTablesOnly = true;
    auto db = sqlite::Database::open(path, options);
    if (!db)
        return db.status();
    if (Status tables = checkRecordsTables(*db, path); !tables)
        return tables;
    bool there = false;
    const Status looked = db->query("SELECT 1 FROM sqlite_schema WHERE lower(name) = lower(?1)", {QByteArray(poolsTable)},
                                    [&there](const sqlite::Row&) { there = true; });
    if (!looked)
        return looked;
    if (there)
        return false;
    // The table and its index in one transaction: both or neither.
    const auto run = [&db](const QByteArray& sql) { return db->query(sql, {}, [](const sqlite::Row&) {}); };
    Status made = run("BEGIN IMMEDIATE");
    for (const QByteArray& statement : poolsSchema().split(';')) {
        if (made && !statement.trimmed().isEmpty())
            made = run(statement);
    }
    if (made)
        made = run("COMMIT");
    if (!made) {
        run("ROLLBACK");
        return made;
    }
    if (Status closed = db->close(); !closed)
        return closed;
    return true;
}

} // namespace records
