#include "core/evaluation/reading_checks.h"

#include <array>

namespace evaluation {

namespace {

// A reading's box and its ranges. Below `lowest` (or above `highest`, where
// there is one) no water has it; outside `usualLow` to `usualHigh` no pool.
struct Range {
    Reading reading;
    const char* caption;
    const char* unit;  // after a number in the texts; none for the pH
    Decimal lowest;
    std::optional<Decimal> highest;
    std::optional<Decimal> usualLow;
    Decimal usualHigh;
};

constexpr Decimal zero = Decimal::fromUnits(0);

const std::array<Range, 7> ranges{{
    {Reading::Temperature, "Temp (C)", "\u00B0C", zero, {}, {}, Decimal::fromUnits(45)},
    {Reading::Calcium, "Calcium Hardness", "ppm", zero, {}, {}, Decimal::fromUnits(1000)},
    {Reading::Alkalinity, "Alkalinity", "ppm", zero, {}, {}, Decimal::fromUnits(1000)},
    {Reading::pH, "pH", "", zero, Decimal::fromUnits(14), Decimal::fromUnits(60, 1), Decimal::fromUnits(90, 1)},
    {Reading::CyanuricAcid, "Cyanuric Acid (ppm)", "ppm", zero, {}, {}, Decimal::fromUnits(300)},
    {Reading::Salt, "Salt (ppt)", "ppt", zero, {}, {}, Decimal::fromUnits(50)},
    {Reading::Chlorine, "Chlorine", "ppm", zero, {}, {}, Decimal::fromUnits(20)},
}};

const Range& rangeOf(Reading reading)
{
    return ranges[std::size_t(reading)];
}

// A number as the locale writes it, with all its places.
QString written(const Decimal& value, const QLocale& locale)
{
    return value.toString(locale, value.scale());
}

// A number with its unit ("45 °C", "1,000 ppm", "14").
QString withUnit(const Decimal& value, const Range& range, const QLocale& locale)
{
    const QString number = written(value, locale);
    return *range.unit ? number + u' ' + QString::fromUtf8(range.unit) : number;
}

QString impossible(const Range& range, const Decimal& value, const QLocale& locale)
{
    const QString caption = QLatin1String(range.caption);
    if (range.highest)
        return QStringLiteral("%1 must be from %2 to %3, not %4.")
            .arg(caption, written(range.lowest, locale), written(*range.highest, locale), written(value, locale));
    return QStringLiteral("%1 must be %2 or more, not %3.")
        .arg(caption, withUnit(range.lowest, range, locale), written(value, locale));
}

QString unusual(const Range& range, const Decimal& value, const QLocale& locale)
{
    const QString caption = QLatin1String(range.caption);
    const QString reading = written(value, locale);
    if (range.usualLow)
        return QStringLiteral("%1 %2 is outside %3 to %4: check it")
            .arg(caption, reading, withUnit(*range.usualLow, range, locale), withUnit(range.usualHigh, range, locale));
    const QString over = QStringLiteral("%1 %2 is over %3").arg(caption, reading, withUnit(range.usualHigh, range, locale));
    if (range.reading != Reading::Salt)
        return over + QStringLiteral(": check it");
    // Salt is read in parts per thousand; test strips and meters often give
    // parts per million, a thousand times the number.
    const std::optional<Decimal> inPpt = value.dividedBy(Decimal::fromUnits(1000));
    return over + QStringLiteral(": did you mean ppm? %1 ppm = %2 ppt").arg(reading, inPpt ? written(*inPpt, locale) : QString());
}

} // namespace

ReadingCheck checkReading(Reading reading, const Decimal& value, const QLocale& locale)
{
    const Range& range = rangeOf(reading);
    ReadingCheck check;
    check.reading = reading;
    if (value < range.lowest || (range.highest && value > *range.highest)) {
        check.plausibility = Plausibility::Impossible;
        check.text = impossible(range, value, locale);
    } else if (value > range.usualHigh || (range.usualLow && value < *range.usualLow)) {
        check.plausibility = Plausibility::Unusual;
        check.text = unusual(range, value, locale);
    }
    return check;
}

std::vector<ReadingCheck> checkReadings(const SampleReadings& readings, const QLocale& locale)
{
    const std::array<std::pair<Reading, const QString*>, 7> typed{{
        {Reading::Temperature, &readings.temp},
        {Reading::Calcium, &readings.calcium},
        {Reading::Alkalinity, &readings.alkalinity},
        {Reading::pH, &readings.pH},
        {Reading::CyanuricAcid, &readings.cyanuricAcid},
        {Reading::Salt, &readings.salt},
        {Reading::Chlorine, &readings.chlorine},
    }};
    std::vector<ReadingCheck> found;
    for (const auto& [reading, text] : typed) {
        const std::optional<Decimal> value = Decimal::parse(*text, locale);
        if (!value)
            continue;
        ReadingCheck check = checkReading(reading, *value, locale);
        if (check.plausibility != Plausibility::Usual)
            found.push_back(std::move(check));
    }
    return found;
}

QString captionOf(Reading reading)
{
    return QLatin1String(rangeOf(reading).caption);
}

} // namespace evaluation
