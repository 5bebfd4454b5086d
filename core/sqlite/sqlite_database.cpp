#include "core/sqlite/sqlite_database.h"

#include "core/sqlite/file_guard.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace database {

namespace {

constexpr std::int64_t lowestRowid = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t highestRowid = std::numeric_limits<std::int64_t>::max();

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a connection's handlers keep: the running statement's deadline and
// the last lock wait. Freed with the connection.
struct Connection {
    milliseconds busyTimeout{0};
    milliseconds statementLimit{0};
    Clock::time_point deadline = Clock::time_point::max();  // none while no statement is timed
    Clock::time_point waitingSince;
    std::optional<Clock::time_point> waitedOutAt;  // when a lock was last waited for in vain
};

// Closes a connection; its handlers' state goes with it.
struct CloseConnection {
    std::shared_ptr<Connection> state;
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

Connection* connectionOf(const std::shared_ptr<sqlite3>& db)
{
    const auto* close = std::get_deleter<CloseConnection>(db);
    return close ? close->state.get() : nullptr;
}

// Times one statement from its first step to its last: past the limit the
// progress handler interrupts it.
class StatementClock {
public:
    explicit StatementClock(const std::shared_ptr<sqlite3>& db) : connection_(connectionOf(db))
    {
        if (connection_)
            connection_->deadline = Clock::now() + connection_->statementLimit;
    }
    ~StatementClock()
    {
        if (connection_)
            connection_->deadline = Clock::time_point::max();
    }
    StatementClock(const StatementClock&) = delete;
    StatementClock& operator=(const StatementClock&) = delete;

private:
    Connection* connection_;
};

// SQLite asks every thousand steps of its machine whether to go on.
constexpr int progressSteps = 1000;

int pastDeadline(void* state)
{
    auto* connection = static_cast<Connection*>(state);
    if (Clock::now() <= connection->deadline)
        return 0;
    noteRefusal(SQLITE_INTERRUPT,
                QStringLiteral("A statement on the database file ran longer than %1 seconds and was stopped (the file "
                               "may have been changed by another program: see the README, \"%2\").")
                    .arg(connection->statementLimit.count() / 1000.0)
                    .arg(QLatin1String(changedElsewhereSection)));
    return 1;
}

// Waits for a lock held by another program as SQLite's own busy timeout
// does, a little longer each time, up to the timeout; a lock that this
// connection just waited out in vain is not waited for again.
int waitForLock(void* state, int count)
{
    auto* connection = static_cast<Connection*>(state);
    const Clock::time_point now = Clock::now();
    if (count == 0) {
        if (connection->waitedOutAt && now - *connection->waitedOutAt < connection->busyTimeout / 4)
            return 0;
        connection->waitingSince = now;
    }
    const auto waited = std::chrono::duration_cast<milliseconds>(now - connection->waitingSince);
    if (waited >= connection->busyTimeout) {
        connection->waitedOutAt = now;
        return 0;
    }
    constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const milliseconds delay = std::min(milliseconds(delays[std::min<std::size_t>(count, std::size(delays) - 1)]),
                                        connection->busyTimeout - waited);
    std::this_thread::sleep_for(delay);
    // The wait is not the statement's own time.
    if (connection->deadline != Clock::time_point::max())
        connection->deadline += Clock::now() - now;
    return 1;
}

// While it writes, SQLite keeps a journal file beside the database file: a
// folder where no file can be made lets nothing be saved.
QString folderNotWritable()
{
    return QStringLiteral("The folder that holds the database file cannot be written, so no change can be saved "
                          "(a journal file is made beside the database while it is written).");
}

// What a person is told for an SQLite result code (extended codes where they
// name the cause); SQLite's own words follow in brackets.
QString describe(int code)
{
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
        return QStringLiteral("The database file cannot be opened: it is missing or cannot be reached.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The database file is locked by another program.");
    case SQLITE_READONLY:
        switch (code) {
        case SQLITE_READONLY_DBMOVED:
            return QStringLiteral("The database file was moved or removed while it was in use.");
        case SQLITE_READONLY_DIRECTORY:
            return folderNotWritable();
        default:
            return QStringLiteral("The database file is read-only.");
        }
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("The file is not a database, or it is damaged.");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full, or the database file has reached its size limit.");
    case SQLITE_IOERR:
        return QStringLiteral("The database file could not be read or written.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("The system does not allow access to the database file.");
    case SQLITE_NOMEM:
        return QStringLiteral("There is not enough memory for the database.");
    case SQLITE_INTERRUPT:
        return QStringLiteral("A statement on the database file ran past its time limit and was stopped.");
    default:
        return QStringLiteral("The database engine failed.");
    }
}

Status missingColumn(QAnyStringView column, const QString& table)
{
    return Status::failure(SQLITE_ERROR,
                           QStringLiteral("The column \"%1\" is missing from the table \"%2\".").arg(column.toString(), table));
}

// Runs a statement with no result rows (BEGIN, COMMIT, ROLLBACK).
int execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void rollbackIfOpen(sqlite3* db)
{
    if (!sqlite3_get_autocommit(db))
        execute(db, "ROLLBACK");
}

Status noCurrentRow()
{
    return Status::failure(SQLITE_NOTFOUND, QStringLiteral("There is no current row."));
}

void bind(sqlite3_stmt* statement, const Parameters& parameters)
{
    int index = 1;
    for (const Parameter& parameter : parameters) {
        if (const auto* text = std::get_if<QByteArray>(&parameter))
            sqlite3_bind_text(statement, index, text->constData(), int(text->size()), SQLITE_TRANSIENT);
        else if (const auto* number = std::get_if<std::int64_t>(&parameter))
            sqlite3_bind_int64(statement, index, *number);
        else
            sqlite3_bind_null(statement, index);
        ++index;
    }
}

// The failure of a write: a file that cannot be opened while the database is
// open already is the journal, which the folder does not let SQLite make.
Status writeFailure(sqlite3* db, int code)
{
    if ((code & 0xff) != SQLITE_CANTOPEN)
        return sqliteFailure(db, code);
    return Status::failure(code, folderNotWritable() + QStringLiteral(" (") + QString::fromUtf8(sqlite3_errmsg(db)) + u')');
}

// Why a statement did not prepare: a missing table or column in words, else
// whatever SQLite said.
Status prepareFailure(sqlite3* db, int rc)
{
    const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
    for (const auto& [prefix, words] : {std::pair{QStringLiteral("no such table: "),
                                                  QStringLiteral("The table \"%1\" is missing from the database file.")},
                                        std::pair{QStringLiteral("no such column: "),
                                                  QStringLiteral("The column \"%1\" is missing from the database file.")}}) {
        if ((rc & 0xff) == SQLITE_ERROR && detail.startsWith(prefix))
            return Status::failure(rc, words.arg(detail.mid(prefix.size())) + QStringLiteral(" (") + detail + u')');
    }
    return writeFailure(db, rc);
}

// A write that did not do what its statement says.
Status notAsWritten(const QString& what)
{
    return Status::failure(SQLITE_AUTH,
                           QStringLiteral("The database file did not take the change as it was asked: %1. Nothing was "
                                          "written (the file may have been changed by another program: see the README, "
                                          "\"%2\").")
                               .arg(what, QLatin1String(changedElsewhereSection)));
}

// Whether the row `key` is in `table` (its name quoted).
Result<bool> rowThere(sqlite3* db, const QByteArray& table, std::int64_t key)
{
    const QByteArray sql = "SELECT 1 FROM " + table + " WHERE rowid = ?1";
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        return prepareFailure(db, rc);
    sqlite3_bind_int64(statement, 1, key);
    rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqliteFailure(db, rc);
    return rc == SQLITE_ROW;
}

// What the statement just run changed, against `check`; `before` is the
// connection's count of changed rows before it ran.
Status checkWritten(sqlite3* db, const WriteCheck& check, const Written& written, std::int64_t before)
{
    const std::int64_t besides = sqlite3_total_changes64(db) - before - written.changes;
    if (besides != 0)
        return notAsWritten(QStringLiteral("besides its own, %1 other rows were changed (by a trigger)").arg(besides));
    if (written.changes < check.fewest || written.changes > check.most)
        return notAsWritten(QStringLiteral("it changed %1 rows, not %2")
                                .arg(written.changes)
                                .arg(check.fewest == check.most ? QString::number(check.fewest)
                                                                : QStringLiteral("%1 to %2").arg(check.fewest).arg(check.most)));
    if (!check.addedTo.isEmpty()) {
        const Result<bool> there = rowThere(db, check.addedTo, written.newKey);
        if (!there)
            return there.status();
        if (!*there)
            return notAsWritten(QStringLiteral("the row it added (key %1) is not there").arg(written.newKey));
    }
    return {};
}

// One statement in a write transaction of its own, kept only when it did
// what `check` says.
Result<Written> writeInTransaction(const std::shared_ptr<sqlite3>& connection, QByteArrayView sql,
                                   const Parameters& parameters, const WriteCheck& check)
{
    sqlite3* db = connection.get();
    int rc = execute(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) {
        const Status failure = writeFailure(db, rc);
        rollbackIfOpen(db);
        return failure;
    }
    Status outcome = check.first ? check.first() : Status();
    const std::int64_t before = sqlite3_total_changes64(db);
    sqlite3_stmt* statement = nullptr;
    if (outcome.ok()) {
        rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement, nullptr);
        if (rc == SQLITE_OK) {
            bind(statement, parameters);
            const StatementClock clock(connection);
            rc = sqlite3_step(statement);
            if (rc != SQLITE_DONE)
                outcome = writeFailure(db, rc);
        } else {
            outcome = prepareFailure(db, rc);
        }
    }
    sqlite3_finalize(statement);

    Written written;
    if (outcome.ok()) {
        written.changes = sqlite3_changes(db);
        written.newKey = sqlite3_last_insert_rowid(db);
        outcome = checkWritten(db, check, written, before);
    }
    if (outcome.ok()) {
        rc = execute(db, "COMMIT");
        if (rc != SQLITE_OK)
            outcome = writeFailure(db, rc);
    }
    if (!outcome.ok()) {
        rollbackIfOpen(db);
        return outcome;
    }
    return written;
}

} // namespace

Status sqliteFailure(sqlite3* db, int code)
{
    // A refusal of the file guard says what it found; SQLite's words would
    // only name the code.
    if (std::optional<QString> refusal = takeRefusal(code))
        return Status::failure(code, *refusal);
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return Status::failure(code, describe(code) + QStringLiteral(" (") + QString::fromUtf8(detail) + u')');
}

Status Status::failure(int code, QString message)
{
    Status s;
    s.code_ = code == SQLITE_OK ? SQLITE_ERROR : code;
    s.message_ = std::move(message);
    return s;
}

QByteArray quoteIdentifier(QAnyStringView name)
{
    QByteArray quoted = name.toString().toUtf8();
    quoted.replace('"', "\"\"");
    return QByteArray("\"") + quoted + '"';
}

QByteArray joinedExpression(QAnyStringView first, QAnyStringView second, const QString& separator)
{
    QByteArray literal = separator.toUtf8();
    literal.replace('\'', "''");
    return QByteArray("coalesce(") + quoteIdentifier(first) + ",'') || '" + literal + "' || coalesce("
           + quoteIdentifier(second) + ",'')";
}

// ---------------------------------------------------------------------------
// Database

Result<Database> Database::open(const QString& path, const OpenOptions& options)
{
    // SQLite would open an empty name or ":memory:" as a private database;
    // only an existing file is a database file here.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return Status::failure(SQLITE_CANTOPEN, describe(SQLITE_CANTOPEN) + QStringLiteral(" (") + path + u')');

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                   options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, guardedVfsName());
    auto state = std::make_shared<Connection>();
    std::shared_ptr<sqlite3> db(raw, CloseConnection{state});
    if (rc != SQLITE_OK)
        return sqliteFailure(raw, rc);
    sqlite3_extended_result_codes(raw, 1);
    // A quoted name is always a name: an unknown one is an error, never
    // silently read as a string constant.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // What the file's own schema may run is kept to what cannot do harm:
    // no foreign-key actions, no function that is not innocuous in a view,
    // trigger, index or column default, and no writes to the schema itself.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (options.ownTablesOnly) {
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    }
    state->busyTimeout = milliseconds(options.busyTimeoutMs);
    state->statementLimit = milliseconds(options.statementTimeLimitMs);
    sqlite3_busy_handler(raw, waitForLock, state.get());
    sqlite3_progress_handler(raw, progressSteps, pastDeadline, state.get());

    // Read the schema once now, so a file that is not a database (or is
    // locked past the wait) fails here rather than at its first use.
    int check = SQLITE_OK;
    {
        const StatementClock clock(db);
        check = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (check != SQLITE_OK)
        return sqliteFailure(raw, check);

    // Settings after that read: a PRAGMA reads the schema first, so one set
    // before it would wait for a locked file a second time.
    // A stored test must survive a power cut once it is acknowledged. In the
    // rollback journal mode, deleting the journal is the commit, and only
    // EXTRA syncs the folder after it; the file stays a single file.
    sqlite3_exec(raw, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    if (options.maxPageCount > 0) {
        const QByteArray pragma = "PRAGMA max_page_count = " + QByteArray::number(options.maxPageCount);
        sqlite3_exec(raw, pragma.constData(), nullptr, nullptr, nullptr);
    }
    return Database(std::move(db));
}

Result<QString> Database::setting(const char* pragma) const
{
    if (!db_)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("PRAGMA ") + pragma;
    int rc = sqlite3_prepare_v2(db_.get(), sql.constData(), -1, &st, nullptr);
    QString value;
    if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        return sqliteFailure(db_.get(), rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    return value;
}

Status Database::close()
{
    db_.reset();
    return {};
}

namespace {

// Why a recordset's statement did not prepare, in words: the table or a
// column is missing, or whatever SQLite said.
Status diagnose(sqlite3* db, int rc, const QString& table, const QStringList& wanted)
{
    const Status engine = sqliteFailure(db, rc);
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT s.name, p.name FROM sqlite_schema AS s JOIN pragma_table_info(s.name) AS p"
                           " WHERE s.type = 'table' AND s.name = ?1 COLLATE NOCASE",
                           -1, &info, nullptr)
        != SQLITE_OK)
        return engine;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(info, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    QString tableName;
    QStringList columns;
    while (sqlite3_step(info) == SQLITE_ROW) {
        tableName = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
    }
    sqlite3_finalize(info);
    if (columns.isEmpty())
        return Status::failure(SQLITE_ERROR,
                               QStringLiteral("The table \"%1\" is missing from the database file.").arg(table));
    for (const QString& column : wanted) {
        if (!columns.contains(column, Qt::CaseInsensitive))
            return missingColumn(column, tableName);
    }
    return engine;
}

} // namespace

Result<Recordset> Database::openRecordset(const QString& table, RecordsetType type, const QStringList& wanted)
{
    if (!db_)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    sqlite3* db = db_.get();

    // One statement checks the table and the columns, names them as the
    // table spells them, and is the walking statement forwards.
    QByteArrayList selected;
    for (const QString& column : wanted)
        selected << quoteIdentifier(column);
    const QByteArray sql = "SELECT rowid, " + (selected.isEmpty() ? QByteArray("*") : selected.join(", ")) + " FROM "
                           + quoteIdentifier(table) + " WHERE rowid >= ?1 ORDER BY rowid";
    sqlite3_stmt* forward = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &forward, nullptr);
    if (rc != SQLITE_OK)
        return diagnose(db, rc, table, wanted);

    QString name = table;
    QStringList columns;
    for (int i = 1; i < sqlite3_column_count(forward); ++i) {
        const char* origin = sqlite3_column_origin_name(forward, i);
        columns << QString::fromUtf8(origin ? origin : sqlite3_column_name(forward, i));
        if (const char* tableName = sqlite3_column_table_name(forward, i))
            name = QString::fromUtf8(tableName);
    }
    Recordset recordset(db_, name, type, columns);
    recordset.forward_ = forward;
    return recordset;
}

// ---------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::shared_ptr<sqlite3> db, QString table, RecordsetType type, QStringList columns)
    : db_(std::move(db)), table_(std::move(table)), quotedTable_(quoteIdentifier(table_)), type_(type),
      columns_(std::move(columns))
{
    for (const QString& column : columns_)
        quotedColumns_.push_back(quoteIdentifier(column));
}

Recordset::Recordset(Recordset&& other) noexcept
{
    *this = std::move(other);
}

Recordset& Recordset::operator=(Recordset&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = std::move(other.db_);
        table_ = std::move(other.table_);
        quotedTable_ = std::move(other.quotedTable_);
        type_ = other.type_;
        columns_ = std::move(other.columns_);
        quotedColumns_ = std::move(other.quotedColumns_);
        empty_ = other.empty_;
        position_ = other.position_;
        rowid_ = other.rowid_;
        current_ = std::exchange(other.current_, nullptr);
        forward_ = std::exchange(other.forward_, nullptr);
        backward_ = std::exchange(other.backward_, nullptr);
        found_ = std::exchange(other.found_, nullptr);
        pending_ = std::exchange(other.pending_, Pending::None);
        pendingValues_ = std::move(other.pendingValues_);
    }
    return *this;
}

Recordset::~Recordset()
{
    close();
}

Status Recordset::close()
{
    for (sqlite3_stmt** statement : {&forward_, &backward_, &found_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    current_ = nullptr;
    pending_ = Pending::None;
    db_.reset();
    return {};
}

Status Recordset::requireOpen() const
{
    if (!db_)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("The recordset is closed."));
    return {};
}

Status Recordset::requireWritable() const
{
    if (Status s = requireOpen(); !s)
        return s;
    if (type_ != RecordsetType::Dynaset)
        return Status::failure(SQLITE_READONLY, QStringLiteral("This recordset is read-only."));
    return {};
}

Status Recordset::engineFailure(int code) const
{
    return sqliteFailure(db_.get(), code);
}

void Recordset::releaseCursors() const
{
    // A reset statement holds no read transaction, so a write can lock the file.
    for (sqlite3_stmt* statement : {forward_, backward_, found_}) {
        if (statement)
            sqlite3_reset(statement);
    }
    current_ = nullptr;
}

Result<bool> Recordset::step(sqlite3_stmt* cursor) const
{
    int rc = SQLITE_OK;
    {
        const StatementClock clock(db_);
        rc = sqlite3_step(cursor);
    }
    if (rc == SQLITE_ROW) {
        rowid_ = sqlite3_column_int64(cursor, 0);
        position_ = Position::OnRow;
        current_ = cursor;
        return true;
    }
    current_ = nullptr;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(cursor);
        return false;
    }
    const Status failure = engineFailure(rc);
    sqlite3_reset(cursor);
    return failure;
}

Result<sqlite3_stmt*> Recordset::cursor(bool forward) const
{
    sqlite3_stmt*& cursor = forward ? forward_ : backward_;
    if (!cursor) {
        QByteArray sql = "SELECT rowid";
        for (const QByteArray& column : quotedColumns_)
            sql += QByteArray(", ") + column;
        sql += QByteArray(" FROM ") + quotedTable_
               + (forward ? " WHERE rowid >= ?1 ORDER BY rowid" : " WHERE rowid <= ?1 ORDER BY rowid DESC");
        const int rc = sqlite3_prepare_v2(db_.get(), sql.constData(), int(sql.size()), &cursor, nullptr);
        if (rc != SQLITE_OK)
            return engineFailure(rc);
    }
    return cursor;
}

Result<bool> Recordset::seek(bool forward, std::int64_t from) const
{
    const Result<sqlite3_stmt*> statement = cursor(forward);
    if (!statement)
        return statement.status();
    releaseCursors();
    sqlite3_bind_int64(*statement, 1, from);
    return step(*statement);
}

// Puts a recordset that was just opened on its first row, as a walk expects.
// A failure here reads as an empty recordset: EOF and BOF are true and every
// move fails, so a walk ends at once.
void Recordset::settle() const
{
    if (position_ != Position::NotYet || !db_)
        return;
    position_ = Position::BeforeFirst;
    const Result<bool> first = seek(true, lowestRowid);
    empty_ = !first.ok() || !first.value();
}

bool Recordset::eof() const
{
    settle();
    return position_ == Position::AfterLast || empty_;
}

bool Recordset::bof() const
{
    settle();
    return position_ == Position::BeforeFirst || empty_;
}

Status Recordset::moveFirst()
{
    return moveToEnd(false);
}

Status Recordset::moveLast()
{
    return moveToEnd(true);
}

Status Recordset::moveNext()
{
    return moveOn(true);
}

Status Recordset::movePrevious()
{
    return moveOn(false);
}

Status Recordset::moveToEnd(bool last)
{
    if (Status s = requireOpen(); !s)
        return s;
    pending_ = Pending::None;
    const Result<bool> found = last ? seek(false, highestRowid) : seek(true, lowestRowid);
    if (!found)
        return found.status();
    empty_ = !found.value();
    if (empty_) {
        position_ = last ? Position::AfterLast : Position::BeforeFirst;
        return Status::failure(SQLITE_NOTFOUND, QStringLiteral("The table \"%1\" has no rows.").arg(table_));
    }
    return {};
}

Status Recordset::moveOn(bool forward)
{
    if (Status s = requireOpen(); !s)
        return s;
    if (forward ? eof() : bof())
        return noCurrentRow();
    pending_ = Pending::None;
    const Position start = forward ? Position::BeforeFirst : Position::AfterLast;
    const Position end = forward ? Position::AfterLast : Position::BeforeFirst;
    const std::int64_t edge = forward ? highestRowid : lowestRowid;

    Result<bool> found = false;
    if (current_ && current_ == (forward ? forward_ : backward_) && position_ == Position::OnRow)
        found = step(current_);  // walking on: no new query
    else if (position_ == start)
        found = seek(forward, forward ? lowestRowid : highestRowid);
    else if (rowid_ != edge)
        found = seek(forward, forward ? rowid_ + 1 : rowid_ - 1);
    if (!found)
        return found.status();
    if (!found.value())
        position_ = end;
    return {};
}

int Recordset::fieldIndex(QAnyStringView column) const
{
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (QAnyStringView::compare(column, columns_.at(i), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

Status Recordset::onCurrentRow() const
{
    settle();
    if (position_ == Position::OnDeletedRow)
        return Status::failure(SQLITE_NOTFOUND, QStringLiteral("The current row has been deleted."));
    if (position_ != Position::OnRow)
        return noCurrentRow();
    if (current_)
        return {};
    // After a write the row is found again by its rowid.
    const std::int64_t wanted = rowid_;
    const Result<bool> found = seek(true, wanted);
    if (!found)
        return found.status();
    if (!found.value() || rowid_ != wanted) {
        rowid_ = wanted;
        position_ = Position::OnDeletedRow;
        releaseCursors();
        return Status::failure(SQLITE_NOTFOUND, QStringLiteral("The current row is no longer in the table."));
    }
    return {};
}

Result<FieldValue> Recordset::field(QAnyStringView column) const
{
    const int index = fieldIndex(column);
    if (index < 0 && db_)
        return missingColumn(column, table_);
    return field(index);
}

Result<FieldValue> Recordset::field(int index) const
{
    const Result<QByteArrayView> bytes = fieldBytes(index);
    if (!bytes)
        return bytes.status();
    if (bytes->isNull())
        return FieldValue();
    return FieldValue(QString::fromUtf8(*bytes));
}

Result<QByteArrayView> Recordset::fieldBytes(int index) const
{
    if (Status s = requireOpen(); !s)
        return s;
    if (index < 0 || index >= columns_.size())
        return Status::failure(SQLITE_RANGE, QStringLiteral("The table \"%1\" has no column %2.").arg(table_).arg(index));
    if (Status s = onCurrentRow(); !s)
        return s;
    const int column = index + 1;  // after the rowid
    if (sqlite3_column_type(current_, column) == SQLITE_NULL)
        return QByteArrayView();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(current_, column));
    if (!text)
        return engineFailure(sqlite3_errcode(db_.get()));
    return QByteArrayView(text, sqlite3_column_bytes(current_, column));
}

Result<bool> Recordset::findFirstJoined(QAnyStringView first, QAnyStringView second, const QString& separator,
                                        QByteArrayView text)
{
    if (Status s = requireOpen(); !s)
        return s;
    for (QAnyStringView column : {first, second}) {
        if (fieldIndex(column) < 0)
            return missingColumn(column, table_);
    }
    pending_ = Pending::None;
    releaseCursors();
    sqlite3_finalize(found_);
    found_ = nullptr;

    QByteArray sql = "SELECT rowid";
    for (const QByteArray& column : quotedColumns_)
        sql += QByteArray(", ") + column;
    sql += QByteArray(" FROM ") + quotedTable_ + " WHERE " + joinedExpression(first, second, separator)
           + " = ?1 ORDER BY rowid LIMIT 1";
    const int rc = sqlite3_prepare_v2(db_.get(), sql.constData(), int(sql.size()), &found_, nullptr);
    if (rc != SQLITE_OK)
        return engineFailure(rc);
    sqlite3_bind_text(found_, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
    const Result<bool> found = step(found_);
    if (found && !found.value())
        position_ = Position::AfterLast;
    return found;
}

Status Recordset::addNew()
{
    if (Status s = requireWritable(); !s)
        return s;
    pending_ = Pending::Adding;
    pendingValues_.assign(columns_.size(), std::nullopt);
    return {};
}

Status Recordset::edit()
{
    if (Status s = requireWritable(); !s)
        return s;
    if (Status s = onCurrentRow(); !s)
        return s;
    pending_ = Pending::Editing;
    pendingValues_.assign(columns_.size(), std::nullopt);
    return {};
}

Status Recordset::setField(QAnyStringView column, const QString& text)
{
    if (Status s = requireOpen(); !s)
        return s;
    if (pending_ == Pending::None)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("A field is written only after AddNew or Edit."));
    const int index = fieldIndex(column);
    if (index < 0)
        return missingColumn(column, table_);
    pendingValues_[size_t(index)] = text;
    return {};
}

Status Recordset::update()
{
    if (Status s = requireWritable(); !s)
        return s;
    if (pending_ == Pending::None)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("Update needs AddNew or Edit first."));

    QByteArrayList names;
    std::vector<std::optional<QString>> values;
    for (size_t i = 0; i < pendingValues_.size(); ++i) {
        if (pendingValues_[i]) {
            names << quotedColumns_[i];
            values.push_back(pendingValues_[i]);
        }
    }
    QByteArray sql;
    if (pending_ == Pending::Adding) {
        if (names.isEmpty()) {
            sql = QByteArray("INSERT INTO ") + quotedTable_ + " DEFAULT VALUES";
        } else {
            QByteArrayList placeholders;
            for (qsizetype i = 1; i <= names.size(); ++i)
                placeholders << '?' + QByteArray::number(i);
            sql = QByteArray("INSERT INTO ") + quotedTable_ + " (" + names.join(", ") + ") VALUES (" + placeholders.join(", ")
                  + ')';
        }
    } else {
        if (Status s = onCurrentRow(); !s)
            return s;
        if (names.isEmpty()) {
            pending_ = Pending::None;
            return {};
        }
        QByteArrayList assignments;
        for (qsizetype i = 0; i < names.size(); ++i)
            assignments << names.at(i) + " = ?" + QByteArray::number(i + 1);
        sql = QByteArray("UPDATE ") + quotedTable_ + " SET " + assignments.join(", ") + " WHERE rowid = ?"
              + QByteArray::number(names.size() + 1);
    }
    if (Status s = write(sql, values); !s)
        return s;
    if (pending_ == Pending::Adding)
        empty_ = false;
    pending_ = Pending::None;
    return {};
}

Status Recordset::remove()
{
    if (Status s = requireWritable(); !s)
        return s;
    if (Status s = onCurrentRow(); !s)
        return s;
    pending_ = Pending::None;
    if (Status s = write(QByteArray("DELETE FROM ") + quotedTable_ + " WHERE rowid = ?1", {}); !s)
        return s;
    position_ = Position::OnDeletedRow;
    return {};
}

// One write in its own transaction: the file changes only at COMMIT, and a
// failure anywhere rolls back. An UPDATE or DELETE binds the current rowid
// after the values and must touch exactly that row.
Status Recordset::write(const QByteArray& sql, const std::vector<std::optional<QString>>& values)
{
    releaseCursors();
    Parameters parameters;
    for (const auto& value : values)
        parameters.emplace_back(value->toUtf8());
    const bool changesRow = !sql.startsWith("INSERT");
    if (changesRow)
        parameters.emplace_back(rowid_);
    WriteCheck check;
    check.most = 1;
    const Result<Written> written = writeInTransaction(db_, sql, parameters, check);
    if (written && changesRow && written->changes != 1)
        return Status::failure(SQLITE_NOTFOUND, QStringLiteral("The current row is no longer in the table."));
    return written.status();
}

Parameter parameterOf(const FieldValue& value)
{
    if (!value)
        return nullptr;
    return value->toUtf8();
}

std::int64_t Row::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

QByteArrayView Row::bytes(int column) const
{
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QByteArrayView(text ? text : "", sqlite3_column_bytes(statement_, column));
}

FieldValue Row::text(int column) const
{
    const QByteArrayView view = bytes(column);
    if (view.isNull())
        return std::nullopt;
    return QString::fromUtf8(view);
}

namespace {

// `sql` prepared on the connection `db` (none when it is closed).
Result<sqlite3_stmt*> prepareOn(sqlite3* db, QByteArrayView sql)
{
    if (!db)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        return prepareFailure(db, rc);
    return statement;
}

} // namespace

Status Database::query(QByteArrayView sql, const Parameters& parameters, const std::function<void(const Row&)>& onRow) const
{
    sqlite3* db = db_.get();
    const auto prepared = prepareOn(db, sql);
    if (!prepared)
        return prepared.status();
    sqlite3_stmt* statement = *prepared;
    int rc = SQLITE_OK;
    bind(statement, parameters);
    const Row row(statement);
    {
        const StatementClock clock(db_);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            onRow(row);
    }
    const Status outcome = rc == SQLITE_DONE ? Status() : sqliteFailure(db, rc);
    sqlite3_finalize(statement);
    return outcome;
}

Status Database::runEach(QByteArrayView sql, const std::vector<Parameters>& each) const
{
    sqlite3* db = db_.get();
    const auto prepared = prepareOn(db, sql);
    if (!prepared)
        return prepared.status();
    sqlite3_stmt* statement = *prepared;
    Status outcome;
    for (const Parameters& parameters : each) {
        bind(statement, parameters);
        int rc = SQLITE_OK;
        {
            const StatementClock clock(db_);
            rc = sqlite3_step(statement);
        }
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            outcome = writeFailure(db, rc);
            break;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return outcome;
}

Result<Written> Database::write(QByteArrayView sql, const Parameters& parameters, const WriteCheck& check)
{
    if (!db_)
        return Status::failure(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    return writeInTransaction(db_, sql, parameters, check);
}

Result<std::int64_t> Database::dataVersion() const
{
    std::int64_t version = 0;
    const Status status = query("PRAGMA data_version", {}, [&version](const Row& row) { version = row.integer(0); });
    if (!status)
        return status;
    return version;
}

} // namespace database
