#pragma once

#include "core/evaluation/decimal.h"

#include <QString>

#include <optional>

namespace evaluation {

// Lines in every text shown in several lines are separated by CR LF.
inline constexpr char16_t lineBreak[] = u"\r\n";

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class Verdict { Scaling, Corrosive, Balanced };

// How a verdict is shown: the text for the verdict box, the back colour of
// the index and whether the out-of-balance beep sounds.
struct VerdictLook {
    QString text;
    Rgb colour;
    bool beep;
};

// The index of a sample, exactly, from left to right:
// pH + alkalinity factor + calcium factor + temperature factor - 12.1.
// A factor with no value counts as 0. No value when the sum overflows.
std::optional<Decimal> langelierIndex(const Decimal& pH, const std::optional<Decimal>& afactor,
                                      const std::optional<Decimal>& cfactor,
                                      const std::optional<Decimal>& tfactor);

// The verdict for the index as shown (already rounded to one place):
// scaling above 0.3, corrosive below -0.3, balanced from -0.3 to 0.3.
Verdict classify(const Decimal& shownIndex);
VerdictLook lookOf(Verdict verdict);

// Advice on one optional reading: `above` for readings greater than `high`,
// `atLeast` for readings from `low` up to and including `high`, `below` else.
struct AdviceRule {
    Decimal high;
    const char* above;
    Decimal low;
    const char* atLeast;
    const char* below;
    // The first advice replaces the advice box; later ones are appended after
    // two line breaks.
    bool appendAfterBlankLine;
};

inline constexpr AdviceRule stabiliserAdvice{Decimal::fromUnits(100), "Do NOT add stabiliser",
                                             Decimal::fromUnits(50), "Correct Stabiliser",
                                             "Add Stabiliser", false};
inline constexpr AdviceRule saltAdvice{Decimal::fromUnits(7), "Do NOT add more salt",
                                       Decimal::fromUnits(6), "Correct Salt Level", "Add Salt",
                                       true};
inline constexpr AdviceRule chlorineAdvice{Decimal::fromUnits(3), "High Chlorine level",
                                           Decimal::fromUnits(1), "Correct Chlorine Level",
                                           "Add Chlorine", true};

QString advise(const AdviceRule& rule, const Decimal& reading);

// The advice box after applying `rule`'s message to its current text.
QString withAdvice(const QString& adviceSoFar, const AdviceRule& rule, const Decimal& reading);

} // namespace evaluation
