// The records tables on a server: the statements that make them (the tests,
// the names, the change counter, the replaced tests with their triggers, the rights),
// making them on an empty database, and bringing tables of an earlier design
// up to date.
#include "core/postgres/postgres_records.h"

#include "core/postgres/postgres_connection.h"
#include "core/postgres/postgres_dialect.h"
#include "core/postgres/postgres_older_tests.h"
#include "core/postgres/postgres_pool_tables.h"
#include "core/records/records_upgrade.h"
#include "core/records/sql_dialect.h"

#include <limits>

namespace records {

namespace {

using Connection = ServerConnection;

const QByteArray testResults = quoted(testResultsTable);
const QByteArray replacedTests = quoted(replacedTestsTable);
const QByteArray changes = quoted(changesTable);
const QByteArray countFunction = "\"Count a change\"";
const QByteArray keepFunction = "\"Keep replaced tests\"";
const QByteArray restoreFunction = "\"Restore a test\"";
const char listEntryIndex[] = "Test Results by list entry digest";
// The index of the design before: on the whole list entry, which a long
// entry does not fit into.
const char wholeEntryIndex[] = "Test Results by list entry";

// The text columns of a test, each after `prefix`, joined by `separator`:
// the 19, and the two of what it meant after them (the design of this
// version) or not (the design before).
QByteArray textColumns(const QByteArray& prefix = {}, const QByteArray& separator = ", ", bool meaning = true)
{
    QByteArray list;
    for (const char* column : (meaning ? testResultsWithMeaningRows() : testResultsRows()).columns)
        list += (list.isEmpty() ? QByteArray() : separator) + prefix + quoted(column);
    return list;
}

// The two columns of what a test meant, as a table of tests has them.
QByteArray meaningColumnsDefinition(const QByteArray& indent)
{
    return indent + quoted(momentColumn) + " text,\n" + indent + quoted(localeColumn) + " text";
}

// A statement that, in the transaction making or bringing up to date the
// tables, sets the search_path to the schema they are in with pg_temp last:
// the functions made after it keep it (SET search_path FROM CURRENT), so no
// table of a session's own stands in for the owner's in them.
QByteArray pinSearchPath()
{
    return "DO $$BEGIN PERFORM set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true); END$$";
}

QByteArray testsTableStatement()
{
    QByteArray table = "CREATE TABLE " + testResults + " (\n    \"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const ColumnBinding& binding : waterTestColumns)
        table += ",\n    " + quoted(binding.column) + " text";
    table += ",\n" + meaningColumnsDefinition("    ");
    return "-- The stored tests: the key keeps the order of storing and is never given twice; the 19 texts as\n"
           "-- typed, then what the test meant: its moment (ISO 8601 with its UTC offset) and the regional\n"
           "-- format (locale) its texts were written in.\n" + table + "\n)";
}

// The instant of a stored moment, for the order of a customer's history:
// the moment's date and time less its offset, as a timestamp in UTC; null
// for a text that is not exactly that form of a real moment (nothing raises
// an error, so no write fails on it). Immutable, as an index needs.
QByteArray instantFunctionStatement()
{
    const QByteArray number = "substr(moment, %1, %2)::int";
    const auto part = [&number](int from, int length) {
        return QByteArray(number).replace("%1", QByteArray::number(from)).replace("%2", QByteArray::number(length));
    };
    const QByteArray firstOfMonth = "make_date(" + part(1, 4) + ", " + part(6, 2) + ", 1)";
    return "-- The instant of a test's moment: what a customer's history is ordered by.\n"
           "CREATE OR REPLACE FUNCTION \"Instant of a moment\"(moment text) RETURNS timestamp LANGUAGE sql IMMUTABLE "
           "PARALLEL SAFE AS $$\n"
           "SELECT CASE WHEN moment ~ '^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])T([01][0-9]|2[0-3]):[0-5][0-9]:"
           "[0-5][0-9](Z|[+-]([01][0-9]|2[0-3]):[0-5][0-9])$' AND substr(moment, 1, 4) <> '0000' THEN\n"
           "    CASE WHEN " + part(9, 2) + " <= extract(day FROM " + firstOfMonth
           + " + interval '1 month - 1 day') THEN\n"
             "        " + firstOfMonth + " + (" + part(9, 2) + " - 1) + make_interval(hours => " + part(12, 2)
           + ", mins => " + part(15, 2) + ", secs => " + part(18, 2) + ")\n"
             "        - CASE WHEN substr(moment, 20, 1) = 'Z' THEN interval '0' ELSE (substr(moment, 20, 1) || '1')::int "
             "* make_interval(hours => " + part(21, 2) + ", mins => " + part(24, 2) + ") END\n"
             "    END\nEND\n$$";
}

// The list's lookup compares the whole entry; the index holds its digest,
// which fits whatever the entry's length.
QByteArray listEntryIndexStatement()
{
    return "-- The list's lookup (a line is the date, \" - \", the name), by a digest of any length of line.\n"
           "CREATE INDEX " + quoteIdentifier(QLatin1String(listEntryIndex)) + " ON " + testResults + " (md5("
           + listEntryExpression() + "))";
}

// The instant of "Moment", as the index of a customer's history holds it.
QByteArray postgresInstant()
{
    return postgresDialect().instant(quoted(momentColumn));
}

// A customer's history: the tests of one name, newest first, by the digest
// of the name (which fits whatever its length), the instant of the moment
// (none first: read backwards, none last) and the key.
QByteArray nameIndexStatement()
{
    return "-- A customer's history (the tests of one name, newest first by their moment), by a digest of any\n"
           "-- length of name.\n"
           "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(QLatin1String(nameIndexOnServer)) + " ON " + testResults
           + " (md5(" + quoted(nameColumn) + "), " + postgresInstant() + " NULLS FIRST, \"ID\")";
}

std::vector<QByteArray> namesAndChangesStatements()
{
    return {"-- The names offered for filing a test, in the order of their keys.\n"
            "CREATE TABLE " + quoted(namesTable) + " (\n    \"ID\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n    "
                + quoted(nameColumn) + " text\n)",
            "-- One row counting every statement that changed either table, so that a program sees cheaply that\n"
            "-- another one changed the records.\n"
            "CREATE TABLE " + changes + " (\n    \"Only\" boolean PRIMARY KEY DEFAULT true CHECK (\"Only\"),\n"
                "    \"Count\" bigint NOT NULL DEFAULT 0\n)",
            "INSERT INTO " + changes + " DEFAULT VALUES"};
}

// The counter's function, run with its owner's rights: the program's role
// may only read the counter.
QByteArray countFunctionStatement()
{
    return "CREATE OR REPLACE FUNCTION " + countFunction
           + "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
             "BEGIN\n    UPDATE " + changes + " SET \"Count\" = \"Count\" + 1;\n    RETURN NULL;\nEND$$";
}

std::vector<QByteArray> countTriggerStatements()
{
    std::vector<QByteArray> sql;
    for (const char* counted : {testResultsTable, namesTable})
        sql.push_back("CREATE TRIGGER \"Count changes\" AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + quoted(counted)
                      + "\n    FOR EACH STATEMENT EXECUTE FUNCTION " + countFunction + "()");
    return sql;
}

// The replaced tests ("Test History"): the table, the triggers that fill it
// as the owner, and the owner's way to put a version back. The functions
// are made anew (`replace`) when tables of the design before are brought up
// to date, to keep what a test meant too.
QByteArray replacedTestsTableStatement()
{
    QByteArray table = "-- Every version of a stored test that an UPDATE overwrote, a DELETE removed or a TRUNCATE emptied,\n"
                       "-- with the change, the login that made it, from where and when. Only the owner reads it.\n"
                       "CREATE TABLE " + replacedTests + " (\n"
                       "    \"Entry\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
                       "    \"Change\" text NOT NULL,\n"
                       "    \"By\" text NOT NULL,\n"
                       "    \"From\" inet,\n"
                       "    \"At\" timestamptz NOT NULL,\n"
                       "    \"ID\" bigint NOT NULL";
    for (const ColumnBinding& binding : waterTestColumns)
        table += ",\n    " + quoted(binding.column) + " text";
    table += ",\n" + meaningColumnsDefinition("    ");
    return table + "\n)";
}

QByteArray keepFunctionStatement(bool replace)
{
    const QByteArray kept = "INSERT INTO " + replacedTests + " (\"Change\", \"By\", \"From\", \"At\", \"ID\", " + textColumns()
                            + ")\n        SELECT TG_OP, session_user, inet_client_addr(), statement_timestamp(), \"ID\", "
                            + textColumns();
    return "-- Run as the owner, whoever changes the tests.\n"
           "CREATE " + QByteArray(replace ? "OR REPLACE " : "") + "FUNCTION " + keepFunction
           + "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
             "BEGIN\n    IF TG_OP = 'TRUNCATE' THEN\n        " + kept + "\n        FROM " + testResults
           + " ORDER BY \"ID\";\n    ELSE\n        " + kept
           + "\n        FROM replaced ORDER BY \"ID\";\n    END IF;\n    RETURN NULL;\nEND$$";
}

QByteArray restoreFunctionStatement(bool replace)
{
    return "-- The owner's: SELECT \"Restore a test\"(entry) puts the version kept as that entry back, over the test\n"
           "-- when it is there, else as a test again with its key.\n"
           "CREATE " + QByteArray(replace ? "OR REPLACE " : "") + "FUNCTION " + restoreFunction
           + "(entry bigint) RETURNS text LANGUAGE plpgsql SET search_path FROM CURRENT AS $$\n"
             "DECLARE\n    kept " + replacedTests + ";\n"
             "BEGIN\n    SELECT * INTO STRICT kept FROM " + replacedTests + " WHERE \"Entry\" = entry;\n"
             "    UPDATE " + testResults + " SET (" + textColumns() + ")\n        = (" + textColumns("kept.")
           + ")\n        WHERE \"ID\" = kept.\"ID\";\n"
             "    IF NOT FOUND THEN\n        INSERT INTO " + testResults + " (\"ID\", " + textColumns()
           + ") OVERRIDING SYSTEM VALUE\n            VALUES (kept.\"ID\", " + textColumns("kept.") + ");\n    END IF;\n"
             "    RETURN format('test %s as it was before the %s by %s at %s', kept.\"ID\", kept.\"Change\", kept.\"By\", kept.\"At\");\n"
             "END$$";
}

std::vector<QByteArray> replacedTestsStatements()
{
    const QByteArray trigger = "CREATE TRIGGER ";
    const QByteArray each = "\n    FOR EACH STATEMENT EXECUTE FUNCTION " + keepFunction + "()";
    return {replacedTestsTableStatement(),
            keepFunctionStatement(false),
            trigger + "\"Keep replaced tests\" AFTER UPDATE ON " + testResults + " REFERENCING OLD TABLE AS replaced" + each,
            trigger + "\"Keep deleted tests\" AFTER DELETE ON " + testResults + " REFERENCING OLD TABLE AS replaced" + each,
            trigger + "\"Keep truncated tests\" BEFORE TRUNCATE ON " + testResults + each,
            restoreFunctionStatement(false),
            "REVOKE EXECUTE ON FUNCTION " + restoreFunction + "(bigint) FROM PUBLIC"};
}

// Tables of the design that keeps replaced tests but not yet what a test
// meant: both tables of tests get the two columns (after the 19, where a new
// table has them), and the functions that keep and restore tests keep and
// restore them too.
std::vector<QByteArray> meaningStatements()
{
    const QByteArray columns = " ADD COLUMN " + quoted(momentColumn) + " text, ADD COLUMN " + quoted(localeColumn) + " text";
    return {"ALTER TABLE " + testResults + columns, "ALTER TABLE " + replacedTests + columns, keepFunctionStatement(true),
            restoreFunctionStatement(true)};
}

// The rights: every role but the owner that may insert or update stored
// tests may do so on the 19 text columns only (never "ID"); none may
// truncate them, write the counter or touch the replaced tests. Then the program's
// role (when it exists and is not the one making the tables) gets what the
// program does, and no more.
QByteArray rightsStatement()
{
    const QByteArray role = QByteArray(programRole);
    const QByteArray grantee = "CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END";
    const QByteArray others = " FROM pg_class c, aclexplode(c.relacl) a WHERE c.oid = ";
    const QByteArray notOwner = "::regclass AND a.grantee <> c.relowner";
    return "-- Who may do what (any right given before, as by default privileges, made to fit).\n"
           "DO $$\nDECLARE\n    r record;\nBEGIN\n"
           "    FOR r IN SELECT " + grantee + " AS name, bool_or(a.privilege_type = 'INSERT') AS inserts,\n"
           "            bool_or(a.privilege_type = 'UPDATE') AS updates\n        " + others.mid(1) + "'" + testResults + "'"
           + notOwner + " GROUP BY a.grantee LOOP\n"
           "        EXECUTE format('REVOKE INSERT, UPDATE, TRUNCATE, TRIGGER, REFERENCES ON " + testResults + " FROM %s', r.name);\n"
           "        IF r.inserts THEN\n            EXECUTE format('GRANT INSERT (" + textColumns() + ") ON " + testResults
           + " TO %s', r.name);\n        END IF;\n"
           "        IF r.updates THEN\n            EXECUTE format('GRANT UPDATE (" + textColumns() + ") ON " + testResults
           + " TO %s', r.name);\n        END IF;\n    END LOOP;\n"
           "    FOR r IN SELECT DISTINCT " + grantee + " AS name" + others + "'" + changes + "'" + notOwner
           + " AND a.privilege_type <> 'SELECT' LOOP\n"
           "        EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, TRIGGER, REFERENCES ON " + changes + " FROM %s', r.name);\n"
           "    END LOOP;\n"
           "    FOR r IN SELECT DISTINCT " + grantee + " AS name" + others + "'" + replacedTests + "'" + notOwner + " LOOP\n"
           "        EXECUTE format('REVOKE ALL ON " + replacedTests + " FROM %s', r.name);\n    END LOOP;\n"
           "    IF EXISTS (SELECT FROM pg_roles WHERE rolname = '" + role + "') AND current_user <> '" + role + "' THEN\n"
           "        GRANT SELECT, DELETE ON " + testResults + " TO " + role + ";\n"
           "        GRANT INSERT (" + textColumns() + "),\n            UPDATE (" + textColumns() + ") ON " + testResults
           + " TO " + role + ";\n"
           "        GRANT SELECT ON " + quoted(namesTable) + ", " + changes + " TO " + role + ";\n"
           "    END IF;\nEND$$";
}

// Which of the records tables the database has: those of both designs, and
// the replaced tests.
struct TablesThere {
    int older = 0;  // of "Test Results", "Names" and "Changes"
    bool replacedTests = false;
};

Result<TablesThere> tablesThere(Connection& connection)
{
    const auto found = connection.run(
        "SELECT (SELECT count(*) FROM unnest(ARRAY[$1, $2, $3]::text[]) AS wanted(name) WHERE to_regclass(name) IS NOT NULL), "
        "to_regclass($4) IS NOT NULL",
        {quoted(testResultsTable), quoted(namesTable), changes, replacedTests}, {1, 2},
        QStringLiteral("the question for the records tables"));
    if (!found)
        return found.status();
    return TablesThere{int(found->integer(0, 0)), found->bytes(0, 1) == "t"};
}

// The columns of the replaced tests ("Test History"), in order, with their
// types as the server names them: with the two of what a test meant (this
// version's design) or without (the design before, brought up to date).
QByteArray replacedTestsColumns(bool meaning)
{
    QByteArray columns = "\"Entry\" bigint, \"Change\" text, \"By\" text, \"From\" inet, "
                         "\"At\" timestamp with time zone, \"ID\" bigint";
    for (const char* column : (meaning ? testResultsWithMeaningRows() : testResultsRows()).columns)
        columns += ", " + quoted(column) + " text";
    return columns;
}

// The triggers on "Test Results" that fill the replaced tests, as
// replacedTestsStatements() makes them, with the kind each is
// (pg_trigger.tgtype: for each statement; after an UPDATE, after a DELETE,
// before a TRUNCATE).
struct KeepingTrigger {
    const char* name;
    int type;
};
constexpr KeepingTrigger keepingTriggers[] = {
    {"Keep replaced tests", 16},
    {"Keep deleted tests", 8},
    {"Keep truncated tests", 2 | 32},
};

// Tables the program's login owns (its role, or a login that is a member of
// it) would let it change their history: refused, naming them.
Status refuseProgramOwned(Connection& connection)
{
    QStringList owned;
    QString owner;
    const auto found = connection.run(
        "SELECT c.relname, pg_get_userbyid(c.relowner) FROM unnest(ARRAY[$1, $2, $3, $4]::text[]) AS t(name) "
        "JOIN pg_class c ON c.oid = to_regclass(t.name) JOIN pg_roles o ON o.oid = c.relowner "
        "JOIN pg_roles p ON p.rolname = $5 "
        "WHERE o.oid = p.oid OR (NOT o.rolsuper AND pg_has_role(o.oid, p.oid, 'MEMBER')) ORDER BY t.name",
        {quoted(testResultsTable), quoted(namesTable), changes, replacedTests, QByteArray(programRole)}, {-1, 2},
        QStringLiteral("the question for the owners of the records tables"));
    if (!found)
        return found.status();
    for (int row = 0; row < found->rows(); ++row) {
        owned << QString::fromUtf8(found->bytes(row, 0));
        owner = QString::fromUtf8(found->bytes(row, 1));
    }
    if (owned.isEmpty())
        return {};
    return Status::failure(
        Cause::Permission, {},
        QStringLiteral("The records tables (\"%1\") are owned by the program's login \"%2\" (the role \"%3\" or "
                       "a login of it): brought up to date, the history of changed and deleted tests would be the "
                       "program's own to change. Nothing was changed. Give the tables an owner of their own first "
                       "(as the server's superuser, ALTER TABLE \"NAME\" OWNER TO clorvane_owner for each of them), "
                       "then run clorvane-newdb --upgrade as that owner. ")
                .arg(owned.join(QLatin1String("\", \"")), owner, QLatin1String(programRole))
            + connection.where());
}

// Whether the replaced tests ("Test History") the database has are the
// owner's history, as this version makes it: the owner's table, in the
// schema of "Test Results", with the history's columns, filled by the
// enabled triggers on "Test Results" running the owner's function with its
// rights, and neither read nor written by the program's role. Else refused,
// naming what is not so: another login may have made a table of that name
// to stand in for it (before PostgreSQL 15 any login could, in the schema
// public), and nothing would keep the tests it changes.
Status refuseLookAlikeHistory(Connection& connection)
{
    QByteArray expected;
    for (const KeepingTrigger& trigger : keepingTriggers)
        expected += (expected.isEmpty() ? "('" : ", ('") + QByteArray(trigger.name) + "', " + QByteArray::number(trigger.type) + ')';
    const auto found = connection.run(
        "SELECT pg_get_userbyid(h.relowner), pg_get_userbyid(r.relowner), h.relnamespace = r.relnamespace, "
        "h.relkind = 'r', "
        "(SELECT string_agg(quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod), ', ' ORDER BY a.attnum) "
        " FROM pg_attribute a WHERE a.attrelid = h.oid AND a.attnum > 0 AND NOT a.attisdropped), "
        "(SELECT string_agg(e.name || '=' || CASE WHEN t.oid IS NULL THEN 'missing' WHEN t.tgenabled = 'D' THEN 'off' "
        "   WHEN t.tgtype <> e.type THEN 'other' "
        "   WHEN f.proname <> $3 OR f.pronamespace <> r.relnamespace OR f.proowner <> r.relowner OR NOT f.prosecdef "
        "     THEN 'function' ELSE 'ok' END, E'\\n' ORDER BY e.name) "
        " FROM (VALUES " + expected + ") AS e(name, type) "
        " LEFT JOIN pg_trigger t ON t.tgrelid = r.oid AND t.tgname = e.name AND NOT t.tgisinternal "
        " LEFT JOIN pg_proc f ON f.oid = t.tgfoid), "
        "coalesce((SELECT has_table_privilege(p.oid, h.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') "
        "  OR has_any_column_privilege(p.oid, h.oid, 'SELECT, INSERT, UPDATE, REFERENCES') "
        "  FROM pg_roles p WHERE p.rolname = $4), false) "
        "FROM pg_class h, pg_class r WHERE h.oid = to_regclass($1) AND r.oid = to_regclass($2)",
        {replacedTests, testResults, QByteArray(keepFunction).mid(1).chopped(1), QByteArray(programRole)}, {1, 7},
        QStringLiteral("the question for the history of changed tests"));
    if (!found)
        return found.status();
    const QString historyOwner = QString::fromUtf8(found->bytes(0, 0));
    const QString owner = QString::fromUtf8(found->bytes(0, 1));
    QStringList wrong;
    if (historyOwner != owner)
        wrong << QStringLiteral("it belongs to \"%1\", not to \"%2\", the owner of \"%3\"")
                     .arg(historyOwner, owner, QLatin1String(testResultsTable));
    if (found->bytes(0, 2) != "t")
        wrong << QStringLiteral("it is in another schema than \"%1\"").arg(QLatin1String(testResultsTable));
    if (found->bytes(0, 3) != "t")
        wrong << QStringLiteral("it is not a plain table");
    if (found->bytes(0, 4) != replacedTestsColumns(true) && found->bytes(0, 4) != replacedTestsColumns(false))
        wrong << QStringLiteral("its columns are not those of the history");
    for (const QByteArray& line : found->bytes(0, 5).toByteArray().split('\n')) {
        const QString name = QString::fromUtf8(line.left(line.lastIndexOf('=')));
        const QByteArray state = line.mid(line.lastIndexOf('=') + 1);
        if (state == "missing")
            wrong << QStringLiteral("\"%1\" has no trigger \"%2\" that fills it")
                         .arg(QLatin1String(testResultsTable), name);
        else if (state == "off")
            wrong << QStringLiteral("the trigger \"%1\" that fills it is turned off").arg(name);
        else if (state == "other")
            wrong << QStringLiteral("the trigger \"%1\" does not fire when it should").arg(name);
        else if (state == "function")
            wrong << QStringLiteral("the trigger \"%1\" does not run the owner's function %2 with the owner's rights")
                         .arg(name, QString::fromUtf8(keepFunction));
    }
    if (found->bytes(0, 6) == "t")
        wrong << QStringLiteral("the program's role \"%1\" may read or change it").arg(QLatin1String(programRole));
    if (wrong.isEmpty())
        return {};
    return Status::failure(
        Cause::Tampered, {},
        QStringLiteral("The table \"%1\" in the records database is not the history of changed and deleted tests "
                       "this version keeps: %2. Another login may have made it to stand in for the history (up to "
                       "PostgreSQL 14 any login may make tables in the schema public), and tests changed from now on "
                       "would not be kept. Nothing was changed. The owner looks at it (psql: \\d \"%1\"): a "
                       "look-alike is dropped (DROP TABLE \"%1\"), and clorvane-newdb --upgrade then makes the "
                       "history; in the owner's own history, what was changed is put back as Clorvane made it. ")
                .arg(QLatin1String(replacedTestsTable), wrong.join(QLatin1String("; ")))
            + connection.where());
}

// Runs `work` in one transaction on a new connection to `service`: commits
// when it succeeds, rolls back otherwise.
template <class Work>
Status inTransaction(const QString& service, const ServerOptions& options, Work work)
{
    Connection connection(service, options);
    connection.keepToOneSession();  // all of it in one transaction, or nothing
    const auto begun = connection.run("BEGIN", {}, Connection::Kind::Write);
    if (!begun)
        return begun.status();
    if (Status done = work(connection); !done) {
        if (connection.isOpen())  // a lost session took its transaction with it
            connection.run("ROLLBACK", {});
        return done;
    }
    const auto committed = connection.run("COMMIT", {}, Connection::Kind::Write);
    return committed ? Status() : committed.status();
}

Status runAll(Connection& connection, const std::vector<QByteArray>& statements)
{
    for (const QByteArray& statement : statements) {
        const auto done = connection.run(statement, {}, Connection::Kind::Write);
        if (!done)
            return done.status();
    }
    return {};
}

} // namespace

std::vector<QByteArray> serverSchema()
{
    std::vector<QByteArray> sql{pinSearchPath(), testsTableStatement(), listEntryIndexStatement(),
                                instantFunctionStatement(), nameIndexStatement()};
    for (const auto& part : {namesAndChangesStatements(), std::vector<QByteArray>{countFunctionStatement()},
                             countTriggerStatements(), replacedTestsStatements()})
        sql.insert(sql.end(), part.begin(), part.end());
    sql.push_back(rightsStatement());
    for (const QByteArray& statement : poolsStatements())
        sql.push_back(statement);
    return sql;
}

Status createServerTables(const QString& service, const QStringList& names, ServerOptions options)
{
    options.utf8DatabaseOnly = true;
    return inTransaction(service, options, [&](Connection& connection) {
        const auto there = tablesThere(connection);
        if (!there)
            return there.status();
        if (there->older != 0 || there->replacedTests)
            return Status::failure(Cause::NotFound, {},
                                   QStringLiteral("The records tables exist already on the server. ") + connection.where());
        if (Status made = runAll(connection, serverSchema()); !made)
            return made;
        for (const QString& name : names) {
            const auto added = connection.run("INSERT INTO " + quoted(namesTable) + " (" + quoted(nameColumn) + ") VALUES ($1)",
                                              {name.toUtf8()}, Connection::Kind::Write);
            if (!added)
                return added.status();
        }
        return Status();
    });
}

Result<UpgradeReport> upgradeServerTables(const QString& service, ServerOptions options, const MeaningOfOlderTest& older)
{
    options.utf8DatabaseOnly = true;
    UpgradeReport report;
    const Status status = inTransaction(service, options, [&](Connection& connection) {
        const auto there = tablesThere(connection);
        if (!there)
            return there.status();
        if (there->older == 3 && there->replacedTests) {
            if (Status history = refuseLookAlikeHistory(connection); !history)
                return history;
        }
        if (Status owned = refuseProgramOwned(connection); !owned)
            return owned;
        const QByteArray lock = "LOCK TABLE " + testResults + ", " + quoted(namesTable) + ", " + changes
                                + " IN ACCESS EXCLUSIVE MODE";
        const QByteArray dropNameOnly = "DROP INDEX IF EXISTS " + quoteIdentifier(QLatin1String(nameOnlyIndexOnServer));
        std::vector<QByteArray> sql;
        if (there->older == 3 && there->replacedTests) {
            // Of the design that keeps replaced tests: perhaps made before
            // what a test meant was kept, or before the index of a
            // customer's history came in.
            const auto design = designThere(connection);
            if (!design)
                return design.status();
            if (!design->meaning || !design->nameIndex || design->nameOnlyIndex) {
                sql = {lock, pinSearchPath()};
                if (!design->meaning) {
                    const std::vector<QByteArray> meaning = meaningStatements();
                    sql.insert(sql.end(), meaning.begin(), meaning.end());
                }
                sql.insert(sql.end(), {instantFunctionStatement(), nameIndexStatement(), dropNameOnly});
                if (!design->meaning)
                    sql.push_back(rightsStatement());
            }
        } else if (there->older == 3) {
            // No program writes meanwhile; one that does holds this back for
            // the wait only, then the upgrade fails and changes nothing.
            const QByteArray columns = " ADD COLUMN " + quoted(momentColumn) + " text, ADD COLUMN " + quoted(localeColumn) + " text";
            sql = {lock,
                   pinSearchPath(),
                   "ALTER TABLE " + testResults + columns,
                   "DROP INDEX IF EXISTS " + quoteIdentifier(QLatin1String(wholeEntryIndex)),
                   listEntryIndexStatement(),
                   instantFunctionStatement(),
                   nameIndexStatement(),
                   dropNameOnly,
                   countFunctionStatement()};
            const std::vector<QByteArray> kept = replacedTestsStatements();
            sql.insert(sql.end(), kept.begin(), kept.end());
            sql.push_back(rightsStatement());
        } else {
            return Status::failure(Cause::NotFound, {},
                                   QStringLiteral("The records database on the server does not have the tables "
                                                  "\"Test Results\", \"Names\" and \"Changes\" of an earlier version "
                                                  "(%1 of them, %2): there is nothing to bring up to date. Make the "
                                                  "tables with clorvane-newdb service=NAME. ")
                                           .arg(there->older)
                                           .arg(there->replacedTests ? QStringLiteral("and \"Test History\"")
                                                               : QStringLiteral("without \"Test History\""))
                                       + connection.where());
        }
        // Tables made before pool profiles were kept get them in the same
        // transaction, whichever design they are of.
        const Result<bool> pools = hasPoolsTable(connection);
        if (!pools)
            return pools.status();
        if (!*pools) {
            if (sql.empty())
                sql = {lock, pinSearchPath()};
            const std::vector<QByteArray> made = poolsStatements();
            sql.insert(sql.end(), made.begin(), made.end());
        }
        if (Status done = runAll(connection, sql); !done)
            return done;
        report.changed = !sql.empty();
        if (!older)
            return Status();
        if (sql.empty()) {
            if (Status locked = runAll(connection, {lock}); !locked)
                return locked;
        }
        return giveOlderTestsTheirMeaning(connection, older, report);
    });
    if (!status)
        return status;
    return report;
}

} // namespace records
