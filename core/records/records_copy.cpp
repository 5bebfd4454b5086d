#include "core/records/records_copy.h"

#include "core/sqlite/records_file.h"
#include "core/sqlite/records_guard.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using database::Result;
using database::Status;

namespace records {

namespace {

// How many rows one statement reads or writes.
constexpr int pageRows = 500;

// The first key of the advisory lock a copy into a server holds ("Clor").
constexpr int copyLockClass = 0x436c6f72;

using Value = std::optional<QByteArray>;

struct CopiedRow {
    std::int64_t key = 0;
    std::vector<Value> values;  // the table's columns, in order
};

// A table as a copy moves it: its name and its columns besides the key.
struct Table {
    const char* name;
    std::vector<const char*> columns;
};

const Table& testsTable()
{
    static const Table table = [] {
        Table t{testResultsTable, {}};
        for (const ColumnBinding& binding : waterTestColumns)
            t.columns.push_back(binding.column);
        return t;
    }();
    return table;
}

const Table& namesOnly()
{
    static const Table table{namesTable, {nameColumn}};
    return table;
}

QByteArray quoted(const char* name)
{
    return database::quoteIdentifier(QLatin1String(name));
}

QByteArray columnList(const QByteArray& key, const Table& table)
{
    QByteArray list = key;
    for (const char* column : table.columns)
        list += ", " + quoted(column);
    return list;
}

// The rows of `table` after the key `after` (from the first when none), in
// key order, `pageRows` at the most: keyed by `key` ("rowid" in a file).
QByteArray pageQuery(const QByteArray& key, const Table& table, bool after, const QByteArray& afterParameter,
                     const QByteArray& limitParameter)
{
    return "SELECT " + columnList(key, table) + " FROM " + quoted(table.name)
           + (after ? " WHERE " + key + " > " + afterParameter : QByteArray()) + " ORDER BY " + key + " LIMIT "
           + limitParameter;
}

// A row as a query gives it: the key first, then `width` values.
template <class QueryRow>
CopiedRow copiedRow(const QueryRow& row, std::size_t width)
{
    CopiedRow copied;
    copied.key = row.integer(0);
    copied.values.reserve(width);
    for (std::size_t column = 1; column <= width; ++column) {
        const QByteArrayView bytes = row.bytes(int(column));
        copied.values.push_back(bytes.isNull() ? Value() : Value(bytes.toByteArray()));
    }
    return copied;
}

// An INSERT of one row, key first.
QByteArray insertStatement(const QByteArray& key, const Table& table)
{
    QByteArray sql = "INSERT INTO " + quoted(table.name) + " (" + columnList(key, table) + ") VALUES (?";
    for (std::size_t column = 0; column < table.columns.size(); ++column)
        sql += ", ?";
    return sql + ')';
}

// An element of an array literal: NULL, or the text in double quotes.
void appendElement(QByteArray& array, const Value& value)
{
    if (!value) {
        array += "NULL";
        return;
    }
    array += '"';
    for (const char c : *value) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// The counts and the digest of the rows of both tables, in key order.
class Tally {
public:
    void add(const Table& table, const CopiedRow& row)
    {
        const bool tests = &table == &testsTable();
        ++(tests ? tests_ : names_);
        hash_.addData(QByteArrayView(tests ? "T" : "N", 1));
        addNumber(row.key);
        for (const Value& value : row.values) {
            hash_.addData(QByteArrayView(value ? "v" : "0", 1));
            if (value) {
                addNumber(value->size());
                hash_.addData(*value);
            }
        }
    }

    std::int64_t tests() const { return tests_; }
    std::int64_t names() const { return names_; }
    QByteArray digest() const { return hash_.result(); }

private:
    void addNumber(std::int64_t number)
    {
        const std::int64_t big = qToBigEndian(number);
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&big), sizeof big));
    }

    QCryptographicHash hash_{QCryptographicHash::Sha256};
    std::int64_t tests_ = 0;
    std::int64_t names_ = 0;
};

// One end of a copy, in its transaction: read at the source, written and
// read back at the target.
class End {
public:
    virtual ~End() = default;
    // Up to pageRows rows of `table` after the key `after`, in key order.
    virtual Status read(const Table& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) = 0;
    virtual Status write(const Table& table, const std::vector<CopiedRow>& rows) = 0;
    // After the last write: whatever the stored rows need to go on from there.
    virtual Status finishWriting() { return {}; }
    virtual Status commit() = 0;
    // Ends the transaction without keeping anything it wrote.
    virtual void abandon() = 0;
};

// ----- a records file

// Which file a path names, as the system tells files apart: its device and
// inode; none when nothing is there (a dangling link is something).
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// A name beside `path` for the copy while it is written: PATH.copying-XXXXXX.
QString scratchName(const QString& path)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = path + QStringLiteral(".copying-");
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return name;
}

// Gives `from` the name `to` only while nothing has that name; false with
// errno set otherwise (EEXIST: something is there).
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without it: a second name, never made over an existing
    // one, then the first removed.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

// Makes a name just given in `path`'s folder last through a power cut.
void syncFolder(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::fsync(folder);
    ::close(folder);
}

// A shell word for `text` in a command shown to the user: in single quotes.
QString shellWord(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

// A records file that a program stopped in the middle of a write (killed, a
// power cut) and that still holds the unfinished change, with the journal
// that undoes it beside it: the copy reads only, so it cannot undo it.
// SQLite's own words for it ("attempt to write a readonly database") would
// only mislead.
Status hotJournal(const QString& path, int code)
{
    const QString owner = QFileInfo(path).owner();
    const QString journal = path + QStringLiteral("-journal");
    const QString asOwner = owner.isEmpty() ? QStringLiteral("as the file's owner") : QStringLiteral("as %1").arg(owner);
    return Status::failure(
        code,
        QStringLiteral("The file was left in the middle of a change: a program stopped while it wrote it (it was "
                       "killed, or the power failed), and the journal \"%1\" beside it holds what undoes that change. "
                       "The copy only reads, so it cannot undo it. To recover, with no program using the file: leave "
                       "the journal where it is (without it, the half-made change stays in the file and can damage "
                       "it); check that the journal belongs to the file's owner%2 too, with\n    ls -l %3 %4\n(a journal "
                       "of anyone else is not to be trusted: do not open the file then, as a journal is written into "
                       "the file when it is opened); then, %5, open the file once, which undoes the change and removes "
                       "the journal:\n    sqlite3 %3 'PRAGMA quick_check'\n(package sqlite3; it prints \"ok\"), or "
                       "start Clorvane %5 where it uses this file. Then copy again.")
            .arg(journal, owner.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(owner), shellWord(path),
                 shellWord(journal), asOwner));
}

class FileEnd : public End {
public:
    // The records file at `path` read in one read transaction, never written.
    static Result<std::unique_ptr<End>> source(const QString& path, database::OpenOptions options)
    {
        options.readOnly = true;
        options.ownTablesOnly = true;
        auto db = database::Database::open(path, options);
        if (!db)
            return sourceFailure(path, db.status());
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        end->path_ = path;
        // The first read takes the file's shared lock, held to the end: no
        // other program's write lands in between. The first read is the
        // look at its tables, so they are the ones the copy reads.
        if (Status begun = end->run("BEGIN"); !begun)
            return begun;
        if (Status tables = checkRecordsTables(end->db_, path); !tables)
            return tables;
        return std::unique_ptr<End>(std::move(end));
    }

    // A new records file at `path`, with the tables, written in one write
    // transaction under a name of its own beside it, and put in place when
    // it commits; removed unless it does.
    static Result<std::unique_ptr<End>> target(const QString& path, const database::OpenOptions& options)
    {
        if (identityOf(path))
            return Status::failure(SQLITE_CANTOPEN, QStringLiteral("It exists already: a copy goes only into a new "
                                                                   "records file."));
        const QString scratch = scratchName(path);
        if (Status made = createRecordsFile(scratch); !made)
            return made;
        const std::optional<FileIdentity> made = identityOf(scratch);
        auto db = database::Database::open(scratch, options);
        if (!db || !made || identityOf(scratch) != made) {
            if (made && identityOf(scratch) == made)
                QFile::remove(scratch);
            return db ? Status::failure(SQLITE_CANTOPEN, QStringLiteral("Another program moved or replaced \"%1\" "
                                                                        "as it was made for the copy.")
                                                             .arg(scratch))
                      : db.status();
        }
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        end->path_ = path;
        end->scratch_ = scratch;
        end->made_ = *made;
        // Room for the whole copy in memory until it commits: pages spilled
        // before would each wait for the journal to reach the disk.
        end->run("PRAGMA cache_size = -262144");
        if (Status begun = end->run("BEGIN IMMEDIATE"); !begun) {
            end->abandon();
            return begun;
        }
        return std::unique_ptr<End>(std::move(end));
    }

    ~FileEnd() override { abandon(); }

    Status read(const Table& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) override
    {
        database::Parameters parameters{std::int64_t(pageRows)};
        if (after)
            parameters.emplace_back(*after);
        const std::size_t width = table.columns.size();
        const Status read = db_.query(pageQuery("rowid", table, after.has_value(), "?2", "?1"), parameters,
                                      [&rows, width](const database::Row& row) { rows.push_back(copiedRow(row, width)); });
        return scratch_.isEmpty() ? sourceFailure(path_, read) : read;
    }

    Status write(const Table& table, const std::vector<CopiedRow>& rows) override
    {
        std::vector<database::Parameters> each;
        each.reserve(rows.size());
        for (const CopiedRow& row : rows) {
            database::Parameters& parameters = each.emplace_back();
            parameters.reserve(row.values.size() + 1);
            parameters.emplace_back(row.key);
            for (const Value& value : row.values)
                parameters.push_back(value ? database::Parameter(*value) : database::Parameter(nullptr));
        }
        return db_.runEach(insertStatement("rowid", table), each);
    }

    Status commit() override
    {
        if (Status committed = run("COMMIT"); !committed)
            return committed;
        open_ = false;
        db_.close();
        return scratch_.isEmpty() ? Status() : putInPlace();
    }

    void abandon() override
    {
        if (open_) {
            open_ = false;
            run("ROLLBACK");
            db_.close();
        }
        removeScratch();
    }

private:
    explicit FileEnd(database::Database db) : db_(std::move(db)) {}

    static Status sourceFailure(const QString& path, const Status& status)
    {
        return status.code() == SQLITE_READONLY_ROLLBACK ? hotJournal(path, status.code()) : status;
    }

    Status run(const char* sql)
    {
        return db_.query(sql, {}, [](const database::Row&) {});
    }

    // The committed copy, given the target's name: only while its own name
    // still names the file written, and never over a file that appeared at
    // the target meanwhile. Whatever another program put there is left.
    Status putInPlace()
    {
        if (identityOf(scratch_) != made_) {
            const QString moved = std::exchange(scratch_, QString());
            return Status::failure(SQLITE_CANTOPEN,
                                   QStringLiteral("Another program moved or replaced the copy \"%1\" before it could be "
                                                  "put in place: what has that name now was left as it is, and \"%2\" "
                                                  "was not made.")
                                       .arg(moved, path_));
        }
        if (!renameNoReplace(scratch_, path_)) {
            const int error = errno;
            removeScratch();
            if (error == EEXIST)
                return Status::failure(SQLITE_CANTOPEN,
                                       QStringLiteral("A file \"%1\" appeared while the copy ran: it was left as it is, "
                                                      "and the copy was removed.")
                                           .arg(path_));
            return Status::failure(SQLITE_CANTOPEN, QStringLiteral("The copy could not be given the name \"%1\" (%2), "
                                                                   "and was removed.")
                                                        .arg(path_, QString::fromLocal8Bit(std::strerror(error))));
        }
        scratch_.clear();
        syncFolder(path_);
        if (identityOf(path_) != made_) {
            Status replaced = Status::failure(SQLITE_CANTOPEN,
                                              QStringLiteral("Another program replaced \"%1\" as the copy was given "
                                                             "that name: what is there now was left as it is; look at "
                                                             "it before you use it.")
                                                  .arg(path_));
            return replaced.markMayHaveBeenWritten();
        }
        return {};
    }

    // Removes the copy's own file, while its name still names the file
    // written: a file another program put there is never removed.
    void removeScratch()
    {
        if (!scratch_.isEmpty() && identityOf(scratch_) == made_)
            QFile::remove(scratch_);
        scratch_.clear();
    }

    database::Database db_;
    bool open_ = true;
    QString path_;     // the file read, or the target's name
    QString scratch_;  // the file this copy writes, until it is put in place or removed
    FileIdentity made_{};
};

// ----- a records server

class ServerEnd : public End {
public:
    // The records on the server read in one read-only transaction that sees
    // one snapshot throughout.
    static Result<std::unique_ptr<End>> source(const QString& service, const ServerOptions& options)
    {
        std::unique_ptr<ServerEnd> end(new ServerEnd(service, options));
        if (Status begun = end->session_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}); !begun)
            return begun;
        return std::unique_ptr<End>(std::move(end));
    }

    // The records tables on the server, new or empty, written in one
    // transaction.
    static Result<std::unique_ptr<End>> target(const QString& service, ServerOptions options)
    {
        options.utf8DatabaseOnly = true;  // it could not keep every text
        std::unique_ptr<ServerEnd> end(new ServerEnd(service, options));
        if (Status begun = end->session_.run("BEGIN", {}); !begun)
            return begun;
        if (Status alone = end->onlyCopy(); !alone) {
            end->abandon();
            return alone;
        }
        if (Status ready = end->prepareTables(); !ready) {
            end->abandon();
            return ready;
        }
        return std::unique_ptr<End>(std::move(end));
    }

    ~ServerEnd() override { abandon(); }

    Status read(const Table& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) override
    {
        std::vector<Value> parameters{QByteArray::number(pageRows)};
        if (after)
            parameters.emplace_back(QByteArray::number(*after));
        const std::size_t width = table.columns.size();
        return session_.run(pageQuery("\"ID\"", table, after.has_value(), "$2", "$1"), parameters,
                            [&rows, width](const ServerSession::Row& row) { rows.push_back(copiedRow(row, width)); });
    }

    Status write(const Table& table, const std::vector<CopiedRow>& rows) override
    {
        // One array a column, so the statement stays small however many
        // rows it carries (the server plans it in no time).
        std::vector<Value> arrays(table.columns.size() + 1, QByteArray("{"));
        for (const CopiedRow& row : rows) {
            const char* comma = &row == &rows.front() ? "" : ",";
            arrays[0]->append(comma).append(QByteArray::number(row.key));
            for (std::size_t column = 0; column < row.values.size(); ++column)
                appendElement(arrays[column + 1]->append(comma), row.values[column]);
        }
        QByteArray sources = "$1::bigint[]";
        for (std::size_t column = 0; column < arrays.size(); ++column) {
            arrays[column]->append('}');
            if (column > 0)
                sources += ", $" + QByteArray::number(column + 1) + "::text[]";
        }
        // The keys are the source's, not the identity's own.
        return session_.run("INSERT INTO " + quoted(table.name) + " (" + columnList("\"ID\"", table)
                                + ") OVERRIDING SYSTEM VALUE SELECT * FROM unnest(" + sources + ')',
                            arrays);
    }

    Status finishWriting() override
    {
        // Each identity goes on after the largest key now stored (never back
        // from where it was), or the next test stored would take a copied
        // key. RESTART, unlike setval(), is undone with the transaction: a
        // copy that fails leaves the counters as they were.
        for (const Table* table : {&testsTable(), &namesOnly()}) {
            const QByteArray name = quoted(table->name);
            const QByteArray sql =
                "DO $$DECLARE counter regclass := pg_get_serial_sequence('" + name + "', 'ID'); "
                "next bigint; largest bigint; BEGIN "
                "EXECUTE format('SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %s', counter) "
                "INTO next; SELECT max(\"ID\") INTO largest FROM " + name + "; "
                "IF largest >= next THEN EXECUTE format('ALTER SEQUENCE %s RESTART WITH %s', counter, largest + 1); "
                "END IF; END$$";
            if (Status moved = session_.run(sql, {}); !moved)
                return moved;
        }
        return {};
    }

    Status commit() override
    {
        committed_ = true;
        return session_.run("COMMIT", {}, {}, true);  // the one statement whose loss leaves the outcome unknown
    }

    void abandon() override
    {
        if (!committed_ && session_.isOpen())
            session_.run("ROLLBACK", {});
        committed_ = true;
    }

private:
    ServerEnd(const QString& service, const ServerOptions& options) : session_(service, options) {}

    // No other copy into this database while this one runs: two copies into
    // one empty database would each find it empty. Held to the transaction's
    // end.
    Status onlyCopy()
    {
        bool alone = false;
        const Status asked = session_.run("SELECT pg_try_advisory_xact_lock(" + QByteArray::number(copyLockClass) + ", 1)",
                                          {}, [&alone](const ServerSession::Row& row) { alone = row.bytes(0) == "t"; });
        if (!asked)
            return asked;
        if (!alone)
            return Status::failure(SQLITE_BUSY,
                                   QStringLiteral("Another copy into this records database is running right now "
                                                  "(clorvane-newdb --copy, on this PC or another). Let it finish, then "
                                                  "see what the records tables hold: a copy goes only into a database "
                                                  "without them, or with them empty. ")
                                       + session_.where());
        return {};
    }

    // Makes the tables when none are there; with all of them there, locks
    // both against other programs' writes and checks that they are empty.
    Status prepareTables()
    {
        const char* tables[] = {testResultsTable, namesTable, changesTable, historyTable};
        QStringList present;
        QStringList missing;
        Status checked = session_.run("SELECT to_regclass($1) IS NOT NULL, to_regclass($2) IS NOT NULL, "
                                      "to_regclass($3) IS NOT NULL, to_regclass($4) IS NOT NULL",
                                      {quoted(tables[0]), quoted(tables[1]), quoted(tables[2]), quoted(tables[3])},
                                      [&](const ServerSession::Row& row) {
                                          for (int i = 0; i < 4; ++i)
                                              (row.bytes(i) == "t" ? present : missing) << QLatin1String(tables[i]);
                                      });
        if (!checked)
            return checked;
        if (present.isEmpty()) {
            for (const QByteArray& statement : serverSchema()) {
                if (Status made = session_.run(statement, {}); !made)
                    return made;
            }
            return {};
        }
        if (missing == QStringList{QLatin1String(historyTable)})
            return Status::failure(SQLITE_CANTOPEN,
                                   QStringLiteral("The records tables on the server were made by an earlier version of "
                                                  "Clorvane (they have no \"%1\"): bring them up to date first, as their "
                                                  "owner, with clorvane-newdb --upgrade service=NAME, then copy again. ")
                                           .arg(QLatin1String(historyTable))
                                       + session_.where());
        if (!missing.isEmpty())
            return Status::failure(SQLITE_CANTOPEN,
                                   QStringLiteral("The records database on the server has some of the records tables "
                                                  "(\"%1\") but not all (\"%2\" missing): a copy goes only into a "
                                                  "database with none of them, or with all of them and no test or "
                                                  "name stored. ")
                                           .arg(present.join(QLatin1String("\", \"")),
                                                missing.join(QLatin1String("\", \"")))
                                       + session_.where());
        const QByteArray tests = quoted(testResultsTable);
        const QByteArray names = quoted(namesTable);
        if (Status locked = session_.run("LOCK TABLE " + tests + ", " + names + " IN EXCLUSIVE MODE", {}); !locked) {
            if ((locked.code() & 0xff) != SQLITE_BUSY)
                return locked;
            return Status::failure(SQLITE_BUSY,
                                   QStringLiteral("Another program is writing the records tables on the server and did "
                                                  "not let go of them within the copy's wait: a copy goes only into "
                                                  "tables no program uses. Close Clorvane on every PC, and copy again. ")
                                       + session_.where());
        }
        std::int64_t stored[2] = {0, 0};
        Status counted = session_.run("SELECT (SELECT count(*) FROM " + tests + "), (SELECT count(*) FROM " + names + ')',
                                      {}, [&stored](const ServerSession::Row& row) {
                                          stored[0] = row.integer(0);
                                          stored[1] = row.integer(1);
                                      });
        if (!counted)
            return counted;
        if (stored[0] != 0 || stored[1] != 0)
            return Status::failure(SQLITE_CANTOPEN,
                                   QStringLiteral("The records tables on the server hold %1 and %2 already: "
                                                  "a copy goes only into empty tables. ")
                                           .arg(records::counted(stored[0], "test"), records::counted(stored[1], "name"))
                                       + session_.where());
        return {};
    }

    ServerSession session_;
    bool committed_ = false;
};

Result<std::unique_ptr<End>> openSource(const RecordsPlace& place, const CopyOptions& options)
{
    if (place.kind == RecordsPlace::Kind::Server)
        return ServerEnd::source(place.name, options.server);
    return FileEnd::source(place.name, options.file);
}

Result<std::unique_ptr<End>> openTarget(const RecordsPlace& place, const CopyOptions& options)
{
    if (place.kind == RecordsPlace::Kind::Server)
        return ServerEnd::target(place.name, options.server);
    return FileEnd::target(place.name, options.file);
}

// Why a server cannot store `value`, or nothing when it can.
QString unstorable(const Value& value)
{
    if (!value)
        return {};
    if (value->contains('\0'))
        return QStringLiteral("holds the character NUL");
    if (!QByteArrayView(*value).isValidUtf8())
        return QStringLiteral("is not valid UTF-8");
    return {};
}

void listUnstorable(const Table& table, const CopiedRow& row, std::vector<UnstorableText>& list)
{
    for (std::size_t column = 0; column < row.values.size(); ++column) {
        const QString why = unstorable(row.values[column]);
        if (why.isEmpty())
            continue;
        QByteArray entry;
        if (&table == &testsTable()) {
            // Date and Name are the table's first two columns.
            entry = row.values[0].value_or(QByteArray()) + listSeparator + row.values[1].value_or(QByteArray());
        } else {
            entry = row.values[0].value_or(QByteArray());
        }
        list.push_back({QLatin1String(table.name), row.key, QLatin1String(table.columns[column]), why, shownSafely(entry)});
    }
}

QString unstorableMessage(const RecordsPlace& target, const std::vector<UnstorableText>& list)
{
    QString message = QStringLiteral("The %1 cannot store %2 of the texts to copy: it keeps only valid "
                                     "UTF-8 without the character NUL. Nothing was written. Correct them in the source "
                                     "and copy again:")
                          .arg(target.described())
                          .arg(list.size());
    for (const UnstorableText& text : list) {
        message += QStringLiteral("\n  \"%1\" key %2, column \"%3\" %4: %5")
                       .arg(text.table)
                       .arg(text.key)
                       .arg(text.column, text.why, text.entry);
    }
    return message;
}

Status failedAt(const QString& side, const RecordsPlace& place, const Status& cause)
{
    QString message = QStringLiteral("%1 (%2): %3").arg(side, place.described(), cause.message());
    if (!cause.mayHaveBeenWritten())
        message += QStringLiteral(" Nothing was written.");
    Status failure = Status::failure(cause.code(), message);
    if (cause.mayHaveBeenWritten())
        failure.markMayHaveBeenWritten();
    return failure;
}

// A server's COMMIT sent, and its answer lost: the copy is on the server,
// all of it, or none of it, and only the server can say which.
Status unknownCommit(const RecordsPlace& target, const Tally& copied, const Status& cause)
{
    const QString tests = counted(copied.tests(), "test");
    const QString names = counted(copied.names(), "name");
    Status unknown = Status::failure(
        cause.code(),
        QStringLiteral("The records may have been copied, or not: the connection to the %1 was lost after the "
                       "copy's COMMIT was sent, before the server answered. %2\nThe copy is all or nothing: "
                       "the server holds all %3 and %4, checked against the source, or none of them. To see which, "
                       "run\n    psql %5 -c 'SELECT (SELECT count(*) FROM \"Test Results\") AS tests, "
                       "(SELECT count(*) FROM \"Names\") AS names'\nIt shows %6 and %7: the copy is complete. It "
                       "shows 0 and 0, or says the tables do not exist: nothing was written, and the copy can be run "
                       "again.")
            .arg(target.described(), cause.message(), tests, names, shellWord(QStringLiteral("service=") + target.name))
            .arg(copied.tests())
            .arg(copied.names()));
    return unknown.markMayHaveBeenWritten();
}

// Reads every row of both tables from `end` in key order into `tally`;
// `onPage` sees each page as it comes (to write it elsewhere).
Status readAll(End& end, Tally& tally, const std::function<Status(const Table&, const std::vector<CopiedRow>&)>& onPage)
{
    for (const Table* table : {&testsTable(), &namesOnly()}) {
        std::optional<std::int64_t> after;
        std::vector<CopiedRow> rows;
        do {
            rows.clear();
            if (Status read = end.read(*table, after, rows); !read)
                return read;
            for (const CopiedRow& row : rows)
                tally.add(*table, row);
            if (!rows.empty()) {
                after = rows.back().key;
                if (Status used = onPage(*table, rows); !used)
                    return used;
            }
        } while (rows.size() == std::size_t(pageRows));
    }
    return {};
}

} // namespace

RecordsPlace RecordsPlace::parse(const QString& argument)
{
    if (argument.startsWith(QLatin1String("service=")))
        return {Kind::Server, argument.mid(8)};
    return {Kind::File, argument};
}

QString RecordsPlace::described() const
{
    if (kind == Kind::Server)
        return QStringLiteral("records server of service \"%1\"").arg(name);
    return QStringLiteral("records file \"%1\"").arg(name);
}

QString shownSafely(QByteArrayView bytes, int most)
{
    QString shown;
    qsizetype i = 0;
    int characters = 0;
    while (i < bytes.size()) {
        if (characters++ == most) {
            shown += QStringLiteral("...");
            break;
        }
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (lead >= 0x20 && lead != 0x7f && lead != '\\' && length == 1) {
            shown += QLatin1Char(char(lead));
        } else if (length > 1 && i + length <= bytes.size() && bytes.sliced(i, length).isValidUtf8()) {
            shown += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
            continue;
        } else if (lead == '\\') {
            shown += QStringLiteral("\\\\");
        } else if (lead == '\n') {
            shown += QStringLiteral("\\n");
        } else if (lead == '\r') {
            shown += QStringLiteral("\\r");
        } else if (lead == '\t') {
            shown += QStringLiteral("\\t");
        } else if (lead == 0) {
            shown += QStringLiteral("\\0");
        } else {
            shown += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
        }
        ++i;
    }
    return shown;
}

CopyReport copyRecords(const RecordsPlace& source, const RecordsPlace& target, const CopyOptions& options)
{
    CopyReport report;
    auto from = openSource(source, options);
    if (!from) {
        report.status = failedAt(QStringLiteral("Cannot read the source"), source, from.status());
        return report;
    }
    auto to = openTarget(target, options);
    if (!to) {
        report.status = failedAt(QStringLiteral("Cannot copy into the target"), target, to.status());
        return report;
    }
    End& reading = **from;
    End& writing = **to;
    const bool toServer = target.kind == RecordsPlace::Kind::Server;
    const auto reached = [&options](CopyStage stage) {
        if (options.onStage)
            options.onStage(stage);
    };
    reached(CopyStage::Begun);

    // Source to target, page by page; once a text the server cannot store is
    // found, the rest is only read, to list them all.
    Tally sourceTally;
    bool writeFailed = false;
    Status copied = readAll(reading, sourceTally, [&](const Table& table, const std::vector<CopiedRow>& rows) {
        if (toServer) {
            for (const CopiedRow& row : rows)
                listUnstorable(table, row, report.unstorable);
        }
        if (!report.unstorable.empty())
            return Status();
        Status written = writing.write(table, rows);
        writeFailed = !written;
        if (written)
            reached(CopyStage::PageWritten);
        return written;
    });
    if (!copied) {
        writing.abandon();
        report.status = failedAt(writeFailed ? QStringLiteral("Cannot copy into the target")
                                             : QStringLiteral("Cannot read the source"),
                                 writeFailed ? target : source, copied);
        return report;
    }
    if (!report.unstorable.empty()) {
        writing.abandon();
        report.status = Status::failure(SQLITE_MISMATCH, unstorableMessage(target, report.unstorable));
        return report;
    }
    if (Status finished = writing.finishWriting(); !finished) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot copy into the target"), target, finished);
        return report;
    }

    // What the target now holds, read back in its own transaction, must be
    // what the source held, row for row and byte for byte.
    Tally targetTally;
    if (Status readBack = readAll(writing, targetTally, [](const Table&, const std::vector<CopiedRow>&) { return Status(); });
        !readBack) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot read back the target"), target, readBack);
        return report;
    }
    if (targetTally.tests() != sourceTally.tests() || targetTally.names() != sourceTally.names()
        || targetTally.digest() != sourceTally.digest()) {
        writing.abandon();
        report.status = Status::failure(
            SQLITE_ERROR,
            QStringLiteral("The copy in the %1 does not match the %2: %3 and %4 were read, %5 and %6 read back, "
                           "their digests %7. The copy was rolled back: nothing was written.")
                .arg(target.described(), source.described())
                .arg(counted(sourceTally.tests(), "test"), counted(sourceTally.names(), "name"))
                .arg(counted(targetTally.tests(), "test"), counted(targetTally.names(), "name"))
                .arg(targetTally.digest() == sourceTally.digest() ? QStringLiteral("equal")
                                                                   : QStringLiteral("differ")));
        return report;
    }
    reached(CopyStage::Checked);
    if (Status committed = writing.commit(); !committed) {
        writing.abandon();
        report.status = committed.mayHaveBeenWritten() && toServer
                            ? unknownCommit(target, sourceTally, committed)
                            : failedAt(QStringLiteral("Cannot copy into the target"), target, committed);
        return report;
    }
    reading.commit();  // the end of the read transaction: nothing was written there
    report.tests = sourceTally.tests();
    report.names = sourceTally.names();
    return report;
}

QString counted(std::int64_t count, const char* singular)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(singular), QLatin1String(count == 1 ? "" : "s"));
}

} // namespace records
