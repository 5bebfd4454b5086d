#include "core/postgres/postgres_dialect.h"

namespace records {

const SqlDialect& postgresDialect()
{
    static const SqlDialect dialect{
        "\"ID\"",
        [](int n) { return '$' + QByteArray::number(n); },
        [](const QByteArray& column) { return column; },
        " IS NOT DISTINCT FROM ",
    };
    return dialect;
}

} // namespace records
