#include "core/records/records_backend.h"

namespace records {

namespace {

QByteArray quoted(const char* name)
{
    return database::quoteIdentifier(QLatin1String(name));
}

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
