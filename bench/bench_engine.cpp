// The storage engine against plain SQLite calls doing the same work, on
// records files of 10,000, 100,000 and 1,000,000 stored tests.
//
//   bench_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The files are made once (bench/fixture.h) and reused by later runs.
#include "bench/fixture.h"
#include "core/sqlite/records_file.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace database;

namespace {

QString text(sqlite3_stmt* st, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                             sqlite3_column_bytes(st, column));
}

sqlite3* openPlain(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        benchFailure("cannot open");
    return db;
}

const QString testResults = QStringLiteral("Test Results");

// --- full walks: read Date and Name of every row --------------------------

const QStringList listColumns{QStringLiteral("Date"), QStringLiteral("Name")};

void walkEngine(benchmark::State& state, bool backwards, const QStringList& columns = listColumns)
{
    const QString path = fixture(int(state.range(0)));
    for (auto _ : state) {
        auto db = Database::open(path);
        auto rs = db->openRecordset(testResults, RecordsetType::Dynaset, columns);
        const int date = rs->fieldIndex(u"Date");
        const int name = rs->fieldIndex(u"Name");
        qsizetype chars = 0;
        if (backwards ? rs->moveLast() : rs->moveFirst()) {
            while (!(backwards ? rs->bof() : rs->eof())) {
                chars += records::listEntry(*rs->field(date), *rs->field(name)).size();
                if (!(backwards ? rs->movePrevious() : rs->moveNext()))
                    break;
            }
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void walkPlain(benchmark::State& state, bool backwards)
{
    const QString path = fixture(int(state.range(0)));
    const char* sql = backwards ? "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY rowid DESC"
                                : "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY rowid";
    for (auto _ : state) {
        sqlite3* db = openPlain(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        qsizetype chars = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            chars += (text(st, 0) + QStringLiteral(" - ") + text(st, 1)).size();
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void WalkForward_Engine(benchmark::State& s) { walkEngine(s, false); }
// The same walk over a recordset of all 20 columns.
void WalkForward_EngineAllColumns(benchmark::State& s) { walkEngine(s, false, {}); }
void WalkForward_Sqlite(benchmark::State& s) { walkPlain(s, false); }
void WalkBackward_Engine(benchmark::State& s) { walkEngine(s, true); }
void WalkBackward_Sqlite(benchmark::State& s) { walkPlain(s, true); }

// --- lookup: the first row whose list entry equals a text -----------------
// The wanted entry is the newest row's, the worst case for a walk.

QString newestEntry(int rows)
{
    return dateOf(rows - 1) + QStringLiteral(" - ") + nameOf(rows - 1);
}

void Lookup_Engine(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    const QByteArray wanted = newestEntry(int(state.range(0))).toUtf8();
    for (auto _ : state) {
        auto db = Database::open(path);
        auto rs = db->openRecordset(testResults, RecordsetType::Dynaset);
        const auto found = records::findListEntry(*rs, wanted);
        if (!found.ok() || !found.value())
            benchFailure("lookup missed");
        benchmark::DoNotOptimize(rs->field(u"Temp"));
    }
}

void Lookup_Sqlite(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    const QByteArray wanted = newestEntry(int(state.range(0))).toUtf8();
    const QByteArray sql = "SELECT * FROM \"Test Results\" WHERE "
                           + joinedExpression(u"Date", u"Name", QStringLiteral(" - ")) + " = ?1 ORDER BY rowid LIMIT 1";
    for (auto _ : state) {
        sqlite3* db = openPlain(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        sqlite3_bind_text(st, 1, wanted.constData(), int(wanted.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_ROW)
            benchFailure("lookup missed");
        benchmark::DoNotOptimize(text(st, 3));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

// The same lookup as a walk that compares every row's entry.
void LookupWalk_Engine(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    const QString wanted = newestEntry(int(state.range(0)));
    for (auto _ : state) {
        auto db = Database::open(path);
        auto rs = db->openRecordset(testResults, RecordsetType::Dynaset, listColumns);
        const int date = rs->fieldIndex(u"Date");
        const int name = rs->fieldIndex(u"Name");
        (void)rs->moveFirst();
        while (!rs->eof() && records::listEntry(*rs->field(date), *rs->field(name)) != wanted)
            (void)rs->moveNext();
        if (rs->eof())
            benchFailure("walk missed");
    }
}

void LookupWalk_Sqlite(benchmark::State& state)
{
    const QString path = fixture(int(state.range(0)));
    const QString wanted = newestEntry(int(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = openPlain(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY rowid", -1, &st, nullptr);
        bool found = false;
        while (!found && sqlite3_step(st) == SQLITE_ROW)
            found = text(st, 0) + QStringLiteral(" - ") + text(st, 1) == wanted;
        if (!found)
            benchFailure("walk missed");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

// --- one stored test: AddNew, 19 fields, Update ----------------------------

void AddNewUpdate_Engine(benchmark::State& state)
{
    const QString path = writableCopy(int(state.range(0)));
    const QString value = QStringLiteral("7.4");
    for (auto _ : state) {
        auto db = Database::open(path);
        auto rs = db->openRecordset(testResults, RecordsetType::Dynaset);
        (void)rs->addNew();
        for (const auto& binding : records::waterTestColumns)
            (void)rs->setField(QLatin1String(binding.column), value);
        if (!rs->update())
            benchFailure("update failed");
    }
    QFile::remove(path);
}

void AddNewUpdate_Sqlite(benchmark::State& state)
{
    const QString path = writableCopy(int(state.range(0)));
    QByteArray sql = "INSERT INTO \"Test Results\" (";
    for (const auto& binding : records::waterTestColumns)
        sql += quoteIdentifier(QLatin1String(binding.column)) + ',';
    sql.chop(1);
    sql += ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    for (auto _ : state) {
        sqlite3* db = openPlain(path);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        for (int c = 1; c <= 19; ++c)
            sqlite3_bind_text(st, c, "7.4", 3, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            benchFailure("insert failed");
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QFile::remove(path);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(WalkForward_Engine)->Apply(sizes);
BENCHMARK(WalkForward_Sqlite)->Apply(sizes);
BENCHMARK(WalkForward_EngineAllColumns)->Apply(sizes);
BENCHMARK(WalkBackward_Engine)->Apply(sizes);
BENCHMARK(WalkBackward_Sqlite)->Apply(sizes);
BENCHMARK(Lookup_Engine)->Apply(sizes);
BENCHMARK(Lookup_Sqlite)->Apply(sizes);
BENCHMARK(LookupWalk_Engine)->Apply(sizes);
BENCHMARK(LookupWalk_Sqlite)->Apply(sizes);
BENCHMARK(AddNewUpdate_Engine)->Apply(sizes);
BENCHMARK(AddNewUpdate_Sqlite)->Apply(sizes);

BENCHMARK_MAIN();
