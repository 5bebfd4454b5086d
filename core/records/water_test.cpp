#include "core/records/water_test.h"

namespace records {

QString listEntry(const std::optional<QString>& date, const std::optional<QString>& name)
{
    return date.value_or(QString()) + QString::fromLatin1(listSeparator) + name.value_or(QString());
}

} // namespace records
