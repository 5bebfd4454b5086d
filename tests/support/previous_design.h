#pragma once

// Records of the design before the program kept what a test meant: "Test
// Results" (and, on a server, "Test History") with the 19 texts alone, the
// index of a customer's history on the name ("Test Results by name") or on
// the name's digest and the key ("Test Results by name digest"), and the
// functions that keep and restore replaced tests over the 19, and no
// table of pool profiles ("Pools"), or with `pools` the one the dosing
// plan's version before kept them in. Made from fresh records of this
// version, as that version made them.
#include "core/records/records_history.h"

#include "support/plain_postgres.h"
#include "support/plain_sqlite.h"

#include <QString>
#include <QStringList>

namespace previous_design {

// The records file at `path`, fresh and not open elsewhere: the empty text,
// or what failed.
inline QString toPreviousFile(const QString& path, bool pools = false)
{
    Plain file(path);
    const int rc = file.exec(QStringLiteral("BEGIN; "
                                            "DROP INDEX \"%1\"; "
                                            "ALTER TABLE \"Test Results\" DROP COLUMN \"Moment\"; "
                                            "ALTER TABLE \"Test Results\" DROP COLUMN \"Locale\"; "
                                            "CREATE INDEX \"%2\" ON \"Test Results\" (\"Name\"); "
                                            "%3"
                                            "COMMIT")
                                 .arg(QLatin1String(records::nameIndexInFile), QLatin1String(records::nameOnlyIndexInFile),
                                      pools ? QString() : QStringLiteral("DROP TABLE \"Pools\"; ")));
    return rc == SQLITE_OK ? QString() : QStringLiteral("making the file of the design before: ") + QString::number(rc);
}

// The fresh tables on the private server, changed by their owner: the empty
// text, or what failed. The functions that keep and restore tests are made
// again over the 19 texts from their own definitions.
inline QString toPreviousServer(bool pools = false)
{
    PlainPostgres owner(private_server::ownerService());
    if (!owner.connected())
        return owner.error();
    QStringList functions = owner.rows(QStringLiteral(
        "SELECT pg_get_functiondef(oid) FROM pg_proc WHERE proname IN ('Keep replaced tests', 'Restore a test')"));
    if (functions.size() != 2)
        return QStringLiteral("the functions of the replaced tests: ") + functions.join(u'\n');
    for (QString& function : functions) {
        function.replace(QLatin1String(", \"Moment\", \"Locale\""), QString());
        function.replace(QLatin1String(", kept.\"Moment\", kept.\"Locale\""), QString());
        if (function.contains(QLatin1String("Moment")))
            return QStringLiteral("a function still names the moment: ") + function;
    }
    return owner.exec(QStringLiteral("BEGIN; "
                                     "DROP INDEX \"%1\"; "
                                     "ALTER TABLE \"Test Results\" DROP COLUMN \"Moment\", DROP COLUMN \"Locale\"; "
                                     "ALTER TABLE \"Test History\" DROP COLUMN \"Moment\", DROP COLUMN \"Locale\"; "
                                     "DROP FUNCTION \"Instant of a moment\"(text); "
                                     "CREATE INDEX \"%2\" ON \"Test Results\" (md5(\"Name\"), \"ID\"); %3")
                          .arg(QLatin1String(records::nameIndexOnServer), QLatin1String(records::nameOnlyIndexOnServer),
                               pools ? QString() : QStringLiteral("DROP TABLE \"Pools\"; "))
                      + functions.join(QStringLiteral(";\n")) + QStringLiteral(";\nCOMMIT"));
}

} // namespace previous_design
