#pragma once

#include "core/evaluation/sample_evaluation.h"
#include "core/records/date_stamp.h"
#include "core/sqlite/records_file.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <vector>

// A water test as the records hold it: the date line, the name, and nothing
// else until a test sets its readings.
inline records::WaterTest storedTest(const QString& date, const QString& name = QStringLiteral("Harbour View Pool"))
{
    records::WaterTest test;
    test.Date = date;
    test.Name = name;
    return test;
}

// A customer's weekly tests, newest first, as a PC in `locale` stores them:
// the clock's date line, readings written in the locale, and the index the
// Test command showed for them.
inline std::vector<records::WaterTest> weeklyTests(int count, const QLocale& locale,
                                                    const QString& name = QStringLiteral("Harbour View Pool"),
                                                    const QDateTime& first = QDateTime(QDate(2024, 1, 8), QTime(9, 15, 0)))
{
    std::vector<records::WaterTest> tests;
    for (int week = 0; week < count; ++week) {
        records::WaterTest test = storedTest(date_stamp::dateStamp(first.addDays(7LL * week), locale), name);
        test.Temp = locale.toString(22 + week % 9);
        test.CalciumHardness = locale.toString(180 + (week * 7) % 60);
        test.Alkalinity = locale.toString(90 + (week * 5) % 40);
        test.pH = locale.toString(7.2 + (week % 8) * 0.1, 'f', 1);
        test.CA = locale.toString(30 + (week * 3) % 50);
        test.Salt = locale.toString(5.5 + (week % 4) * 0.5, 'f', 1);
        test.CL = locale.toString(0.5 + (week % 6) * 0.5, 'f', 1);
        test.Notes = QString();
        const auto evaluated = evaluation::evaluateSample(
            {*test.Temp, *test.CalciumHardness, *test.Alkalinity, *test.pH, *test.CA, *test.Salt, *test.CL}, locale);
        test.Langelier = evaluated.shownIndex;
        tests.push_back(test);
    }
    std::reverse(tests.begin(), tests.end());  // newest first
    return tests;
}
