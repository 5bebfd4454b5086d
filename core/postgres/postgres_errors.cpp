// A records server's failures in the records' terms: libpq's message on one
// line, the SQLSTATE in it, and the named cause a SQLSTATE stands for.
#include "core/postgres/postgres_errors.h"

#include <QRegularExpression>
#include <QStringList>

namespace records {

QString oneLine(const char* message)
{
    static const QRegularExpression field(QStringLiteral("^[^\\s:]+:  "));
    static const QRegularExpression primary(QStringLiteral("^[^\\s:]+:  [0-9A-Z]{5}: "));
    QString joined;
    QStringList seen;
    bool inFields = false;  // a field's text may run on over several lines
    for (const QString& line : QString::fromUtf8(message).split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (primary.match(trimmed).hasMatch())
            inFields = false;
        else if (field.match(trimmed).hasMatch())
            inFields = true;
        if (trimmed.isEmpty() || inFields || seen.contains(trimmed))
            continue;
        seen << trimmed;
        if (!joined.isEmpty())
            joined += QLatin1String(QStringLiteral(".?!:;").contains(joined.back()) ? " " : ". ");
        joined += trimmed;
    }
    return joined;
}

QString sqlstateIn(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("(?:ERROR|FATAL|PANIC):\\s+([0-9A-Z]{5}):"));
    const QRegularExpressionMatch match = code.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

ServerCause causeOf(const QString& state)
{
    if (state == u"55P03")
        return {Cause::Busy, QStringLiteral("Another program holds this test locked on the records server for longer than the wait allows.")};
    if (state == u"40001" || state == u"40P01")
        return {Cause::Busy, QStringLiteral("The records server could not fit this change with another program's at the same moment; try again.")};
    if (state == u"25006")
        return {Cause::ReadOnly, QStringLiteral("The records server only allows reading the records.")};
    if (state == u"42501")
        return {Cause::Permission, QStringLiteral("The records server does not allow this login to do that (permission denied).")};
    if (state == u"28P01" || state == u"28000")
        return {Cause::LoginRefused, QStringLiteral("The records server refused the login.")};
    if (state == u"53100")
        return {Cause::DiskFull, QStringLiteral("The records server's disk is full.")};
    if (state == u"22021")
        return {Cause::Unstorable, QStringLiteral("The records server cannot store a text of this test (an invalid character, or the character NUL).")};
    if (state == u"42P01")
        return {Cause::TableMissing, QStringLiteral("A table is missing from the records database on the server.")};
    if (state == u"3D000")
        return {Cause::NotFound, QStringLiteral("The records database does not exist on the server.")};
    if (state == u"53300")
        return {Cause::NotFound, QStringLiteral("The records server has too many connections open; try again later.")};
    if (state == u"57P01")
        return {Cause::NotFound, QStringLiteral("The records server was shut down, or an administrator ended this program's session.")};
    if (state == u"57P02")
        return {Cause::NotFound, QStringLiteral("The records server stopped after a crash.")};
    if (state == u"57P03")
        return {Cause::NotFound, QStringLiteral("The records server is starting up or shutting down and takes no connection now.")};
    if (state == u"57014")
        return {Cause::TimedOut, QStringLiteral("The records server did not finish the command in time.")};
    if (state.startsWith(u"08"))
        return {Cause::NotFound, QStringLiteral("The connection to the records server failed.")};
    if (state.startsWith(u"42"))
        return {Cause::TableMissing, QStringLiteral("The records database on the server does not have what the command needs.")};
    if (state.startsWith(u"53"))
        return {Cause::DiskFull, QStringLiteral("The records server is out of resources.")};
    return {Cause::Failed, QStringLiteral("The records server failed the command.")};
}

} // namespace records
