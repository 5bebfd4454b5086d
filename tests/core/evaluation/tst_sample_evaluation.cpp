// The Test command's rules on a sample's readings, without a window: how far
// an evaluation gets, what it found, and the verdict on an index as shown.
#include "core/evaluation/sample_evaluation.h"

#include <QTest>

using namespace evaluation;

Q_DECLARE_METATYPE(std::optional<EvaluationStep>)

namespace {

const QString br = QString::fromUtf16(lineBreak);

QString verdictName(const std::optional<Verdict>& verdict)
{
    if (!verdict)
        return QStringLiteral("none");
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

class tst_SampleEvaluation : public QObject {
    Q_OBJECT
private slots:
    void evaluates_data();
    void evaluates();
    void keepsWhatWasRead();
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

    const auto none = std::optional<EvaluationStep>();
    QTest::newRow("0.35 shows 0.4: scaling") << "en_US" << QStringList{"29", "100", "100", "8.15", "", "", ""}
                                             << "0.4" << "scaling" << "" << none;
    QTest::newRow("0.34 shows 0.3: balanced") << "en_US" << QStringList{"29", "100", "100", "8.14", "", "", ""}
                                              << "0.3" << "balanced" << "" << none;
    QTest::newRow("-0.35 shows -0.4: corrosive") << "en_US" << QStringList{"29", "100", "100", "7.45", "", "", ""}
                                                 << "-0.4" << "corrosive" << "" << none;
    QTest::newRow("German decimals") << "de_DE" << QStringList{"29", "100", "100", "8,15", "", "", ""}
                                     << "0,4" << "scaling" << "" << none;
    QTest::newRow("all advice") << "en_US" << QStringList{"29", "100", "100", "7.8", "60", "5", "2"} << "0.0"
                                << "balanced" << "Correct Stabiliser" + br + br + "Add Salt" + br + br + "Correct Chlorine Level"
                                << none;
    QTest::newRow("salt alone begins with two line breaks")
        << "en_US" << QStringList{"29", "100", "100", "7.8", "", "6.5", ""} << "0.0" << "balanced"
        << br + br + "Correct Salt Level" << none;
    QTest::newRow("no pH") << "en_US" << QStringList{"29", "100", "100", "", "60", "", ""} << "" << "none" << ""
                           << std::optional(EvaluationStep::pH);
    QTest::newRow("temperature below 0") << "en_US" << QStringList{"-1", "100", "100", "7.5", "", "", ""} << ""
                                         << "none" << "" << std::optional(EvaluationStep::Temperature);
    QTest::newRow("letters in calcium") << "en_US" << QStringList{"29", "abc", "100", "7.5", "", "", ""} << ""
                                        << "none" << "" << std::optional(EvaluationStep::Calcium);
    QTest::newRow("American decimals on a German PC")
        << "de_DE" << QStringList{"29", "100", "100", "8.15", "", "", ""} << "" << "none" << ""
        << std::optional(EvaluationStep::pH);
    QTest::newRow("cyanuric acid in letters: index, no advice")
        << "en_US" << QStringList{"29", "100", "100", "8.15", "lots", "7", ""} << "0.4" << "scaling" << ""
        << std::optional(EvaluationStep::CyanuricAcid);
    QTest::newRow("chlorine a blank: advice so far")
        << "en_US" << QStringList{"29", "100", "100", "7.8", "100.01", "7.01", " "} << "0.0" << "balanced"
        << "Do NOT add stabiliser" + br + br + "Do NOT add more salt" << std::optional(EvaluationStep::Chlorine);
    QTest::newRow("pH too large for the sum")
        << "en_US" << QStringList{"29", "100", "100", "79228162514264337593543950335", "", "", ""} << "" << "none" << ""
        << std::optional(EvaluationStep::Index);
}

void tst_SampleEvaluation::evaluates()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, readings);
    QFETCH(QString, index);
    QFETCH(QString, verdict);
    QFETCH(QString, advice);
    QFETCH(std::optional<EvaluationStep>, failedAt);

    const SampleEvaluation result = evaluateSample(
        {readings[0], readings[1], readings[2], readings[3], readings[4], readings[5], readings[6]}, QLocale(locale));
    QCOMPARE(result.shownIndex, index);
    QCOMPARE(verdictName(result.verdict), verdict);
    QCOMPARE(result.advice, advice);
    QCOMPARE(result.failedAt, failedAt);
    QCOMPARE(result.complete(), !failedAt);
}

void tst_SampleEvaluation::keepsWhatWasRead()
{
    // What the main window keeps when the pH fails: the three readings and
    // their factors.
    const SampleEvaluation result = evaluateSample({"29", "100", "100", "x", "", "", ""}, QLocale(QLocale::C));
    QCOMPARE(result.temp->toPlainString(), QStringLiteral("29"));
    QCOMPARE(result.tfactor->toPlainString(), QStringLiteral("0.7"));
    QCOMPARE(result.cfactor->toPlainString(), QStringLiteral("1.6"));
    QCOMPARE(result.afactor->toPlainString(), QStringLiteral("2"));
    const SampleEvaluation early = evaluateSample({"29", "x", "100", "7", "", "", ""}, QLocale(QLocale::C));
    QVERIFY(early.temp && early.tfactor);
    QVERIFY(!early.calcium && !early.cfactor && !early.alkali && !early.afactor);
}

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
    QTest::newRow("-0.0") << "en_US" << "-0.0" << "balanced";
    // A stored text with more places goes by its value as the index shows it.
    QTest::newRow("0.34 shows 0.3") << "en_US" << "0.34" << "balanced";
    QTest::newRow("0.35 shows 0.4") << "en_US" << "0.35" << "scaling";
    QTest::newRow("-0.35 shows -0.4") << "en_US" << "-0.35" << "corrosive";
    QTest::newRow("-0.34 shows -0.3") << "en_US" << "-0.34" << "balanced";
    QTest::newRow("German 0,4") << "de_DE" << "0,4" << "scaling";
    QTest::newRow("German -0,3") << "de_DE" << "-0,3" << "balanced";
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

QTEST_APPLESS_MAIN(tst_SampleEvaluation)
#include "tst_sample_evaluation.moc"
