#include "core/records/water_test.h"

#include <QRegularExpression>

namespace records {

QString listEntry(const std::optional<QString>& date, const std::optional<QString>& name)
{
    return date.value_or(QString()) + QString::fromLatin1(listSeparator) + name.value_or(QString());
}

QByteArray storedMoment(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    // To the second, at the offset the moment had where it was taken.
    const int offset = moment.offsetFromUtc();
    const QDateTime atOffset = moment.toOffsetFromUtc(offset);
    QString text = atOffset.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offset == 0) {
        text += u'Z';
    } else {
        const int minutes = std::abs(offset) / 60;
        text += QStringLiteral("%1%2:%3")
                    .arg(QChar(offset < 0 ? u'-' : u'+'))
                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return text.toLatin1();
}

QDateTime readMoment(QByteArrayView stored)
{
    // Exactly the form storedMoment writes: nothing Qt would also take
    // (a date alone, a comma for seconds, blanks) and the index of the
    // records would order otherwise.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)(?:Z|([+-])(\\d\\d):(\\d\\d))$"));
    const QString text = QString::fromLatin1(stored);
    const QRegularExpressionMatch match = form.match(text);
    if (stored.isEmpty() || !match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    int offset = 0;
    if (match.hasCaptured(7)) {
        const int hours = match.captured(8).toInt();
        const int minutes = match.captured(9).toInt();
        if (hours > 23 || minutes > 59)
            return {};
        offset = (hours * 60 + minutes) * 60 * (match.captured(7) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, offset == 0 ? Qt::UTC : Qt::OffsetFromUTC, offset);
}

std::optional<QLocale> readLocale(QStringView name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QLocale locale(name);
    if (locale.name() != name)
        return std::nullopt;
    return locale;
}

QLocale localeOf(const WaterTest& test, const QLocale& otherwise)
{
    return readLocale(test.meaning.locale).value_or(otherwise);
}

} // namespace records
