#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// clorvane-newdb (CLORVANE_NEWDB) run as a user runs it: its exit code (-1
// when it did not end by itself within two minutes) and what it printed.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

inline Run newdb(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(CLORVANE_NEWDB), arguments);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
