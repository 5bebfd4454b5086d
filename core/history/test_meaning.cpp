/*
 * Turns stored tests back into dates and numbers according to the regional format each was written
 * in. For reading many tests, formatsOf gathers the formats they name, the constructor takes them,
 * and read places each Date, through readers built once per locale. Separately, meaningOfOlderTest
 * tries given formats on a test without a known one, weighing its Date against its readings.
 */
#include "core/history/test_meaning.h"

#include "core/evaluation/decimal.h"

#include <algorithm>

namespace history {

using records::WaterTest;

const std::vector<records::FieldValue WaterTest::*>& numberFields()
{
    static const std::vector<records::FieldValue WaterTest::*> fields = [] {
        std::vector<records::FieldValue WaterTest::*> numbers;
        for (const records::ColumnBinding& binding : records::waterTestColumns) {
            if (binding.field != &WaterTest::Date && binding.field != &WaterTest::Name && binding.field != &WaterTest::Notes)
                numbers.push_back(binding.field);
        }
        return numbers;
    }();
    return fields;
}

DateReading::DateReading(const QLocale& thisPc, const std::vector<QLocale>& otherFormats)
    : thisPc_(thisPc)
{
    for (const QLocale& other : otherFormats) {
        if (other.name() != thisPc.name())
            others_.push_back(other);
    }
}

const date_stamp::DateStampReader& DateReading::reader(const QLocale& locale) const
{
    // Filled on first use from const calls, so threads sharing one object need a lock. Later
    // insertions leave returned references valid, as std::map does not move its nodes.
    auto found = readers_.find(locale.name());
    if (found == readers_.end())
        found = readers_.emplace(locale.name(), date_stamp::DateStampReader(locale)).first;
    return found->second;
}

DateReading::Read DateReading::read(const records::FieldValue& date, const records::TestMeaning& meaning) const
{
    // The clock time is relabelled as UTC, not converted: 14:30 stays 14:30 whatever the moment's
    // offset.
    if (meaning.moment.isValid())
        return {QDateTime(meaning.moment.date(), meaning.moment.time(), Qt::UTC), false};
    if (!date)
        return {};
    // A readable stored locale settles it: if the Date fails there, no other format is tried.
    if (const std::optional<QLocale> stored = records::readLocale(meaning.locale))
        return {reader(*stored).readWallClock(*date), false};
    const std::optional<QDateTime> here = reader(thisPc_).readWallClock(*date);
    if (!here)
        return {};
    for (const QLocale& other : others_) {
        const std::optional<QDateTime> there = reader(other).readWallClock(*date);
        // "05/05/2026" reads alike with day or month first, so it keeps its place; "01/10/2026"
        // does not.
        if (there && *there != *here)
            return {std::nullopt, true};
    }
    return {here, false};
}

std::vector<QLocale> DateReading::formatsOf(const std::vector<records::TestMeaning>& meanings)
{
    std::vector<QLocale> formats;
    std::vector<QString> names;
    for (const records::TestMeaning& meaning : meanings) {
        if (meaning.locale.isEmpty() || std::find(names.begin(), names.end(), meaning.locale) != names.end())
            continue;
        // Noted before it is parsed, so an unreadable name is tried only once.
        names.push_back(meaning.locale);
        if (const std::optional<QLocale> locale = records::readLocale(meaning.locale))
            formats.push_back(*locale);
    }
    return formats;
}

records::OlderTestMeaning meaningOfOlderTest(const WaterTest& test, const std::vector<QLocale>& formats)
{
    if (!test.Date)
        return {};
    const auto isNumber = [](const QString& text, const QLocale& locale) {
        return evaluation::Decimal::parse(text, locale).has_value();
    };
    std::optional<records::TestMeaning> first;
    bool twoWays = false;
    for (const QLocale& format : formats) {
        const std::optional<QDateTime> moment = date_stamp::readDateStamp(*test.Date, format);
        if (!moment)
            continue;
        bool fits = true;
        for (const auto field : numberFields()) {
            const QString text = (test.*field).value_or(QString());
            if (text.isEmpty() || isNumber(text, format))
                continue;
            // A text that is a number in none of the formats does not count against this one.
            for (const QLocale& other : formats)
                fits = fits && !isNumber(text, other);
        }
        if (!fits)
            continue;
        // Formats agreeing on the moment leave the first in place, so the order of `formats`
        // decides the locale given.
        if (!first)
            first = records::TestMeaning{*moment, format.name()};
        else if (first->moment != *moment)
            twoWays = true;
    }
    if (twoWays)
        return {std::nullopt, true};
    return {first, false};
}

} // namespace history
