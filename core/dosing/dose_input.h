#pragma once

#include "core/dosing/plan.h"
#include "core/dosing/pool.h"
#include "core/evaluation/sample_evaluation.h"
#include "core/records/pool_profiles.h"

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// What the dosing window reads from its boxes, as texts typed in the user's
// locale, and what becomes of them: the water as the Test command reads it,
// the pool's volume from litres or from its shape and size, the targets, and
// a pool profile as the records keep it. Every rule here, none in a window.
namespace dosing {

// The largest volume a plan is made for: more than ten million litres is a
// typing slip (the largest public pools hold a few million).
inline constexpr std::int64_t mostLitres = 10'000'000;

// The water on the main window: the seven readings read exactly as the Test
// command reads them under `locale` (the same conversion, the same refusals).
// None when Test would say a reading cannot be read; an optional reading left
// empty is not given (no step for it).
std::optional<Water> waterOf(const evaluation::SampleReadings& readings, const QLocale& locale);

// The pool as typed: its volume in litres, or (the volume left empty) its
// shape and size in metres; its interior, sanitiser and the fill water's
// calcium (optional). Indexes into shapeNames(), surfaceNames() and
// sanitiserNames().
struct PoolForm {
    QString litres;
    int shape = 0;
    QString length;
    QString width;
    QString shallow;
    QString deep;
    int surface = 0;
    int sanitiser = 0;
    QString fillCalcium;
    friend bool operator==(const PoolForm&, const PoolForm&) = default;
};

// A value read from a box, or why it cannot be used (a sentence for the
// label beside the box).
template <class T>
struct Checked {
    std::optional<T> value;
    QString problem;
    bool ok() const { return problem.isEmpty(); }
};

// The pool's volume in litres: the litres typed, else the volume of the
// shape and size. A problem when neither is given, a number cannot be read,
// or the volume is not above 0 or more than mostLitres.
struct Volume {
    evaluation::Decimal litres;
    bool fromSize = false;  // worked out from the shape and size
};
Checked<Volume> volumeOf(const PoolForm& form, const QLocale& locale);

// The fill water's calcium: none when the box is empty; a problem when it is
// not a number or below 0.
Checked<evaluation::Decimal> fillCalciumOf(const PoolForm& form, const QLocale& locale);

// The pool of the form (a problem from its volume or fill calcium first).
Checked<Pool> poolOf(const PoolForm& form, const QLocale& locale);

// The six targets as typed, in the order pH, alkalinity, calcium hardness,
// stabiliser, salt (ppt), chlorine: an empty one is left as it is; a problem
// names the first that is not a number (or below 0).
using TargetTexts = std::array<QString, 6>;
Checked<Targets> targetsOf(const TargetTexts& texts, const QLocale& locale);
// The targets written for the boxes under `locale` (empty where none).
TargetTexts targetTexts(const Targets& targets, const QLocale& locale);

// The profile kept under `name` for the form: numbers written in the C
// locale (the same on every PC), the shape only with a size, names for the
// shape, surface and sanitiser. A problem (nothing to keep) when a number
// cannot be read.
Checked<records::PoolProfile> profileOf(const QString& name, const PoolForm& form, const QLocale& locale);
// The form of a kept profile, its numbers written under `locale`. Values the
// program does not know (another version's) fall back to the first entry.
PoolForm formOf(const records::PoolProfile& profile, const QLocale& locale);

// The pool in one line for a page: "45,000 L (oval 9.5 x 4.25 m, 1 to 2.1 m
// deep), Fibreglass, Salt chlorinator, fill water calcium 120 ppm".
QString poolText(const PoolForm& form, const QLocale& locale);

// A stored test's plan for a customer's kept pool, as the dosing window
// would first propose it: the pool of the profile, its default targets
// (defaultTargets), hydrochloric acid and the sanitiser's chlorine product,
// the strengths given. None when the readings cannot be read as Test reads
// them, or the profile gives no pool.
struct ProfilePlan {
    Pool pool;
    Targets targets;
    Product acid = Product::HydrochloricAcid;
    Product chlorine = Product::LiquidChlorine;
    Plan plan;
};
std::optional<ProfilePlan> planForProfile(const evaluation::SampleReadings& readings,
                                          const records::PoolProfile& profile, const Strengths& strengths,
                                          const QLocale& locale);

} // namespace dosing
