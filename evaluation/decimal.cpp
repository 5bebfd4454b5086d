/*
 * Holds exact decimal numbers as a whole magnitude, a count of decimal places (the scale) and a
 * sign, so 7.50 is 750 at scale 2. Reading and writing follow a QLocale through NumberSymbols,
 * which gathers the locale's signs, separators, digits and group sizes afresh for each call.
 * Addition, subtraction and comparison bring both operands to the larger scale in 128 bits, while
 * results must come back within maxMagnitude. What does not fit gives nullopt instead of a rounded
 * value; only roundedTo(), and toString() through it, give up digits that count.
 */
#include "evaluation/decimal.h"

#include <algorithm>
#include <array>

namespace evaluation {

namespace {

constexpr std::array<uint128, 39> makePowersOfTen()
{
    // The 39 entries are 10^0 to 10^38, the last power of ten below 2^128. The final
    // multiplication wraps, but its result is not stored.
    std::array<uint128, 39> powers{};
    uint128 p = 1;
    for (auto& entry : powers) {
        entry = p;
        p *= 10;
    }
    return powers;
}
constexpr auto powersOfTen = makePowersOfTen();

// magnitude * 10^by, or false when that does not fit in 128 bits.
bool scaleUp(uint128 magnitude, int by, uint128& out)
{
    // The index is not checked: callers pass the larger scale minus an operand's own, which is
    // never negative. On overflow the builtin still writes the wrapped product, so out counts only
    // when this returns true.
    return !__builtin_mul_overflow(magnitude, powersOfTen[by], &out);
}

QString asciiDigits(uint128 value)
{
    // The loop below would leave zero as an empty string.
    if (value == 0)
        return QStringLiteral("0");
    QString digits;
    while (value != 0) {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(value % 10)));
        value /= 10;
    }
    return digits;
}

bool isSpaceSeparator(QChar c)
{
    // Space, no-break space and narrow no-break space. They count as one another when reading,
    // since a user types a plain space where the locale writes a no-break one.
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

// What one locale writes around the digits of a number.
struct NumberSymbols {
    QString decimalPoint;
    QString groupSeparator;
    QString negativeSign;
    QString positiveSign;
    char16_t zero = u'0';  // the locale's digit zero, when it is one UTF-16 unit
    int primaryGroup = 3;  // digits in the group next to the decimal separator
    int higherGroups = 3;  // digits in every group further left
    int minimumGrouping = 1;  // integer digits beyond the primary group needed to group at all
    bool omitGroups = false;

    explicit NumberSymbols(const QLocale& locale)
        : decimalPoint(locale.decimalPoint()), groupSeparator(locale.groupSeparator()),
          negativeSign(locale.negativeSign()), positiveSign(locale.positiveSign()),
          omitGroups(locale.numberOptions().testFlag(QLocale::OmitGroupSeparator))
    {
        const QString zeroDigit = locale.zeroDigit();
        // A locale whose zero takes two UTF-16 units keeps '0' here, so its numbers are written
        // with ASCII digits.
        if (zeroDigit.size() == 1)
            zero = zeroDigit.at(0).unicode();

        // QLocale has no public group sizes: read them off numbers it writes.
        QLocale grouping(locale);
        // Groups must appear in the samples below even when the caller's locale leaves them out;
        // omitGroups has already kept that choice for writing.
        grouping.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        if (groupSeparator.isEmpty())
            return;
        // Sixteen digits give several full groups. 1,234,567,890,123,456 yields 3 and 3; Indian
        // grouping, 1,23,45,67,89,01,23,456, yields 3 next to the point and 2 further left. The
        // leftmost group may be short, so it is not used when there are three or more.
        const QStringList groups =
            grouping.toString(qlonglong(1234567890123456)).split(groupSeparator);
        if (groups.size() >= 2)
            primaryGroup = int(groups.last().size());
        higherGroups = groups.size() >= 3 ? int(groups.at(groups.size() - 2).size()) : primaryGroup;
        // Some locales write 1000 plain but group 10000: there two digits must stand left of the
        // primary group.
        if (!grouping.toString(qlonglong(1000)).contains(groupSeparator))
            minimumGrouping = 2;
    }

    bool isGroupSeparatorAt(QStringView text, qsizetype pos, qsizetype& length) const
    {
        if (groupSeparator.isEmpty())
            return false;
        // Covers only a locale that groups with a space; elsewhere a space inside a number is no
        // separator and parse() rejects it.
        if (groupSeparator.size() == 1 && isSpaceSeparator(groupSeparator.at(0))
            && isSpaceSeparator(text.at(pos))) {
            length = 1;
            return true;
        }
        if (text.mid(pos).startsWith(groupSeparator)) {
            length = groupSeparator.size();
            return true;
        }
        return false;
    }

    int digitValue(QChar c) const
    {
        // ASCII digits are read in every locale, next to the locale's own.
        if (c >= u'0' && c <= u'9')
            return c.unicode() - u'0';
        if (zero != u'0' && c.unicode() >= zero && c.unicode() <= zero + 9)
            return c.unicode() - zero;
        return -1;
    }

    QString localDigits(QString digits) const
    {
        if (zero != u'0') {
            // Expects ASCII digits only: any other character would be shifted into a wrong one.
            for (QChar& c : digits)
                c = QChar(char16_t(zero + (c.unicode() - u'0')));
        }
        return digits;
    }

    QString grouped(const QString& integerDigits) const
    {
        const qsizetype n = integerDigits.size();
        if (omitGroups || groupSeparator.isEmpty() || n < primaryGroup + minimumGrouping)
            return integerDigits;
        // Built from the right. With groups of 3 and then 2, 1234567 starts as 567, then gains 34
        // and 12 to give 12,34,567.
        QString out = integerDigits.right(primaryGroup);
        qsizetype left = n - primaryGroup;
        while (left > 0) {
            const qsizetype take = std::min<qsizetype>(higherGroups, left);
            out.prepend(groupSeparator);
            out.prepend(integerDigits.mid(left - take, take));
            left -= take;
        }
        return out;
    }
};

} // namespace

std::optional<Decimal> Decimal::fromParts(uint128 magnitude, int scale, bool negative)
{
    if (magnitude > maxMagnitude || scale < 0 || scale > maxScale)
        return std::nullopt;
    return Decimal(magnitude, scale, negative);
}

std::optional<Decimal> Decimal::parse(QStringView text, const QLocale& locale)
{
    const NumberSymbols symbols(locale);
    QStringView rest = text.trimmed();

    bool negative = false;
    for (const QString& sign : {symbols.negativeSign, QStringLiteral("-")}) {
        // At most one sign is taken off. In "--5" the second one reaches the digit loop, which
        // rejects it.
        if (!negative && !sign.isEmpty() && rest.startsWith(sign)) {
            negative = true;
            rest = rest.mid(sign.size());
        }
    }
    if (!negative) {
        for (const QString& sign : {symbols.positiveSign, QStringLiteral("+")}) {
            if (!sign.isEmpty() && rest.startsWith(sign)) {
                rest = rest.mid(sign.size());
                break;
            }
        }
    }

    QList<int> digits;
    qsizetype fractionDigits = 0;
    bool seenPoint = false;
    // Integer digits split at group separators: every group before the current one.
    QList<qsizetype> closedGroups;
    qsizetype currentGroup = 0;

    for (qsizetype pos = 0; pos < rest.size();) {
        // After the first decimal point neither a second point nor a group separator is
        // recognised, so both fail as non-digits.
        if (!seenPoint && rest.mid(pos).startsWith(symbols.decimalPoint)) {
            seenPoint = true;
            pos += symbols.decimalPoint.size();
            continue;
        }
        qsizetype separatorLength = 0;
        if (!seenPoint && symbols.isGroupSeparatorAt(rest, pos, separatorLength)) {
            if (currentGroup == 0)
                return std::nullopt;  // leading, doubled or sign-adjacent separator
            closedGroups.append(currentGroup);
            currentGroup = 0;
            pos += separatorLength;
            continue;
        }
        const int value = symbols.digitValue(rest.at(pos));
        if (value < 0)
            return std::nullopt;
        digits.append(value);
        if (seenPoint)
            ++fractionDigits;
        else
            ++currentGroup;
        ++pos;
    }
    // "5." and ".5" pass, while a lone sign or point does not.
    if (digits.isEmpty())
        return std::nullopt;

    if (!closedGroups.isEmpty()) {
        // Grouping is optional, but where it is used it must be the locale's.
        if (currentGroup != symbols.primaryGroup)
            return std::nullopt;
        for (qsizetype i = 0; i < closedGroups.size(); ++i) {
            const qsizetype size = closedGroups.at(i);
            const bool leftmost = i == 0;
            // The leftmost group may be short, the others must be full. With groups of 3,
            // "1,234,567" closes 1 and 3 and passes; "1234,567" fails on its leftmost 4.
            if (leftmost ? size > symbols.higherGroups : size != symbols.higherGroups)
                return std::nullopt;
        }
    }

    // Trailing zeros of the fraction change the scale, not the value: keep as
    // many of them as the type can hold, so "7.50" keeps two places and a
    // long run of zeros after the largest value still reads.
    qsizetype trailingZeros = 0;
    while (trailingZeros < fractionDigits && digits.at(digits.size() - 1 - trailingZeros) == 0)
        ++trailingZeros;
    // Fraction digits that count are never rounded away: too many of them make the text unreadable
    // as a Decimal.
    if (fractionDigits - trailingZeros > maxScale)
        return std::nullopt;

    uint128 magnitude = 0;
    for (qsizetype i = 0; i < digits.size() - trailingZeros; ++i) {
        const int digit = digits.at(i);
        // The limit is tested before multiplying: this is magnitude * 10 + digit > maxMagnitude,
        // rearranged so that nothing can overflow.
        if (magnitude > (maxMagnitude - uint128(digit)) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + uint128(digit);
    }
    fractionDigits -= trailingZeros;
    // Puts the zeros back one at a time while scale and magnitude have room: "7.50" arrives as 75
    // with one place and leaves as 750 with two.
    for (; trailingZeros > 0 && fractionDigits < maxScale && magnitude <= maxMagnitude / 10; --trailingZeros) {
        magnitude *= 10;
        ++fractionDigits;
    }
    return Decimal(magnitude, int(fractionDigits), negative);
}

Decimal Decimal::roundedTo(int decimals) const
{
    decimals = std::clamp(decimals, 0, maxScale);
    // Rounding never adds places; toString() pads the missing zeros itself.
    if (scale_ <= decimals)
        return *this;
    const uint128 divisor = powersOfTen[scale_ - decimals];
    // 2.345 to two places: 2345 / 10 gives 234, remainder 5, and 5 >= 10 - 5 raises it to 235, so
    // 2.35.
    uint128 quotient = magnitude_ / divisor;
    const uint128 remainder = magnitude_ % divisor;
    if (remainder >= divisor - remainder)  // remainder >= divisor / 2: half away from zero
        ++quotient;
    return Decimal(quotient, decimals, negative_);
}

QString Decimal::toString(const QLocale& locale, int decimals) const
{
    decimals = std::clamp(decimals, 0, maxScale);
    const NumberSymbols symbols(locale);
    const Decimal rounded = roundedTo(decimals);

    QString digits = asciiDigits(rounded.magnitude_);
    const int scale = rounded.scale_;
    // Ensures a digit before the point: 0.05 is 5 at scale 2, so "5" becomes "005" and splits into
    // "0" and "05".
    if (digits.size() <= scale)
        digits.prepend(QString(scale - digits.size() + 1, u'0'));
    const QString integerPart = digits.left(digits.size() - scale);
    // The rounded scale is at most decimals, so the count of added zeros is not negative.
    const QString fractionPart = digits.right(scale) + QString(decimals - scale, u'0');

    // Digits are translated before grouping, because localDigits() would also shift the
    // separators.
    QString text = symbols.grouped(symbols.localDigits(integerPart));
    if (decimals > 0)
        text += symbols.decimalPoint + symbols.localDigits(fractionPart);
    if (rounded.negative_)
        text.prepend(symbols.negativeSign);
    return text;
}

QString Decimal::toPlainString() const
{
    // The C locale writes a point and no group separators, and passing scale_ keeps every stored
    // place, trailing zeros included.
    return toString(QLocale::c(), scale_);
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const
{
    return combine(*this, other, false);
}

std::optional<Decimal> Decimal::minus(const Decimal& other) const
{
    return combine(*this, other, true);
}

Decimal Decimal::withoutTrailingZeros() const
{
    Decimal d = *this;
    // Stops at scale 0, so 3.300 becomes 3.3 but 100 stays 100.
    while (d.scale_ > 0 && d.magnitude_ % 10 == 0) {
        d.magnitude_ /= 10;
        --d.scale_;
    }
    if (d.magnitude_ == 0)
        d.scale_ = 0;
    return d;
}

std::optional<Decimal> Decimal::combine(const Decimal& a, const Decimal& b, bool subtract)
{
    // The exact result at the larger of the two scales (as 1.10 + 2.2 = 3.30).
    // Where that does not fit, trailing zeros of the operands and of the
    // result are dropped; what still does not fit has no exact representation.
    const auto atCommonScale = [subtract](const Decimal& x, const Decimal& y) -> std::optional<Decimal> {
        int scale = std::max(x.scale_, y.scale_);
        uint128 xs = 0;
        uint128 ys = 0;
        // One of the two factors is 1, as the common scale is the scale of one operand.
        if (!scaleUp(x.magnitude_, scale - x.scale_, xs) || !scaleUp(y.magnitude_, scale - y.scale_, ys))
            return std::nullopt;
        // Subtracting is adding with the sign of y flipped, so the branches below only ask whether
        // the signs agree.
        const bool yNegative = y.negative_ != subtract;
        uint128 result = 0;
        bool negative = x.negative_;
        if (x.negative_ == yNegative) {
            if (__builtin_add_overflow(xs, ys, &result))
                return std::nullopt;
        } else if (xs >= ys) {
            result = xs - ys;
        } else {
            // The smaller magnitude is taken from the larger, whose sign wins: 5 - 7 gives 2,
            // negative.
            result = ys - xs;
            negative = yNegative;
        }
        // Stops as soon as the result fits, which keeps as many places as possible.
        while (result > maxMagnitude && scale > 0 && result % 10 == 0) {
            result /= 10;
            --scale;
        }
        if (result > maxMagnitude)
            return std::nullopt;
        return Decimal(result, scale, negative);
    };
    if (auto direct = atCommonScale(a, b))
        return direct;
    // Second try with the smallest scales, so less scaling up is needed; the result may then show
    // fewer places than either operand.
    return atCommonScale(a.withoutTrailingZeros(), b.withoutTrailingZeros());
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    if (a.negative_ != b.negative_)
        return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    // Compares values, not forms: 1.5 and 1.50 both become 150 at scale 2 and are equal.
    const int scale = std::max(a.scale_, b.scale_);
    uint128 as = 0;
    uint128 bs = 0;
    std::strong_ordering order = std::strong_ordering::equal;
    // Only the operand with the smaller scale is scaled up; if that leaves 128
    // bits it exceeds the other, which has at most 96.
    if (!scaleUp(a.magnitude_, scale - a.scale_, as))
        order = std::strong_ordering::greater;
    else if (!scaleUp(b.magnitude_, scale - b.scale_, bs))
        order = std::strong_ordering::less;
    else
        order = as <=> bs;
    // The order so far is that of the magnitudes, which is reversed below zero: 3 is greater than
    // 2, but -3 is less than -2.
    return a.negative_ ? 0 <=> order : order;
}

} // namespace evaluation
