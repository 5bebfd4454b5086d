#pragma once

#include "core/evaluation/decimal.h"
#include "core/evaluation/reading_checks.h"
#include "core/evaluation/water_balance.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace evaluation {

// The steps of the evaluation, in the order they run; each can fail.
enum class EvaluationStep {
    Temperature,   // not a number, or below 0 °C
    Calcium,       // not a number, or below 0
    Alkalinity,    // not a number, or below 0
    pH,            // not a number, or outside 0 to 14
    Index,         // the sum does not fit the decimal type
    CyanuricAcid,  // given and not a number, or below 0
    Salt,          // given and not a number, or below 0
    Chlorine,      // given and not a number, or below 0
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
    // The check of the reading that step refused because no water has its
    // value; none when it failed on a text that is not a number (or on the sum).
    std::optional<ReadingCheck> refused;
    // The readings read on the way that no pool holds, in the order read:
    // each is marked, and evaluated as typed.
    std::vector<ReadingCheck> marked;

    bool complete() const { return !failedAt; }
};

// The Test command's rules applied to the readings under the locale's number
// conventions: each required reading is converted and its factor looked up,
// the index is summed exactly, shown with one place (half away from zero),
// and the verdict taken on the index as shown; then each optional reading
// that is given adds its advice, in the order cyanuric acid, salt, chlorine.
// Each reading is checked as it is read (checkReading): an impossible value
// fails its step as a text that is not a number does; an unusual one is
// marked and evaluated.
SampleEvaluation evaluateSample(const SampleReadings& readings, const QLocale& locale);

// What the advice box shows after an evaluation that showed an index: the
// advice, then after a blank line each mark on a line of its own.
QString adviceWithMarks(const SampleEvaluation& evaluation);

// The verdict on an index as a text shown or stored with it ("0.4", "-0,3"),
// read with the locale's conversion and rounded to one place as the index is
// shown: scaling above 0.3, corrosive below -0.3, balanced between. None when
// the text is not a number.
std::optional<Verdict> verdictOfShownIndex(QStringView shown, const QLocale& locale);

} // namespace evaluation
