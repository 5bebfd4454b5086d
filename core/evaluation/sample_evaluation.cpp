#include "core/evaluation/sample_evaluation.h"

#include "core/evaluation/factor_tables.h"

namespace evaluation {

namespace {

// A required reading with its factor. A reading below 0 has no factor in the
// tables and is refused like a text that is not a number.
bool readRequired(const QString& text, const QLocale& locale, FactorTable table, std::optional<Decimal>& reading,
                  std::optional<Decimal>& factor)
{
    const auto value = Decimal::parse(text, locale);
    if (!value || value->isNegative())
        return false;
    reading = value;
    factor = stepSearch(table, *value);
    return true;
}

} // namespace

SampleEvaluation evaluateSample(const SampleReadings& readings, const QLocale& locale)
{
    SampleEvaluation result;
    const auto failAt = [&result](EvaluationStep step) {
        result.failedAt = step;
        return result;
    };

    if (!readRequired(readings.temp, locale, temperatureTable, result.temp, result.tfactor))
        return failAt(EvaluationStep::Temperature);
    if (!readRequired(readings.calcium, locale, calciumHardnessTable, result.calcium, result.cfactor))
        return failAt(EvaluationStep::Calcium);
    if (!readRequired(readings.alkalinity, locale, totalAlkalinityTable, result.alkali, result.afactor))
        return failAt(EvaluationStep::Alkalinity);
    const auto pH = Decimal::parse(readings.pH, locale);
    if (!pH)
        return failAt(EvaluationStep::pH);
    const auto index = langelierIndex(*pH, result.afactor, result.cfactor, result.tfactor);
    if (!index)
        return failAt(EvaluationStep::Index);

    result.shownIndex = index->toString(locale, 1);
    result.verdict = verdictOfShownIndex(result.shownIndex, locale);
    if (!result.verdict)
        return failAt(EvaluationStep::Index);

    const struct {
        const QString& text;
        const AdviceRule& rule;
        EvaluationStep step;
    } optional[] = {{readings.cyanuricAcid, stabiliserAdvice, EvaluationStep::CyanuricAcid},
                    {readings.salt, saltAdvice, EvaluationStep::Salt},
                    {readings.chlorine, chlorineAdvice, EvaluationStep::Chlorine}};
    for (const auto& reading : optional) {
        if (reading.text.isEmpty())
            continue;
        const auto value = Decimal::parse(reading.text, locale);
        if (!value)
            return failAt(reading.step);
        result.advice = withAdvice(result.advice, reading.rule, *value);
    }
    return result;
}

std::optional<Verdict> verdictOfShownIndex(QStringView shown, const QLocale& locale)
{
    // The verdict goes by the index as shown, not by the exact one: a text
    // with more places is first rounded as the index is shown.
    const auto value = Decimal::parse(shown, locale);
    if (!value)
        return std::nullopt;
    return classify(value->roundedTo(1));
}

} // namespace evaluation
