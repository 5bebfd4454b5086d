#pragma once

#include "core/evaluation/decimal.h"
#include "core/evaluation/water_balance.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace evaluation {

// The seven readings of a water sample that the Test command evaluates, as
// typed (or as stored): the four the index needs and the three the advice is
// about. An optional reading is not given only when it is the empty text.
struct SampleReadings {
    QString temp;
    QString calcium;
    QString alkalinity;
    QString pH;
    QString cyanuricAcid;
    QString salt;
    QString chlorine;
};

// The steps of the evaluation, in the order they run; each can fail.
enum class EvaluationStep {
    Temperature,   // not a number, or below 0
    Calcium,       // not a number, or below 0
    Alkalinity,    // not a number, or below 0
    pH,            // not a number
    Index,         // the sum does not fit the decimal type
    CyanuricAcid,  // given and not a number
    Salt,          // given and not a number
    Chlorine,      // given and not a number
};

// How far an evaluation got and what it found on the way. A step that failed
// ends it; everything found before stays, so a failed evaluation can be shown
// exactly as far as it went.
struct SampleEvaluation {
    // The readings and factors read before the evaluation ended.
    std::optional<Decimal> temp;
    std::optional<Decimal> calcium;
    std::optional<Decimal> alkali;
    std::optional<Decimal> tfactor;
    std::optional<Decimal> cfactor;
    std::optional<Decimal> afactor;
    // The index written with one place under the locale; empty until computed.
    QString shownIndex;
    // The verdict on the index as shown; none until the index is shown.
    std::optional<Verdict> verdict;
    // The advice box as far as it got (empty when no optional reading is given).
    QString advice;
    // The step that failed; none when every step ran.
    std::optional<EvaluationStep> failedAt;

    bool complete() const { return !failedAt; }
};

// The Test command's rules applied to the readings under the locale's number
// conventions: each required reading is converted and its factor looked up,
// the index is summed exactly, shown with one place (half away from zero),
// and the verdict taken on the index as shown; then each optional reading
// that is given adds its advice, in the order cyanuric acid, salt, chlorine.
SampleEvaluation evaluateSample(const SampleReadings& readings, const QLocale& locale);

// The verdict on an index as a text shown or stored with it ("0.4", "-0,3"),
// read with the locale's conversion and rounded to one place as the index is
// shown: scaling above 0.3, corrosive below -0.3, balanced between. None when
// the text is not a number.
std::optional<Verdict> verdictOfShownIndex(QStringView shown, const QLocale& locale);

} // namespace evaluation
