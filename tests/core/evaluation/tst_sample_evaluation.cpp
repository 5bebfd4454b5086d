// The Test command's rules on a sample's readings, without a window: how far
// an evaluation gets, what it found, and the verdict on an index as shown.
#include "core/evaluation/sample_evaluation.h"

#include <QTest>

using namespace evaluation;

// A test data column stores its values by meta type, so the optional step has to be known as one.
// The declaration specialises a Qt template and must stay outside any namespace.
Q_DECLARE_METATYPE(std::optional<EvaluationStep>)
Q_DECLARE_METATYPE(evaluation::Plausibility)

namespace {

// Without a length, fromUtf16 reads up to the terminating zero. Expected advice is joined with
// this constant, so the rows check where the breaks stand and not which characters they are.
const QString br = QString::fromUtf16(lineBreak);

// Turns a verdict into text so that a data row can also ask for "none", the case where no index
// was reached, and a failed comparison prints a readable word.
QString verdictName(const std::optional<Verdict>& verdict)
{
    if (!verdict)
        return QStringLiteral("none");
    // Balanced leaves the switch for the return below it, so every path returns a text without a
    // default case.
    switch (*verdict) {
    case Verdict::Scaling:
        return QStringLiteral("scaling");
    case Verdict::Corrosive:
        return QStringLiteral("corrosive");
    case Verdict::Balanced:
        break;
    }
    return QStringLiteral("balanced");
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls the slot with the same name
// plus _data first, to fill the rows. A renamed slot needs its data slot renamed with it.
class tst_SampleEvaluation : public QObject {
    Q_OBJECT
private slots:
    void evaluates_data();
    void evaluates();
    void keepsWhatWasRead();
    void checkedReadings_data();
    void checkedReadings();
    void shownIndex_data();
    void shownIndex();
};

void tst_SampleEvaluation::evaluates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("readings");  // temp, calcium, alkalinity, pH, CA, salt, chlorine
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<std::optional<EvaluationStep>>("failedAt");

    // Typed in full because a value streamed into a row must have exactly the column's type; a
    // bare std::nullopt would not. std::optional(EvaluationStep::pH) in the failing rows serves
    // the same end.
    const auto none = std::optional<EvaluationStep>();
    // The factors for 29, 100 and 100 are 0.7, 1.6 and 2, so the index is 8.15 + 4.3 - 12.1 =
    // 0.35, which rounds up to 0.4.
    QTest::newRow("0.35 shows 0.4: scaling") << "en_US" << QStringList{"29", "100", "100", "8.15", "", "", ""}
                                             << "0.4" << "scaling" << "" << none;
    // 8.14 + 4.3 - 12.1 = 0.34 is above 0.3 but is shown as 0.3. The verdict has to agree with the
    // figure the user sees, not with the exact sum.
    QTest::newRow("0.34 shows 0.3: balanced") << "en_US" << QStringList{"29", "100", "100", "8.14", "", "", ""}
                                              << "0.3" << "balanced" << "" << none;
    // 7.45 + 4.3 - 12.1 = -0.35. Halves round away from zero on this side too; rounding them
    // upwards would show -0.3 and call the water balanced.
    QTest::newRow("-0.35 shows -0.4: corrosive") << "en_US" << QStringList{"29", "100", "100", "7.45", "", "", ""}
                                                 << "-0.4" << "corrosive" << "" << none;
    QTest::newRow("German decimals") << "de_DE" << QStringList{"29", "100", "100", "8,15", "", "", ""}
                                     << "0,4" << "scaling" << "" << none;
    // 7.8 + 4.3 - 12.1 is exactly 0, still shown with one place. 60, 5 and 2 each add one piece of
    // advice, in the order cyanuric acid, salt, chlorine.
    QTest::newRow("all advice") << "en_US" << QStringList{"29", "100", "100", "7.8", "60", "5", "2"} << "0.0"
                                << "balanced" << "Correct Stabiliser" + br + br + "Add Salt" + br + br + "Correct Chlorine Level"
                                << none;
    // The empty cyanuric acid is skipped, yet the salt advice still puts its two breaks before
    // itself, even when there is no text for them to follow.
    QTest::newRow("salt alone begins with two line breaks")
        << "en_US" << QStringList{"29", "100", "100", "7.8", "", "6.5", ""} << "0.0" << "balanced"
        << br + br + "Correct Salt Level" << none;
    // An empty pH ends the evaluation, while an empty cyanuric acid, salt or chlorine is only
    // passed over. The 60 brings no advice because its step comes after the pH.
    QTest::newRow("no pH") << "en_US" << QStringList{"29", "100", "100", "", "60", "", ""} << "" << "none" << ""
                           << std::optional(EvaluationStep::pH);
    QTest::newRow("temperature below 0") << "en_US" << QStringList{"-1", "100", "100", "7.5", "", "", ""} << ""
                                         << "none" << "" << std::optional(EvaluationStep::Temperature);
    QTest::newRow("letters in calcium") << "en_US" << QStringList{"29", "abc", "100", "7.5", "", "", ""} << ""
                                        << "none" << "" << std::optional(EvaluationStep::Calcium);
    // German uses the dot to separate thousands, so 8.15 must not pass as a decimal there: the pH
    // step fails and no index is shown.
    QTest::newRow("American decimals on a German PC")
        << "de_DE" << QStringList{"29", "100", "100", "8.15", "", "", ""} << "" << "none" << ""
        << std::optional(EvaluationStep::pH);
    // The index is already found when the cyanuric acid fails, so index and verdict stay. The salt
    // of 7 would give advice but is not reached.
    QTest::newRow("cyanuric acid in letters: index, no advice")
        << "en_US" << QStringList{"29", "100", "100", "8.15", "lots", "7", ""} << "0.4" << "scaling" << ""
        << std::optional(EvaluationStep::CyanuricAcid);
    // A blank is not an empty field: the empty text is skipped, the blank fails the chlorine step.
    // The advice from 100.01 and 7.01, both just over their upper limits, is kept.
    QTest::newRow("chlorine a blank: advice so far")
        << "en_US" << QStringList{"29", "100", "100", "7.8", "100.01", "7.01", " "} << "0.0" << "balanced"
        << "Do NOT add stabiliser" + br + br + "Do NOT add more salt" << std::optional(EvaluationStep::Chlorine);
    // A pH so large that the sum would not fit is no pH: refused before the sum.
    QTest::newRow("pH too large for the sum")
        << "en_US" << QStringList{"29", "100", "100", "79228162514264337593543950335", "", "", ""} << "" << "none" << ""
        << std::optional(EvaluationStep::pH);
}

void tst_SampleEvaluation::evaluates()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, readings);
    QFETCH(QString, index);
    QFETCH(QString, verdict);
    QFETCH(QString, advice);
    QFETCH(std::optional<EvaluationStep>, failedAt);

    // Each row must hold seven texts, empty ones included, because they are taken by position. Two
    // readings swapped here would still compile, as all are strings.
    const SampleEvaluation result = evaluateSample(
        {readings[0], readings[1], readings[2], readings[3], readings[4], readings[5], readings[6]}, QLocale(locale));
    QCOMPARE(result.shownIndex, index);
    QCOMPARE(verdictName(result.verdict), verdict);
    QCOMPARE(result.advice, advice);
    QCOMPARE(result.failedAt, failedAt);
    // Ties the two ways of asking together: an evaluation is complete exactly when no step failed,
    // so optional readings left empty do not make it incomplete.
    QCOMPARE(result.complete(), !failedAt);
}

// Checks that a failing step leaves the results of the steps before it in place and that the steps
// after it are not run.
void tst_SampleEvaluation::keepsWhatWasRead()
{
    // What the main window keeps when the pH fails: the three readings and
    // their factors.
    const SampleEvaluation result = evaluateSample({"29", "100", "100", "x", "", "", ""}, QLocale(QLocale::C));
    QCOMPARE(result.temp->toPlainString(), QStringLiteral("29"));
    QCOMPARE(result.tfactor->toPlainString(), QStringLiteral("0.7"));
    QCOMPARE(result.cfactor->toPlainString(), QStringLiteral("1.6"));
    QCOMPARE(result.afactor->toPlainString(), QStringLiteral("2"));
    // The alkalinity of 100 is a good reading, but calcium comes before it and fails, so neither
    // its value nor its factor may be set.
    const SampleEvaluation early = evaluateSample({"29", "x", "100", "7", "", "", ""}, QLocale(QLocale::C));
    QVERIFY(early.temp && early.tfactor);
    QVERIFY(!early.calcium && !early.cfactor && !early.alkali && !early.afactor);
}

void tst_SampleEvaluation::checkedReadings_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("readings");  // temp, calcium, alkalinity, pH, CA, salt, chlorine
    // Holds only the factors that were found: three when the evaluation got past the alkalinity,
    // none when the temperature itself failed.
    QTest::addColumn<QStringList>("factors");   // temperature, calcium, alkalinity, as found
    QTest::addColumn<std::optional<EvaluationStep>>("failedAt");
    QTest::addColumn<QString>("refused");       // the line under the error message
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("index");
    // Compared only in rows that reach a verdict. In a row that stops before the index it stays
    // empty and is not looked at.
    QTest::addColumn<QString>("adviceBox");     // the advice with the marks

    const auto none = std::optional<EvaluationStep>();
    const QString degrees = QString::fromUtf8("\u00B0C");
    // The return type is spelled out because plain deduction would drop the reference and try to
    // copy the row, while the values must be streamed into the one Qt Test keeps.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // The factor tables' own edges: evaluated, the first marked.
    row("100 C: factor 0.9, marked") << "en_AU" << QStringList{"100", "100", "100", "7.5", "", "", ""}
                                     << QStringList{"0.9", "1.6", "2"} << none << ""
                                     << QStringList{"Temp (C) 100 is over 45 " + degrees + ": check it"} << "-0.1"
                                     << "Temp (C) 100 is over 45 " + degrees + ": check it";
    // 900 lies above the table's last bound of 800 but not over 1,000 ppm, so it takes the top
    // factor and gets no mark: 7.5 + 0.7 + 2.5 + 2 - 12.1 = 0.6.
    row("calcium 900: factor 2.5") << "en_AU" << QStringList{"29", "900", "100", "7.5", "", "", ""}
                                   << QStringList{"0.7", "2.5", "2"} << none << "" << QStringList{} << "0.6" << "";
    row("alkalinity 950: factor 2.9") << "en_AU" << QStringList{"29", "100", "950", "7.5", "", "", ""}
                                      << QStringList{"0.7", "1.6", "2.9"} << none << "" << QStringList{} << "0.6" << "";
    // The message writes the numbers in the user's locale, not as typed: 1200 becomes 1.200 in
    // German. A marked reading still counts towards the index.
    row("calcium 1200: factor 2.5, marked") << "de_DE" << QStringList{"29", "1200", "100", "7,5", "", "", ""}
                                            << QStringList{"0.7", "2.5", "2"} << none << ""
                                            << QStringList{"Calcium Hardness 1.200 is over 1.000 ppm: check it"} << "0,6"
                                            << "Calcium Hardness 1.200 is over 1.000 ppm: check it";
    // A value no water has fails its step as a text that is not a number
    // does, with what was found before kept.
    row("temperature below 0") << "en_AU" << QStringList{"-1", "100", "100", "7.5", "", "", ""} << QStringList{}
                               << std::optional(EvaluationStep::Temperature)
                               << "Temp (C) must be 0 " + degrees + " or more, not -1." << QStringList{} << "" << "";
    // The mark on the temperature was set before the pH was refused and is kept, as are the three
    // factors; 50 takes 0.9, the factor of the row from 41 up.
    row("pH 15: refused before the index") << "en_AU" << QStringList{"50", "100", "100", "15", "", "", ""}
                                           << QStringList{"0.9", "1.6", "2"} << std::optional(EvaluationStep::pH)
                                           << "pH must be from 0 to 14, not 15."
                                           << QStringList{"Temp (C) 50 is over 45 " + degrees + ": check it"} << ""
                                           << "";
    // Refused after the index, so 0.0 and its verdict stand. The salt of 5 is not reached and
    // gives no advice.
    row("cyanuric acid below 0: after the index") << "en_AU" << QStringList{"29", "100", "100", "7.8", "-3", "5", ""}
                                                  << QStringList{"0.7", "1.6", "2"}
                                                  << std::optional(EvaluationStep::CyanuricAcid)
                                                  << "Cyanuric Acid (ppm) must be 0 ppm or more, not -3." << QStringList{}
                                                  << "0.0" << "";
    row("chlorine below 0: advice so far") << "de_DE" << QStringList{"29", "100", "100", "7,8", "60", "5", "-0,5"}
                                           << QStringList{"0.7", "1.6", "2"} << std::optional(EvaluationStep::Chlorine)
                                           << "Chlorine must be 0 ppm or more, not -0,5." << QStringList{} << "0,0"
                                           << "Correct Stabiliser" + br + br + "Add Salt";
    // All four late readings are marked and still advised on: 9.5 + 4.3 - 12.1 = 1.7. The marks
    // come in the order of the steps, after one blank line, with a single break between them.
    row("advice, then the marks") << "en_AU" << QStringList{"29", "100", "100", "9.5", "350", "4500", "25"}
                                  << QStringList{"0.7", "1.6", "2"} << none << ""
                                  << QStringList{"pH 9.5 is outside 6.0 to 9.0: check it",
                                                 "Cyanuric Acid (ppm) 350 is over 300 ppm: check it",
                                                 "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt",
                                                 "Chlorine 25 is over 20 ppm: check it"}
                                  << "1.7"
                                  << "Do NOT add stabiliser" + br + br + "Do NOT add more salt" + br + br
                                         + "High Chlorine level" + br + br + "pH 9.5 is outside 6.0 to 9.0: check it"
                                         + br + "Cyanuric Acid (ppm) 350 is over 300 ppm: check it" + br
                                         + "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt" + br
                                         + "Chlorine 25 is over 20 ppm: check it";
}

void tst_SampleEvaluation::checkedReadings()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, readings);
    QFETCH(QStringList, factors);
    QFETCH(std::optional<EvaluationStep>, failedAt);
    QFETCH(QString, refused);
    QFETCH(QStringList, marked);
    QFETCH(QString, index);
    QFETCH(QString, adviceBox);

    const SampleEvaluation result = evaluateSample(
        {readings[0], readings[1], readings[2], readings[3], readings[4], readings[5], readings[6]}, QLocale(locale));
    QStringList found;
    // Walks the factors in the order of their steps through pointers, which avoids copying the
    // optionals. Empty ones are left out, so the list's length shows how far the evaluation got.
    for (const auto* factor : {&result.tfactor, &result.cfactor, &result.afactor}) {
        if (*factor)
            found << (*factor)->toPlainString();
    }
    QCOMPARE(found, factors);
    QCOMPARE(result.failedAt, failedAt);
    // No refusal compares as the empty text, so a row with an empty message also checks that
    // nothing was refused.
    QCOMPARE(result.refused ? result.refused->text : QString(), refused);
    if (result.refused)
        QCOMPARE(result.refused->plausibility, Plausibility::Impossible);
    QStringList marks;
    // A mark is a warning on a reading that was used. An impossible value belongs in refused and
    // must not turn up in this list.
    for (const ReadingCheck& mark : result.marked) {
        QCOMPARE(mark.plausibility, Plausibility::Unusual);
        marks << mark.text;
    }
    QCOMPARE(marks, marked);
    QCOMPARE(result.shownIndex, index);
    if (result.verdict)
        QCOMPARE(adviceWithMarks(result), adviceBox);
}

// Gives a verdict from the shown text alone, without the readings. Both limits are tried from
// either side: 0.3 and -0.3 still count as balanced, 0.4 and -0.4 do not.
void tst_SampleEvaluation::shownIndex_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("0.3 balanced") << "en_US" << "0.3" << "balanced";
    QTest::newRow("0.4 scaling") << "en_US" << "0.4" << "scaling";
    QTest::newRow("-0.3 balanced") << "en_US" << "-0.3" << "balanced";
    QTest::newRow("-0.4 corrosive") << "en_US" << "-0.4" << "corrosive";
    QTest::newRow("0.0") << "en_US" << "0.0" << "balanced";
    // A small negative index can round to a zero that keeps its sign; the sign must not make it
    // corrosive.
    QTest::newRow("-0.0") << "en_US" << "-0.0" << "balanced";
    // A stored text with more places goes by its value as the index shows it.
    QTest::newRow("0.34 shows 0.3") << "en_US" << "0.34" << "balanced";
    QTest::newRow("0.35 shows 0.4") << "en_US" << "0.35" << "scaling";
    QTest::newRow("-0.35 shows -0.4") << "en_US" << "-0.35" << "corrosive";
    QTest::newRow("-0.34 shows -0.3") << "en_US" << "-0.34" << "balanced";
    QTest::newRow("German 0,4") << "de_DE" << "0,4" << "scaling";
    QTest::newRow("German -0,3") << "de_DE" << "-0,3" << "balanced";
    // The comma separates thousands in American English, so this text is no number there and gives
    // no verdict, rather than a wrong one.
    QTest::newRow("0,4 on an American PC") << "en_US" << "0,4" << "none";
    QTest::newRow("empty") << "en_US" << "" << "none";
    QTest::newRow("letters") << "en_US" << "high" << "none";
    QTest::newRow("a blank") << "en_US" << " " << "none";
}

void tst_SampleEvaluation::shownIndex()
{
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    QFETCH(QString, verdict);
    QCOMPARE(verdictName(verdictOfShownIndex(shown, QLocale(locale))), verdict);
}

// Runs the slots without creating an application object, which is enough for code that needs only
// values and a locale. The moc file is included because the Q_OBJECT class is defined in this
// source file.
QTEST_APPLESS_MAIN(tst_SampleEvaluation)
#include "tst_sample_evaluation.moc"
