#include "core/dosing/dose_input.h"

#include "core/dosing/targets.h"
#include "core/dosing/text.h"

namespace dosing {

namespace {

using evaluation::Decimal;

std::optional<Decimal> optionalReading(const QString& text, const QLocale& locale)
{
    if (text.isEmpty())
        return std::nullopt;
    return Decimal::parse(text, locale);
}

bool positive(const Decimal& value)
{
    return !value.isNegative() && !value.isZero();
}

// "45,000" under the locale: the most a plan is made for, in words.
QString mostLitresText(const QLocale& locale)
{
    return Decimal::fromUnits(mostLitres).toString(locale, 0);
}

QString notANumber(const QString& what, const QString& example)
{
    return QStringLiteral("The %1 is not a number: type it as a number only (e.g. %2).").arg(what, example);
}

} // namespace

std::optional<Water> waterOf(const evaluation::SampleReadings& readings, const QLocale& locale)
{
    // Test's own steps decide whether the readings can be read at all.
    const evaluation::SampleEvaluation evaluated = evaluation::evaluateSample(readings, locale);
    if (!evaluated.complete())
        return std::nullopt;
    const std::optional<Decimal> pH = Decimal::parse(readings.pH, locale);
    if (!pH || !evaluated.temp || !evaluated.calcium || !evaluated.alkali)
        return std::nullopt;
    Water water{*evaluated.temp, *evaluated.calcium, *evaluated.alkali, *pH, {}, {}, {}};
    water.cyanuricAcid = optionalReading(readings.cyanuricAcid, locale);
    water.salt = optionalReading(readings.salt, locale);
    water.chlorine = optionalReading(readings.chlorine, locale);
    return water;
}

Checked<Volume> volumeOf(const PoolForm& form, const QLocale& locale)
{
    const QString tooMuch = QStringLiteral("The volume is more than %1 litres: check it.").arg(mostLitresText(locale));
    const Decimal most = Decimal::fromUnits(mostLitres);
    if (!form.litres.trimmed().isEmpty()) {
        const std::optional<Decimal> litres = Decimal::parse(form.litres, locale);
        if (!litres)
            return {{}, notANumber(QStringLiteral("volume"), QStringLiteral("45000 litres"))};
        if (!positive(*litres))
            return {{}, QStringLiteral("The volume must be more than 0 litres.")};
        if (*litres > most)
            return {{}, tooMuch};
        return {Volume{*litres, false}, {}};
    }
    const QString sizes[] = {form.length, form.width, form.shallow, form.deep};
    const bool round = form.shape == int(Shape::Round);
    bool anySize = false;
    for (const QString& size : sizes)
        anySize = anySize || !size.trimmed().isEmpty();
    if (!anySize)
        return {{}, QStringLiteral("Type the pool's volume in litres, or its shape and size in metres.")};
    const char* names[] = {round ? "diameter (length)" : "length", "width", "shallow end's depth", "deep end's depth"};
    Decimal values[4];
    for (int i = 0; i < 4; ++i) {
        if (round && i == 1 && sizes[i].trimmed().isEmpty()) {
            values[i] = Decimal::fromUnits(0);  // a round pool's width is not used
            continue;
        }
        if (sizes[i].trimmed().isEmpty())
            return {{}, QStringLiteral("Type the %1 in metres, or the volume in litres.").arg(QLatin1String(names[i]))};
        const std::optional<Decimal> value = Decimal::parse(sizes[i], locale);
        if (!value)
            return {{}, notANumber(QLatin1String(names[i]), QStringLiteral("8.5 metres"))};
        values[i] = *value;
    }
    const std::optional<Decimal> litres = dosing::volumeOf(Shape(form.shape), values[0], values[1], values[2], values[3]);
    if (!litres)
        return {{}, QStringLiteral("The size gives no volume: the length and width must be more than 0 metres, the "
                                   "depths 0 or more, and not both 0.")};
    if (!positive(*litres))
        return {{}, QStringLiteral("The volume must be more than 0 litres.")};
    if (*litres > most)
        return {{}, tooMuch};
    return {Volume{*litres, true}, {}};
}

Checked<Decimal> fillCalciumOf(const PoolForm& form, const QLocale& locale)
{
    if (form.fillCalcium.trimmed().isEmpty())
        return {};
    const std::optional<Decimal> calcium = Decimal::parse(form.fillCalcium, locale);
    if (!calcium)
        return {{}, notANumber(QStringLiteral("fill water's calcium"), QStringLiteral("120 ppm"))};
    if (calcium->isNegative())
        return {{}, QStringLiteral("The fill water's calcium cannot be below 0 ppm.")};
    return {calcium, {}};
}

Checked<Pool> poolOf(const PoolForm& form, const QLocale& locale)
{
    const Checked<Volume> volume = volumeOf(form, locale);
    if (!volume.ok())
        return {{}, volume.problem};
    const Checked<Decimal> fill = fillCalciumOf(form, locale);
    if (!fill.ok())
        return {{}, fill.problem};
    Pool pool;
    pool.litres = volume.value->litres;
    pool.surface = Surface(qBound(0, form.surface, int(surfaceNames().size()) - 1));
    pool.sanitiser = Sanitiser(qBound(0, form.sanitiser, int(sanitiserNames().size()) - 1));
    pool.fillCalcium = fill.value;
    return {pool, {}};
}

Checked<Targets> targetsOf(const TargetTexts& texts, const QLocale& locale)
{
    static const char* const names[] = {"target pH", "target alkalinity", "target calcium hardness",
                                        "target stabiliser", "target salt", "target chlorine"};
    std::optional<Decimal> values[6];
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].trimmed().isEmpty())
            continue;
        values[i] = Decimal::parse(texts[i], locale);
        if (!values[i])
            return {{}, notANumber(QLatin1String(names[i]), i == 0 ? QStringLiteral("7.6") : QStringLiteral("100"))};
    }
    return {Targets{values[0], values[1], values[2], values[3], values[4], values[5]}, {}};
}

TargetTexts targetTexts(const Targets& targets, const QLocale& locale)
{
    const std::optional<Decimal>* values[] = {&targets.pH, &targets.alkalinity, &targets.calcium,
                                              &targets.cyanuricAcid, &targets.salt, &targets.chlorine};
    const Reading readings[] = {Reading::pH, Reading::Alkalinity, Reading::Calcium,
                                Reading::Stabiliser, Reading::Salt, Reading::Chlorine};
    TargetTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (*values[i])
            texts[i] = readingValue(readings[i], **values[i], locale);
    }
    return texts;
}

Checked<records::PoolProfile> profileOf(const QString& name, const PoolForm& form, const QLocale& locale)
{
    // Only what can be read is kept: the pool as the plan uses it.
    const Checked<Pool> pool = poolOf(form, locale);
    if (!pool.ok())
        return {{}, pool.problem};
    const auto plain = [&locale](const QString& text) -> records::FieldValue {
        if (text.trimmed().isEmpty())
            return std::nullopt;
        const std::optional<Decimal> value = Decimal::parse(text, locale);
        return value ? std::optional<QString>(value->toPlainString()) : std::nullopt;
    };
    records::PoolProfile profile;
    profile.Name = name;
    profile.Volume = plain(form.litres);
    if (!profile.Volume) {
        profile.Shape = shapeNames().value(form.shape);
        profile.Length = plain(form.length);
        profile.Width = plain(form.width);
        profile.Shallow = plain(form.shallow);
        profile.Deep = plain(form.deep);
    }
    profile.Surface = surfaceNames().value(int(pool.value->surface));
    profile.Sanitiser = sanitiserNames().value(int(pool.value->sanitiser));
    profile.FillCalcium = plain(form.fillCalcium);
    return {profile, {}};
}

PoolForm formOf(const records::PoolProfile& profile, const QLocale& locale)
{
    const auto local = [&locale](const records::FieldValue& text) {
        if (!text)
            return QString();
        const std::optional<Decimal> value = Decimal::parse(*text, QLocale::c());
        if (!value)
            return *text;  // shown as kept, and said when it is used
        QString shown = value->toString(locale, value->scale());
        // Without the group separators: a box holds a number as typed.
        return shown.remove(locale.groupSeparator());
    };
    const auto indexOf = [](const QStringList& names, const records::FieldValue& name) {
        return name ? std::max<int>(0, int(names.indexOf(*name))) : 0;
    };
    PoolForm form;
    form.litres = local(profile.Volume);
    form.shape = indexOf(shapeNames(), profile.Shape);
    form.length = local(profile.Length);
    form.width = local(profile.Width);
    form.shallow = local(profile.Shallow);
    form.deep = local(profile.Deep);
    form.surface = indexOf(surfaceNames(), profile.Surface);
    form.sanitiser = indexOf(sanitiserNames(), profile.Sanitiser);
    form.fillCalcium = local(profile.FillCalcium);
    return form;
}

QString poolText(const PoolForm& form, const QLocale& locale)
{
    QStringList parts;
    const Checked<Volume> volume = volumeOf(form, locale);
    if (volume.value) {
        QString litres = volume.value->litres.toString(locale, 0) + QStringLiteral(" L");
        if (volume.value->fromSize) {
            const QString across = form.shape == int(Shape::Round) ? QString() : QStringLiteral(" x ") + form.width;
            litres += QStringLiteral(" (%1 %2%3 m, %4 to %5 m deep)")
                          .arg(shapeNames().value(form.shape).toLower(), form.length, across, form.shallow, form.deep);
        }
        parts << litres;
    }
    parts << surfaceNames().value(form.surface) << sanitiserNames().value(form.sanitiser);
    if (!form.fillCalcium.trimmed().isEmpty())
        parts << QStringLiteral("fill water calcium %1 ppm").arg(form.fillCalcium);
    return parts.join(QStringLiteral(", "));
}

std::optional<ProfilePlan> planForProfile(const evaluation::SampleReadings& readings,
                                          const records::PoolProfile& profile, const Strengths& strengths,
                                          const QLocale& locale)
{
    const std::optional<Water> water = waterOf(readings, locale);
    if (!water)
        return std::nullopt;
    const Checked<Pool> pool = poolOf(formOf(profile, locale), locale);
    if (!pool.ok())
        return std::nullopt;
    ProfilePlan made;
    made.pool = *pool.value;
    made.chlorine = defaultChlorineFor(made.pool.sanitiser);
    made.targets = defaultTargets(*water, made.pool, strengths, made.acid, made.chlorine, locale).targets;
    made.plan = makePlan(*water, made.targets, made.pool, strengths, made.acid, made.chlorine, locale);
    return made;
}

} // namespace dosing
