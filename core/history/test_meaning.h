#pragma once

#include "core/records/date_stamp.h"
#include "core/records/records_upgrade.h"
#include "core/records/water_test.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// A stored test read by what it meant, whatever this PC's regional
// settings: its date by its moment where the records keep one, else its
// Date text in the format it was written in (its stored locale, else this
// PC's), and its readings in that format.
namespace history {

// The readings of a test, the index among them, whose texts are numbers in
// the format they were written in (the Date, the name and the notes are not).
const std::vector<records::FieldValue records::WaterTest::*>& numberFields();

// The dates of many stored tests, read as they were meant. A test with a
// moment is placed by it (the date and time it shows where it was taken);
// one without, by its Date as the program's clock writes it in its stored
// locale; one without either, in this PC's format, as before the records
// kept them. Such a Date that reads as another date and time in one of the
// other formats the tests were written in (`otherFormats`: "01/10/2026" is
// the 1st of October in en_AU and the 10th of January in en_US) is not
// placed at all: it reads two ways.
class DateReading {
public:
    explicit DateReading(const QLocale& thisPc, const std::vector<QLocale>& otherFormats = {});

    struct Read {
        std::optional<QDateTime> when;  // the wall clock (in a UTC QDateTime), as DateStampReader gives it
        bool twoWays = false;           // none, because the Date reads two ways
    };
    Read read(const records::FieldValue& date, const records::TestMeaning& meaning) const;

    // The stored locales of `meanings`, each once, for `otherFormats`.
    static std::vector<QLocale> formatsOf(const std::vector<records::TestMeaning>& meanings);

private:
    const date_stamp::DateStampReader& reader(const QLocale& locale) const;

    QLocale thisPc_;
    std::vector<QLocale> others_;
    mutable std::map<QString, date_stamp::DateStampReader> readers_;
};

// What a test stored before the records kept its meaning meant, read in the
// regional formats an admin names (clorvane-newdb --upgrade --locale NAME),
// its texts unchanged. A format fits the test when its Date is the clock's
// text in that format and none of its readings that is a number in another
// of the formats named is not one in it. The test is given the moment its
// Date names and the first format named that fits, where every format that
// fits reads the Date as the same moment; none where no format fits, or
// where two read it as two moments (twoWays).
records::OlderTestMeaning meaningOfOlderTest(const records::WaterTest& test, const std::vector<QLocale>& formats);

} // namespace history
