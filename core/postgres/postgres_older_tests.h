#pragma once

// The folder's own: what an upgrade of a server's tables finds of what a
// test meant, and gives the tests stored before it.
#include "core/postgres/postgres_connection.h"
#include "core/records/records_upgrade.h"

namespace records {

using Connection = ServerConnection;

// Whether "Test Results" has the two columns of what a test meant, and the
// indexes of a customer's history there are (this version's, the one before).
struct DesignThere {
    bool meaning = false;
    bool nameIndex = false;
    bool nameOnlyIndex = false;
};

Result<DesignThere> designThere(Connection& connection);

// Gives the tests stored before the tables kept what a test meant (both
// columns null) the meaning `older` finds in their texts, in the upgrade's
// transaction (the tables locked), counting in `report`.
Status giveOlderTestsTheirMeaning(Connection& connection, const MeaningOfOlderTest& older, UpgradeReport& report);

} // namespace records
