#pragma once

#include <QString>
#include <QStringList>
#include <QAnyStringView>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The storage engine: a database file of tables worked on through
// recordsets, over SQLite. A recordset walks the rows of one table in their
// natural order (the order of storing, a new row last) and adds, changes and
// deletes rows one at a time, each write its own transaction.
//
// Nothing here shows anything: every failing step returns a Status with the
// SQLite result code and a sentence a person can read.
namespace database {

class Status {
public:
    Status() = default;  // success
    static Status failure(int code, QString message);

    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    // The SQLite result code (primary or extended); 0 on success. A records
    // server's failures carry the nearest SQLite code too (see
    // core/postgres/postgres_records.h), so every failure is handled one way.
    int code() const { return code_; }
    const QString& message() const { return message_; }

    // A write whose outcome is unknown: the connection to a records server
    // was lost after the change was sent, so it may have been stored or not.
    // The command failed as far as the caller knows, and the stored tests
    // have to be read again to see which. Never set for a records file (a
    // failed write there changed nothing).
    bool mayHaveBeenWritten() const { return mayHaveBeenWritten_; }
    Status& markMayHaveBeenWritten()
    {
        mayHaveBeenWritten_ = true;
        return *this;
    }

private:
    int code_ = 0;
    QString message_;
    bool mayHaveBeenWritten_ = false;
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : value_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    explicit operator bool() const { return ok(); }
    Status status() const { return ok() ? Status() : std::get<Status>(value_); }
    T& value() { return std::get<T>(value_); }
    const T& value() const { return std::get<T>(value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Status> value_;
};

// A field's value: text, or no value (null) as distinct from the empty text.
using FieldValue = std::optional<QString>;

enum class RecordsetType {
    Dynaset = 2,   // rows may be added, changed and deleted
    Snapshot = 4,  // read only
};

class Recordset;

// A value bound to a parameter of a statement: no value (null), a text as its
// UTF-8 bytes, or a whole number.
using Parameter = std::variant<std::nullptr_t, QByteArray, std::int64_t>;
using Parameters = std::vector<Parameter>;

// A parameter for a field's value: its text, or null where it has none.
Parameter parameterOf(const FieldValue& value);

// One row of a query's answer, valid while the row is being looked at.
class Row {
public:
    std::int64_t integer(int column) const;
    // The column's bytes as stored, without a copy; a null view for no value.
    QByteArrayView bytes(int column) const;
    FieldValue text(int column) const;

private:
    friend class Database;
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
    sqlite3_stmt* statement_;
};

// What one write did: how many rows it changed, and the key of a row it added.
struct Written {
    int changes = 0;
    std::int64_t newKey = 0;
};

struct OpenOptions {
    // How long a step waits for a file that another program holds locked.
    // A lock that was just waited out is not waited for again for a quarter
    // of that: the steps of one command (a catch-up, then the command's own)
    // wait once, not once each.
    int busyTimeoutMs = 3000;
    // The most pages the file may grow to (0: no limit); a write past it
    // fails as a full disk does.
    int maxPageCount = 0;
    // Opened for reading only: no step can change the file.
    bool readOnly = false;
    // How long one statement may run (the wait for a lock not counted);
    // past it, it is interrupted and fails with SQLITE_INTERRUPT.
    int statementTimeLimitMs = 5000;
    // The file's own tables only: its triggers never fire and its views
    // cannot be read (for a file that another program may have written).
    bool ownTablesOnly = false;
};

// What a write must have done for its transaction to be kept. Whatever the
// check, a write whose statement changed rows besides its own (a trigger in
// the file did) fails too. Such a failure rolls everything back and has the
// code SQLITE_AUTH: the file does what the statement does not say.
struct WriteCheck {
    // How many rows the statement itself must change.
    int fewest = 0;
    int most = std::numeric_limits<int>::max();
    // The table (its name quoted) that an INSERT adds its row to: the new
    // row must be there when the statement ends.
    QByteArray addedTo;
    // Run in the write transaction, with the file locked for writing, before
    // the statement: a failure ends the write with nothing changed.
    std::function<Status()> first;
};

class Database {
public:
    // Opens an existing database file for reading and writing (or reading
    // only, OpenOptions::readOnly). Never creates one: a missing file is a
    // failure. A file that the system only lets us
    // read opens, and fails at the first write. SQLite reaches the file
    // through the guarded VFS (core/sqlite/file_guard.h): a journal beside it
    // that is not the file's owner's alone is never played into it.
    static Result<Database> open(const QString& path, const OpenOptions& options = {});

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() = default;

    // A recordset over every row of `table` (matched by name against the
    // file's tables, case-insensitively as SQL does), positioned on the first
    // row; on an empty table BOF and EOF are both true. It reads and writes
    // the named `columns` only, or every column when none are named: a walk
    // that needs two columns of a wide table reads only those two.
    Result<Recordset> openRecordset(const QString& table, RecordsetType type, const QStringList& columns = {});

    // The value of a setting of this connection (a PRAGMA that reads one
    // value, such as "synchronous"), for checks.
    Result<QString> setting(const char* pragma) const;

    // One query with bound parameters: `onRow` sees each row of the answer.
    // Set-based work over many rows is one statement, not a walk.
    Status query(QByteArrayView sql, const Parameters& parameters, const std::function<void(const Row&)>& onRow) const;

    // One statement with no answer run once for each set of parameters,
    // prepared once: many rows added within a transaction begun by query().
    // Stops at the first failure.
    Status runEach(QByteArrayView sql, const std::vector<Parameters>& each) const;

    // One INSERT, UPDATE or DELETE with bound parameters, in a transaction of
    // its own (BEGIN IMMEDIATE ... COMMIT): the file changes at the commit or
    // not at all, and only when the write did what `check` says.
    Result<Written> write(QByteArrayView sql, const Parameters& parameters, const WriteCheck& check = {});

    // A number that changes whenever another connection has committed a
    // change to the file since this one last looked (PRAGMA data_version);
    // this connection's own writes leave it as it is.
    Result<std::int64_t> dataVersion() const;

    // Ends the connection. Recordsets should be closed first.
    Status close();

private:
    explicit Database(std::shared_ptr<sqlite3> db) : db_(std::move(db)) {}
    // Shared with the recordsets opened on it, so a recordset that outlives
    // close() still has a valid connection; the file closes with the last.
    std::shared_ptr<sqlite3> db_;
};

class Recordset {
public:
    Recordset(Recordset&& other) noexcept;
    Recordset& operator=(Recordset&& other) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset();

    // MoveFirst and MoveLast fail on an empty recordset. MoveNext past the
    // last row sets EOF; MovePrevious before the first sets BOF; moving on
    // from there fails.
    Status moveFirst();
    Status moveLast();
    Status moveNext();
    Status movePrevious();
    bool eof() const;
    bool bof() const;

    // The table's column names, in the table's order.
    const QStringList& columns() const { return columns_; }
    // The position of `column` in columns(), matched case-insensitively; -1
    // when the table has no such column. Resolve once, read many rows.
    int fieldIndex(QAnyStringView column) const;

    // The current row's value of a column.
    Result<FieldValue> field(QAnyStringView column) const;
    Result<FieldValue> field(int index) const;
    // The same as UTF-8 bytes without a copy (no value: a null view), valid
    // until the recordset moves, writes or closes. For walks over many rows.
    Result<QByteArrayView> fieldBytes(int index) const;

    // Moves to the first row in natural order whose two columns, a null
    // counting as the empty text, joined by `separator`, equal `text` exactly
    // (whole text, case included). Without a match EOF turns true. One query,
    // answered from an index where the file has one on the same expression.
    // `text` is compared as its UTF-8 bytes, so an entry read from the file
    // as bytes finds its row even where they are not valid UTF-8.
    Result<bool> findFirstJoined(QAnyStringView first, QAnyStringView second, const QString& separator,
                                 QByteArrayView text);

    // Begin a new row (AddNew) or a change of the current row (Edit); field
    // writes then fill it, and update() stores it in one transaction. Until
    // then the file is untouched. A failed update() leaves the file as it was
    // and keeps the pending values, so it can be tried again.
    Status addNew();
    Status edit();
    Status setField(QAnyStringView column, const QString& text);
    Status update();

    // Removes the current row from the file (also right after edit(), which
    // it cancels). The position stays where the row was: moveNext() and
    // movePrevious() go on from there.
    Status remove();

    Status close();

private:
    friend class Database;
    // NotYet: just opened; the first row is looked for when first needed,
    // so a recordset opened for one lookup reads nothing else.
    enum class Position { NotYet, BeforeFirst, OnRow, OnDeletedRow, AfterLast };
    enum class Pending { None, Adding, Editing };

    Recordset(std::shared_ptr<sqlite3> db, QString table, RecordsetType type, QStringList columns);

    // The walking statement of one direction, prepared on first use.
    Result<sqlite3_stmt*> cursor(bool forward) const;
    // Positions on the first row from `from` on in that direction; false
    // when there is none.
    Result<bool> seek(bool forward, std::int64_t from) const;
    Status moveToEnd(bool last);
    Status moveOn(bool forward);
    Result<bool> step(sqlite3_stmt* cursor) const;
    void settle() const;
    Status onCurrentRow() const;
    Status requireOpen() const;
    Status requireWritable() const;
    Status write(const QByteArray& sql, const std::vector<std::optional<QString>>& values);
    void releaseCursors() const;
    Status engineFailure(int code) const;

    std::shared_ptr<sqlite3> db_;
    QString table_;
    QByteArray quotedTable_;
    RecordsetType type_ = RecordsetType::Snapshot;
    QStringList columns_;
    std::vector<QByteArray> quotedColumns_;

    mutable bool empty_ = false;
    mutable Position position_ = Position::NotYet;
    mutable std::int64_t rowid_ = 0;

    // The statement whose current row is the recordset's current row (none
    // after a write, until the next move or read finds the row again).
    // Columns: rowid, then every column of the table.
    mutable sqlite3_stmt* current_ = nullptr;
    mutable sqlite3_stmt* forward_ = nullptr;   // rows from a rowid on, ascending
    mutable sqlite3_stmt* backward_ = nullptr;  // rows from a rowid back, descending
    sqlite3_stmt* found_ = nullptr;     // the last findFirstJoined()

    Pending pending_ = Pending::None;
    std::vector<std::optional<QString>> pendingValues_;
};

// The failure SQLite reported with `code` (on `db`, when there is one), in
// words a person can read followed by SQLite's own.
Status sqliteFailure(sqlite3* db, int code);

// Quotes an identifier for SQL ("Test Results" -> "\"Test Results\"").
QByteArray quoteIdentifier(QAnyStringView name);

// The SQL expression findFirstJoined() compares; an index on exactly this
// expression answers the lookup without reading every row.
QByteArray joinedExpression(QAnyStringView first, QAnyStringView second, const QString& separator);

} // namespace database
