#pragma once

#include "core/records/water_test.h"

#include <cstdint>
#include <functional>
#include <optional>

// Bringing records made by an earlier version up to date (clorvane-newdb
// --upgrade), whatever keeps them: what the admin may say of the tests
// stored before the records kept what a test meant, and what was done.
namespace records {

// What a test stored before the records kept its moment and locale meant,
// as far as its texts tell in the regional formats the admin named: the
// meaning to keep with it, or none (its Date reads in none of them, or reads
// as two different moments in two of them).
struct OlderTestMeaning {
    std::optional<TestMeaning> meaning;
    bool twoWays = false;  // none, because its Date reads two ways
};
using MeaningOfOlderTest = std::function<OlderTestMeaning(const WaterTest&)>;

// What an upgrade did.
struct UpgradeReport {
    bool changed = false;       // the tables were brought to this version's design (or its index made)
    std::int64_t given = 0;     // tests stored before that were given what they meant
    std::int64_t unread = 0;    // tests left without: their Date reads in none of the formats named
    std::int64_t twoWays = 0;   // tests left without: their Date reads two ways in them
    // Whether the tables were changed at all.
    explicit operator bool() const { return changed; }
};

// How many tests an upgrade reads and gives their meaning at a time.
inline constexpr int upgradePageRows = 2000;

} // namespace records
