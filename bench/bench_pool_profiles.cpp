// Looking up a customer's pool profile by name, as the dosing window does
// when a name is typed (Enter or leaving the box) and as the history's
// report does: the water-test store over the records file's backend (one
// kept connection, as the window keeps its store) against one plain SQLite
// query of the same row by the same index, in the same run, on a records
// file of 1,000,000 stored tests and 100,000 pool profiles.
//
//   bench_pool_profiles --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The file is made once (bench/fixture.h) and reused by later runs.
#include "bench/fixture.h"
#include "core/records/water_test_store.h"
#include "core/sqlite/sqlite_records.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

constexpr int tests = 1'000'000;
constexpr int profiles = 100'000;

QString poolsFixture()
{
    // Beside the stored tests, 100,000 profiles "Pool customer 1" ...
    static const QString path = fixtureWith(
        tests, "pools-100000.mdb",
        QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
            + QByteArray::number(profiles)
            + ") INSERT INTO \"Pools\" (\"Name\", \"Volume\", \"Surface\", \"Sanitiser\", \"FillCalcium\") "
              "SELECT 'Pool customer ' || i, CAST(20000 + i AS TEXT), 'Fibreglass', 'Salt chlorinator', '120' "
              "FROM n");
    return path;
}

// The name looked up in the i-th iteration: spread over the table.
QString nameAt(std::int64_t i)
{
    return QStringLiteral("Pool customer %1").arg(1 + (i * 7919) % profiles);
}

void PoolLookup_Store(benchmark::State& state)
{
    records::WaterTestStore store(std::make_unique<records::SqliteRecords>(poolsFixture()));
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto found = store.poolProfile(nameAt(i++));
        if (!found || !found->has_value())
            benchFailure("profile not found");
        benchmark::DoNotOptimize((*found)->Volume);
    }
}

void PoolLookup_PlainSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(poolsFixture().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        benchFailure("cannot open");
    const char* sql = "SELECT \"ID\", \"Volume\", \"Shape\", \"Length\", \"Width\", \"Shallow\", \"Deep\", \"Surface\", "
                      "\"Sanitiser\", \"FillCalcium\" FROM \"Pools\" WHERE \"Name\" = ?1 ORDER BY \"ID\" DESC LIMIT 1";
    std::int64_t i = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        const QByteArray name = nameAt(i++).toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW)
            benchFailure("row not found");
        QString volume = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        benchmark::DoNotOptimize(volume);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

} // namespace

BENCHMARK(PoolLookup_PlainSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(PoolLookup_Store)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
