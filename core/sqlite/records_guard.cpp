#include "core/sqlite/records_guard.h"

#include "core/records/message_text.h"
#include "core/records/pool_profiles.h"
#include "core/sqlite/file_guard.h"
#include "core/sqlite/records_file_places.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

using sqlite::Status;

namespace records {

namespace {

QString guide()
{
    return seeRecordsFileGuide(sqlite::changedElsewhereSection);
}

Status refused(const QString& message)
{
    return sqlite::sqliteFailure(SQLITE_AUTH, message + u' ' + guide());
}

// What to do about a folder that is open to others (`info`, its owner and
// mode): `mend` is the command that takes an ACL's entry away, or empty for
// the mode bits.
QString folderAdvice(const QString& folder, const struct stat& info, const QString& mend = {})
{
    if (info.st_uid != ::geteuid())
        return QStringLiteral("Keep the records file in a folder of your own instead, such as "
                              "~/.local/share/clorvane.");
    const char* who = (info.st_mode & S_IWOTH) ? "o" : "g";
    // The data folder itself only needs mending.
    const bool dataFolder = QFileInfo(folder).canonicalFilePath()
                            == QFileInfo(QFileInfo(pathInDataFolder()).absolutePath()).canonicalFilePath();
    return QStringLiteral("Keep the records file in a folder of your own: take the others' write access away "
                          "(%1)%2.")
        .arg(mend.isEmpty() ? QStringLiteral("chmod %1-w %2").arg(QLatin1String(who), shellWord(folder)) : mend,
             dataFolder ? QString() : QStringLiteral(", or use ~/.local/share/clorvane"));
}

// Why a folder open to others (`why`, by its mode or its ACL) puts the
// records file in it at risk.
QString folderRisk(bool byDefault)
{
    return byDefault ? QStringLiteral("the journal SQLite makes beside the file while it writes would be open to "
                                      "another user, who could change what SQLite plays into the file.")
                     : QStringLiteral("another user could put a journal beside the file that SQLite would play "
                                      "into it, or replace the file.");
}

// ----- the tables

// The type affinity SQLite gives a column of the declared `type`.
QString affinity(const QString& declared)
{
    const QString type = declared.toUpper();
    if (type.contains(u"INT"))
        return QStringLiteral("INTEGER");
    if (type.contains(u"CHAR") || type.contains(u"CLOB") || type.contains(u"TEXT"))
        return QStringLiteral("TEXT");
    if (type.isEmpty() || type.contains(u"BLOB"))
        return QStringLiteral("BLOB");
    if (type.contains(u"REAL") || type.contains(u"FLOA") || type.contains(u"DOUB"))
        return QStringLiteral("REAL");
    return QStringLiteral("NUMERIC");
}

struct Expected {
    const char* table;
    QStringList columns;
    // The program's own columns that the table may have or not (a table of
    // the design before has none): checked as the others where they are.
    QStringList ownWhereThere = {};

    // Every column the program reads or writes, where it is there.
    bool owns(const QString& column) const
    {
        return columns.contains(column, Qt::CaseInsensitive) || ownWhereThere.contains(column, Qt::CaseInsensitive);
    }
};

// The pool profiles: the name and every column of poolColumns (a file
// made before them has no such table, which is not refused).
Expected poolsExpected()
{
    Expected pools{poolsTable, {QLatin1String(nameColumn)}};
    for (const PoolColumn& column : poolColumns)
        pools.columns << QLatin1String(column.column);
    return pools;
}

QList<Expected> expectedTables()
{
    Expected tests{testResultsTable, {}, {QLatin1String(momentColumn), QLatin1String(localeColumn)}};
    for (const ColumnBinding& binding : waterTestColumns)
        tests.columns << QLatin1String(binding.column);
    return {tests, {namesTable, {QLatin1String(nameColumn)}}, poolsExpected()};
}

bool sameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The collation every comparison of the program's texts is made with:
// byte for byte, as stored.
bool exactCollation(const QString& collation)
{
    return collation.isEmpty() || collation.compare(u"BINARY", Qt::CaseInsensitive) == 0;
}

// What is wrong with the columns of the plain table `table`, as SQLite
// parsed them.
Status findColumnFaults(const sqlite::Database& db, const Expected& table, QStringList& found)
{
    QStringList present;
    const Status read = db.query("SELECT name, type, hidden, \"notnull\" FROM pragma_table_xinfo(?1, 'main')",
                                 {QByteArray(table.table)}, [&](const sqlite::Row& row) {
                                     const QString column = row.text(0).value_or(QString());
                                     const QString type = row.text(1).value_or(QString());
                                     present << column.toLower();
                                     if (row.integer(2) == 2 || row.integer(2) == 3) {
                                         found << QStringLiteral("the column \"%1\" of \"%2\" is computed by the file "
                                                                 "(a generated column)")
                                                      .arg(column, QLatin1String(table.table));
                                         return;
                                     }
                                     if (!table.owns(column))
                                         return;
                                     const QString kind = affinity(type);
                                     if (kind != u"TEXT" && kind != u"BLOB")
                                         found << QStringLiteral("the column \"%1\" of \"%2\" has the type %3, which "
                                                                 "turns a text such as \"07.50\" into a number")
                                                      .arg(column, QLatin1String(table.table), type);
                                     // Whatever its conflict clause: it fails a write of a
                                     // test without the field, or (REPLACE) stores the
                                     // column's default in its place.
                                     if (row.integer(3) != 0)
                                         found << QStringLiteral("the column \"%1\" of \"%2\" must have a value (NOT "
                                                                 "NULL), which makes a write without one fail or store "
                                                                 "another value in its place")
                                                      .arg(column, QLatin1String(table.table));
                                 });
    if (!read)
        return read;
    for (const QString& column : table.columns + table.ownWhereThere) {
        if (!present.contains(column.toLower())) {
            if (table.columns.contains(column))
                found << QStringLiteral("the table \"%1\" has no column \"%2\"").arg(QLatin1String(table.table), column);
            continue;
        }
        const sqlite::Result<QString> collation = db.columnCollation(table.table, column.toUtf8());
        if (!collation)
            return collation.status();
        if (!exactCollation(*collation))
            found << QStringLiteral("the column \"%1\" of \"%2\" compares texts with the collation %3, not exactly as "
                                    "stored (BINARY), so texts that differ count as the same")
                         .arg(column, QLatin1String(table.table), *collation);
    }
    return {};
}

// What is wrong with the indexes on the plain table `table`, as SQLite
// parsed them: any unique one (a UNIQUE or PRIMARY KEY constraint, or a
// unique index: the program makes none, "ID" being the rowid), whatever its
// conflict clause, since it fails a write that should store or (REPLACE)
// removes the row in its way, which SQLite counts nowhere; and a key of one
// of the table's columns, or of an expression, compared by a collation
// other than BINARY (the program's own indexes compare exactly).
Status findIndexFaults(const sqlite::Database& db, const Expected& table, QStringList& found)
{
    struct Index {
        QString name;
        bool unique = false;
        QString origin;
        QStringList keys;
    };
    QList<Index> indexes;
    const Status read = db.query(
        "SELECT il.name, il.\"unique\", il.origin, x.cid, x.name, x.coll FROM pragma_index_list(?1, 'main') AS il "
        "JOIN pragma_index_xinfo(il.name, 'main') AS x WHERE x.key ORDER BY il.seq DESC, x.seqno",
        {QByteArray(table.table)}, [&](const sqlite::Row& row) {
            const QString name = row.text(0).value_or(QString());
            if (indexes.isEmpty() || indexes.last().name != name)
                indexes.append({name, row.integer(1) != 0, row.text(2).value_or(QString()), {}});
            const bool expression = row.integer(3) == -2;
            const QString column = row.text(4).value_or(QString());
            indexes.last().keys << (expression ? QStringLiteral("an expression") : u'"' + column + u'"');
            const QString collation = row.text(5).value_or(QString());
            if (!exactCollation(collation) && (expression || table.owns(column)))
                found << QStringLiteral("the index \"%1\" of \"%2\" compares %3 with the collation %4, not exactly as "
                                        "stored (BINARY)")
                             .arg(name, QLatin1String(table.table), indexes.last().keys.last(), collation);
        });
    if (!read)
        return read;
    for (const Index& index : std::as_const(indexes)) {
        if (!index.unique)
            continue;
        const QString what = index.origin == u"pk" ? QStringLiteral("a PRIMARY KEY")
                             : index.origin == u"u" ? QStringLiteral("a UNIQUE constraint")
                                                    : QStringLiteral("a unique index, \"%1\",").arg(index.name);
        found << QStringLiteral("the table \"%1\" has %2 on %3, which makes a write of a value already stored fail or "
                                "remove the row that holds it")
                     .arg(QLatin1String(table.table), what, index.keys.join(QStringLiteral(", ")));
    }
    return {};
}

// Whether the table `table` (of the main database) has no rowid, as SQLite
// parsed it.
sqlite::Result<bool> withoutRowid(const sqlite::Database& db, const char* table)
{
    bool without = false;
    const Status read = db.query("SELECT wr FROM pragma_table_list(?1) WHERE schema = 'main'", {QByteArray(table)},
                                 [&without](const sqlite::Row& row) { without = row.integer(0) != 0; });
    if (!read)
        return read;
    return without;
}

} // namespace

Status checkOwnersAlone(const QString& path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return {};
    const QString folder = QFileInfo(file).absolutePath();
    struct stat fileInfo {};
    struct stat folderInfo {};
    if (::stat(QFile::encodeName(file).constData(), &fileInfo) != 0
        || ::stat(QFile::encodeName(folder).constData(), &folderInfo) != 0)
        return {};  // opening it says what is wrong
    const auto folderRefused = [&](const QString& why, bool byDefault, const QString& mend) {
        return refused(QStringLiteral("The records file %1 is in a folder, %2, which %3: %4 Clorvane does not open it "
                                      "there. %5")
                           .arg(file, folder, why, folderRisk(byDefault), folderAdvice(folder, folderInfo, mend)));
    };
    if (const QString why = sqlite::openToOthers(folderInfo, fileInfo.st_uid, true); !why.isEmpty())
        return folderRefused(why, false, {});
    if (const sqlite::AclOpening acl = sqlite::aclOpenToOthers(folder, fileInfo.st_uid, true); !acl.why.isEmpty())
        return folderRefused(acl.why, acl.byDefault, acl.mend);
    const auto fileRefused = [&](const QString& why, const QString& mend) {
        return refused(QStringLiteral("The records file %1, which %2, is not opened: another user could change the "
                                      "stored tests. Make it yours alone: %3.")
                           .arg(file, why, mend));
    };
    if (const QString why = sqlite::openToOthers(fileInfo, fileInfo.st_uid, false); !why.isEmpty())
        return fileRefused(why, QStringLiteral("chmod 600 ") + shellWord(file));
    if (const sqlite::AclOpening acl = sqlite::aclOpenToOthers(file, fileInfo.st_uid, false); !acl.why.isEmpty())
        return fileRefused(acl.why, acl.mend);
    return {};
}

Status checkFolderForNewFile(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    struct stat info {};
    if (::stat(QFile::encodeName(absolute).constData(), &info) != 0)
        return {};  // making the file says what is wrong
    const auto folderRefused = [&](const QString& why, bool byDefault, const QString& mend) {
        return refused(QStringLiteral("No records file was made in the folder %1, which %2: %3 %4")
                           .arg(absolute, why, folderRisk(byDefault), folderAdvice(absolute, info, mend)));
    };
    if (const QString why = sqlite::openToOthers(info, ::geteuid(), true); !why.isEmpty())
        return folderRefused(why, false, {});
    if (const sqlite::AclOpening acl = sqlite::aclOpenToOthers(absolute, ::geteuid(), true); !acl.why.isEmpty())
        return folderRefused(acl.why, acl.byDefault, acl.mend);
    return {};
}

Status checkRecordsTables(const sqlite::Database& db, const QString& path)
{
    // One look at every object named as either table or built on one.
    QStringList found;
    QList<Expected> tables;
    const QList<Expected> expected = expectedTables();
    sqlite::Parameters names;
    QByteArray wanted;
    for (const Expected& table : expected) {
        names.emplace_back(QByteArray(table.table));
        wanted += (wanted.isEmpty() ? "lower(?" : ", lower(?") + QByteArray::number(names.size()) + ')';
    }
    const Status read = db.query(
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE lower(name) IN (" + wanted
            + ") OR lower(tbl_name) IN (" + wanted + ") ORDER BY rowid",
        names, [&](const sqlite::Row& row) {
            const QString type = row.text(0).value_or(QString());
            const QString name = row.text(1).value_or(QString());
            const QString sql = row.text(3).value_or(QString());
            for (const Expected& table : expected) {
                if (type == u"trigger" && sameName(row.text(2).value_or(QString()), table.table)) {
                    found << QStringLiteral("the table \"%1\" has a trigger, \"%2\"").arg(QLatin1String(table.table), name);
                    continue;
                }
                if (!sameName(name, table.table))
                    continue;
                if (type != u"table")
                    found << QStringLiteral("\"%1\" is a %2, not a table").arg(QLatin1String(table.table), type);
                // SQLite writes this beginning itself, whatever the statement said.
                else if (sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
                    found << QStringLiteral("\"%1\" is a virtual table, which runs code of its own")
                                 .arg(QLatin1String(table.table));
                else
                    tables << table;
            }
        });
    if (!read)
        return read;
    // The rest from what SQLite parsed of the plain tables, never from the
    // text of their statements (which comments and spacing can hide).
    for (const Expected& table : std::as_const(tables)) {
        const sqlite::Result<bool> without = withoutRowid(db, table.table);
        if (!without)
            return without.status();
        if (*without) {
            found << QStringLiteral("\"%1\" is a table without a rowid").arg(QLatin1String(table.table));
            continue;
        }
        if (Status columns = findColumnFaults(db, table, found); !columns)
            return columns;
        if (Status indexes = findIndexFaults(db, table, found); !indexes)
            return indexes;
    }
    if (found.isEmpty())
        return {};
    return refused(QStringLiteral("The records file %1 was changed by another program: %2. Clorvane reads and writes "
                                  "only the plain tables it makes, so it did not read or write this file.")
                       .arg(path, found.join(QStringLiteral("; "))));
}

sqlite::Result<bool> hasMeaningColumns(const sqlite::Database& db)
{
    std::int64_t found = 0;
    const Status read = db.query("SELECT count(*) FROM pragma_table_xinfo(?1, 'main') WHERE lower(name) IN (lower(?2), "
                                 "lower(?3))",
                                 {QByteArray(testResultsTable), QByteArray(momentColumn), QByteArray(localeColumn)},
                                 [&found](const sqlite::Row& row) { found = row.integer(0); });
    if (!read)
        return read;
    return found == 2;
}

sqlite::Result<std::int64_t> schemaVersion(const sqlite::Database& db)
{
    std::int64_t version = 0;
    const Status read = db.query("PRAGMA schema_version", {}, [&version](const sqlite::Row& row) { version = row.integer(0); });
    if (!read)
        return read;
    return version;
}

} // namespace records
