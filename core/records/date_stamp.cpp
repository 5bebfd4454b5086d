#include "core/records/date_stamp.h"

#include <QList>

namespace date_stamp {

namespace {

// A date or time format in the parts Qt reads it in: quoted literal text,
// a field (a run of one format letter, or AM/PM), or one other character,
// written as it stands.
struct Part {
    enum Kind { Quoted, Field, Other } kind;
    QString text;
};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QList<Part> partsOf(const QString& format)
{
    QList<Part> parts;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Up to the closing quote; a doubled quote inside is a quote.
            while (end < format.size()) {
                if (format.at(end) == u'\'' && !(end + 1 < format.size() && format.at(end + 1) == u'\''))
                    break;
                end += format.at(end) == u'\'' ? 2 : 1;
            }
            end = std::min(end + 1, format.size());
            parts.append({Part::Quoted, format.mid(i, end - i)});
        } else if ((c == u'a' || c == u'A') && end < format.size() && (format.at(end) == u'p' || format.at(end) == u'P')) {
            parts.append({Part::Field, format.mid(i, 2)});
            end = i + 2;
        } else if (isAsciiLetter(c)) {
            while (end < format.size() && format.at(end) == c)
                ++end;
            parts.append({Part::Field, format.mid(i, end - i)});
        } else {
            parts.append({Part::Other, QString(c)});
        }
        i = end;
    }
    return parts;
}

QString formatOf(const QList<Part>& parts)
{
    QString format;
    for (const Part& part : parts)
        format += part.text;
    return format.trimmed();
}

bool isField(const Part& part, QChar letter)
{
    return part.kind == Part::Field && part.text.at(0) == letter;
}

bool isOther(const Part& part, QStringView among)
{
    return part.kind == Part::Other && among.contains(part.text.at(0));
}

bool isBlank(const Part& part)
{
    return part.kind == Part::Other && part.text.at(0).isSpace();
}

// Blanks and the commas that join a field to its neighbour.
bool isJoiner(const Part& part)
{
    return isBlank(part) || isOther(part, u",\u060C\u3001\uFF0C");
}

constexpr QStringView openingBrackets = u"([\uFF08\uFF3B\u3010";
constexpr QStringView closingBrackets = u")]\uFF09\uFF3D\u3011";

// Takes out the zone field at `at` with what belongs to it: the brackets
// around it, then the joiners that tie it to the field before it (or, when
// nothing comes before, to the field after it). Returns where it was.
qsizetype removeZoneField(QList<Part>& parts, qsizetype at)
{
    qsizetype first = at;
    qsizetype last = at;
    qsizetype left = first - 1;
    while (left >= 0 && isBlank(parts.at(left)))
        --left;
    qsizetype right = last + 1;
    while (right < parts.size() && isBlank(parts.at(right)))
        ++right;
    if (left >= 0 && right < parts.size() && isOther(parts.at(left), openingBrackets)
        && isOther(parts.at(right), closingBrackets)) {
        first = left;
        last = right;
    }

    bool anythingBefore = false;
    for (qsizetype i = 0; i < first; ++i)
        anythingBefore = anythingBefore || !isBlank(parts.at(i));
    if (anythingBefore) {
        while (first > 0 && isJoiner(parts.at(first - 1)))
            --first;
    } else {
        while (last + 1 < parts.size() && isJoiner(parts.at(last + 1)))
            ++last;
    }
    parts.remove(first, last - first + 1);
    return first;
}

// The letters Qt reads in a date or time format; any other letter it writes
// as it stands.
bool isQtFormatLetter(QChar c)
{
    return QStringView(u"dMyhHmszatA").contains(c);
}

} // namespace

QString dateFormatWithCentury(const QLocale& locale)
{
    QList<Part> parts = partsOf(locale.dateFormat(QLocale::ShortFormat));
    for (Part& part : parts) {
        if (isField(part, u'y'))
            part.text = QStringLiteral("yyyy");
    }
    return formatOf(parts);
}

namespace {

// `format` as Qt can write it: without its time-zone fields, and with the
// letters Qt would write literally mapped (a day period "B" becomes AM/PM)
// or dropped.
QString writableTimeFormat(const QString& format)
{
    QList<Part> parts = partsOf(format);
    bool hasDayPeriod = false;
    for (const Part& part : parts)
        hasDayPeriod = hasDayPeriod || isField(part, u'a') || isField(part, u'A');

    for (qsizetype i = parts.size(); i-- > 0;) {
        Part& part = parts[i];
        if (part.kind != Part::Field)
            continue;
        if (isField(part, u't')) {
            i = removeZoneField(parts, i);
        } else if ((isField(part, u'B') || isField(part, u'b')) && !hasDayPeriod) {
            part.text = QStringLiteral("AP");  // a day period ("in the afternoon"): AM/PM is Qt's nearest
            hasDayPeriod = true;
        } else if (!isQtFormatLetter(part.text.at(0))) {
            parts.remove(i);
        }
    }
    return formatOf(parts);
}

} // namespace

QString timeFormatWithoutZone(const QLocale& locale)
{
    return writableTimeFormat(locale.timeFormat(QLocale::LongFormat));
}

QString shortTimeFormat(const QLocale& locale)
{
    return writableTimeFormat(locale.timeFormat(QLocale::ShortFormat));
}

QString dateStamp(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.date(), dateFormatWithCentury(locale)) + u' '
           + locale.toString(moment.time(), timeFormatWithoutZone(locale));
}

DateStampReader::DateStampReader(const QLocale& locale)
    : locale_(locale), dateFormat_(dateFormatWithCentury(locale)), timeFormat_(timeFormatWithoutZone(locale)),
      lineFormat_(dateFormat_ + u' ' + timeFormat_)
{
    if (!planPieces())
        pieces_.clear();
}

bool DateStampReader::planPieces()
{
    const QString zero = locale_.zeroDigit();
    if (zero.size() != 1)
        return false;  // digits outside the Basic Multilingual Plane
    zero_ = zero.front().unicode();
    for (const Part& part : partsOf(lineFormat_)) {
        if (part.kind == Part::Other) {
            pieces_.push_back({Piece::Words, part.text});
        } else if (part.kind == Part::Quoted) {
            QString words = part.text.mid(1, part.text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            pieces_.push_back({Piece::Words, words.isEmpty() ? QStringLiteral("'") : words});
        } else if (part.text.size() == 2 && (part.text.at(0) == u'a' || part.text.at(0) == u'A')
                   && (part.text.at(1) == u'p' || part.text.at(1) == u'P')) {
            am_ = locale_.toString(QTime(1, 0), part.text);
            pm_ = locale_.toString(QTime(13, 0), part.text);
            if (am_.isEmpty() || pm_.isEmpty() || am_.startsWith(pm_) || pm_.startsWith(am_))
                return false;
            pieces_.push_back({Piece::DayPeriod, {}});
        } else {
            const char field = char(part.text.at(0).unicode());
            const qsizetype length = part.text.size();
            if (field == 'y' && length == 4)
                pieces_.push_back({Piece::Number, {}, 'y', 4});
            else if (QByteArrayView("dMhHms").contains(field) && length <= 2)
                pieces_.push_back({Piece::Number, {}, field, length == 2 ? 2 : 0});
            else
                return false;  // names of days or months, or fields the clock does not write
        }
    }
    // A number of one or two digits must end where a word begins.
    for (std::size_t i = 0; i + 1 < pieces_.size(); ++i) {
        if (pieces_[i].kind == Piece::Number && pieces_[i].digits == 0 && pieces_[i + 1].kind == Piece::Number)
            return false;
    }
    return !pieces_.empty();
}

std::optional<DateStampReader::DateAndTime> DateStampReader::readPieces(QStringView text) const
{
    int value['z' + 1] = {};
    bool afternoon = false;
    bool dayPeriod = false;
    qsizetype at = 0;
    const auto digitAt = [&](qsizetype i) {
        return i < text.size() && text[i].unicode() >= zero_ && text[i].unicode() <= zero_ + 9;
    };
    for (const Piece& piece : pieces_) {
        if (piece.kind == Piece::Words) {
            if (!text.sliced(at).startsWith(piece.words))
                return std::nullopt;
            at += piece.words.size();
        } else if (piece.kind == Piece::DayPeriod) {
            dayPeriod = true;
            afternoon = text.sliced(at).startsWith(pm_);
            if (!afternoon && !text.sliced(at).startsWith(am_))
                return std::nullopt;
            at += (afternoon ? pm_ : am_).size();
        } else {
            // Exactly the digits the clock writes: a fixed count, or one or
            // two without a leading zero.
            const int most = piece.digits == 0 ? 2 : piece.digits;
            int count = 0;
            int number = 0;
            while (count < most && digitAt(at)) {
                number = number * 10 + (text[at].unicode() - zero_);
                ++at;
                ++count;
            }
            if (count == 0 || digitAt(at) || (piece.digits != 0 && count != piece.digits)
                || (piece.digits == 0 && count == 2 && text[at - 2].unicode() == zero_))
                return std::nullopt;
            value[int(piece.field)] = number;
        }
    }
    if (at != text.size())
        return std::nullopt;

    int hour = value[int('H')] + value[int('h')];
    if (dayPeriod)
        hour = value[int('h')] % 12 + (afternoon ? 12 : 0);
    const QDate date(value[int('y')], value[int('M')], value[int('d')]);
    const QTime time(hour, value[int('m')], value[int('s')]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DateAndTime{date, time};
}

std::optional<DateStampReader::DateAndTime> DateStampReader::fields(QStringView text) const
{
    if (text.isEmpty())
        return std::nullopt;
    std::optional<DateAndTime> read;
    if (!pieces_.empty()) {
        read = readPieces(text);
    } else if (const QDateTime moment = locale_.toDateTime(text.toString(), lineFormat_); moment.isValid()) {
        read = DateAndTime{moment.date(), moment.time()};
    }
    // Qt's reading is lenient (a day without its leading zero, letters in
    // another case), and so may be the reading by pieces in a way not
    // foreseen: only a text that the clock writes for this date and time
    // counts.
    if (!read || locale_.toString(read->date, dateFormat_) + u' ' + locale_.toString(read->time, timeFormat_) != text)
        return std::nullopt;
    return read;
}

std::optional<QDateTime> DateStampReader::read(QStringView text) const
{
    const auto read = fields(text);
    if (!read)
        return std::nullopt;
    // A time that a clock change skips is no moment (Qt 6.4 makes it
    // invalid; later versions move it to a time that was written otherwise).
    const QDateTime moment(read->date, read->time);
    if (!moment.isValid() || moment.date() != read->date || moment.time() != read->time)
        return std::nullopt;
    return moment;
}

std::optional<QDateTime> DateStampReader::readWallClock(QStringView text) const
{
    const auto read = fields(text);
    if (!read)
        return std::nullopt;
    return QDateTime(read->date, read->time, Qt::UTC);
}

std::optional<QDateTime> readDateStamp(QStringView text, const QLocale& locale)
{
    return DateStampReader(locale).read(text);
}

} // namespace date_stamp
