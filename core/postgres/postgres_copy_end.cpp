/*
 * Copies records tables out of or into a PostgreSQL database, with one transaction for each end. A
 * source begins a read-only snapshot and hands out pages of rows. A target begins a writing
 * transaction, takes the copy's lock, then makes the tables or makes sure the ones there are empty
 * and their keys never given. On a target the order is write(), then finishWriting(), which moves
 * the key counters past the copied keys, then commit(). An end destroyed before commit() rolls its
 * transaction back, so a copy is stored whole or not at all.
 */
#include "core/postgres/postgres_copy_end.h"

#include "core/postgres/postgres_dialect.h"
#include "core/records/message_text.h"
#include "core/records/pool_profiles.h"

#include <QStringList>

namespace records {

namespace {

// The first key of the advisory lock a copy into a server holds ("Clor").
constexpr int copyLockClass = 0x436c6f72;

// An element of an array literal: NULL, or the text in double quotes.
void appendElement(QByteArray& array, const CopiedValue& value)
{
    // Without quotes NULL is the array's null; a text that happens to read NULL goes into quotes
    // below and stays a text.
    if (!value) {
        array += "NULL";
        return;
    }
    // Within quotes a comma, a brace, a space or an empty text is plain content, so only the quote
    // and the backslash need a backslash before them: a"b becomes "a\"b".
    array += '"';
    for (const char c : *value) {
        // Going byte by byte is right for UTF-8: every byte of a multi-byte character is 0x80 or
        // above, so none is taken for a quote or a backslash.
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// One end of a copy. Its constructor is private, so source() and target() are the only ways to
// make one, and whoever receives an end finds its transaction already begun.
class ServerEnd : public CopyEnd {
public:
    // Opens an end to read from. When a step fails, the early return destroys `end`, whose
    // destructor sends the ROLLBACK.
    static Result<std::unique_ptr<CopyEnd>> source(const QString& service, const ServerOptions& options)
    {
        std::unique_ptr<ServerEnd> end(new ServerEnd(service, options));
        // REPEATABLE READ gives all the pages one snapshot: tests, names and the rest agree with
        // each other even while other programs go on writing. READ ONLY makes the server refuse
        // any write to the source's tables.
        if (Status begun = end->session_.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}); !begun)
            return begun;
        // Tables made before pool profiles were kept have none to copy.
        if (Status looked = end->session_.read("SELECT to_regclass($1) IS NOT NULL", {quoted(poolsTable)}, {1, 1},
                                               QStringLiteral("the question for the pool profiles"),
                                               [&end](const ServerSession::Row& row) { end->hasPools_ = row.bytes(0) == "t"; });
            !looked)
            return looked;
        return std::unique_ptr<CopyEnd>(std::move(end));
    }

    // Opens an end to write to. BEGIN has to come first: the advisory lock, the table locks and
    // any tables made here belong to the transaction, and go with it when the copy fails.
    static Result<std::unique_ptr<CopyEnd>> target(const QString& service, ServerOptions options)
    {
        options.utf8DatabaseOnly = true;  // it could not keep every text
        std::unique_ptr<ServerEnd> end(new ServerEnd(service, options));
        if (Status begun = end->session_.run("BEGIN", {}); !begun)
            return begun;
        // Asked before the tables are looked at, so that what prepareTables() finds cannot be
        // changed by another copy.
        if (Status alone = end->onlyCopy(); !alone) {
            end->abandon();
            return alone;
        }
        if (Status ready = end->prepareTables(); !ready) {
            end->abandon();
            return ready;
        }
        return std::unique_ptr<CopyEnd>(std::move(end));
    }

    // Covers each way out without a commit, a failed page or an early return among them; after
    // commit() or an earlier abandon() it sends nothing.
    ~ServerEnd() override { abandon(); }

    // Appends one page to `rows`, which is not emptied first.
    Status read(const RecordsTable& table, std::optional<std::int64_t> after, std::vector<CopiedRow>& rows) override
    {
        // Tables are told apart by address, so `table` must be the very object poolsRows()
        // returns, not a copy of it. A source without pool profiles answers with success and no
        // rows, as an empty table would.
        if (&table == &poolsRows() && !hasPools_)
            return {};
        // The page size is $1. The key to go on after is $2, bound only when there is one;
        // pageQuery() is told the same through after.has_value(), since the statement and its
        // parameters must agree in number.
        std::vector<CopiedValue> parameters{QByteArray::number(pageRows)};
        if (after)
            parameters.emplace_back(QByteArray::number(*after));
        const std::size_t width = table.columns.size();
        // Any number of rows fits (-1), as a page may be short or empty; the columns must be the
        // table's own and one more for the key.
        return session_.read(pageQuery(postgresDialect(), table, after.has_value()), parameters,
                             {-1, int(width) + 1}, QStringLiteral("a page of \"%1\"").arg(QLatin1String(table.name)),
                             [&rows, width](const ServerSession::Row& row) { rows.push_back(copiedRow(row, width)); });
    }

    Status write(const RecordsTable& table, const std::vector<CopiedRow>& rows) override
    {
        // One array a column, so the statement stays small however many
        // rows it carries (the server plans it in no time).
        std::vector<CopiedValue> arrays(table.columns.size() + 1, QByteArray("{"));
        // Turns rows into columns. Keys 7 and 8 with the values x and null give {7,8} for $1 and
        // {"x",NULL} for $2. Each row must hold one value for each column of the table, in the
        // same order, because the position alone picks the array. With no rows the arrays stay {}
        // and the statement inserts nothing.
        for (const CopiedRow& row : rows) {
            const char* comma = &row == &rows.front() ? "" : ",";
            arrays[0]->append(comma).append(QByteArray::number(row.key));
            for (std::size_t column = 0; column < row.values.size(); ++column)
                appendElement(arrays[column + 1]->append(comma), row.values[column]);
        }
        // Parameters count from 1 while the arrays count from 0: arrays[0], the keys, is $1 as
        // bigint[], and the table's first column is $2 as text[].
        QByteArray sources = "$1::bigint[]";
        for (std::size_t column = 0; column < arrays.size(); ++column) {
            arrays[column]->append('}');
            if (column > 0)
                sources += ", $" + QByteArray::number(column + 1) + "::text[]";
        }
        // The keys are the source's, not the identity's own.
        return session_.run(insertInto(postgresDialect(), table) + " OVERRIDING SYSTEM VALUE SELECT * FROM unnest("
                                + sources + ')',
                            arrays);
    }

    // True only when both columns are there. For a missing table to_regclass() gives null, nothing
    // is counted and the answer is false, not an error.
    Result<bool> keepsMeaning() override
    {
        bool there = false;
        const Status asked = session_.read(
            "SELECT (SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 "
            "AND NOT attisdropped AND attname IN ($2, $3)) = 2",
            {quoted(testResultsTable), QByteArray(momentColumn), QByteArray(localeColumn)}, {1, 1},
            QStringLiteral("the question for the columns of the stored tests"),
            [&there](const ServerSession::Row& row) { there = row.bytes(0) == "t"; });
        if (!asked)
            return asked;
        return there;
    }

    // To be called after the last write() and before commit(): rows inserted with their own keys
    // do not move an identity's counter.
    Status finishWriting() override
    {
        // Each identity goes on after the largest key now stored (never back
        // from where it was), or the next test stored would take a copied
        // key. RESTART, unlike setval(), is undone with the transaction: a
        // copy that fails leaves the counters as they were.
        for (const RecordsTable* table : copiedTables()) {
            const QByteArray name = quoted(table->name);
            // `next` is the key the counter would give next. With 40 as the largest key, a fresh
            // counter (last_value 1, not called) has next 1 and restarts with 41; one that already
            // gave 50 has next 51 and is left alone. In an empty table max() is null, the IF does
            // not hold and nothing changes. The names are joined into the text because a DO block
            // takes no parameters.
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
        // Set before the statement is sent: once COMMIT is out, no ROLLBACK may follow, whatever
        // became of the answer.
        committed_ = true;
        return session_.run("COMMIT", {}, true);  // the one statement whose loss leaves the outcome unknown
    }

    // May be called more than once. The result of ROLLBACK is not looked at, since the server
    // undoes an open transaction by itself when its session ends.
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
        // The "try" form answers at once with false when another session holds the lock, instead
        // of waiting for that copy to end.
        const Status asked = session_.read("SELECT pg_try_advisory_xact_lock(" + QByteArray::number(copyLockClass) + ", 1)",
                                           {}, {1, 1}, QStringLiteral("the question for the copy's lock"),
                                           [&alone](const ServerSession::Row& row) { alone = row.bytes(0) == "t"; });
        if (!asked)
            return asked;
        if (!alone)
            return Status::failure(Cause::Busy, {},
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
        const char* tables[] = {testResultsTable, namesTable, changesTable, replacedTestsTable, poolsTable};
        QStringList present;
        QStringList missing;
        // to_regclass() gives null for a name that does not exist, where a cast to regclass would
        // raise an error and spoil the transaction.
        Status checked = session_.read("SELECT to_regclass($1) IS NOT NULL, to_regclass($2) IS NOT NULL, "
                                       "to_regclass($3) IS NOT NULL, to_regclass($4) IS NOT NULL, "
                                       "to_regclass($5) IS NOT NULL",
                                       {quoted(tables[0]), quoted(tables[1]), quoted(tables[2]), quoted(tables[3]),
                                        quoted(tables[4])},
                                       {1, 5}, QStringLiteral("the question for the records tables"),
                                       [&](const ServerSession::Row& row) {
                                          for (int i = 0; i < 5; ++i)
                                              (row.bytes(i) == "t" ? present : missing) << QLatin1String(tables[i]);
                                      });
        if (!checked)
            return checked;
        // New tables need no lock, count or look at their counters: until the commit no other
        // session sees them, and their keys start afresh.
        if (present.isEmpty()) {
            for (const QByteArray& statement : serverSchema()) {
                if (Status made = session_.run(statement, {}); !made)
                    return made;
            }
            return {};
        }
        // The sets of missing tables that mark an earlier version. Lists compare in order, so the
        // names must stand here as they do in `tables`. Only pool profiles missing leads to the
        // upgrade advice; names missing as well matches no set and falls through to the refusal
        // below.
        const QStringList olderMissing[] = {{QLatin1String(replacedTestsTable), QLatin1String(poolsTable)},
                                            {QLatin1String(replacedTestsTable)},
                                            {QLatin1String(poolsTable)}};
        for (const QStringList& older : olderMissing) {
            if (missing == older)
                return Status::failure(Cause::NotFound, {},
                                       QStringLiteral("The records tables on the server were made by an earlier "
                                                      "version of Clorvane (they have no \"%1\"): bring them up to "
                                                      "date first, as their owner, with clorvane-newdb --upgrade "
                                                      "service=NAME, then copy again. ")
                                               .arg(missing.join(QLatin1String("\", \"")))
                                           + session_.where());
        }
        if (!missing.isEmpty())
            return Status::failure(Cause::AlreadyExists, {},
                                   QStringLiteral("The records database on the server has some of the records tables "
                                                  "(\"%1\") but not all (\"%2\" missing): a copy goes only into a "
                                                  "database with none of them, or with all of them and no test or "
                                                  "name stored. ")
                                           .arg(present.join(QLatin1String("\", \"")),
                                                missing.join(QLatin1String("\", \"")))
                                       + session_.where());
        const QByteArray tests = quoted(testResultsTable);
        const QByteArray names = quoted(namesTable);
        const QByteArray pools = quoted(poolsTable);
        // Locked before the count, or a test could be stored between the count and the copy.
        // EXCLUSIVE keeps out writers but still lets plain SELECTs through, and holds until the
        // transaction ends.
        if (Status locked = session_.run("LOCK TABLE " + tests + ", " + names + ", " + pools + " IN EXCLUSIVE MODE", {});
            !locked) {
            // Only a lock not obtained in time gets the words about other programs; other
            // failures, such as a missing right, keep their own.
            if (locked.cause() != Cause::Busy)
                return locked;
            return Status::failure(Cause::Busy, locked.nativeCode(),
                                   QStringLiteral("Another program is writing the records tables on the server and did "
                                                  "not let go of them within the copy's wait: a copy goes only into "
                                                  "tables no program uses. Close Clorvane on every PC, and copy again. ")
                                       + session_.where());
        }
        std::int64_t stored[3] = {0, 0, 0};
        Status tallied = session_.read("SELECT (SELECT count(*) FROM " + tests + "), (SELECT count(*) FROM " + names
                                           + "), (SELECT count(*) FROM " + pools + ')',
                                       {}, {1, 3}, QStringLiteral("the count of the stored tests, names and pool profiles"),
                                       [&stored](const ServerSession::Row& row) {
                                          stored[0] = row.integer(0);
                                          stored[1] = row.integer(1);
                                          stored[2] = row.integer(2);
                                      });
        if (!tallied)
            return tallied;
        // The pool profiles are named only when there are some: counts of 3, 1 and 2 read "3 tests
        // and 1 name (and 2 pool profiles)".
        if (stored[0] != 0 || stored[1] != 0 || stored[2] != 0)
            return Status::failure(Cause::AlreadyExists, {},
                                   QStringLiteral("The records tables on the server hold %1 and %2%3 already: "
                                                  "a copy goes only into empty tables. ")
                                           .arg(counted(stored[0], "test"), counted(stored[1], "name"),
                                                stored[2] == 0 ? QString()
                                                               : QStringLiteral(" (and %1)")
                                                                     .arg(counted(stored[2], "pool profile")))
                                       + session_.where());
        return neverUsed();
    }

    // Empty tables whose keys were given before are refused: the copy keeps
    // the source's keys, so it would give one of them again, and the owner's
    // "Restore a test" of a version kept under that key would later put it
    // over the copied test. Used: "Test History" keeps a test, or the key
    // counter of "Test Results" moved from where it starts (the history may
    // have been trimmed).
    Status neverUsed()
    {
        std::int64_t kept = 0;
        QByteArray lowest;
        QByteArray highest;
        QByteArray counter;
        const QByteArray history = quoted(replacedTestsTable);
        // Aggregates without GROUP BY give exactly one row even for an empty history, with null
        // for the lowest and highest key, so the shape of one row holds.
        Status asked = session_.read("SELECT count(*), min(\"ID\"), max(\"ID\"), pg_get_serial_sequence($1, 'ID') FROM "
                                         + history,
                                     {quoted(testResultsTable)}, {1, 4},
                                     QStringLiteral("the question for the keys given before"),
                                     [&](const ServerSession::Row& row) {
                                         kept = row.integer(0);
                                         lowest = row.bytes(1).toByteArray();
                                         highest = row.bytes(2).toByteArray();
                                         counter = row.bytes(3).toByteArray();
                                     });
        if (!asked)
            return asked;
        QStringList used;
        // Empty when the server knows no sequence for the column; then only the history can tell
        // of earlier use.
        if (!counter.isEmpty()) {
            // The counter's name as the server quotes it.
            std::int64_t given = 0;
            // The first column is the last key given, the second whether the counter ever moved.
            // Fresh (last_value 1, not called, start 1) counts as unused. After twelve keys it
            // gives 12. After RESTART WITH 41, as finishWriting() leaves it, last_value is 41 and
            // not called, but differs from the start, so 40 is reported.
            asked = session_.read("SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END, "
                                  "is_called OR last_value <> (SELECT seqstart FROM pg_sequence WHERE seqrelid = $1::regclass) "
                                  "FROM " + counter,
                                  {counter}, {1, 2}, QStringLiteral("the question for the key counter"),
                                  [&](const ServerSession::Row& row) {
                                      if (row.bytes(1) == "t")
                                          given = row.integer(0);
                                  });
            if (!asked)
                return asked;
            if (given > 0)
                used << QStringLiteral("\"%1\" gave keys up to %2 before").arg(QLatin1String(testResultsTable)).arg(given);
        }
        if (kept > 0)
            used << QStringLiteral("\"%1\" keeps %2 (%3)")
                        .arg(QLatin1String(replacedTestsTable), counted(kept, "replaced test"),
                             lowest == highest ? QStringLiteral("key ") + QString::fromLatin1(lowest)
                                               : QStringLiteral("keys %1 to %2").arg(QString::fromLatin1(lowest),
                                                                                     QString::fromLatin1(highest)));
        // Both signs of use are gathered before refusing, so one message names them all.
        if (used.isEmpty())
            return {};
        return Status::failure(Cause::AlreadyExists, {},
                               QStringLiteral("The records tables on the server hold no test, but were used before: "
                                              "%1. A copy keeps the keys of the source, so it would give keys that "
                                              "were given before, and the owner's \"Restore a test\" could later put "
                                              "an old test over a copied one: a copy goes only into tables whose "
                                              "keys were never given. Copy into a new database (made as the guide to "
                                              "the records server says), and let the services name it. ")
                                       .arg(used.join(QLatin1String("; ")))
                                   + session_.where());
    }

    // Every statement of this end must go through this session, as the transaction and its locks
    // live there.
    ServerSession session_;
    // Means that the transaction is over for this object, not that it was stored: abandon() sets
    // it too.
    bool committed_ = false;
    bool hasPools_ = true;  // a source's tables have the pool profiles
};

} // namespace

// The snapshot stays open on the server as long as the returned end lives, so it should be let go
// once the last page is read.
Result<std::unique_ptr<CopyEnd>> openServerSource(const QString& service, const ServerOptions& options)
{
    return ServerEnd::source(service, options);
}

// The returned end holds the copy's lock, and on tables that were already there the table locks
// too, until commit(), abandon() or its destruction.
Result<std::unique_ptr<CopyEnd>> openServerTarget(const QString& service, ServerOptions options)
{
    return ServerEnd::target(service, std::move(options));
}

} // namespace records
