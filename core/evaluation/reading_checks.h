#pragma once

#include "core/evaluation/decimal.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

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

// Each of those readings, in the order Test reads them.
enum class Reading { Temperature, Calcium, Alkalinity, pH, CyanuricAcid, Salt, Chlorine };

// What a reading's value says of the water it was read from.
enum class Plausibility {
    Usual,     // within what a pool holds
    Unusual,   // a value water can have but no pool holds: marked, and evaluated as typed
    Impossible // a value no water has: Test refuses it
};

// One reading's check. `text` says what is wrong with the value, naming the
// box by its caption, the value and the range, in the locale's numbers: for
// an impossible value, the line under Test's error message ("pH must be from
// 0 to 14, not 15."); for an unusual one, the mark beside its box and in the
// advice ("Chlorine 25 is over 20 ppm: check it"). Empty when usual.
struct ReadingCheck {
    Reading reading = Reading::Temperature;
    Plausibility plausibility = Plausibility::Usual;
    QString text;
};

// The rules, value by value:
//  impossible: a temperature below 0 °C (the factor tables start there); a pH
//    outside 0 to 14; a concentration below 0 (calcium hardness, alkalinity,
//    cyanuric acid, salt, chlorine);
//  unusual: a temperature over 45 °C; a pH outside 6.0 to 9.0; calcium
//    hardness or alkalinity over 1,000 ppm; cyanuric acid over 300 ppm;
//    chlorine over 20 ppm; salt over 50 ppt (most likely typed in ppm: the
//    text gives the reading in ppt as it would be then).
ReadingCheck checkReading(Reading reading, const Decimal& value, const QLocale& locale);

// Every reading of a sample that is a number and is impossible or unusual,
// in the order Test reads them (a reading that is not a number, or not
// given, is not checked here: Test says so itself).
std::vector<ReadingCheck> checkReadings(const SampleReadings& readings, const QLocale& locale);

// The caption of the box that holds the reading in the main window, without
// its colon ("Temp (C)", "Salt (ppt)").
QString captionOf(Reading reading);

} // namespace evaluation
