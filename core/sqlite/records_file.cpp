#include "core/sqlite/records_file.h"

#include "core/records/pool_profiles.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"
#include "core/sqlite/file_guard.h"
#include "core/sqlite/records_guard.h"
#include "core/sqlite/sqlite_database.h"
#include "core/sqlite/sqlite_dialect.h"
#include "core/sqlite/sqlite_status.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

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

// A customer's history: the tests of one name, newest first by their
// moment (the key is in every entry of an index).
QByteArray nameIndexStatement()
{
    return "CREATE INDEX IF NOT EXISTS " + quoted(nameIndexInFile) + " ON " + quoted(testResultsTable) + " ("
           + quoted(nameColumn) + ", " + sqliteDialect().instant(quoted(momentColumn)) + ')';
}

QByteArray schema()
{
    using records::quoteIdentifier;
    const QByteArray table = quoteIdentifier(QString::fromLatin1(testResultsTable));
    // "ID" keeps the order of storing stable for good (a plain rowid may be
    // renumbered when the file is compacted).
    QByteArray sql = QByteArray("CREATE TABLE ") + table + " (\"ID\" INTEGER PRIMARY KEY";
    // The 19 texts, then what the test meant.
    for (const char* column : testResultsWithMeaningRows().columns)
        sql += QByteArray(", ") + quoted(column) + " TEXT";
    sql += ");\n";
    sql += QByteArray("CREATE INDEX ") + quoteIdentifier(QStringLiteral("Test Results by list entry")) + " ON " + table + " ("
           + listEntryExpression()
           + ");\n";
    sql += nameIndexStatement() + ";\n";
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

namespace {

// Runs one statement whose answer nobody reads.
Status run(const sqlite::Database& db, const QByteArray& sql, const sqlite::Parameters& values = {})
{
    return db.query(sql, values, [](const sqlite::Row&) {});
}

// Gives the tests without a moment and a locale what `older` finds they
// meant, a page at a time in key order, in the transaction begun; only
// those two columns of such tests are written, no text.
Status giveOlderTestsTheirMeaning(const sqlite::Database& db, const MeaningOfOlderTest& older, UpgradeReport& report)
{
    const QByteArray read = "SELECT " + allColumns(sqliteDialect()) + " FROM " + quoted(testResultsTable) + " WHERE "
                            + quoted(momentColumn) + " IS NULL AND " + quoted(localeColumn)
                            + " IS NULL AND rowid > ?1 ORDER BY rowid LIMIT ?2";
    const QByteArray write = "UPDATE " + quoted(testResultsTable) + " SET " + quoted(momentColumn) + " = ?1, "
                             + quoted(localeColumn) + " = ?2 WHERE rowid = ?3 AND " + quoted(momentColumn)
                             + " IS NULL AND " + quoted(localeColumn) + " IS NULL";
    for (std::int64_t after = std::numeric_limits<std::int64_t>::min();;) {
        std::vector<sqlite::Parameters> given;
        int rows = 0;
        const Status page = db.query(read, {after, std::int64_t(upgradePageRows)}, [&](const sqlite::Row& row) {
            ++rows;
            const StoredTest test = storedTestOf(row);
            after = test.key;
            const OlderTestMeaning found = older(test.fields);
            if (!found.meaning) {
                ++(found.twoWays ? report.twoWays : report.unread);
                return;
            }
            given.push_back({storedMoment(found.meaning->moment), found.meaning->locale.toUtf8(), test.key});
        });
        if (!page)
            return page;
        if (Status written = db.runEach(write, given); !written)
            return written;
        report.given += std::int64_t(given.size());
        if (rows < upgradePageRows)
            return {};
    }
}

} // namespace

Result<UpgradeReport> upgradeRecordsFile(const QString& path, const MeaningOfOlderTest& older)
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
    // All of it in one transaction, the file locked for writing: there whole
    // or not at all.
    if (Status begun = run(*db, "BEGIN IMMEDIATE"); !begun)
        return begun;
    UpgradeReport report;
    const auto work = [&]() -> Status {
        if (Status tables = checkRecordsTables(*db, path); !tables)
            return tables;
        const Result<bool> meaning = hasMeaningColumns(*db);
        if (!meaning)
            return meaning.status();
        bool indexed = false;
        bool nameOnly = false;
        const Status looked = db->query("SELECT name FROM sqlite_schema WHERE type = 'index' AND name IN (?1, ?2)",
                                        {QByteArray(nameIndexInFile), QByteArray(nameOnlyIndexInFile)},
                                        [&](const sqlite::Row& row) {
                                            (row.text(0) == QLatin1String(nameIndexInFile) ? indexed : nameOnly) = true;
                                        });
        if (!looked)
            return looked;
        bool pools = false;
        const Status lookedForPools = db->query("SELECT 1 FROM sqlite_schema WHERE lower(name) = lower(?1)",
                                                {QByteArray(poolsTable)}, [&pools](const sqlite::Row&) { pools = true; });
        if (!lookedForPools)
            return lookedForPools;
        std::vector<QByteArray> sql;
        if (!*meaning) {
            // A column of the pair that another program added alone is kept.
            for (const char* column : {momentColumn, localeColumn}) {
                bool there = false;
                const Status asked = db->query("SELECT 1 FROM pragma_table_xinfo(?1, 'main') WHERE lower(name) = lower(?2)",
                                               {QByteArray(testResultsTable), QByteArray(column)},
                                               [&there](const sqlite::Row&) { there = true; });
                if (!asked)
                    return asked;
                if (!there)
                    sql.push_back("ALTER TABLE " + quoted(testResultsTable) + " ADD COLUMN " + quoted(column) + " TEXT");
            }
        }
        if (!indexed)
            sql.push_back(nameIndexStatement());
        if (nameOnly)  // the index above answers all it did
            sql.push_back("DROP INDEX " + quoted(nameOnlyIndexInFile));
        if (!pools) {  // a file made before pool profiles were kept
            for (const QByteArray& statement : poolsSchema().split(';')) {
                if (!statement.trimmed().isEmpty())
                    sql.push_back(statement.trimmed());
            }
        }
        for (const QByteArray& statement : sql) {
            if (Status done = run(*db, statement); !done)
                return done;
        }
        report.changed = !sql.empty();
        if (older) {
            if (Status checked = checkRecordsTables(*db, path); !checked)
                return checked;
            return giveOlderTestsTheirMeaning(*db, older, report);
        }
        return {};
    };
    if (Status done = work(); !done) {
        run(*db, "ROLLBACK");
        return done;
    }
    if (Status committed = run(*db, "COMMIT"); !committed) {
        run(*db, "ROLLBACK");
        return committed;
    }
    if (Status closed = db->close(); !closed)
        return closed;
    return report;
}

} // namespace records
