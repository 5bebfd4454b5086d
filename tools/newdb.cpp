// clorvane-newdb [PATH [NAME...]]
// clorvane-newdb service=SERVICE [NAME...]
// clorvane-newdb --if-none
// clorvane-newdb --copy SOURCE TARGET
// clorvane-newdb --upgrade [--locale NAME]... service=SERVICE | PATH
// clorvane-newdb --help | --version
//
// Makes a first, empty records file with the tables the program uses,
// offering the given names for filing tests. With no PATH it is made in the
// user's data folder (the folder is made too). Never touches an existing file.
// The file is made readable and writable by the user alone (0600), and every
// folder made on the way is the user's alone too (0700), whatever the umask;
// an existing folder keeps its mode.
//
// service=SERVICE makes the tables on the empty database of a PostgreSQL
// server instead, reached through that libpq connection service (the admin's
// pg_service.conf, the password in ~/.pgpass); it refuses a database that
// has them already.
//
// --if-none is what the menu entry runs before the program: when Clorvane
// would find no records (no records server's service defined, no file beside
// the program nor in the data folder) it makes the first file in the data
// folder; otherwise it changes nothing. Either way it prints where the
// records in use are (the path, or service=clorvane). A service file that
// cannot be read (it may define the service) makes it fail, making nothing.
//
// --copy SOURCE TARGET copies the stored tests and the names, each a records
// file's path or service=SERVICE, into a new records file or a server
// database without the tables or with them empty (no key of a test ever
// given there), all or nothing (see
// core/backends/copy_ends.h). Exit status 3: the outcome is unknown (a server's
// COMMIT whose answer was lost).
//
// --upgrade service=SERVICE brings a server's tables made by an earlier
// version to this version's design, keeping every test (see
// upgradeServerTables); --upgrade PATH does the same for a records file
// (upgradeRecordsFile): the columns of what a test meant, the index a
// customer's history is read by, the table of pool profiles. With --locale
// NAME (once or more), the tests stored before without a moment and a
// locale are given them where their Date reads as exactly one moment in the
// formats named (history::meaningOfOlderTest); no stored text changes.
#include "business_settings.h"
#include "core/postgres/postgres_records.h"
#include "core/backends/copy_ends.h"
#include "core/history/test_meaning.h"
#include "core/records/message_text.h"
#include "core/records/records_history.h"
#include "core/sqlite/records_file.h"
#include "core/backends/open_records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr char usage[] = "usage: clorvane-newdb [PATH [NAME...]]\n"
                         "       clorvane-newdb service=SERVICE [NAME...]\n"
                         "       clorvane-newdb --if-none\n"
                         "       clorvane-newdb --copy SOURCE TARGET\n"
                         "       clorvane-newdb --upgrade [--locale NAME]... service=SERVICE | PATH\n"
                         "       clorvane-newdb --help | --version\n";

void printHelp()
{
    std::printf("%s\n"
                "Makes a first, empty Clorvane records file (SQLite, tables \"Test Results\" and\n"
                "Names) at PATH, offering each NAME for filing tests. Without PATH it is made in\n"
                "the user's data folder, $XDG_DATA_HOME/clorvane/clorvane.mdb (by default\n"
                "~/.local/share/clorvane/clorvane.mdb). An existing file is never touched.\n"
                "The file is readable by its owner only (mode 0600); folders made for it, 0700.\n"
                "A folder that another user owns or other users can write to is refused.\n"
                "\n"
                "With service=SERVICE the tables are made on the empty database of a\n"
                "PostgreSQL server instead, reached through that libpq connection service\n"
                "(pg_service.conf; the password in ~/.pgpass). A database that has them\n"
                "already, or not in UTF-8, is never touched. Run by the tables' owner, it\n"
                "grants the role clorvane (the program's login, or the group of the shop's\n"
                "logins) what the program does: reading and writing the stored tests (never\n"
                "their keys), reading the names. Every test overwritten or deleted is kept\n"
                "in the table \"Test History\", with the login and the time, for the owner.\n"
                "\n"
                "  --if-none  make the file in the data folder only when Clorvane would find\n"
                "             no records (no file, and no connection service \"clorvane\");\n"
                "             print where the records in use are; a service file that\n"
                "             cannot be read is refused, and nothing is made\n"
                "  --copy SOURCE TARGET\n"
                "             copy the stored tests and the names, keys and order kept, from\n"
                "             SOURCE to TARGET, each a records file PATH or service=SERVICE:\n"
                "             into a new file (made as above), or a server database without\n"
                "             the tables (they are made) or with them empty and no key of a\n"
                "             test ever given there, one copy at a\n"
                "             time. All or nothing: one transaction, checked against the\n"
                "             source before it commits; a server session lost on either end\n"
                "             fails the copy. A new file is written as TARGET.copying-XXXXXX\n"
                "             and named TARGET only when complete. The source is only read.\n"
                "             Texts a server cannot store (not UTF-8, NUL) are listed and\n"
                "             nothing is written. Back in a file, the records are used only\n"
                "             where the service \"clorvane\" is no longer defined: remove its\n"
                "             section on every PC (see clorvane-newdb(1)).\n"
                "  --upgrade service=SERVICE\n"
                "             bring the tables a server database got from an earlier version\n"
                "             to this version's design (the history of changed and deleted\n"
                "             tests, the program's narrower rights, the moment and regional\n"
                "             format kept with each test, the index a customer's history is\n"
                "             read by, the pool profiles of the dosing plan), keeping every\n"
                "             test, key and name; one transaction.\n"
                "             Run by the tables' owner.\n"
                "  --upgrade PATH\n"
                "             the same for the records file at PATH, made by an earlier\n"
                "             version (a file without it works as before); no text of a test\n"
                "             changes. Run it while Clorvane is closed.\n"
                "  --locale NAME\n"
                "             with --upgrade, once or more: the regional formats (en_AU,\n"
                "             en_US, de_DE...) the tests stored before were written in. Each\n"
                "             such test without a moment is given the moment its date names\n"
                "             and the first format named it reads in, where it reads as\n"
                "             exactly one moment in them; a date that reads in none, or as\n"
                "             two moments (01/10/2026 in en_AU and en_US), is left as it was\n"
                "             and counted. No stored text changes.\n"
                "  --help     show this help and exit\n"
                "  --version  show the version and exit\n"
                "\n"
                "Exit status: 0 made (or found, with --if-none; copied, with --copy; brought\n"
                "up to date or found so, with --upgrade); 1 not made (not copied, not\n"
                "brought up to date); 2 wrong arguments; 3 with --copy, the connection to\n"
                "the server was lost after COMMIT was sent: copied, or not (the message\n"
                "says how to see which).\n",
                usage);
}

// Makes `folder` and whatever of its parents is missing, each with mode 0700
// (the umask may take no bit off the owner's and add none for others); those
// it made are added to `made`, the outermost first.
bool makeFolders(const QString& folder, QStringList* made = nullptr)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists()) {
        errno = ENOTDIR;  // a file of that name
        return false;
    }
    const QString path = info.absoluteFilePath();
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makeFolders(parent, made))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), S_IRWXU) != 0)
        return errno == EEXIST && QFileInfo(path).isDir();  // made by another meanwhile: left as it is
    if (made)
        *made << path;
    return ::chmod(native.constData(), S_IRWXU) == 0;
}

int make(const QString& path, const QStringList& names)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolders(folder)) {
        std::fprintf(stderr, "clorvane-newdb: cannot make the folder %s: %s\n", qPrintable(folder), std::strerror(errno));
        return 1;
    }
    const records::Status status = records::createRecordsFile(path, names);
    if (!status) {
        std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(status.message()));
        return 1;
    }
    return 0;
}

// A service named by a connection string or URI (a password and all)
// instead of its name: said, without what follows its "=", as wrong
// arguments.
bool refusedServiceName(const records::Location& place)
{
    if (!place.onServer() || records::Location::isServiceName(place.service))
        return false;
    std::fprintf(stderr,
                 "clorvane-newdb: a service is a name, not a connection string: '%s' is not one. Put its settings "
                 "in its section of pg_service.conf and its password in ~/.pgpass, and give service=NAME\n%s",
                 qPrintable(place.text()), usage);
    return true;
}

// Copies the records from one place to another; a new records file gets its
// folders as make() does, and a failed copy leaves none of them behind.
int copy(const QString& sourceArgument, const QString& targetArgument)
{
    const records::Location source = records::Location::parse(sourceArgument);
    const records::Location target = records::Location::parse(targetArgument);
    for (const records::Location& place : {source, target}) {
        if (refusedServiceName(place))
            return 2;
        if (place.name().isEmpty()) {
            std::fprintf(stderr, "clorvane-newdb: no %s named in '%s'\n%s",
                         place.onServer() ? "service" : "file",
                         qPrintable(&place == &source ? sourceArgument : targetArgument), usage);
            return 2;
        }
    }
    QStringList madeFolders;
    if (!target.onServer()) {
        const QString folder = QFileInfo(target.name()).absolutePath();
        if (!makeFolders(folder, &madeFolders)) {
            const int error = errno;
            for (auto made = madeFolders.crbegin(); made != madeFolders.crend(); ++made)
                QDir().rmdir(*made);
            std::fprintf(stderr, "clorvane-newdb: cannot make the folder %s: %s\n", qPrintable(folder), std::strerror(error));
            return 1;
        }
    }
    const records::CopyReport report = records::copyRecords(source, target);
    if (!report.status) {
        for (auto made = madeFolders.crbegin(); made != madeFolders.crend(); ++made)
            QDir().rmdir(*made);  // only while empty
        std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(report.status.message()));
        return report.status.mayHaveBeenWritten() ? 3 : 1;
    }
    std::printf("Copied %s and %s from the %s to the %s.\n", qPrintable(records::counted(report.tests, "test")),
                qPrintable(records::counted(report.names, "name")), qPrintable(source.described()),
                qPrintable(target.described()));
    if (report.pools != 0)
        std::printf("Copied %s too.\n", qPrintable(records::counted(report.pools, "pool profile")));
    return 0;
}

// What an upgrade did, in words: whether the design changed, and what the
// tests stored before were given.
void printUpgraded(const QString& what, const records::UpgradeReport& report, const QStringList& locales)
{
    if (report.changed)
        std::printf("%s brought up to date: every test is kept, it keeps pool profiles now (the table \"Pools\"), "
                    "and each test stored from now on keeps its moment and the regional format it was written in.\n",
                    qPrintable(what));
    else if (locales.isEmpty())
        std::printf("%s up to date already: nothing was changed.\n", qPrintable(what));
    else
        std::printf("%s up to date already.\n", qPrintable(what));
    if (locales.isEmpty())
        return;
    const bool one = report.given == 1;
    std::printf("%s stored before %s given the moment %s, in the first of these regional formats %s in: %s.\n",
                qPrintable(records::counted(report.given, "test")), one ? "was" : "were",
                one ? "its date names" : "their dates name", one ? "it reads" : "they read",
                qPrintable(locales.join(QStringLiteral(", "))));
    if (report.unread > 0)
        std::printf("%s left as %s: %s in none of those formats.\n", qPrintable(records::counted(report.unread, "test")),
                    report.unread == 1 ? "it was" : "they were", report.unread == 1 ? "its date reads" : "their dates read");
    if (report.twoWays > 0)
        std::printf("%s left as %s: %s two ways in those formats (the day and the month may be either).\n",
                    qPrintable(records::counted(report.twoWays, "test")), report.twoWays == 1 ? "it was" : "they were",
                    report.twoWays == 1 ? "its date reads" : "their dates read");
}

// Brings a records file, or the server's tables, up to this version's design.
int upgrade(const records::Location& place, const QStringList& locales)
{
    records::MeaningOfOlderTest older;
    if (!locales.isEmpty()) {
        std::vector<QLocale> formats;
        for (const QString& name : locales)
            formats.push_back(*records::readLocale(name));
        older = [formats](const records::WaterTest& test) { return history::meaningOfOlderTest(test, formats); };
    }
    const auto upgraded = place.onServer() ? records::upgradeServerTables(place.name(), {}, older)
                                           : records::upgradeRecordsFile(place.name(), older);
    if (!upgraded) {
        std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(upgraded.status().message()));
        return 1;
    }
    printUpgraded(place.onServer() ? QStringLiteral("The records tables of service \"%1\" are").arg(place.name())
                                   : QStringLiteral("The records file %1 is").arg(QDir::toNativeSeparators(place.name())),
                  *upgraded, locales);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")}) {
        printHelp();
        return 0;
    }
    if (args == QStringList{QStringLiteral("--version")}) {
        std::printf("clorvane-newdb %s\n", business::version);
        return 0;
    }
    if (args == QStringList{QStringLiteral("--if-none")}) {
        // A shop's records server, when its service is defined, is where
        // Clorvane keeps the tests: no file is made beside it.
        const records::Location location = records::recordsLocation();
        if (!location.problem.isEmpty()) {
            // The records may be on a server: a file made now would split them.
            std::fprintf(stderr, "clorvane-newdb: %s Nothing was made.\n", qPrintable(location.problem));
            return 1;
        }
        if (location.onServer()) {
            std::printf("%s\n", qPrintable(location.text()));
            return 0;
        }
        QString path = records::databasePath();
        if (path.isEmpty()) {
            path = records::pathInDataFolder();
            if (const int status = make(path, {}); status != 0)
                return status;
        }
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
        return 0;
    }
    if (!args.isEmpty() && args.first() == u"--copy") {
        if (args.size() != 3) {
            std::fprintf(stderr, "clorvane-newdb: --copy takes a SOURCE and a TARGET\n%s", usage);
            return 2;
        }
        return copy(args.at(1), args.at(2));
    }
    if (!args.isEmpty() && args.first() == u"--upgrade") {
        QStringList rest = args.mid(1);
        QStringList locales;
        while (rest.size() >= 2 && rest.first() == u"--locale") {
            const QString name = rest.at(1);
            if (!records::readLocale(name)) {
                std::fprintf(stderr, "clorvane-newdb: '%s' is not the name of a regional format (such as en_AU, "
                                     "en_US or de_DE)\n%s",
                             qPrintable(name), usage);
                return 2;
            }
            if (!locales.contains(name))
                locales << name;
            rest = rest.mid(2);
        }
        if (rest.size() != 1 || rest.first().isEmpty() || rest.first() == u"service=") {
            std::fprintf(stderr, "clorvane-newdb: --upgrade takes service=SERVICE or the PATH of a records file, "
                                 "after any --locale NAME\n%s",
                         usage);
            return 2;
        }
        const records::Location place = records::Location::parse(rest.first());
        if (refusedServiceName(place))
            return 2;
        return upgrade(place, locales);
    }
    if (!args.isEmpty() && args.first().startsWith(u'-')) {
        // An option's value is left out: it may be a password typed there.
        const QString option = args.first().contains(u'=') ? args.first().section(u'=', 0, 0) + QStringLiteral("=...")
                                                           : args.first();
        std::fprintf(stderr, "clorvane-newdb: unknown option '%s'\n%s", qPrintable(option), usage);
        return 2;
    }
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("service="))) {
        const QString service = args.first().mid(8);
        if (service.isEmpty()) {
            std::fprintf(stderr, "clorvane-newdb: no service named in 'service='\n%s", usage);
            return 2;
        }
        if (refusedServiceName(records::Location::parse(args.first())))
            return 2;
        const records::Status status = records::createServerTables(service, args.mid(1));
        if (!status) {
            std::fprintf(stderr, "clorvane-newdb: %s\n", qPrintable(status.message()));
            return 1;
        }
        return 0;
    }
    const int made = make(args.isEmpty() ? records::pathInDataFolder() : args.first(), args.mid(1));
    const records::Location location = made == 0 ? records::recordsLocation() : records::Location();
    if (!location.problem.isEmpty())
        std::fprintf(stderr, "clorvane-newdb: note: Clorvane does not use this file while this is so: %s\n",
                     qPrintable(location.problem));
    else if (location.onServer())
        std::fprintf(stderr,
                     "clorvane-newdb: note: the connection service \"%s\" is defined, so Clorvane keeps its records "
                     "on that server and does not use this file\n",
                     records::defaultService);
    return made;
}
