#include "core/postgres/postgres_dialect.h"

namespace records {

const SqlDialect& postgresDialect()
{
    static const SqlDialect dialect{
        "\"ID\"",
        [](int n) { return '$' + QByteArray::number(n); },
        [](const QByteArray& column) { return column; },
        " IS NOT DISTINCT FROM ",
        [](const QByteArray& expression, const QByteArray& parameter) {
            return "md5(" + expression + ") = md5(" + parameter + ") AND " + expression + " = " + parameter;
        },
        " RETURNING \"ID\"",
        false,
        // The owner's function of the tables' schema (postgres_schema.cpp).
        [](const QByteArray& moment) { return "\"Instant of a moment\"(" + moment + ')'; },
        " NULLS LAST",
    };
    return dialect;
}

} // namespace records
