// clorvane-newdb PATH [NAME...]
// Makes a first, empty records file at PATH with the tables the program uses,
// offering the given names for filing tests. Refuses to touch an existing file.
#include "database/records_file.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(u'-')) {
        std::fprintf(stderr, "usage: clorvane-newdb PATH [NAME...]\n");
        return 2;
    }
    const database::Status status = records::createRecordsFile(args.first(), args.mid(1));
    if (!status) {
        std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(status.message()));
        return 1;
    }
    return 0;
}
