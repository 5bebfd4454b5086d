// clorvane-newdb [PATH [NAME...]]
// clorvane-newdb --if-none
//
// Makes a first, empty records file with the tables the program uses,
// offering the given names for filing tests. With no PATH it is made in the
// user's data folder (the folder is made too). Never touches an existing file.
//
// --if-none is what the menu entry runs before the program: when Clorvane
// would find no records file (neither beside the program nor in the data
// folder) it makes the first one in the data folder; otherwise it changes
// nothing. Either way it prints the path of the records file in use.
#include "storage/records_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

int make(const QString& path, const QStringList& names)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        std::fprintf(stderr, "clorvane-newdb: cannot make the folder %s\n", qPrintable(QFileInfo(path).absolutePath()));
        return 1;
    }
    const database::Status status = records::createRecordsFile(path, names);
    if (!status) {
        std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(status.message()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList{QStringLiteral("--if-none")}) {
        QString path = records::databasePath();
        if (path.isEmpty()) {
            path = records::pathInDataFolder();
            if (const int status = make(path, {}); status != 0)
                return status;
        }
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
        return 0;
    }
    if (!args.isEmpty() && args.first().startsWith(u'-')) {
        std::fprintf(stderr, "usage: clorvane-newdb [PATH [NAME...]]\n"
                             "       clorvane-newdb --if-none\n");
        return 2;
    }
    return make(args.isEmpty() ? records::pathInDataFolder() : args.first(), args.mid(1));
}
