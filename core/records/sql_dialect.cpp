#include "core/records/sql_dialect.h"

#include "core/records/pool_profiles.h"

namespace records {

namespace {

// The row as it was asked about, its first value bound as `firstParameter`.
QByteArray unchangedCondition(const SqlDialect& dialect, int firstParameter)
{
    int n = firstParameter;
    QByteArray condition = " WHERE " + dialect.key + " = " + dialect.parameter(n++);
    for (const ColumnBinding& binding : waterTestColumns)
        condition += " AND " + dialect.storedBytes(quoted(binding.column)) + dialect.sameAs + dialect.parameter(n++);
    return condition;
}

} // namespace

QByteArray quoteIdentifier(QAnyStringView name)
{
    QByteArray quoted = name.toString().toUtf8();
    quoted.replace('"', "\"\"");
    return QByteArray("\"") + quoted + '"';
}

QByteArray quoted(const char* name)
{
    return quoteIdentifier(QLatin1String(name));
}

QByteArray joinedExpression(QAnyStringView first, QAnyStringView second, const QString& separator,
                            const QByteArray& table)
{
    QByteArray literal = separator.toUtf8();
    literal.replace('\'', "''");
    const QByteArray of = table.isEmpty() ? QByteArray() : table + '.';
    return QByteArray("coalesce(") + of + quoteIdentifier(first) + ",'') || '" + literal + "' || coalesce(" + of
           + quoteIdentifier(second) + ",'')";
}

QByteArray listEntryExpression(const QByteArray& table)
{
    return joinedExpression(QLatin1String(dateColumn), QLatin1String(nameColumn), QString::fromLatin1(listSeparator),
                            table);
}

const RecordsTable& testResultsRows()
{
    static const RecordsTable table = [] {
        RecordsTable t{testResultsTable, {}};
        for (const ColumnBinding& binding : waterTestColumns)
            t.columns.push_back(binding.column);
        return t;
    }();
    return table;
}

const RecordsTable& testResultsWithMeaningRows()
{
    static const RecordsTable table = [] {
        RecordsTable t = testResultsRows();
        t.columns.push_back(momentColumn);
        t.columns.push_back(localeColumn);
        return t;
    }();
    return table;
}

const RecordsTable& namesRows()
{
    static const RecordsTable table{namesTable, {nameColumn}};
    return table;
}

QByteArray keyAndColumns(const SqlDialect& dialect, const RecordsTable& table)
{
    QByteArray columns = dialect.key;
    for (const char* column : table.columns)
        columns += ", " + quoted(column);
    return columns;
}

QByteArray allColumns(const SqlDialect& dialect, bool meaning)
{
    return keyAndColumns(dialect, meaning ? testResultsWithMeaningRows() : testResultsRows());
}

QByteArray historyOrder(const SqlDialect& dialect, bool meaning)
{
    const QByteArray byKey = dialect.key + " DESC";
    if (!meaning)
        return " ORDER BY " + byKey;
    return " ORDER BY " + dialect.instant(quoted(momentColumn)) + " DESC" + dialect.nullsLast + ", " + byKey;
}

QByteArray pageQuery(const SqlDialect& dialect, const RecordsTable& table, bool afterKey)
{
    return "SELECT " + keyAndColumns(dialect, table) + " FROM " + quoted(table.name)
           + (afterKey ? " WHERE " + dialect.key + " > " + dialect.parameter(2) : QByteArray()) + " ORDER BY "
           + dialect.key + " LIMIT " + dialect.parameter(1);
}

QByteArray insertInto(const SqlDialect& dialect, const RecordsTable& table)
{
    return "INSERT INTO " + quoted(table.name) + " (" + keyAndColumns(dialect, table) + ')';
}

QByteArray insertRowStatement(const SqlDialect& dialect, const RecordsTable& table)
{
    QByteArray values;
    for (int n = 1; n <= int(table.columns.size()) + 1; ++n)
        values += (n == 1 ? "" : ", ") + dialect.parameter(n);
    return insertInto(dialect, table) + " VALUES (" + values + ')';
}

QByteArray sameEntriesExpression(const SqlDialect& dialect, const QByteArray& lines)
{
    return "(SELECT count(*) FROM " + quoted(testResultsTable) + " WHERE "
           + dialect.indexedEquals(listEntryExpression(), listEntryExpression(lines)) + ')';
}

QByteArray lineQuery(const SqlDialect& dialect, LineOrder order, bool fromKey, bool countSame)
{
    const bool older = order == LineOrder::Older;
    const QByteArray where = fromKey ? " WHERE " + dialect.key + (older ? " < " : " > ") + dialect.parameter(3) : QByteArray();
    // How many tests read as each line does: an index lookup a line.
    const QByteArray sameEntries = countSame ? sameEntriesExpression(dialect, "lines") : QByteArray("1");
    return "SELECT " + dialect.key + ", " + quoted(dateColumn) + ", " + quoted(nameColumn) + ", " + sameEntries + " FROM "
           + quoted(testResultsTable) + " AS lines" + where + " ORDER BY " + dialect.key + (older ? " DESC" : " ASC")
           + " LIMIT " + dialect.parameter(1) + " OFFSET " + dialect.parameter(2);
}

QByteArray namesQuery(const SqlDialect& dialect)
{
    return "SELECT " + quoted(nameColumn) + " FROM " + quoted(namesTable) + " WHERE " + quoted(nameColumn)
           + " IS NOT NULL ORDER BY " + dialect.key;
}

QByteArray listSizeQuery(const SqlDialect& dialect)
{
    // One statement reads both at one moment; the count comes from the
    // smallest index without visiting a row.
    const QByteArray table = quoted(testResultsTable);
    return "SELECT (SELECT count(*) FROM " + table + "), (SELECT coalesce(max(" + dialect.key + "), 0) FROM " + table
           + ')';
}

QByteArray newerThanQuery(const SqlDialect& dialect)
{
    return "SELECT count(*) FROM " + quoted(testResultsTable) + " WHERE " + dialect.key + " > " + dialect.parameter(1)
           + " AND " + dialect.key + " <= " + dialect.parameter(2);
}

namespace {

// The tests of the name bound as the first value, byte for byte (no case
// folding, no trimming), as the index on the name answers it.
QByteArray byName(const SqlDialect& dialect)
{
    return " FROM " + quoted(testResultsTable) + " WHERE " + dialect.indexedEquals(quoted(nameColumn), dialect.parameter(1));
}

} // namespace

QByteArray historySizeQuery(const SqlDialect& dialect)
{
    return "SELECT count(*), coalesce(max(" + dialect.key + "), 0)" + byName(dialect);
}

QByteArray historyPageQuery(const SqlDialect& dialect, bool meaning)
{
    // The skipped tests are counted in the index alone: their rows are not read.
    // With `meaning`, the instant after the columns: a test is placed among
    // those with a moment where the records find one in its text.
    const QByteArray instant = meaning ? ", " + dialect.instant(quoted(momentColumn)) + " AS at" : QByteArray();
    return "SELECT " + allColumns(dialect, meaning) + instant + byName(dialect) + " AND " + dialect.key + " <= "
           + dialect.parameter(2) + historyOrder(dialect, meaning) + " LIMIT " + dialect.parameter(3) + " OFFSET "
           + dialect.parameter(4);
}

QByteArray historyValuesQuery(const SqlDialect& dialect, std::size_t column, bool meaning)
{
    QByteArray columns = dialect.key + ", " + quoted(dateColumn) + ", " + quoted(waterTestColumns.at(column).column);
    if (meaning)
        columns += ", " + quoted(momentColumn) + ", " + quoted(localeColumn);
    return "SELECT " + columns + byName(dialect) + " AND " + dialect.key + " <= " + dialect.parameter(2)
           + historyOrder(dialect, meaning) + " LIMIT " + dialect.parameter(3);
}

QByteArray historyPageFromQuery(const SqlDialect& dialect, bool meaning, HistoryFrom from)
{
    const QByteArray key = dialect.key;
    const QByteArray upTo = byName(dialect) + " AND " + key + " <= " + dialect.parameter(2);
    if (!meaning) {
        const bool after = from != HistoryFrom::Start;
        return "SELECT " + allColumns(dialect) + upTo
               + (after ? " AND " + key + " < " + dialect.parameter(3) : QByteArray()) + historyOrder(dialect, false)
               + " LIMIT " + dialect.parameter(after ? 4 : 3);
    }
    // Two runs of the index, each read only as far as the page goes: the
    // tests with a moment, newest first, then those without one, newest
    // stored first. A place among the first is both an instant and a key:
    // the range starts at its instant, and the tests of that very instant
    // with a key not below its own are passed over.
    const QByteArray instant = dialect.instant(quoted(momentColumn));
    const QByteArray columns = allColumns(dialect, true) + ", " + instant + " AS at, ";
    const int limit = from == HistoryFrom::Start ? 3 : from == HistoryFrom::AfterDated ? 5 : 4;
    const QByteArray rows = " LIMIT " + dialect.parameter(limit);
    const QByteArray undated = "SELECT * FROM (SELECT " + columns + "1 AS part" + upTo + " AND " + instant + " IS NULL"
                               + (from == HistoryFrom::AfterUndated ? " AND " + key + " < " + dialect.parameter(3)
                                                                   : QByteArray())
                               + " ORDER BY " + key + " DESC" + rows + ") AS undated";
    if (from == HistoryFrom::AfterUndated)
        return undated;
    const QByteArray place = dialect.instant(dialect.parameter(3));
    const QByteArray dated = "SELECT * FROM (SELECT " + columns + "0 AS part" + upTo + " AND "
                             + (from == HistoryFrom::Start
                                    ? instant + " IS NOT NULL"
                                    : instant + " <= " + place + " AND (" + instant + " < " + place + " OR " + key
                                          + " < " + dialect.parameter(4) + ')')
                             + historyOrder(dialect, true) + rows + ") AS dated";
    // The columns: the key, the 21 of the test, the instant, the part.
    const int width = 1 + int(testResultsWithMeaningRows().columns.size());
    return dated + " UNION ALL " + undated + " ORDER BY " + QByteArray::number(width + 2) + ", "
           + QByteArray::number(width + 1) + " DESC" + dialect.nullsLast + ", 1 DESC" + rows;
}

QByteArray testWithKeyQuery(const SqlDialect& dialect, bool meaning)
{
    return "SELECT " + allColumns(dialect, meaning) + " FROM " + quoted(testResultsTable) + " WHERE " + dialect.key
           + " = " + dialect.parameter(1);
}

QByteArray insertTestStatement(const SqlDialect& dialect, bool meaning)
{
    QByteArray columns;
    QByteArray values;
    int n = 1;
    for (const char* column : (meaning ? testResultsWithMeaningRows() : testResultsRows()).columns) {
        columns += (columns.isEmpty() ? "" : ", ") + quoted(column);
        values += (values.isEmpty() ? "" : ", ") + dialect.parameter(n++);
    }
    return "INSERT INTO " + quoted(testResultsTable) + " (" + columns + ") VALUES (" + values + ')' + dialect.returningKey;
}

QByteArray updateIfUnchangedStatement(const SqlDialect& dialect, const std::vector<std::size_t>& columns, bool locale)
{
    QByteArray assignments;
    int n = 1;
    for (std::size_t column : columns)
        assignments += (assignments.isEmpty() ? "" : ", ") + quoted(waterTestColumns[column].column) + " = " + dialect.parameter(n++);
    if (locale)
        assignments += (assignments.isEmpty() ? "" : ", ") + quoted(localeColumn) + " = " + dialect.parameter(n++);
    return "UPDATE " + quoted(testResultsTable) + " SET " + assignments + unchangedCondition(dialect, n);
}

QByteArray removeIfUnchangedStatement(const SqlDialect& dialect)
{
    return "DELETE FROM " + quoted(testResultsTable) + unchangedCondition(dialect, 1);
}

// ----- Pool profiles

const RecordsTable& poolsRows()
{
    static const RecordsTable table = [] {
        RecordsTable t{poolsTable, {nameColumn}};
        for (const PoolColumn& column : poolColumns)
            t.columns.push_back(column.column);
        return t;
    }();
    return table;
}

namespace {

// The key of the newest profile of the name bound as ?1.
QByteArray newestProfileKey(const SqlDialect& dialect)
{
    return "(SELECT max(" + dialect.key + ") FROM " + quoted(poolsTable) + " WHERE "
           + dialect.indexedEquals(quoted(nameColumn), dialect.parameter(1)) + ')';
}

} // namespace

QByteArray poolProfileQuery(const SqlDialect& dialect)
{
    return "SELECT " + keyAndColumns(dialect, poolsRows()) + " FROM " + quoted(poolsTable) + " WHERE "
           + dialect.indexedEquals(quoted(nameColumn), dialect.parameter(1)) + " ORDER BY " + dialect.key
           + " DESC LIMIT 1";
}

QByteArray updatePoolProfileStatement(const SqlDialect& dialect)
{
    QByteArray assignments;
    int n = 2;
    for (const PoolColumn& column : poolColumns)
        assignments += (assignments.isEmpty() ? "" : ", ") + quoted(column.column) + " = " + dialect.parameter(n++);
    return "UPDATE " + quoted(poolsTable) + " SET " + assignments + " WHERE " + dialect.key + " = "
           + newestProfileKey(dialect);
}

QByteArray insertPoolProfileStatement(const SqlDialect& dialect)
{
    QByteArray columns = quoted(nameColumn);
    QByteArray values = dialect.parameter(1);
    int n = 2;
    for (const PoolColumn& column : poolColumns) {
        columns += ", " + quoted(column.column);
        values += ", " + dialect.parameter(n++);
    }
    return "INSERT INTO " + quoted(poolsTable) + " (" + columns + ") VALUES (" + values + ')' + dialect.returningKey;
}

} // namespace records
