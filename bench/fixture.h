#pragma once

#include <QString>

// Records files of a given number of stored tests for the benchmarks, made
// once under CLORVANE_BENCH_DATA (default: "bench-data" in the working
// folder) and reused by later runs.

QString dataFolder();
// The date and name of the i-th stored test of a fixture.
QString dateOf(int i);
QString nameOf(int i);
// The moment dateOf(i) names, as the records keep it ("2011-02-03T04:05:06+10:00"),
// or the empty text for every 50th test, stored without one.
QString momentOf(int i);
// The path of the fixture with `rows` stored tests.
QString fixture(int rows);
// A fresh copy of it, for benchmarks that write.
QString writableCopy(int rows);
// A copy of the fixture with `rows` stored tests changed by `sql`, made once
// as `name` beside it.
QString fixtureWith(int rows, const char* name, const QByteArray& sql);
// The baseline the windows are measured against: every list line of the file
// at `path`, newest first, from one plain SQLite query; gives their number.
qsizetype listLinesPlainQuery(const QString& path);
// Ends the benchmark program with a message.
[[noreturn]] void benchFailure(const char* what);
// The peak resident memory of this process so far (VmHWM), in MiB.
double peakMiB();
