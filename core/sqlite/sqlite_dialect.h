#pragma once

#include "core/records/sql_dialect.h"

namespace records {

// How a records file's SQL differs: "rowid" is the key (in a records file it
// is the "ID" column itself), values are bound as ?n, and a value stored as a
// number compares as its text, as it was read.
const SqlDialect& sqliteDialect();

} // namespace records
