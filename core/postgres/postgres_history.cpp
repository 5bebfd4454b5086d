// A customer's history on a records server: PostgresRecords' queries of one
// name's tests, each one statement with bound values under the call's
// deadline, answered from the index on the digest of "Name" and the key.
#include "core/postgres/postgres_records.h"
#include "core/postgres/postgres_dialect.h"
#include "core/records/sql_dialect.h"

using records::Result;
using records::Status;

namespace records {

namespace {

// The index holds the name's digest; the name itself is compared too (two
// names may share one), byte for byte as the server compares equal texts.
QByteArray byName()
{
    return " FROM " + quoted(testResultsTable) + " WHERE md5(" + quoted(nameColumn) + ") = md5($1) AND "
           + quoted(nameColumn) + " = $1";
}

// The server keeps valid UTF-8 without NUL only: no test is filed under
// another name.
bool mayBeStored(QByteArrayView name)
{
    return name.isValidUtf8() && !name.contains('\0');
}

std::int64_t integerOf(const std::optional<QByteArray>& bytes)
{
    return bytes ? bytes->toLongLong() : 0;
}

FieldValue textOf(const std::optional<QByteArray>& bytes)
{
    return bytes ? FieldValue(QString::fromUtf8(*bytes)) : std::nullopt;
}

StoredTest storedTestOf(const std::vector<std::optional<QByteArray>>& row)
{
    StoredTest test;
    test.key = integerOf(row.at(0));
    for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
        test.fields.*waterTestColumns[i].field = textOf(row.at(i + 1));
        test.stored[i] = row.at(i + 1);
    }
    return test;
}

} // namespace

Result<RecordsBackend::ListSize> PostgresRecords::historySize(QByteArrayView name)
{
    if (!mayBeStored(name))
        return ListSize{};
    const auto rows = rowsOf("SELECT count(*), coalesce(max(\"ID\"), 0)" + byName(), {name.toByteArray()});
    if (!rows)
        return rows.status();
    if (rows->size() != 1)
        return Status::failure(Cause::Failed, {}, QStringLiteral("The records server gave no count of the tests. ") + where());
    return ListSize{integerOf(rows->front().at(0)), integerOf(rows->front().at(1))};
}

Result<std::vector<HistoryTest>> PostgresRecords::historyPage(QByteArrayView name, std::int64_t upToKey,
                                                              std::int64_t skip, int limit)
{
    if (!mayBeStored(name))
        return std::vector<HistoryTest>();
    const auto rows = rowsOf("SELECT " + allColumns(postgresDialect()) + byName() + " AND \"ID\" <= $2 ORDER BY \"ID\" DESC LIMIT $3 OFFSET $4",
                             {name.toByteArray(), QByteArray::number(upToKey), QByteArray::number(limit),
                              QByteArray::number(skip)});
    if (!rows)
        return rows.status();
    std::vector<HistoryTest> tests;
    tests.reserve(rows->size());
    for (const auto& row : *rows) {
        StoredTest stored = storedTestOf(row);
        tests.push_back(HistoryTest{stored.key, std::move(stored.fields)});
    }
    return tests;
}

Result<std::vector<HistoryValue>> PostgresRecords::historyValues(QByteArrayView name, std::size_t column,
                                                                 std::int64_t upToKey, int limit)
{
    if (!mayBeStored(name))
        return std::vector<HistoryValue>();
    const auto rows = rowsOf("SELECT \"ID\", " + quoted(dateColumn) + ", " + quoted(waterTestColumns.at(column).column) + byName()
                                 + " AND \"ID\" <= $2 ORDER BY \"ID\" DESC LIMIT $3",
                             {name.toByteArray(), QByteArray::number(upToKey), QByteArray::number(limit)});
    if (!rows)
        return rows.status();
    std::vector<HistoryValue> values;
    values.reserve(rows->size());
    for (const auto& row : *rows)
        values.push_back(HistoryValue{integerOf(row.at(0)), textOf(row.at(1)), textOf(row.at(2))});
    return values;
}

Result<std::optional<StoredTest>> PostgresRecords::testWithKey(std::int64_t key)
{
    const auto rows = rowsOf("SELECT " + allColumns(postgresDialect()) + " FROM " + quoted(testResultsTable) + " WHERE \"ID\" = $1",
                             {QByteArray::number(key)});
    if (!rows)
        return rows.status();
    if (rows->empty())
        return std::optional<StoredTest>();
    return std::optional<StoredTest>(storedTestOf(rows->front()));
}

} // namespace records
