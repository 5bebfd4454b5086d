#include "core/sqlite/sqlite_dialect.h"

namespace records {

const SqlDialect& sqliteDialect()
{
    static const SqlDialect dialect{
        "rowid",
        [](int n) { return '?' + QByteArray::number(n); },
        [](const QByteArray& column) { return "CAST(" + column + " AS TEXT)"; },
        " IS ",
        [](const QByteArray& expression, const QByteArray& parameter) { return expression + " = " + parameter; },
        {},  // the file gives the new row's key itself
        true,
        // Seconds since 1970 by SQLite's own reading of the text, offset
        // and all (null for a text it does not take as a moment); no
        // instant is the lowest value, so it comes last newest first.
        [](const QByteArray& moment) { return "unixepoch(" + moment + ')'; },
        {},
    };
    return dialect;
}

} // namespace records
