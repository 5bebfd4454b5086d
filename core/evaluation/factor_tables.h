#pragma once

#include "core/evaluation/decimal.h"

#include <array>
#include <optional>
#include <span>

namespace evaluation {

// One row of a descending step table: readings at or above `bound` (and below
// the next higher row's bound) take `factor`.
struct FactorRow {
    int bound;
    Decimal factor;
};

using FactorTable = std::span<const FactorRow>;

// The published Langelier step tables, highest bound first; the lowest bound
// of each is 0.
inline constexpr std::array<FactorRow, 10> temperatureTable{{
    {41, Decimal::fromUnits(9, 1)}, {34, Decimal::fromUnits(8, 1)},
    {29, Decimal::fromUnits(7, 1)}, {24, Decimal::fromUnits(6, 1)},
    {19, Decimal::fromUnits(5, 1)}, {16, Decimal::fromUnits(4, 1)},
    {12, Decimal::fromUnits(3, 1)}, {8, Decimal::fromUnits(2, 1)},
    {3, Decimal::fromUnits(1, 1)}, {0, Decimal::fromUnits(0)},
}};

inline constexpr std::array<FactorRow, 11> calciumHardnessTable{{
    {800, Decimal::fromUnits(25, 1)}, {400, Decimal::fromUnits(22, 1)},
    {300, Decimal::fromUnits(21, 1)}, {200, Decimal::fromUnits(19, 1)},
    {150, Decimal::fromUnits(18, 1)}, {100, Decimal::fromUnits(16, 1)},
    {75, Decimal::fromUnits(15, 1)}, {50, Decimal::fromUnits(13, 1)},
    {25, Decimal::fromUnits(1)}, {5, Decimal::fromUnits(3, 1)},
    {0, Decimal::fromUnits(0)},
}};

inline constexpr std::array<FactorRow, 11> totalAlkalinityTable{{
    {800, Decimal::fromUnits(29, 1)}, {400, Decimal::fromUnits(26, 1)},
    {300, Decimal::fromUnits(25, 1)}, {200, Decimal::fromUnits(23, 1)},
    {150, Decimal::fromUnits(22, 1)}, {100, Decimal::fromUnits(2)},
    {75, Decimal::fromUnits(19, 1)}, {50, Decimal::fromUnits(17, 1)},
    {25, Decimal::fromUnits(14, 1)}, {5, Decimal::fromUnits(7, 1)},
    {0, Decimal::fromUnits(0)},
}};

// The factor of the first row (from the top) whose bound the reading reaches,
// compared exactly. A reading below every bound (below 0) reaches no row and
// gets no factor.
std::optional<Decimal> stepSearch(FactorTable table, const Decimal& reading);

} // namespace evaluation
