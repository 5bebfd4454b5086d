#include "storage/records_copy.h"

#include "storage/records_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <memory>
#include <optional>

using database::Result;
using database::Status;

namespace records {

namespace {

// How many rows one statement reads or writes.
constexpr int pageRows = 500;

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
        for (const ColumnBinding& binding : testColumns)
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

class FileEnd : public End {
public:
    // The records file at `path` read in one read transaction, never written.
    static Result<std::unique_ptr<End>> source(const QString& path, database::OpenOptions options)
    {
        options.readOnly = true;
        auto db = database::Database::open(path, options);
        if (!db)
            return db.status();
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        // The first read takes the file's shared lock, held to the end: no
        // other program's write lands in between.
        if (Status begun = end->run("BEGIN"); !begun)
            return begun;
        return std::unique_ptr<End>(std::move(end));
    }

    // A new records file at `path`, with the tables, written in one write
    // transaction; removed again unless it commits.
    static Result<std::unique_ptr<End>> target(const QString& path, const database::OpenOptions& options)
    {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return Status::failure(SQLITE_CANTOPEN, QStringLiteral("It exists already: a copy goes only into a new "
                                                                   "records file."));
        if (Status made = createRecordsFile(path); !made)
            return made;
        auto db = database::Database::open(path, options);
        if (!db) {
            QFile::remove(path);
            return db.status();
        }
        std::unique_ptr<FileEnd> end(new FileEnd(std::move(*db)));
        end->made_ = path;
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
        return db_.query(pageQuery("rowid", table, after.has_value(), "?2", "?1"), parameters,
                         [&rows, width](const database::Row& row) { rows.push_back(copiedRow(row, width)); });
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
        made_.clear();  // kept
        return db_.close();
    }

    void abandon() override
    {
        if (!open_)
            return;
        open_ = false;
        run("ROLLBACK");
        db_.close();
        if (!made_.isEmpty())
            QFile::remove(made_);
        made_.clear();
    }

private:
    explicit FileEnd(database::Database db) : db_(std::move(db)) {}

    Status run(const char* sql)
    {
        return db_.query(sql, {}, [](const database::Row&) {});
    }

    database::Database db_;
    bool open_ = true;
    QString made_;  // the file this copy made, removed unless it commits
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
        if (Status begun = end->session_.run("BEGIN", {}, {}, true); !begun)
            return begun;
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
                            arrays, {}, true);
    }

    Status finishWriting() override
    {
        // Each identity goes on after the largest key now stored (never back
        // from where it was), or the next test stored would take a copied key.
        for (const Table* table : {&testsTable(), &namesOnly()}) {
            const QByteArray sql = "SELECT setval(counter, largest) FROM (SELECT pg_get_serial_sequence($1, 'ID')::regclass "
                                   "AS counter, (SELECT max(\"ID\") FROM "
                                   + quoted(table->name)
                                   + ") AS largest) AS keys WHERE largest > coalesce(pg_sequence_last_value(counter), 0)";
            if (Status moved = session_.run(sql, {quoted(table->name)}, {}, true); !moved)
                return moved;
        }
        return {};
    }

    Status commit() override
    {
        committed_ = true;
        return session_.run("COMMIT", {}, {}, true);
    }

    void abandon() override
    {
        if (!committed_ && session_.isOpen())
            session_.run("ROLLBACK", {});
        committed_ = true;
    }

private:
    ServerEnd(const QString& service, const ServerOptions& options) : session_(service, options) {}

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
                if (Status made = session_.run(statement, {}, {}, true); !made)
                    return made;
            }
            return {};
        }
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
        if (Status locked = session_.run("LOCK TABLE " + tests + ", " + names + " IN EXCLUSIVE MODE", {}, {}, true);
            !locked)
            return locked;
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
    if (Status committed = writing.commit(); !committed) {
        writing.abandon();
        report.status = failedAt(QStringLiteral("Cannot copy into the target"), target, committed);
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
