#include "main_window/clock_text.h"

namespace clock_text {

QString timeFormatWithoutZone(const QLocale& locale)
{
    // Qt's long time format carries the zone as a run of 't' (for instance
    // "h:mm:ss AP t", or "t HH:mm:ss"). Drop those runs outside quoted
    // literals, then the blanks they leave.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    while (out.contains(QStringLiteral("  ")))
        out.replace(QStringLiteral("  "), QStringLiteral(" "));
    return out.trimmed();
}

QString clockText(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' '
           + locale.toString(moment.time(), timeFormatWithoutZone(locale));
}

} // namespace clock_text
