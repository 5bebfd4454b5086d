#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date-and-time line: the locale's short date with a four-digit year, one
// blank, the locale's time with hours, minutes and seconds (and AM/PM where
// the locale has it), without a time-zone name. The line becomes the date
// stamp of every stored test, so it must read cleanly in every locale.
namespace clock_text {

QString clockText(const QDateTime& moment, const QLocale& locale);

// The locale's short date format with every year field widened to four digits,
// in the locale's own order and separators ("M/d/yy" -> "M/d/yyyy").
QString dateFormatWithCentury(const QLocale& locale);

// The locale's long time format with each time-zone field taken out together
// with the brackets, comma and blanks that belong to it ("H:mm:ss (t)" ->
// "H:mm:ss", "t HH:mm:ss" -> "HH:mm:ss"), and with format letters that Qt
// would write literally mapped (a day period "B" becomes AM/PM) or dropped.
QString timeFormatWithoutZone(const QLocale& locale);

} // namespace clock_text
