// The checks of a sample's readings, without a window: which values no
// water has (Test refuses them), which no pool holds (marked, and evaluated
// as typed), and what is said of each, in the locale's numbers.
#include "core/evaluation/reading_checks.h"
#include "core/records/water_test.h"

#include <QTest>

using namespace evaluation;

Q_DECLARE_METATYPE(evaluation::Reading)
Q_DECLARE_METATYPE(evaluation::Plausibility)

class tst_ReadingChecks : public QObject {
    Q_OBJECT
private slots:
    void checks_data();
    void checks();
    void sampleCheckedInTestOrder();
    void captionsAreTheBoxLabels();
};

void tst_ReadingChecks::checks_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Plausibility>("plausibility");
    QTest::addColumn<QString>("text");

    const auto usual = Plausibility::Usual;
    const auto marked = Plausibility::Unusual;
    const auto refused = Plausibility::Impossible;
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("temp below 0") << "en_AU" << Reading::Temperature << "-1" << refused
                        << QString::fromUtf8("Temp (C) must be 0 \u00B0C or more, not -1.");
    row("temp just below 0") << "de_DE" << Reading::Temperature << "-0,01" << refused
                             << QString::fromUtf8("Temp (C) must be 0 \u00B0C or more, not -0,01.");
    row("temp 0") << "en_AU" << Reading::Temperature << "0" << usual << "";
    row("temp 45") << "en_AU" << Reading::Temperature << "45" << usual << "";
    row("temp 45.1") << "en_AU" << Reading::Temperature << "45.1" << marked
                     << QString::fromUtf8("Temp (C) 45.1 is over 45 \u00B0C: check it");
    row("temp 100") << "de_DE" << Reading::Temperature << "100" << marked
                    << QString::fromUtf8("Temp (C) 100 is over 45 \u00B0C: check it");

    row("calcium below 0") << "en_AU" << Reading::Calcium << "-5" << refused
                           << "Calcium Hardness must be 0 ppm or more, not -5.";
    row("calcium 900") << "en_AU" << Reading::Calcium << "900" << usual << "";
    row("calcium 1000") << "en_AU" << Reading::Calcium << "1000" << usual << "";
    row("calcium 1000.5") << "en_AU" << Reading::Calcium << "1000.5" << marked
                          << "Calcium Hardness 1,000.5 is over 1,000 ppm: check it";
    row("calcium 1200 German") << "de_DE" << Reading::Calcium << "1200" << marked
                               << "Calcium Hardness 1.200 is over 1.000 ppm: check it";
    row("alkalinity below 0") << "de_DE" << Reading::Alkalinity << "-5" << refused
                              << "Alkalinity must be 0 ppm or more, not -5.";
    row("alkalinity 950") << "en_AU" << Reading::Alkalinity << "950" << usual << "";
    row("alkalinity 1001") << "en_AU" << Reading::Alkalinity << "1001" << marked
                           << "Alkalinity 1,001 is over 1,000 ppm: check it";

    row("pH below 0") << "en_AU" << Reading::pH << "-0.1" << refused << "pH must be from 0 to 14, not -0.1.";
    row("pH 0") << "en_AU" << Reading::pH << "0" << marked << "pH 0 is outside 6.0 to 9.0: check it";
    row("pH 5.99") << "en_AU" << Reading::pH << "5.99" << marked << "pH 5.99 is outside 6.0 to 9.0: check it";
    row("pH 6.0") << "en_AU" << Reading::pH << "6.0" << usual << "";
    row("pH 9") << "en_AU" << Reading::pH << "9" << usual << "";
    row("pH 9,5 German") << "de_DE" << Reading::pH << "9,5" << marked << "pH 9,5 is outside 6,0 to 9,0: check it";
    row("pH 14") << "en_AU" << Reading::pH << "14" << marked << "pH 14 is outside 6.0 to 9.0: check it";
    row("pH 14.01") << "en_AU" << Reading::pH << "14.01" << refused << "pH must be from 0 to 14, not 14.01.";
    row("pH 15 German") << "de_DE" << Reading::pH << "15" << refused << "pH must be from 0 to 14, not 15.";

    row("cyanuric acid below 0") << "en_AU" << Reading::CyanuricAcid << "-1" << refused
                                 << "Cyanuric Acid (ppm) must be 0 ppm or more, not -1.";
    row("cyanuric acid 300") << "en_AU" << Reading::CyanuricAcid << "300" << usual << "";
    row("cyanuric acid 350") << "en_AU" << Reading::CyanuricAcid << "350" << marked
                             << "Cyanuric Acid (ppm) 350 is over 300 ppm: check it";

    row("salt below 0") << "de_DE" << Reading::Salt << "-0,5" << refused << "Salt (ppt) must be 0 ppt or more, not -0,5.";
    row("salt 50") << "en_AU" << Reading::Salt << "50" << usual << "";
    row("salt 4500 ppm") << "en_AU" << Reading::Salt << "4500" << marked
                         << "Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt";
    row("salt 4500 ppm German") << "de_DE" << Reading::Salt << "4500" << marked
                                << "Salt (ppt) 4.500 is over 50 ppt: did you mean ppm? 4.500 ppm = 4,5 ppt";
    row("salt 5000 ppm") << "en_AU" << Reading::Salt << "5000" << marked
                         << "Salt (ppt) 5,000 is over 50 ppt: did you mean ppm? 5,000 ppm = 5 ppt";
    row("salt 50.5") << "en_AU" << Reading::Salt << "50.5" << marked
                     << "Salt (ppt) 50.5 is over 50 ppt: did you mean ppm? 50.5 ppm = 0.0505 ppt";

    row("chlorine below 0") << "en_AU" << Reading::Chlorine << "-1" << refused
                            << "Chlorine must be 0 ppm or more, not -1.";
    row("chlorine 20") << "en_AU" << Reading::Chlorine << "20" << usual << "";
    row("chlorine 25") << "de_DE" << Reading::Chlorine << "25" << marked << "Chlorine 25 is over 20 ppm: check it";
}

void tst_ReadingChecks::checks()
{
    QFETCH(QString, locale);
    QFETCH(Reading, reading);
    QFETCH(QString, typed);
    QFETCH(Plausibility, plausibility);
    QFETCH(QString, text);

    const auto value = Decimal::parse(typed, QLocale(locale));
    QVERIFY(value);
    const ReadingCheck check = checkReading(reading, *value, QLocale(locale));
    QCOMPARE(check.reading, reading);
    QCOMPARE(check.plausibility, plausibility);
    QCOMPARE(check.text, text);
}

void tst_ReadingChecks::sampleCheckedInTestOrder()
{
    // Every reading that is a number and out of range, in Test's order;
    // texts that are not numbers, and readings not given, are left to Test.
    const std::vector<ReadingCheck> found
        = checkReadings({"50", "abc", "1200", "15", "", "4500", "-1"}, QLocale(QStringLiteral("en_AU")));
    QStringList texts;
    for (const ReadingCheck& check : found)
        texts << QStringLiteral("%1 %2").arg(int(check.reading)).arg(int(check.plausibility)) + u' ' + check.text;
    QCOMPARE(texts, (QStringList{
                        QString::fromUtf8("0 1 Temp (C) 50 is over 45 \u00B0C: check it"),
                        "2 1 Alkalinity 1,200 is over 1,000 ppm: check it",
                        "3 2 pH must be from 0 to 14, not 15.",
                        "5 1 Salt (ppt) 4,500 is over 50 ppt: did you mean ppm? 4,500 ppm = 4.5 ppt",
                        "6 2 Chlorine must be 0 ppm or more, not -1.",
                    }));
    QVERIFY(checkReadings({"29", "100", "100", "7.5", "", "", ""}, QLocale(QStringLiteral("en_AU"))).empty());
}

void tst_ReadingChecks::captionsAreTheBoxLabels()
{
    // The texts name each box as the main window labels it.
    const std::pair<Reading, records::FieldValue records::WaterTest::*> boxes[] = {
        {Reading::Temperature, &records::WaterTest::Temp}, {Reading::Calcium, &records::WaterTest::CalciumHardness},
        {Reading::Alkalinity, &records::WaterTest::Alkalinity}, {Reading::pH, &records::WaterTest::pH},
        {Reading::CyanuricAcid, &records::WaterTest::CA}, {Reading::Salt, &records::WaterTest::Salt},
        {Reading::Chlorine, &records::WaterTest::CL}};
    for (const auto& [reading, field] : boxes)
        QCOMPARE(captionOf(reading), QLatin1String(records::captionOf(field)));
}

QTEST_APPLESS_MAIN(tst_ReadingChecks)
#include "tst_reading_checks.moc"
