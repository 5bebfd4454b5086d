#include "core/records/records_location.h"

#include "core/postgres/postgres_records.h"
#include "core/sqlite/records_file.h"
#include "core/sqlite/sqlite_records.h"

#include <QDir>
#include <QFile>

namespace records {

namespace {

// Whether the service file at `path` has a section "[service]". As libpq
// reads it: blanks around a line do not count, nor does what follows the
// closing bracket; a file that cannot be read has no section.
bool hasSection(const QString& path, const QString& service)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = '[' + service.toUtf8() + ']';
    while (!file.atEnd()) {
        if (file.readLine().trimmed().startsWith(header))
            return true;
    }
    return false;
}

} // namespace

QString Location::text() const
{
    return onServer() ? QStringLiteral("service=") + service : path;
}

bool serviceDefined(const QString& service)
{
    return !serviceFile(service).isEmpty();
}

QString serviceFile(const QString& service)
{
    if (service.isEmpty())
        return {};
    // The user's file first: $PGSERVICEFILE, or ~/.pg_service.conf ($HOME,
    // as libpq finds the home folder).
    QString user = qEnvironmentVariable("PGSERVICEFILE");
    if (user.isEmpty())
        user = QDir::homePath() + QStringLiteral("/.pg_service.conf");
    if (hasSection(user, service))
        return user;
    QString system = qEnvironmentVariable("PGSYSCONFDIR");
    if (system.isEmpty())
        system = QStringLiteral("/etc/postgresql-common");
    system += QStringLiteral("/pg_service.conf");
    return hasSection(system, service) ? system : QString();
}

Location recordsLocation()
{
    const QString service = QString::fromLatin1(defaultService);
    if (serviceDefined(service))
        return {service, {}};
    return {{}, databasePath()};
}

std::unique_ptr<RecordsBackend> openRecords(const Location& location, const database::OpenOptions& options)
{
    if (location.onServer()) {
        ServerOptions server;
        server.busyTimeoutMs = options.busyTimeoutMs;
        return std::make_unique<PostgresRecords>(location.service, server);
    }
    return std::make_unique<SqliteRecords>(location.path, options);
}

} // namespace records
