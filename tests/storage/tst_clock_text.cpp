// The date-and-time line, as it is written into every stored test's Date:
// clean in every locale Qt knows, with the year in full.
#include "storage/clock_text.h"

#include <QRegularExpression>
#include <QTest>

using clock_text::clockText;

namespace {

// Chosen so that mistakes show: day 15 cannot be taken for a month, and hour 17 reads as 5 on a
// 12-hour clock. allowedLetters uses month 12 to match this date.
const QDateTime moment(QDate(2026, 12, 15), QTime(17, 30, 58));

// Letters a locale may legitimately show: its quoted literal words, AM/PM
// texts and month names.
QString allowedLetters(const QLocale& locale)
{
    // The result is a pool of letters, not a list of words: the caller looks up one letter at a
    // time, so order and repeats do not matter.
    QString allowed = locale.amText() + locale.pmText() + locale.monthName(12, QLocale::ShortFormat)
                      + locale.monthName(12, QLocale::LongFormat);
    const QString formats = locale.dateFormat(QLocale::ShortFormat) + locale.timeFormat(QLocale::LongFormat);
    // Captures what stands between two single quotes. From "'kl'. HH:mm:ss" it adds "kl" and
    // leaves out the pattern letters.
    const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    for (const auto& match : quoted.globalMatch(formats))
        allowed += match.captured(1);
    return allowed;
}

} // namespace

// Works at two levels: locales and everyLocaleReadsCleanly check the finished text for one fixed
// moment, while formats checks the date and time patterns by themselves.
class tst_ClockText : public QObject {
    Q_OBJECT
private slots:
    void locales_data();
    void locales();
    void everyLocaleReadsCleanly();
    void formats_data();
    void formats();
};

void tst_ClockText::locales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    // The expected texts follow the locale data built into Qt, so a Qt with other data can change
    // them without any change in clockText.
    QTest::newRow("en_US") << "en_US" << "12/15/2026 5:30:58 PM";
    QTest::newRow("de_DE") << "de_DE" << "15.12.2026 17:30:58";
    QTest::newRow("es_ES (t)") << "es_ES" << "15/12/2026 17:30:58";
    QTest::newRow("ca_ES (t)") << "ca_ES" << "15/12/2026 17:30:58";
    QTest::newRow("hr_HR (t), year then a dot") << "hr_HR" << "15. 12. 2026. 17:30:58";
    QTest::newRow("be_BY comma before t") << "be_BY" << "15.12.2026 17:30:58";
    // The locale's afternoon text is expected in capitals, which is why the searches for letters
    // and for the PM text below ignore case.
    QTest::newRow("sq_AL comma after AP") << "sq_AL" << "15.12.2026 5:30:58 E PASDITES";
    QTest::newRow("zh_CN t first") << "zh_CN" << "2026/12/15 17:30:58";
    QTest::newRow("zh_TW day period and [t]") << "zh_TW" << QString::fromUtf8("2026/12/15 下午5:30:58");
    QTest::newRow("zh_HK [t]") << "zh_HK" << QString::fromUtf8("15/12/2026 下午5:30:58");
    QTest::newRow("nds_DE quoted Klock kept") << "nds_DE" << "15.12.2026 Klock 17.30:58";
    QTest::newRow("ko_KR") << "ko_KR" << QString::fromUtf8("2026. 12. 15. 오후 5시 30분 58초");
}

void tst_ClockText::locales()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(clockText(moment, QLocale(locale)), text);
}

void tst_ClockText::everyLocaleReadsCleanly()
{
    // Finds a pair of brackets with nothing or only blanks inside, in ASCII or full-width form.
    // Taking the zone out of "[t]" without its brackets would leave "[]" and be caught here.
    const QRegularExpression emptyBrackets(QStringLiteral("[(\\[\\x{FF08}\\x{FF3B}\\x{3010}]\\s*[)\\]\\x{FF09}\\x{FF3D}\\x{3011}]"));
    // Besides blanks and the ASCII comma, this covers the Arabic, ideographic and full-width
    // commas, which could be left hanging when the zone next to them is dropped.
    const QRegularExpression danglingEnd(QStringLiteral("[\\s,\\x{060C}\\x{3001}\\x{FF0C}]$"));
    const QRegularExpression danglingStart(QStringLiteral("^[\\s,\\x{060C}\\x{3001}\\x{FF0C}]"));
    const QRegularExpression doubledBlank(QStringLiteral("\\s\\s"));
    const QRegularExpression asciiLetter(QStringLiteral("[A-Za-z]"));

    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // Without this, an empty or very short list would let the loop below pass having checked next
    // to nothing.
    QVERIFY(all.size() > 300);
    for (const QLocale& locale : all) {
        const QString text = clockText(moment, locale);
        // All locales share one test function with no data rows, so each failure message has to
        // name the locale and show its text.
        const QString where = locale.name() + QStringLiteral(": \"") + text + u'"';
        QVERIFY2(!emptyBrackets.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!danglingEnd.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!danglingStart.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!doubledBlank.match(text).hasMatch(), qPrintable(where));

        const QString allowed = allowedLetters(locale);
        // A pattern letter left in the text, such as the "t" of a time zone, fails here unless the
        // locale's own words contain that letter.
        for (const auto& letter : asciiLetter.globalMatch(text))
            QVERIFY2(allowed.contains(letter.captured(), Qt::CaseInsensitive), qPrintable(where + u' ' + letter.captured()));

        // The year in full and the seconds, in the locale's own digits.
        QVERIFY2(text.contains(locale.toString(QDate(2026, 12, 15), QStringLiteral("yyyy"))), qPrintable(where));
        // Formatting through the locale gives its native digits; a plain search for "58" would
        // fail where other digits are used.
        QVERIFY2(text.contains(locale.toString(QTime(17, 30, 58), QStringLiteral("ss"))), qPrintable(where));
        // Either a 24-hour clock or the AM/PM text: a stamp is never ambiguous.
        QVERIFY2(text.contains(locale.toString(QTime(17, 30, 58), QStringLiteral("H")))
                     || text.contains(locale.pmText(), Qt::CaseInsensitive),
                 qPrintable(where));
    }
}

void tst_ClockText::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    // The date column expects "yyyy" in every row, whether the locale's own short format has two
    // year digits or four.
    QTest::newRow("two-digit year widened") << "en_US" << "M/d/yyyy" << "h:mm:ss AP";
    QTest::newRow("four-digit year kept") << "en_GB" << "dd/MM/yyyy" << "HH:mm:ss";
    QTest::newRow("quoted literal after the year") << "bg_BG" << "d.MM.yyyy 'г'." << "H:mm:ss 'ч'.";
    // The quoted word and the full stop after it belong to the time and must stay when the zone at
    // the end goes.
    QTest::newRow("quoted word, zone at the end") << "nn_NO" << "dd.MM.yyyy" << "'kl'. HH:mm:ss";
    QTest::newRow("zone first") << "zh_CN" << "yyyy/M/d" << "HH:mm:ss";
    QTest::newRow("day period letter, zone in brackets") << "zh_TW" << "yyyy/M/d" << "APh:mm:ss";
    QTest::newRow("comma before the zone") << "be_BY" << "d.MM.yyyy" << "HH:mm:ss";
}

void tst_ClockText::formats()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    // Date and time patterns are checked apart, so a failure tells which of the two went wrong.
    QCOMPARE(clock_text::dateFormatWithCentury(QLocale(locale)), date);
    QCOMPARE(clock_text::timeFormatWithoutZone(QLocale(locale)), time);
}

QTEST_APPLESS_MAIN(tst_ClockText)
#include "tst_clock_text.moc"
