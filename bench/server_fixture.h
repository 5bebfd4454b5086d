#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A records server for the benchmarks: the same stored tests as the records
// file fixture, on a PostgreSQL server the benchmark is given.
//
//   CLORVANE_BENCH_SERVICE      a libpq service for the server's owner or an
//                               administrator, who makes the tables and the
//                               tests; unset: nothing is run on a server
//   CLORVANE_BENCH_SERVER_ROWS  how many tests it holds (default 100,000)
//
// The windows reach the server as they always do, by the service "clorvane"
// of the service files the environment names (PGSERVICEFILE, PGSYSCONFDIR).
// Those files are hidden from the windows except while a benchmark on the
// server runs, so the benchmarks on a records file never meet a server.
// Tables made here are marked as the benchmark's: tables of the same names
// made by anyone else are never dropped or emptied (the benchmark stops).
namespace server_bench {

QString adminService();
int rows();

// Shows the service files the benchmark was started with to the windows,
// or hides them (an empty folder of the benchmark's data instead).
void showServices(bool shown);

// Ready for a benchmark on the server with `rows` tests, the same as those of
// fixture(rows), keys included. A benchmark that `writes` leaves them to be
// made afresh for the next one; made afresh, the tables are vacuumed and
// analysed and a checkpoint is taken, so nothing of the filling is left to
// run while a command is timed.
void prepare(int rows, bool writes);

// Files every `every`-th test under `name` (a customer of rows / every
// tests), as no change of a test; made afresh by the next prepare().
void nameEvery(int every, const char* name);

// The statements the windows' login sent, from pg_stat_statements (the
// server must preload it): forgotten, and read, each with how often it ran.
struct Statement {
    std::int64_t calls = 0;
    std::int64_t rows = 0;  // rows given or changed, in all
    double serverMs = 0;    // the server's own time for it, in all
    QString text;
};
// The server's settings that decide what a write costs.
QString durability();
void forgetStatements();
// Stores a test as another program would (the administrator's login).
void storeAsAnotherProgram();
std::vector<Statement> statementsSent();

} // namespace server_bench
