// The parts of bringing a server's tables up to date that read and give
// the older tests what they meant (postgres_schema.cpp runs them in the
// upgrade's transaction).
#include "core/postgres/postgres_older_tests.h"

#include "core/postgres/postgres_dialect.h"
#include "core/records/records_history.h"
#include "core/records/sql_dialect.h"

#include <limits>

namespace records {

namespace {

const QByteArray testResults = quoted(testResultsTable);

} // namespace

// Gives the tests stored before the tables kept what a test meant (both
// columns null) the meaning `older` finds in their texts, a page at a time
// in key order, in the upgrade's transaction. Only those two columns of
// such tests are written, and only while both are still null; no text of
// a test changes. Not a change of a test, so "Test History" keeps nothing
// of it: its trigger is off for the while, in this transaction only (the
// tables are the owner's, and locked).
Status giveOlderTestsTheirMeaning(Connection& connection, const MeaningOfOlderTest& older, UpgradeReport& report)
{
    const QByteArray keeping = "\"Keep replaced tests\"";
    if (const auto off = connection.run("ALTER TABLE " + testResults + " DISABLE TRIGGER " + keeping, {},
                                        Connection::Kind::Write);
        !off)
        return off.status();
    const QByteArray read = "SELECT " + allColumns(postgresDialect()) + " FROM " + testResults + " WHERE "
                            + quoted(momentColumn) + " IS NULL AND " + quoted(localeColumn) + " IS NULL AND \"ID\" > $1 "
                            "ORDER BY \"ID\" LIMIT $2";
    const QByteArray write = "UPDATE " + testResults + " AS t SET " + quoted(momentColumn) + " = u.moment, "
                             + quoted(localeColumn) + " = u.locale FROM unnest($1::bigint[], $2::text[], $3::text[]) "
                             "AS u(key, moment, locale) WHERE t.\"ID\" = u.key AND t." + quoted(momentColumn)
                             + " IS NULL AND t." + quoted(localeColumn) + " IS NULL";
    const int width = 1 + int(waterTestColumns.size());
    for (std::int64_t after = std::numeric_limits<std::int64_t>::min();;) {
        const auto page = connection.run(read, {QByteArray::number(after), QByteArray::number(upgradePageRows)},
                                         {-1, width}, QStringLiteral("a page of the tests stored before"));
        if (!page)
            return page.status();
        QByteArray keys = "{";
        QByteArray moments = "{";
        QByteArray locales = "{";
        int given = 0;
        for (int row = 0; row < page->rows(); ++row) {
            WaterTest test;
            for (std::size_t i = 0; i < waterTestColumns.size(); ++i) {
                const QByteArrayView bytes = page->bytes(row, int(i) + 1);
                if (!bytes.isNull())
                    test.*waterTestColumns[i].field = QString::fromUtf8(bytes);
            }
            after = page->integer(row, 0);
            const OlderTestMeaning found = older(test);
            if (!found.meaning) {
                ++(found.twoWays ? report.twoWays : report.unread);
                continue;
            }
            const char* comma = given++ == 0 ? "" : ",";
            keys += comma + QByteArray::number(after);
            moments += comma + ('"' + storedMoment(found.meaning->moment) + '"');
            locales += comma + ('"' + found.meaning->locale.toUtf8() + '"');
        }
        if (given > 0) {
            const auto written = connection.run(write, {keys + '}', moments + '}', locales + '}'}, Connection::Kind::Write);
            if (!written)
                return written.status();
            report.given += written->changes();
        }
        if (page->rows() < upgradePageRows)
            break;
    }
    const auto on = connection.run("ALTER TABLE " + testResults + " ENABLE TRIGGER " + keeping, {},
                                   Connection::Kind::Write);
    return on ? Status() : on.status();
}

Result<DesignThere> designThere(Connection& connection)
{
    const auto found = connection.run(
        "SELECT (SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped "
        "AND attname IN ($2, $3)) = 2, to_regclass($4) IS NOT NULL, to_regclass($5) IS NOT NULL",
        {testResults, QByteArray(momentColumn), QByteArray(localeColumn), quoteIdentifier(QLatin1String(nameIndexOnServer)),
         quoteIdentifier(QLatin1String(nameOnlyIndexOnServer))},
        {1, 3}, QStringLiteral("the question for the columns and indexes of the stored tests"));
    if (!found)
        return found.status();
    return DesignThere{found->bytes(0, 0) == "t", found->bytes(0, 1) == "t", found->bytes(0, 2) == "t"};
}

} // namespace records
