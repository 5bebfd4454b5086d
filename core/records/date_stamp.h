#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The date-and-time line: the locale's short date with a four-digit year, one
// blank, the locale's time with hours, minutes and seconds (and AM/PM where
// the locale has it), without a time-zone name. The line becomes the date
// stamp of every stored test, so it must read cleanly in every locale.
namespace date_stamp {

QString dateStamp(const QDateTime& moment, const QLocale& locale);

// Reads a stored date line back into the moment it names, in local time: the
// text must be exactly what dateStamp writes in `locale` for some moment, so
// only the program's own form in that locale is read. Any other text (another
// locale's form, blanks around it, a two-digit year, a time zone, a date that
// does not exist) is no moment: a date written on a PC with other regional
// settings is refused rather than guessed at ("3/4/2026" is a day in March
// in one locale and in April in another). In the hour that repeats when the
// clocks go back, the first of the two moments is read.
std::optional<QDateTime> readDateStamp(QStringView text, const QLocale& locale);

// The same for many lines under one locale: the formats are worked out once,
// and where the locale writes the line in figures and fixed words only (most
// do) it is read field by field, many times faster than Qt's own reading.
class DateStampReader {
public:
    explicit DateStampReader(const QLocale& locale);
    // As readDateStamp.
    std::optional<QDateTime> read(QStringView text) const;
    // The date and time the line shows, as a wall clock shows them, without
    // a time zone (a QDateTime in UTC that holds them): lines of one clock
    // compare and measure by it without a time-zone lookup for each. The same
    // texts are read as by read(), and also a time that a clock change skips
    // (no clock writes one; it is read as it stands).
    std::optional<QDateTime> readWallClock(QStringView text) const;

private:
    // One piece of the line: words written as they stand, a number, or the
    // AM/PM word.
    struct Piece {
        enum Kind { Words, Number, DayPeriod } kind;
        QString words;     // Words
        char field = 0;    // Number: d, M, y, h, H, m or s
        int digits = 0;    // Number: the fixed count of digits, 0 for 1 or 2
    };
    struct DateAndTime {
        QDate date;
        QTime time;
    };
    std::optional<DateAndTime> fields(QStringView text) const;
    std::optional<DateAndTime> readPieces(QStringView text) const;
    bool planPieces();

    QLocale locale_;
    QString dateFormat_;
    QString timeFormat_;
    QString lineFormat_;
    std::vector<Piece> pieces_;  // empty: read by Qt only
    char16_t zero_ = u'0';
    QString am_;
    QString pm_;
};

// The locale's short date format with every year field widened to four digits,
// in the locale's own order and separators ("M/d/yy" -> "M/d/yyyy").
QString dateFormatWithCentury(const QLocale& locale);

// The locale's long time format with each time-zone field taken out together
// with the brackets, comma and blanks that belong to it ("H:mm:ss (t)" ->
// "H:mm:ss", "t HH:mm:ss" -> "HH:mm:ss"), and with format letters that Qt
// would write literally mapped (a day period "B" becomes AM/PM) or dropped.
QString timeFormatWithoutZone(const QLocale& locale);

// The locale's short time format (hours and minutes) made writable the same
// way: zh_TW's "Bh:mm" is "APh:mm" ("下午1:05", where Qt alone writes "B13:05").
QString shortTimeFormat(const QLocale& locale);

} // namespace date_stamp
