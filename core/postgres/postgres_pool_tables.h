#pragma once

// The folder's own: the table of pool profiles ("Pools") on a server, as new
// tables have it and as an upgrade adds it to tables made before it.
#include "core/postgres/postgres_connection.h"

#include <QByteArray>

#include <vector>

namespace records {

// The statements that make "Pools", its index and the rights on it, in the
// transaction making or bringing up to date the records tables (after the
// search_path is pinned).
std::vector<QByteArray> poolsStatements();

// Whether the records tables have "Pools" (tables made before pool
// profiles were kept have none).
Result<bool> hasPoolsTable(ServerConnection& connection);

} // namespace records
