#include "core/evaluation/factor_tables.h"

namespace evaluation {

std::optional<Decimal> stepSearch(FactorTable table, const Decimal& reading)
{
    for (const FactorRow& row : table) {
        if (reading >= Decimal::fromUnits(row.bound))
            return row.factor;
    }
    return std::nullopt;
}

} // namespace evaluation
