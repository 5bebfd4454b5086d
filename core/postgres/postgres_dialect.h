#pragma once

#include "core/records/sql_dialect.h"

namespace records {

// How a records server's SQL differs: "ID" is the key, values are bound as
// $n, and equal takes nulls as equal with IS NOT DISTINCT FROM.
const SqlDialect& postgresDialect();

} // namespace records
