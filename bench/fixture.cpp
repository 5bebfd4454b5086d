#include "core/records/sql_dialect.h"
#include "bench/fixture.h"

#include "core/sqlite/records_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using records::quoteIdentifier;

QString dataFolder()
{
    const QByteArray folder = qgetenv("CLORVANE_BENCH_DATA");
    return folder.isEmpty() ? QDir::current().filePath(QStringLiteral("bench-data")) : QString::fromLocal8Bit(folder);
}

QString dateOf(int i)
{
    // One test a minute or so, written like the clock line.
    return QStringLiteral("%1/%2/20%3 %4:%5:%6 %7")
        .arg(i % 28 + 1)
        .arg(i / 28 % 12 + 1)
        .arg(10 + i / 336 % 16)
        .arg(i % 12 + 1)
        .arg(i / 12 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 2 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString momentOf(int i)
{
    // What dateOf(i) meant on a PC in Queensland; every 50th test stored
    // without (as an earlier version stored them).
    if (i % 50 == 0)
        return QString();
    return QStringLiteral("20%1-%2-%3T%4:%5:%6+10:00")
        .arg(10 + i / 336 % 16)
        .arg(i / 28 % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
        .arg(i % 12 + 1 - (i % 12 + 1 == 12 ? 12 : 0) + (i % 2 ? 12 : 0), 2, 10, QLatin1Char('0'))
        .arg(i / 12 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'));
}

QString nameOf(int i)
{
    static const char* const names[] = {"Smith", "Nguyen", "Jones", "Papadopoulos", "Williams", "O'Neil", "Brown",
                                        "Kowalski", "Taylor", "Chen"};
    return QString::fromLatin1(names[i % 10]) + QString::number(i % 97);
}

void benchFailure(const char* what)
{
    std::fprintf(stderr, "bench_sqlite_records: %s\n", what);
    std::exit(1);
}

// A records file of `rows` stored tests; made on first use.
QString fixture(int rows)
{
    static std::map<int, QString> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    QDir().mkpath(dataFolder());
    const QString path = QDir(dataFolder()).filePath(QStringLiteral("tests-%1.mdb").arg(rows));
    if (!QFile::exists(path)) {
        const QString building = path + QStringLiteral(".part");
        QFile::remove(building);
        if (!records::createRecordsFile(building))
            benchFailure("cannot create the fixture");
        sqlite3* db = nullptr;
        sqlite3_open_v2(building.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        QByteArray sql = "INSERT INTO \"Test Results\" (";
        QByteArray values;
        for (const char* column : records::testResultsWithMeaningRows().columns) {
            sql += quoteIdentifier(QLatin1String(column)) + ',';
            values += "?,";
        }
        sql.chop(1);
        values.chop(1);
        sql += ") VALUES (" + values + ')';
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr);
        for (int i = 0; i < rows; ++i) {
            const QByteArray texts[] = {dateOf(i).toUtf8(), nameOf(i).toUtf8(), "29", "250", "100",
                                        QByteArray::number(7.2 + i % 10 / 10.0), "0.1", "40", "5",
                                        "1.5", "2", "300", "0.1", "0", "0", "", "", "1200",
                                        i % 5 ? QByteArray() : QByteArray("Filter cleaned; skimmer basket replaced")};
            for (int c = 0; c < 19; ++c)
                sqlite3_bind_text(insert, c + 1, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
            const QByteArray moment = momentOf(i).toLatin1();
            if (moment.isEmpty()) {
                sqlite3_bind_null(insert, 20);
                sqlite3_bind_null(insert, 21);
            } else {
                sqlite3_bind_text(insert, 20, moment.constData(), int(moment.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 21, "en_AU", 5, SQLITE_STATIC);
            }
            if (sqlite3_step(insert) != SQLITE_DONE)
                benchFailure("cannot fill the fixture");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QFile::rename(building, path);
    }
    made[rows] = path;
    return path;
}

// A copy for the writing benchmarks, so the shared fixture stays as made.
QString writableCopy(int rows)
{
    const QString copy = QDir(dataFolder()).filePath(QStringLiteral("tests-%1-write.mdb").arg(rows));
    QFile::remove(copy);
    if (!QFile::copy(fixture(rows), copy))
        benchFailure("cannot copy the fixture");
    return copy;
}


QString fixtureWith(int rows, const char* name, const QByteArray& sql)
{
    const QString path = QFileInfo(fixture(rows)).dir().filePath(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        QFile::copy(fixture(rows), path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            benchFailure("cannot change the fixture");
        sqlite3_close(db);
    }
    return path;
}

qsizetype listLinesPlainQuery(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"Date\", \"Name\" FROM \"Test Results\" ORDER BY rowid DESC", -1, &st, nullptr);
    QStringList lines;
    const auto text = [st](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    };
    while (sqlite3_step(st) == SQLITE_ROW)
        lines << text(0) + QStringLiteral(" - ") + text(1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return lines.size();
}

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}
