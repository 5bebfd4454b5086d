// The date-and-time line, as it is written into every stored test's Date:
// clean in every locale Qt knows, with the year in full; and read back into
// the moment it names, never into another one.
#include "core/records/date_stamp.h"

#include <QRegularExpression>
#include <QTest>

#include <ctime>

using date_stamp::dateStamp;

namespace {

const QDateTime moment(QDate(2026, 12, 15), QTime(17, 30, 58));

// Letters a locale may legitimately show: its quoted literal words, AM/PM
// texts and month names.
QString allowedLetters(const QLocale& locale)
{
    QString allowed = locale.amText() + locale.pmText() + locale.monthName(12, QLocale::ShortFormat)
                      + locale.monthName(12, QLocale::LongFormat);
    const QString formats = locale.dateFormat(QLocale::ShortFormat) + locale.timeFormat(QLocale::LongFormat);
    const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    for (const auto& match : quoted.globalMatch(formats))
        allowed += match.captured(1);
    return allowed;
}

} // namespace

class tst_DateStamp : public QObject {
    Q_OBJECT
private slots:
    void locales_data();
    void locales();
    void everyLocaleReadsCleanly();
    void formats_data();
    void formats();
    void initTestCase();
    void readsItsOwnLine_data();
    void readsItsOwnLine();
    void everyLocaleReadsBackTheSameMoment();
    void refused_data();
    void refused();
    void clockChanges_data();
    void clockChanges();
};

void tst_DateStamp::locales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("en_US") << "en_US" << "12/15/2026 5:30:58 PM";
    QTest::newRow("de_DE") << "de_DE" << "15.12.2026 17:30:58";
    QTest::newRow("es_ES (t)") << "es_ES" << "15/12/2026 17:30:58";
    QTest::newRow("ca_ES (t)") << "ca_ES" << "15/12/2026 17:30:58";
    QTest::newRow("hr_HR (t), year then a dot") << "hr_HR" << "15. 12. 2026. 17:30:58";
    QTest::newRow("be_BY comma before t") << "be_BY" << "15.12.2026 17:30:58";
    QTest::newRow("sq_AL comma after AP") << "sq_AL" << "15.12.2026 5:30:58 E PASDITES";
    QTest::newRow("zh_CN t first") << "zh_CN" << "2026/12/15 17:30:58";
    QTest::newRow("zh_TW day period and [t]") << "zh_TW" << QString::fromUtf8("2026/12/15 下午5:30:58");
    QTest::newRow("zh_HK [t]") << "zh_HK" << QString::fromUtf8("15/12/2026 下午5:30:58");
    QTest::newRow("nds_DE quoted Klock kept") << "nds_DE" << "15.12.2026 Klock 17.30:58";
    QTest::newRow("ko_KR") << "ko_KR" << QString::fromUtf8("2026. 12. 15. 오후 5시 30분 58초");
}

void tst_DateStamp::locales()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(dateStamp(moment, QLocale(locale)), text);
}

void tst_DateStamp::everyLocaleReadsCleanly()
{
    const QRegularExpression emptyBrackets(QStringLiteral("[(\\[\\x{FF08}\\x{FF3B}\\x{3010}]\\s*[)\\]\\x{FF09}\\x{FF3D}\\x{3011}]"));
    const QRegularExpression danglingEnd(QStringLiteral("[\\s,\\x{060C}\\x{3001}\\x{FF0C}]$"));
    const QRegularExpression danglingStart(QStringLiteral("^[\\s,\\x{060C}\\x{3001}\\x{FF0C}]"));
    const QRegularExpression doubledBlank(QStringLiteral("\\s\\s"));
    const QRegularExpression asciiLetter(QStringLiteral("[A-Za-z]"));

    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    QVERIFY(all.size() > 300);
    for (const QLocale& locale : all) {
        const QString text = dateStamp(moment, locale);
        const QString where = locale.name() + QStringLiteral(": \"") + text + u'"';
        QVERIFY2(!emptyBrackets.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!danglingEnd.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!danglingStart.match(text).hasMatch(), qPrintable(where));
        QVERIFY2(!doubledBlank.match(text).hasMatch(), qPrintable(where));

        const QString allowed = allowedLetters(locale);
        for (const auto& letter : asciiLetter.globalMatch(text))
            QVERIFY2(allowed.contains(letter.captured(), Qt::CaseInsensitive), qPrintable(where + u' ' + letter.captured()));

        // The year in full and the seconds, in the locale's own digits.
        QVERIFY2(text.contains(locale.toString(QDate(2026, 12, 15), QStringLiteral("yyyy"))), qPrintable(where));
        QVERIFY2(text.contains(locale.toString(QTime(17, 30, 58), QStringLiteral("ss"))), qPrintable(where));
        // Either a 24-hour clock or the AM/PM text: a stamp is never ambiguous.
        QVERIFY2(text.contains(locale.toString(QTime(17, 30, 58), QStringLiteral("H")))
                     || text.contains(locale.pmText(), Qt::CaseInsensitive),
                 qPrintable(where));
    }
}

void tst_DateStamp::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    QTest::newRow("two-digit year widened") << "en_US" << "M/d/yyyy" << "h:mm:ss AP";
    QTest::newRow("four-digit year kept") << "en_GB" << "dd/MM/yyyy" << "HH:mm:ss";
    QTest::newRow("quoted literal after the year") << "bg_BG" << "d.MM.yyyy 'г'." << "H:mm:ss 'ч'.";
    QTest::newRow("quoted word, zone at the end") << "nn_NO" << "dd.MM.yyyy" << "'kl'. HH:mm:ss";
    QTest::newRow("zone first") << "zh_CN" << "yyyy/M/d" << "HH:mm:ss";
    QTest::newRow("day period letter, zone in brackets") << "zh_TW" << "yyyy/M/d" << "APh:mm:ss";
    QTest::newRow("comma before the zone") << "be_BY" << "d.MM.yyyy" << "HH:mm:ss";
}

void tst_DateStamp::formats()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QCOMPARE(date_stamp::dateFormatWithCentury(QLocale(locale)), date);
    QCOMPARE(date_stamp::timeFormatWithoutZone(QLocale(locale)), time);
}

void tst_DateStamp::initTestCase()
{
    // A zone with clock changes, so that their gap and repeated hour are met.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void tst_DateStamp::readsItsOwnLine_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");

    const QList<std::pair<const char*, QDateTime>> moments{
        {"afternoon", moment},
        {"midnight", QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))},
        {"noon", QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0))},
        {"last second", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))},
        {"one in the morning", QDateTime(QDate(2030, 7, 4), QTime(1, 2, 3))},
    };
    // 24-hour clocks, AM/PM in English, a day period before the hour, Korean
    // words around the fields, the locale's own digits.
    for (const char* locale : {"de_DE", "en_US", "en_GB", "zh_TW", "ko_KR", "sq_AL", "hr_HR", "nds_DE", "bg_BG",
                               "ar_EG", "fa_IR", "hi_IN", "C"}) {
        for (const auto& [name, when] : moments)
            QTest::addRow("%s %s", locale, name) << locale << when;
    }
}

void tst_DateStamp::readsItsOwnLine()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    const QString line = dateStamp(moment, QLocale(locale));
    const auto read = date_stamp::readDateStamp(line, QLocale(locale));
    QVERIFY2(read, qPrintable(line));
    QCOMPARE(*read, moment);
    QCOMPARE(read->timeSpec(), Qt::LocalTime);
    const auto wall = date_stamp::DateStampReader(QLocale(locale)).readWallClock(line);
    QVERIFY(wall);
    QCOMPARE(*wall, QDateTime(moment.date(), moment.time(), Qt::UTC));
}

void tst_DateStamp::everyLocaleReadsBackTheSameMoment()
{
    // Whatever the locale, a line reads back as the moment it was written
    // for, or as no moment where Qt cannot read its own format (digits
    // outside the Basic Multilingual Plane, a few AM/PM words), never as
    // another moment.
    const QList<QDateTime> moments{moment, QDateTime(QDate(2026, 1, 5), QTime(9, 4, 7)),
                                   QDateTime(QDate(2025, 6, 30), QTime(0, 0, 1))};
    QStringList unread;
    int readBack = 0;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const date_stamp::DateStampReader reader(locale);
        const QString format = date_stamp::dateFormatWithCentury(locale) + u' ' + date_stamp::timeFormatWithoutZone(locale);
        for (const QDateTime& when : moments) {
            const QString line = dateStamp(when, locale);
            const auto read = reader.read(line);
            if (!read) {
                if (locale.toDateTime(line, format).isValid())
                    unread << locale.name() + QStringLiteral(": ") + line;
                continue;
            }
            ++readBack;
            QVERIFY2(*read == when, qPrintable(locale.name() + QStringLiteral(": ") + line + QStringLiteral(" read as ")
                                               + read->toString(Qt::ISODate)));
        }
    }
    QVERIFY2(unread.isEmpty(), qPrintable(unread.join(u'\n')));
    QVERIFY2(readBack > 1800, qPrintable(QString::number(readBack)));  // of 624 locales x 3
}

void tst_DateStamp::refused_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "de_DE" << "";
    QTest::newRow("blank") << "de_DE" << " ";
    QTest::newRow("two-digit year") << "de_DE" << "15.12.26 17:30:58";
    QTest::newRow("blank before") << "de_DE" << " 15.12.2026 17:30:58";
    QTest::newRow("blank after") << "de_DE" << "15.12.2026 17:30:58 ";
    QTest::newRow("two blanks between") << "de_DE" << "15.12.2026  17:30:58";
    QTest::newRow("date only") << "de_DE" << "15.12.2026";
    QTest::newRow("time only") << "de_DE" << "17:30:58";
    QTest::newRow("no seconds") << "de_DE" << "15.12.2026 17:30";
    QTest::newRow("with a zone") << "de_DE" << "15.12.2026 17:30:58 MEZ";
    QTest::newRow("no such day") << "de_DE" << "31.02.2026 10:00:00";
    QTest::newRow("no such hour") << "de_DE" << "15.12.2026 25:00:00";
    QTest::newRow("day without its zero") << "de_DE" << "5.12.2026 17:30:58";
    QTest::newRow("letters") << "de_DE" << "Dienstag";
    QTest::newRow("an American line on a German PC") << "de_DE" << "12/15/2026 5:30:58 PM";
    QTest::newRow("a German line on an American PC") << "en_US" << "15.12.2026 17:30:58";
    // The same figures mean 3 April here and 4 March there: not guessed.
    QTest::newRow("an American line on a British PC") << "en_GB" << "3/4/2026 5:30:58 PM";
    QTest::newRow("a British line on an American PC") << "en_US" << "03/04/2026 17:30:58";
    QTest::newRow("leading zeros the clock does not write") << "en_US" << "03/04/2026 05:30:58 PM";
    QTest::newRow("pm in small letters") << "en_US" << "12/15/2026 5:30:58 pm";
    QTest::newRow("24-hour clock without PM") << "en_US" << "12/15/2026 17:30:58";
    QTest::newRow("thirteen o'clock PM") << "en_US" << "12/15/2026 13:30:58 PM";
    QTest::newRow("ISO form") << "de_DE" << "2026-12-15T17:30:58";
    QTest::newRow("ASCII digits where the locale has its own") << "ar_EG" << "15/12/2026 5:30:58 PM";
    QTest::newRow("line break inside") << "de_DE" << "15.12.2026\n17:30:58";
}

void tst_DateStamp::refused()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    const auto read = date_stamp::readDateStamp(text, QLocale(locale));
    QVERIFY2(!read, qPrintable(read ? read->toString(Qt::ISODate) : QString()));
    QVERIFY(!date_stamp::DateStampReader(QLocale(locale)).readWallClock(text));
}

void tst_DateStamp::clockChanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc");  // empty: no moment

    // Berlin: at 2:00 on 29 March 2026 the clocks go forward to 3:00, and at
    // 3:00 on 25 October 2026 back to 2:00. The wall clock reads each line as
    // it stands.
    QTest::newRow("before the gap") << "29.03.2026 01:59:59" << "2026-03-29T00:59:59Z";
    QTest::newRow("in the gap: never written") << "29.03.2026 02:30:00" << "";
    QTest::newRow("after the gap") << "29.03.2026 03:00:00" << "2026-03-29T01:00:00Z";
    QTest::newRow("repeated hour: the first") << "25.10.2026 02:30:00" << "2026-10-25T00:30:00Z";
    QTest::newRow("after the repeated hour") << "25.10.2026 03:00:00" << "2026-10-25T02:00:00Z";
}

void tst_DateStamp::clockChanges()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto read = date_stamp::readDateStamp(text, QLocale(QStringLiteral("de_DE")));
    const auto wall = date_stamp::DateStampReader(QLocale(QStringLiteral("de_DE"))).readWallClock(text);
    QVERIFY(wall);
    QCOMPARE(wall->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), text);
    QCOMPARE(wall->timeSpec(), Qt::UTC);
    if (utc.isEmpty()) {
        QVERIFY2(!read, qPrintable(read ? read->toUTC().toString(Qt::ISODate) : QString()));
        return;
    }
    QVERIFY(read);
    QCOMPARE(read->toUTC().toString(Qt::ISODate), utc);
}

QTEST_APPLESS_MAIN(tst_DateStamp)
#include "tst_date_stamp.moc"
