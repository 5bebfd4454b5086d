// What the dosing window's boxes hold, read without a window: the water as
// Test reads it, the volume from litres or from shape and size with its
// limits, the targets, and a pool profile kept in the C locale and shown in
// the user's, whatever the locales of the PCs that save and read it.
#include "core/dosing/dose_input.h"

#include "support/decimal_literal.h"

#include <QTest>

using namespace dosing;

Q_DECLARE_METATYPE(dosing::PoolForm)

namespace {

const QLocale english(QLocale::English, QLocale::Australia);
const QLocale german(QLocale::German, QLocale::Germany);

PoolForm litres(const QString& text)
{
    PoolForm form;
    form.litres = text;
    return form;
}

PoolForm sized(Shape shape, const QString& length, const QString& width, const QString& shallow, const QString& deep)
{
    PoolForm form;
    form.shape = int(shape);
    form.length = length;
    form.width = width;
    form.shallow = shallow;
    form.deep = deep;
    return form;
}

} // namespace

class tst_DoseInput : public QObject {
    Q_OBJECT
private slots:
    void waterAsTestReadsIt_data();
    void waterAsTestReadsIt();
    void volume_data();
    void volume();
    void targets_data();
    void targets();
    void profileKeptInTheCLocale_data();
    void profileKeptInTheCLocale();
    void profileOfAnotherVersion();
    void planForProfile();
};

void tst_DoseInput::waterAsTestReadsIt_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<bool>("read");
    QTest::newRow("all seven") << english << QStringList{"28", "250", "100", "7.6", "40", "3", "0"} << true;
    QTest::newRow("optional ones empty") << english << QStringList{"28", "250", "100", "7.6", "", "", ""} << true;
    QTest::newRow("a comma under en_AU") << english << QStringList{"28", "250", "100", "7,6", "", "", ""} << false;
    QTest::newRow("a comma under de_DE") << german << QStringList{"28", "250", "100", "7,6", "", "", ""} << true;
    QTest::newRow("temperature empty") << english << QStringList{"", "250", "100", "7.6", "", "", ""} << false;
    QTest::newRow("salt a word") << english << QStringList{"28", "250", "100", "7.6", "", "lots", ""} << false;
}

void tst_DoseInput::waterAsTestReadsIt()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, readings);
    QFETCH(bool, read);
    const evaluation::SampleReadings sample{readings[0], readings[1], readings[2], readings[3],
                                            readings[4], readings[5], readings[6]};
    const std::optional<Water> water = waterOf(sample, locale);
    QCOMPARE(water.has_value(), read);
    QCOMPARE(read, evaluation::evaluateSample(sample, locale).complete());
    if (!water)
        return;
    QCOMPARE(water->pH, dec("7.6"));
    QCOMPARE(water->salt.has_value(), !readings[5].isEmpty());
    QCOMPARE(water->chlorine.has_value(), !readings[6].isEmpty());
}

void tst_DoseInput::volume_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<PoolForm>("form");
    QTest::addColumn<QString>("litres");  // none: a problem containing `problem`
    QTest::addColumn<QString>("problem");
    QTest::newRow("litres") << english << litres("45000") << "45000" << "";
    QTest::newRow("litres with blanks") << english << litres(" 45000 ") << "45000" << "";
    QTest::newRow("the most") << english << litres("10000000") << "10000000" << "";
    QTest::newRow("one litre over") << english << litres("10000001") << "" << "more than 10,000,000 litres";
    QTest::newRow("one litre over, de_DE") << german << litres("10000001") << "" << "more than 10.000.000 litres";
    QTest::newRow("0") << english << litres("0") << "" << "more than 0 litres";
    QTest::newRow("negative") << english << litres("-1") << "" << "more than 0 litres";
    QTest::newRow("a word") << english << litres("lots") << "" << "not a number";
    QTest::newRow("nothing") << english << PoolForm{} << "" << "Type the pool's volume";
    QTest::newRow("rectangle") << english << sized(Shape::Rectangle, "10", "5", "1", "2") << "75000" << "";
    QTest::newRow("round ignores the width") << english << sized(Shape::Round, "6", "", "1.2", "1.2") << "33929" << "";
    QTest::newRow("oval, de_DE") << german << sized(Shape::Oval, "9,5", "4,25", "1", "2,1") << "49151" << "";
    QTest::newRow("litres win over a size") << english
                                            << [] { PoolForm f = sized(Shape::Rectangle, "10", "5", "1", "2");
                                                    f.litres = QStringLiteral("1000");
                                                    return f; }()
                                            << "1000" << "";
    QTest::newRow("a depth missing") << english << sized(Shape::Rectangle, "10", "5", "1", "") << ""
                                     << "deep end's depth";
    QTest::newRow("a width of 0") << english << sized(Shape::Rectangle, "10", "0", "1", "2") << ""
                                  << "gives no volume";
    QTest::newRow("a huge size") << english << sized(Shape::Rectangle, "1000", "1000", "10", "10") << ""
                                 << "more than 10,000,000 litres";
}

void tst_DoseInput::volume()
{
    QFETCH(QLocale, locale);
    QFETCH(PoolForm, form);
    QFETCH(QString, litres);
    QFETCH(QString, problem);
    const Checked<Volume> volume = volumeOf(form, locale);
    if (litres.isEmpty()) {
        QVERIFY2(volume.problem.contains(problem), qPrintable(volume.problem));
        QVERIFY(!poolOf(form, locale).ok());
        return;
    }
    QVERIFY2(volume.ok(), qPrintable(volume.problem));
    QCOMPARE(volume.value->litres.toPlainString(), litres);
    QCOMPARE(poolOf(form, locale).value->litres, volume.value->litres);
}

void tst_DoseInput::targets_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("all") << english << QStringList{"7.4", "100", "300", "50", "6", "3"} << "";
    QTest::newRow("empty ones left") << english << QStringList{"7.4", "", "", "", "", ""} << "";
    QTest::newRow("de_DE") << german << QStringList{"7,4", "", "", "", "6,5", ""} << "";
    QTest::newRow("a word") << english << QStringList{"7.4", "lots", "", "", "", ""} << "target alkalinity";
    QTest::newRow("a point under de_DE") << german << QStringList{"7.4", "", "", "", "", ""} << "target pH";
}

void tst_DoseInput::targets()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, typed);
    QFETCH(QString, problem);
    TargetTexts texts;
    std::copy(typed.begin(), typed.end(), texts.begin());
    const Checked<Targets> targets = targetsOf(texts, locale);
    if (!problem.isEmpty()) {
        QVERIFY2(targets.problem.contains(problem), qPrintable(targets.problem));
        return;
    }
    QVERIFY2(targets.ok(), qPrintable(targets.problem));
    QCOMPARE(targets.value->pH, dec("7.4"));
    QCOMPARE(targets.value->alkalinity.has_value(), !typed[1].isEmpty());
    // Written back for the boxes as typed.
    QCOMPARE(targetTexts(*targets.value, locale)[0], typed[0]);
}

void tst_DoseInput::profileKeptInTheCLocale_data()
{
    QTest::addColumn<QLocale>("saved");
    QTest::addColumn<QLocale>("shown");
    QTest::newRow("en_AU to de_DE") << english << german;
    QTest::newRow("de_DE to en_AU") << german << english;
}

void tst_DoseInput::profileKeptInTheCLocale()
{
    QFETCH(QLocale, saved);
    QFETCH(QLocale, shown);
    const auto in = [](const QLocale& locale, const char* c) { return locale.toString(QString::fromLatin1(c).toDouble()); };
    PoolForm form = sized(Shape::Oval, in(saved, "9.5"), in(saved, "4.25"), in(saved, "1"), in(saved, "2.1"));
    form.surface = int(Surface::Vinyl);
    form.sanitiser = int(Sanitiser::CalciumHypochlorite);
    form.fillCalcium = in(saved, "120.5");
    const Checked<records::PoolProfile> profile = profileOf(QStringLiteral("Smith"), form, saved);
    QVERIFY2(profile.ok(), qPrintable(profile.problem));
    QCOMPARE(profile.value->Length, QStringLiteral("9.5"));
    QCOMPARE(profile.value->FillCalcium, QStringLiteral("120.5"));
    QCOMPARE(profile.value->Shape, QStringLiteral("Oval"));
    QCOMPARE(profile.value->Surface, QStringLiteral("Vinyl liner"));
    QCOMPARE(profile.value->Sanitiser, QStringLiteral("Calcium hypochlorite"));
    QCOMPARE(profile.value->Volume, std::nullopt);

    const PoolForm back = formOf(*profile.value, shown);
    QCOMPARE(back.length, in(shown, "9.5"));
    QCOMPARE(back.fillCalcium, in(shown, "120.5"));
    QCOMPARE(volumeOf(back, shown).value->litres, volumeOf(form, saved).value->litres);
    QCOMPARE(back.surface, form.surface);
    QCOMPARE(back.sanitiser, form.sanitiser);

    // Nothing kept from a form that gives no pool.
    form.deep.clear();
    QVERIFY(!profileOf(QStringLiteral("Smith"), form, saved).ok());
}

void tst_DoseInput::profileOfAnotherVersion()
{
    // Names this version does not know fall back to the first; a number it
    // cannot read is shown as kept, and then gives no pool.
    records::PoolProfile profile;
    profile.Name = QStringLiteral("Smith");
    profile.Volume = QStringLiteral("about 45000");
    profile.Surface = QStringLiteral("Glass");
    profile.Sanitiser = QStringLiteral("Ozone");
    const PoolForm form = formOf(profile, english);
    QCOMPARE(form.litres, QStringLiteral("about 45000"));
    QCOMPARE(form.surface, 0);
    QCOMPARE(form.sanitiser, 0);
    QVERIFY(!poolOf(form, english).ok());
}

void tst_DoseInput::planForProfile()
{
    records::PoolProfile profile;
    profile.Name = QStringLiteral("Smith");
    profile.Volume = QStringLiteral("52000");
    profile.Sanitiser = QStringLiteral("Trichlor");
    const evaluation::SampleReadings scaling{"30", "250", "100", "8.1", "", "", "0.5"};
    const auto made = dosing::planForProfile(scaling, profile, defaultStrengths(), english);
    QVERIFY(made);
    QCOMPARE(made->pool.litres, dec("52000"));
    QCOMPARE(made->chlorine, Product::Trichlor);
    QCOMPARE(made->plan.predicted.shownIndex,
             evaluation::evaluateSample(readingsOf(made->plan.after, english), english).shownIndex);
    bool acid = false;
    for (const Step& step : made->plan.steps)
        acid = acid || step.product == Product::HydrochloricAcid;
    QVERIFY(acid);
    // None for readings Test cannot read, or a profile without a pool.
    QVERIFY(!dosing::planForProfile({"30", "250", "100", "", "", "", ""}, profile, defaultStrengths(), english));
    profile.Volume.reset();
    QVERIFY(!dosing::planForProfile(scaling, profile, defaultStrengths(), english));
}

QTEST_GUILESS_MAIN(tst_DoseInput)
#include "tst_dose_input.moc"
