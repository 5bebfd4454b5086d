/*
 * Checks the single rules of the water balance one by one: the factor looked up for a reading, the
 * index summed from pH and factors, the verdict on an index and the advice on a reading. Rows hold
 * their numbers as text, which dec() turns into exact decimals, so no binary rounding enters on
 * the way in. Factors and indexes are compared as plain text again, with "none" standing for no
 * result. The same decimals drive the limits, which are tried at the bound and just beside it.
 */
#include "core/evaluation/factor_tables.h"
#include "core/evaluation/water_balance.h"

#include "support/decimal_literal.h"

#include <QTest>

using namespace evaluation;

namespace {

// Keeps an empty result apart from a zero: "none" means no row or an overflow, while "0" is a real
// factor.
QString plain(const std::optional<Decimal>& value)
{
    return value ? value->toPlainString() : QStringLiteral("none");
}

// Any name but the first two gets the alkalinity table, so a further table needs a branch of its
// own here.
FactorTable tableNamed(const QString& name)
{
    if (name == u"temperature")
        return temperatureTable;
    if (name == u"calcium")
        return calciumHardnessTable;
    return totalAlkalinityTable;
}

} // namespace

class tst_WaterBalance : public QObject {
    Q_OBJECT
private slots:
    void factors_data();
    void factors();
    void index_data();
    void index();
    void verdicts_data();
    void verdicts();
    void advice_data();
    void advice();
};

void tst_WaterBalance::factors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("factor");  // "none": no row reached

    // The published tables, typed here as printed: bound and factor per row,
    // highest first. Each bound takes its own row, just below it the next.
    const struct {
        const char* table;
        std::initializer_list<std::pair<const char*, const char*>> rows;
    } published[] = {
        {"temperature", {{"41", "0.9"}, {"34", "0.8"}, {"29", "0.7"}, {"24", "0.6"}, {"19", "0.5"},
                         {"16", "0.4"}, {"12", "0.3"}, {"8", "0.2"}, {"3", "0.1"}, {"0", "0"}}},
        {"calcium", {{"800", "2.5"}, {"400", "2.2"}, {"300", "2.1"}, {"200", "1.9"}, {"150", "1.8"},
                     {"100", "1.6"}, {"75", "1.5"}, {"50", "1.3"}, {"25", "1"}, {"5", "0.3"}, {"0", "0"}}},
        {"alkalinity", {{"800", "2.9"}, {"400", "2.6"}, {"300", "2.5"}, {"200", "2.3"}, {"150", "2.2"},
                        {"100", "2"}, {"75", "1.9"}, {"50", "1.7"}, {"25", "1.4"}, {"5", "0.7"}, {"0", "0"}}},
    };
    for (const auto& t : published) {
        // Copied into a vector because an initializer_list has no index operator, and each row has
        // to look at the one after it.
        const auto rows = std::vector(t.rows);
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto [bound, factor] = rows[i];
            QTest::addRow("%s at %s", t.table, bound) << t.table << bound << factor;
            // Takes one off the whole bound and appends .99, so 41 gives 40.99, which must take
            // the 0.8 of the row at 34. The bound 0 gives -1.99, below the table.
            const QString below = QString::number(QByteArray(bound).toInt() - 1) + QStringLiteral(".99");
            // The last row has none after it, so a reading under its bound must find no factor at
            // all.
            const char* belowFactor = i + 1 < rows.size() ? rows[i + 1].second : "none";
            QTest::addRow("%s at %s", t.table, qPrintable(below)) << t.table << below << belowFactor;
        }
        // The top row has no upper end: however large the reading, it takes the first factor.
        QTest::addRow("%s very large", t.table) << t.table << "79228162514264337593543950335" << rows.front().second;
        QTest::addRow("%s below 0", t.table) << t.table << "-0.01" << "none";
    }
    // 28.9 stays in the row from 24 up; it is neither rounded to 29 nor given a factor between 0.6
    // and 0.7.
    QTest::newRow("between rows takes the lower") << "temperature" << "28.9" << "0.6";
    QTest::newRow("calcium in the bottom band") << "calcium" << "4.99" << "0";
    QTest::newRow("alkalinity 4") << "alkalinity" << "4" << "0";
    QTest::newRow("100 C") << "temperature" << "100" << "0.9";
    // Bounds are compared by value, so the extra places do not matter.
    QTest::newRow("bound with trailing zeros") << "temperature" << "41.000" << "0.9";
}

void tst_WaterBalance::factors()
{
    QFETCH(QString, table);
    QFETCH(QString, reading);
    QFETCH(QString, factor);

    const auto found = stepSearch(tableNamed(table), dec(reading.toLatin1()));
    // No row reached must come back as an empty optional. A factor of 0 would pass for the bottom
    // row.
    if (factor == u"none")
        QVERIFY(!found.has_value());
    else
        QCOMPARE(plain(found), plain(dec(factor.toLatin1())));
}

void tst_WaterBalance::index_data()
{
    QTest::addColumn<QString>("pH");
    QTest::addColumn<QString>("afactor");  // "none": no value yet
    QTest::addColumn<QString>("cfactor");
    QTest::addColumn<QString>("tfactor");
    QTest::addColumn<QString>("index");  // "none": overflow

    // 8.15 + 2 + 1.6 + 0.7 = 12.45, less 12.1. The result must be exact because 0.35 lies on the
    // edge between showing 0.3 and 0.4.
    QTest::newRow("8.15 is exactly 0.35") << "8.15" << "2" << "1.6" << "0.7" << "0.35";
    QTest::newRow("7.8 is exactly 0") << "7.8" << "2" << "1.6" << "0.7" << "0.0";
    // 0.1 + 0.2 is not exactly 0.3 in binary floating point; in decimals the sum leaves 0.3 and no
    // stray digits.
    QTest::newRow("tenths add exactly") << "12.1" << "0.1" << "0.2" << "0" << "0.3";
    QTest::newRow("missing factors count 0") << "12.1" << "none" << "none" << "none" << "0.0";
    QTest::newRow("huge pH overflows") << "79228162514264337593543950335" << "2" << "1.6" << "0.7" << "none";
    QTest::newRow("huge negative pH") << "-79228162514264337593543950335" << "0" << "0" << "0" << "none";
    // With the factors the sum is 11.42..., 30 digits in all and more than are kept. The ending
    // 5678 is rounded to 568, and taking off 12.1 leaves 27 places that end in 432.
    QTest::newRow("28-place pH rounds where the sum needs it")
        << "7.1234567890123456789012345678" << "2" << "1.6" << "0.7" << "-0.676543210987654321098765432";
}

void tst_WaterBalance::index()
{
    QFETCH(QString, pH);
    QFETCH(QString, afactor);
    QFETCH(QString, cfactor);
    QFETCH(QString, tfactor);
    QFETCH(QString, index);

    // The return type is given because the two returns differ in type, nullopt and a Decimal.
    const auto factor = [](const QString& text) -> std::optional<Decimal> {
        if (text == u"none")
            return std::nullopt;
        return dec(text.toLatin1());
    };
    QCOMPARE(plain(langelierIndex(dec(pH.toLatin1()), factor(afactor), factor(cfactor), factor(tfactor))),
             index);
}

void tst_WaterBalance::verdicts_data()
{
    QTest::addColumn<QString>("shown");
    // Held as int so that the enum needs no meta type declaration for the column.
    QTest::addColumn<int>("verdict");

    QTest::newRow("0.4 scaling") << "0.4" << int(Verdict::Scaling);
    QTest::newRow("0.3 balanced") << "0.3" << int(Verdict::Balanced);
    QTest::newRow("0.0 balanced") << "0.0" << int(Verdict::Balanced);
    QTest::newRow("-0.3 balanced") << "-0.3" << int(Verdict::Balanced);
    QTest::newRow("-0.4 corrosive") << "-0.4" << int(Verdict::Corrosive);
    QTest::newRow("12.0 scaling") << "12.0" << int(Verdict::Scaling);
}

void tst_WaterBalance::verdicts()
{
    QFETCH(QString, shown);
    QFETCH(int, verdict);
    QCOMPARE(int(classify(dec(shown.toLatin1()))), verdict);
}

// Each rule is tried at both limits and 0.01 beyond them. The limits themselves count as correct:
// salt 6 and 7 are right, 5.99 is too little and 7.01 too much.
void tst_WaterBalance::advice_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("message");

    QTest::newRow("stabiliser 100") << "stabiliser" << "100" << "Correct Stabiliser";
    QTest::newRow("stabiliser 100.01") << "stabiliser" << "100.01" << "Do NOT add stabiliser";
    QTest::newRow("stabiliser 50") << "stabiliser" << "50" << "Correct Stabiliser";
    QTest::newRow("stabiliser 49.99") << "stabiliser" << "49.99" << "Add Stabiliser";
    QTest::newRow("salt 7") << "salt" << "7" << "Correct Salt Level";
    QTest::newRow("salt 7.01") << "salt" << "7.01" << "Do NOT add more salt";
    QTest::newRow("salt 6") << "salt" << "6" << "Correct Salt Level";
    QTest::newRow("salt 5.99") << "salt" << "5.99" << "Add Salt";
    QTest::newRow("chlorine 3") << "chlorine" << "3" << "Correct Chlorine Level";
    QTest::newRow("chlorine 3.01") << "chlorine" << "3.01" << "High Chlorine level";
    QTest::newRow("chlorine 1") << "chlorine" << "1" << "Correct Chlorine Level";
    QTest::newRow("chlorine 0.99") << "chlorine" << "0.99" << "Add Chlorine";
}

void tst_WaterBalance::advice()
{
    QFETCH(QString, rule);
    QFETCH(QString, reading);
    QFETCH(QString, message);

    // Must stay a reference: the address is compared below to pick out the stabiliser rule, and a
    // copy would have an address of its own.
    const AdviceRule& r = rule == u"stabiliser" ? stabiliserAdvice : rule == u"salt" ? saltAdvice : chlorineAdvice;
    QCOMPARE(advise(r, dec(reading.toLatin1())), message);
    // The stabiliser advice replaces the box; salt and chlorine follow after a blank line.
    const QString expected = &r == &stabiliserAdvice ? message : QStringLiteral("before\r\n\r\n") + message;
    // Starts from a box that already holds text, which shows whether a rule replaces or appends:
    // salt 7 gives "before", a blank line, then "Correct Salt Level".
    QCOMPARE(withAdvice(QStringLiteral("before"), r, dec(reading.toLatin1())), expected);
}

QTEST_APPLESS_MAIN(tst_WaterBalance)
#include "tst_water_balance.moc"
