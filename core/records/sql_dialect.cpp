#include "core/records/sql_dialect.h"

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

QByteArray joinedExpression(QAnyStringView first, QAnyStringView second, const QString& separator)
{
    QByteArray literal = separator.toUtf8();
    literal.replace('\'', "''");
    return QByteArray("coalesce(") + quoteIdentifier(first) + ",'') || '" + literal + "' || coalesce("
           + quoteIdentifier(second) + ",'')";
}

QByteArray listEntryExpression()
{
    return joinedExpression(QLatin1String(dateColumn), QLatin1String(nameColumn), QString::fromLatin1(listSeparator));
}

QByteArray allColumns(const SqlDialect& dialect)
{
    QByteArray columns = dialect.key;
    for (const ColumnBinding& binding : waterTestColumns)
        columns += ", " + quoted(binding.column);
    return columns;
}

QByteArray lineQuery(const SqlDialect& dialect, LineOrder order, bool fromKey)
{
    const bool older = order == LineOrder::Older;
    const QByteArray where = fromKey ? " WHERE " + dialect.key + (older ? " < " : " > ") + dialect.parameter(3) : QByteArray();
    return "SELECT " + dialect.key + ", " + quoted(dateColumn) + ", " + quoted(nameColumn) + " FROM "
           + quoted(testResultsTable) + where + " ORDER BY " + dialect.key + (older ? " DESC" : " ASC") + " LIMIT "
           + dialect.parameter(1) + " OFFSET " + dialect.parameter(2);
}

QByteArray updateIfUnchangedStatement(const SqlDialect& dialect, const std::vector<std::size_t>& columns)
{
    QByteArray assignments;
    int n = 1;
    for (std::size_t column : columns)
        assignments += (assignments.isEmpty() ? "" : ", ") + quoted(waterTestColumns[column].column) + " = " + dialect.parameter(n++);
    return "UPDATE " + quoted(testResultsTable) + " SET " + assignments + unchangedCondition(dialect, n);
}

QByteArray removeIfUnchangedStatement(const SqlDialect& dialect)
{
    return "DELETE FROM " + quoted(testResultsTable) + unchangedCondition(dialect, 1);
}

} // namespace records
