#include "core/dosing/strength_settings.h"

#include <QSettings>

#include <memory>

namespace dosing {

namespace {

const QString group = QStringLiteral("Product strengths");

// ~/.config/clorvane/clorvane.ini (under $XDG_CONFIG_HOME when set).
std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("clorvane"),
                                       QStringLiteral("clorvane"));
}

QString keyOf(const ProductInfo& info)
{
    return QString::fromLatin1(info.name);
}

} // namespace

Strengths savedStrengths()
{
    Strengths strengths = defaultStrengths();
    const auto settings = userSettings();
    settings->beginGroup(group);
    for (const ProductInfo& info : products()) {
        const QString kept = settings->value(keyOf(info)).toString();
        const auto strength = evaluation::Decimal::parse(kept, QLocale::c());
        if (strength && isValidStrength(info.product, *strength))
            strengths[indexOf(info.product)] = *strength;
    }
    return strengths;
}

bool saveStrength(Product product, const evaluation::Decimal& strength)
{
    if (!isValidStrength(product, strength))
        return false;
    const auto settings = userSettings();
    settings->beginGroup(group);
    settings->setValue(keyOf(infoOf(product)), strength.toPlainString());
    settings->sync();
    return settings->status() == QSettings::NoError;
}

} // namespace dosing
