// The stored tests on a records server: PostgresRecords, each call one
// statement with bound values on the one connection.
#include "core/postgres/postgres_records.h"

#include "core/postgres/postgres_connection.h"
#include "core/postgres/postgres_dialect.h"
#include "core/records/message_text.h"

namespace records {

namespace {

using Connection = ServerConnection;

ServerOptions programOptions(ServerOptions options)
{
    options.utf8DatabaseOnly = true;
    options.currentTablesOnly = true;
    return options;
}

// The values as the server takes them: texts, a number as its digits.
Values textValues(const SqlValues& values)
{
    Values texts;
    texts.reserve(values.size());
    for (const SqlValue& value : values) {
        if (const auto* text = std::get_if<QByteArray>(&value))
            texts.emplace_back(*text);
        else if (const auto* number = std::get_if<std::int64_t>(&value))
            texts.emplace_back(QByteArray::number(*number));
        else
            texts.emplace_back(std::nullopt);
    }
    return texts;
}

// A row of an answer, as the records read it. A column the answer does not
// have, or a key or count that is not a whole number, is never read: it is
// noted, and the read fails once the row is seen.
class AnswerRow final : public SqlRow {
public:
    AnswerRow(const Connection::Answer& answer, int row) : answer_(answer), row_(row) {}
    QByteArrayView bytes(int column) const override
    {
        if (!answer_.has(row_, column))
            missing_ = column;
        return answer_.bytes(row_, column);
    }
    std::int64_t integer(int column) const override
    {
        const std::optional<std::int64_t> number = answer_.number(row_, column);
        if (!number)
            missing_ = column;
        return number.value_or(0);
    }
    // The first column read that was not there (or no number), if any.
    std::optional<int> missing() const { return missing_; }

private:
    const Connection::Answer& answer_;
    int row_;
    mutable std::optional<int> missing_;
};

} // namespace

PostgresRecords::PostgresRecords(QString service, ServerOptions options)
    : SqlRecords(postgresDialect()), service_(service),
      connection_(std::make_unique<Connection>(std::move(service), programOptions(options)))
{
}

PostgresRecords::~PostgresRecords() = default;

QString PostgresRecords::where() const
{
    return connection_->where();
}

QString PostgresRecords::connectionSecurity() const
{
    return connection_->security();
}

Status PostgresRecords::read(const QByteArray& sql, const SqlValues& values, const OnRow& onRow)
{
    const auto answer = connection_->run(sql, textValues(values));
    if (!answer)
        return answer.status();
    for (int row = 0; row < answer->rows(); ++row) {
        const AnswerRow read(*answer, row);
        onRow(read);
        if (const std::optional<int> column = read.missing())
            return Status::failure(Cause::Tampered, {},
                                   QStringLiteral("The records server answered with %1, and column %2 of row %3 "
                                                  "is not there or not the number it should be: a rule, trigger or "
                                                  "view of the database's owner changes what the records tables "
                                                  "answer. Nothing was read from the answer. ")
                                           .arg(counted(answer->columns(), "column"))
                                           .arg(*column + 1)
                                           .arg(row + 1)
                                       + connection_->where());
    }
    return {};
}

Result<std::int64_t> PostgresRecords::insertRow(const QByteArray& sql, const SqlValues& values)
{
    return insert(sql, values, true);
}

Result<std::int64_t> PostgresRecords::insertPoolRow(const QByteArray& sql, const SqlValues& values)
{
    return insert(sql, values, false);
}

Result<int> PostgresRecords::changeRow(const QByteArray& sql, const SqlValues& values)
{
    return change(sql, values, true);
}

Result<int> PostgresRecords::changePoolRow(const QByteArray& sql, const SqlValues& values)
{
    return change(sql, values, false);
}

Result<std::int64_t> PostgresRecords::insert(const QByteArray& sql, const SqlValues& values, bool countsAsChange)
{
    const auto answer = connection_->run(sql, textValues(values), Connection::Kind::Write);
    if (!answer)
        return answer.status();
    if (countsAsChange)
        ++ownWrites_;
    // RETURNING gives the row stored: no row, and no row inserted, is a
    // test the owner's trigger (or rule) kept back.
    if (answer->rows() == 0 && answer->changes() == 0)
        return Status::failure(Cause::Tampered, {},
                               QStringLiteral("The records server answered the new test with no row: a trigger or "
                                              "rule of the database's owner kept it from being stored. Nothing was "
                                              "stored. Ask the database's owner about it. ")
                                   + connection_->where());
    const std::optional<std::int64_t> key = answer->rows() == 1 && answer->columns() == 1 ? answer->number(0, 0)
                                                                                           : std::nullopt;
    if (!key) {
        Status unknown = Status::failure(
            Cause::Tampered, {},
            QStringLiteral("The records server answered the new test with %1 and %2, not its key: a trigger or "
                           "rule of the database's owner changes what it answers. The test may have been stored or "
                           "not: read the list again to see. ")
                    .arg(counted(answer->rows(), "row"), counted(answer->columns(), "column"))
                + connection_->where());
        return unknown.markMayHaveBeenWritten();
    }
    return *key;
}

Result<int> PostgresRecords::change(const QByteArray& sql, const SqlValues& values, bool countsAsChange)
{
    const auto answer = connection_->run(sql, textValues(values), Connection::Kind::Write);
    if (!answer)
        return answer.status();
    if (countsAsChange)
        ++ownWrites_;
    return answer->changes();
}

Result<bool> PostgresRecords::keepsMeaning()
{
    // Found as the connection opened: opened first where it is not.
    if (Status open = connection_->ready(); !open)
        return open;
    return connection_->keepsMeaning();
}

Result<std::int64_t> PostgresRecords::changeMarker()
{
    // The counter is bumped once by every statement that writes either
    // table, at its commit: this backend's own are taken off again.
    const auto answer = connection_->run("SELECT \"Count\" FROM " + quoted(changesTable), {});
    if (!answer)
        return answer.status();
    if (answer->rows() == 0)
        return Status::failure(Cause::TableMissing, {}, QStringLiteral("The change counter of the records database is missing. ")
                                                 + connection_->where());
    if (Status fits = connection_->checkShape(*answer, {1, 1}, QStringLiteral("the question for the change counter")); !fits)
        return fits;
    const std::optional<std::int64_t> count = answer->number(0, 0);
    if (!count)
        return Status::failure(Cause::Tampered, {},
                               QStringLiteral("The change counter of the records database holds no number. ")
                                   + connection_->where());
    return (connection_->openings() << 40) + *count - ownWrites_;
}

} // namespace records
