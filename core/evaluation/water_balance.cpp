#include "core/evaluation/water_balance.h"

#include <QStringList>

namespace evaluation {

namespace {
constexpr Decimal indexConstant = Decimal::fromUnits(121, 1);  // 12.1
constexpr Decimal scalingAbove = Decimal::fromUnits(3, 1);     // 0.3
constexpr Decimal corrosiveBelow = Decimal::fromUnits(-3, 1);  // -0.3
} // namespace

std::optional<Decimal> langelierIndex(const Decimal& pH, const std::optional<Decimal>& afactor,
                                      const std::optional<Decimal>& cfactor,
                                      const std::optional<Decimal>& tfactor)
{
    std::optional<Decimal> sum = pH;
    for (const auto* factor : {&afactor, &cfactor, &tfactor}) {
        sum = sum->plus(factor->value_or(Decimal()));
        if (!sum)
            return std::nullopt;
    }
    return sum->minus(indexConstant);
}

Verdict classify(const Decimal& shownIndex)
{
    if (shownIndex > scalingAbove)
        return Verdict::Scaling;
    if (shownIndex < corrosiveBelow)
        return Verdict::Corrosive;
    return Verdict::Balanced;
}

VerdictLook lookOf(Verdict verdict)
{
    const QString br = QString::fromUtf16(lineBreak);
    constexpr Rgb outOfBalance{255, 0, 0};
    switch (verdict) {
    case Verdict::Scaling:
        return {QStringList{QStringLiteral("Oversaturated"), QStringLiteral("(scaling)"),
                            QStringLiteral("Lower pH or Alkalinity")}.join(br),
                outOfBalance, true};
    case Verdict::Corrosive:
        return {QStringList{QStringLiteral("Undersaturated"), QStringLiteral("(corrosive)"),
                            QStringLiteral("Raise pH or Alkalinity")}.join(br),
                outOfBalance, true};
    case Verdict::Balanced:
        break;
    }
    return {br + QStringLiteral("Correct Balance"), Rgb{128, 255, 128}, false};
}

QString advise(const AdviceRule& rule, const Decimal& reading)
{
    if (reading > rule.high)
        return QString::fromLatin1(rule.above);
    if (reading >= rule.low)
        return QString::fromLatin1(rule.atLeast);
    return QString::fromLatin1(rule.below);
}

QString withAdvice(const QString& adviceSoFar, const AdviceRule& rule, const Decimal& reading)
{
    const QString message = advise(rule, reading);
    if (!rule.appendAfterBlankLine)
        return message;
    const QString br = QString::fromUtf16(lineBreak);
    return adviceSoFar + br + br + message;
}

} // namespace evaluation
