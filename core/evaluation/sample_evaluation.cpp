#include "core/evaluation/sample_evaluation.h"

#include "core/evaluation/factor_tables.h"

#include <QStringList>

namespace evaluation {

namespace {

// Reads a reading and checks its value: no value for a text that is not a
// number or a value no water has (refused), else the value; an unusual
// value is marked.
std::optional<Decimal> readChecked(const QString& text, Reading reading, const QLocale& locale, SampleEvaluation& result)
{
    const auto value = Decimal::parse(text, locale);
    if (!value)
        return std::nullopt;
    ReadingCheck check = checkReading(reading, *value, locale);
    switch (check.plausibility) {
    case Plausibility::Impossible:
        result.refused = std::move(check);
        return std::nullopt;
    case Plausibility::Unusual:
        result.marked.push_back(std::move(check));
        break;
    case Plausibility::Usual:
        break;
    }
    return value;
}

// A required reading with its factor. A reading below 0 has no factor in the
// tables and is refused.
bool readRequired(const QString& text, Reading reading, const QLocale& locale, FactorTable table,
                  std::optional<Decimal>& kept, std::optional<Decimal>& factor, SampleEvaluation& result)
{
    const auto value = readChecked(text, reading, locale, result);
    if (!value)
        return false;
    kept = value;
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

    if (!readRequired(readings.temp, Reading::Temperature, locale, temperatureTable, result.temp, result.tfactor, result))
        return failAt(EvaluationStep::Temperature);
    if (!readRequired(readings.calcium, Reading::Calcium, locale, calciumHardnessTable, result.calcium, result.cfactor,
                      result))
        return failAt(EvaluationStep::Calcium);
    if (!readRequired(readings.alkalinity, Reading::Alkalinity, locale, totalAlkalinityTable, result.alkali,
                      result.afactor, result))
        return failAt(EvaluationStep::Alkalinity);
    const auto pH = readChecked(readings.pH, Reading::pH, locale, result);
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
        Reading reading;
        const AdviceRule& rule;
        EvaluationStep step;
    } optional[] = {{readings.cyanuricAcid, Reading::CyanuricAcid, stabiliserAdvice, EvaluationStep::CyanuricAcid},
                    {readings.salt, Reading::Salt, saltAdvice, EvaluationStep::Salt},
                    {readings.chlorine, Reading::Chlorine, chlorineAdvice, EvaluationStep::Chlorine}};
    for (const auto& reading : optional) {
        if (reading.text.isEmpty())
            continue;
        const auto value = readChecked(reading.text, reading.reading, locale, result);
        if (!value)
            return failAt(reading.step);
        result.advice = withAdvice(result.advice, reading.rule, *value);
    }
    return result;
}

QString adviceWithMarks(const SampleEvaluation& evaluation)
{
    if (evaluation.marked.empty())
        return evaluation.advice;
    const QString br = QString::fromUtf16(lineBreak);
    QStringList marks;
    for (const ReadingCheck& mark : evaluation.marked)
        marks << mark.text;
    return evaluation.advice + (evaluation.advice.isEmpty() ? QString() : br + br) + marks.join(br);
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
