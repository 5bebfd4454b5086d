#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date-and-time line: the locale's short date, one blank, the locale's
// time with hours, minutes and seconds (and AM/PM where the locale has it),
// without a time-zone name.
namespace clock_text {

QString clockText(const QDateTime& moment, const QLocale& locale);

// The locale's long time format with its time-zone fields taken out.
QString timeFormatWithoutZone(const QLocale& locale);

} // namespace clock_text
