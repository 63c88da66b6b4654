/*
 * Converts numbers, truth values, bit sets, ids and hexadecimal text to strings and back, with
 * limits in place of errors: unreadable input becomes 0 or false and out-of-range values are
 * mostly clamped. Doubles pass through FloatSanitize before they are compared, rounded or written,
 * so the later steps need not handle NaN or infinity. Text output of doubles takes a short path
 * when no rounding is needed; otherwise the value is expanded to exact decimal digits and rounded
 * on those. Reading goes the other way, integers falling back on the floating-point reader.
 * KernelProfile() changes the rounding mode, the default decimals and the accepted boolean words.
 */
#include "kernel/K2ToolNumber.h"

#include "kernel/K2Intl.h"
#include "kernel/K2Profile.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Stands in for infinity. Its 14 digits are exact in a double and just fit the precision of 14
// that FloatToText asks for, so it prints in fixed notation.
constexpr double kFloatTextInfinity = 99999999999999.0;
constexpr std::size_t kFloatTextMax = 31;

// The subtraction is done unsigned because negating the smallest int64 would overflow; that value
// correctly gives 2^63.
std::uint64_t AbsoluteValue(std::int64_t value)
{
    return value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::string Digits(std::uint64_t value) { return std::to_string(value); }

// A decimal form of a non-negative value: digits d[0..] with the decimal exponent of d[0]
// (value = 0.d0d1d2... times 10^(exponent + 1)).
struct TDecimal {
    // Example: 1234.5 has the digits "12345" and the exponent 3.
    std::string digits;
    int exponent = 0;
};

// Rounds the digit string to `keep` digits, halves away from zero (the value is already
// non-negative); a carry out of the first digit raises the exponent.
void RoundDigits(TDecimal& decimal, std::size_t keep)
{
    // A string already short enough is left as it is, not padded; the callers fill it up with
    // zeros.
    if (decimal.digits.size() <= keep) return;
    const bool up = decimal.digits[keep] >= '5';
    decimal.digits.resize(keep);
    if (!up) return;
    std::size_t i = keep;
    // The carry runs left through the nines: "1996" kept to 3 digits is cut to "199" and becomes
    // "200".
    while (i > 0) {
        --i;
        if (decimal.digits[i] != '9') {
            ++decimal.digits[i];
            return;
        }
        decimal.digits[i] = '0';
    }
    // Reached only when all the kept digits were nines: "999" kept to 2 becomes "00", then "10"
    // with the exponent one higher. Dropping the last digit keeps the length at `keep`.
    decimal.digits.insert(decimal.digits.begin(), '1');
    decimal.digits.pop_back();
    ++decimal.exponent;
    if (keep == 0) decimal.digits.clear();
}

// 40 significant digits of the exact binary value (the standard conversion gives them exactly, and
// much faster than the C library's printf), so that the one rounding to the precision asked for,
// halves away from zero, is done on digits that were never rounded before.
TDecimal ExactDecimal(double magnitude)
{
    char text[96];
    // A precision of 39 gives one digit before the point and 39 after it, hence the 40 digits.
    // With point and exponent this stays far below the 96 characters.
    const std::to_chars_result end
        = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 39);
    TDecimal decimal;
    decimal.digits.reserve(40);
    const char* exponent = std::find(text, end.ptr, 'e');
    for (const char* p = text; p < exponent; ++p)
        if (*p >= '0' && *p <= '9') decimal.digits += *p;
    if (exponent != end.ptr) {
        int value = 0;
        const char* digits = exponent + 1;
        // The sign is taken off by hand because from_chars does not accept a leading "+", which
        // scientific notation writes for exponents of 0 and above.
        const bool below = digits != end.ptr && *digits == '-';
        if (digits != end.ptr && (*digits == '-' || *digits == '+')) ++digits;
        (void)std::from_chars(digits, end.ptr, value);
        decimal.exponent = below ? -value : value;
    }
    if (magnitude == 0.0) decimal.exponent = 0;
    return decimal;
}

// Works on its own copy, so that FloatToStrFmt keeps the unrounded digits for fixed notation.
TDecimal Rounded(TDecimal decimal, int precision)
{
    RoundDigits(decimal, static_cast<std::size_t>(std::max(precision, 1)));
    return decimal;
}

// Writes d, separator, remaining digits, E, sign and exponent. The exponent gets at least
// exponentDigits digits and is never cut: digits "125" with exponent 3, precision 3 and two
// exponent digits give "1,25E+03".
std::string ExponentText(const TDecimal& decimal, int precision, int exponentDigits, char separator, bool negative)
{
    std::string text = negative ? "-" : "";
    std::string digits = decimal.digits;
    digits.resize(static_cast<std::size_t>(std::max(precision, 1)), '0');
    text += digits[0];
    // With a precision of 1 there is nothing after the separator, so it is left out too.
    if (digits.size() > 1) {
        text += separator;
        text.append(digits, 1);
    }
    text += 'E';
    const int exponent
        = decimal.digits.empty() || decimal.digits.find_first_not_of('0') == std::string::npos ? 0 : decimal.exponent;
    text += exponent < 0 ? '-' : '+';
    std::string exponentText = std::to_string(std::abs(exponent));
    if (exponentText.size() < static_cast<std::size_t>(std::max(exponentDigits, 0)))
        exponentText.insert(0, static_cast<std::size_t>(exponentDigits) - exponentText.size(), '0');
    return text + exponentText;
}

} // namespace

// The test on n comes first because shifting a 32-bit value by 32 or more is undefined; such a bit
// reads as not set.
bool BitTest(std::uint32_t value, unsigned n) { return n < 32 && (value >> n & 1u) != 0; }
// An n above 31 gives an empty mask, so BitSet, BitClear and BitToggle then return the value
// unchanged.
std::uint32_t BitMask(unsigned n) { return n < 32 ? 1u << n : 0u; }
std::uint32_t BitSet(std::uint32_t value, unsigned n) { return value | BitMask(n); }
std::uint32_t BitClear(std::uint32_t value, unsigned n) { return value & ~BitMask(n); }
std::uint32_t BitToggle(std::uint32_t value, unsigned n) { return value ^ BitMask(n); }

// Bit n is in byte n / 8, counted from the least significant bit: bit 10 is bit 2 of byte 1. There
// is no length here, so the caller must make sure that the memory reaches byte n / 8.
bool ByteArrayBitTest(const void* memory, std::size_t n)
{
    return (static_cast<const std::uint8_t*>(memory)[n / 8] >> (n % 8) & 1u) != 0;
}

void ByteArrayBitSet(void* memory, std::size_t n)
{
    static_cast<std::uint8_t*>(memory)[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
}

std::string BoolToStr(bool value) { return value ? "True" : "False"; }
std::string BoolToStrLower(bool value) { return value ? "true" : "false"; }
std::string BoolToYesNo(bool value) { return value ? "Yes" : "No"; }
std::string BoolToChar(bool value) { return value ? "1" : "0"; }
// Returns 0 for equal, 1 when a is greater and 2 when b is greater, true being greater than false.
// IntCompare and FloatCompare use the same codes, so the result is not a signed difference.
int BoolCompare(bool a, bool b) { return a == b ? 0 : (a ? 1 : 2); }
bool FloatToBool(double value) { return FloatSanitize(value) > 0.0; }

bool IntInRange(std::int64_t value, std::int64_t min, std::int64_t max) { return min <= value && value <= max; }

std::int32_t IntClamp(std::int32_t value, std::int32_t min, std::int32_t max)
{
    // std::clamp requires max not below min; crossed bounds collapse to min, so a range of 10 to 3
    // always gives 10.
    if (max < min) max = min;
    return std::clamp(value, min, max);
}

std::uint16_t IntToWord(std::int64_t value)
{
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535));
}

int IntCompare(std::int64_t a, std::int64_t b) { return a == b ? 0 : (a > b ? 1 : 2); }

// The sign is not counted, and 0 has one digit.
int IntDigitCount(std::int64_t value) { return static_cast<int>(Digits(AbsoluteValue(value)).size()); }

std::string IntToStrS(std::int64_t value) { return std::to_string(value); }
std::string CardToStrS(std::uint32_t value) { return std::to_string(value); }

// The result has exactly the clamped width. Digits that do not fit are dropped on the left, so
// 123456 in 5 gives "23456".
std::string IntToStrZero(std::int64_t value, int width)
{
    width = std::clamp(width, 1, 15);
    std::string digits = Digits(AbsoluteValue(value));
    const auto size = static_cast<std::size_t>(width);
    if (digits.size() > size) digits.erase(0, digits.size() - size);
    digits.insert(0, size - digits.size(), '0');
    // The sign replaces the first character instead of lengthening the text: -42 in 5 gives
    // "-0042".
    if (value < 0) digits[0] = '-';
    return digits;
}

// A text that is too long keeps its first characters, unlike IntToStrZero and IntToStrRight, which
// keep the last ones. A width of 0 or less means no limit.
std::string IntToStrLeft(std::int64_t value, int width)
{
    std::string text = IntToStrS(value);
    if (width <= 0) return text;
    const auto size = static_cast<std::size_t>(width);
    if (text.size() > size) return text.substr(0, size);
    // At most 10 blanks are added, so a large width is not always reached: 5 in a width of 20
    // gives 11 characters.
    text.append(std::min<std::size_t>(size - text.size(), 10), ' ');
    return text;
}

std::string IntToStrRight(std::int64_t value, int width)
{
    if (width <= 0) return IntToStrS(value);
    const auto size = static_cast<std::size_t>(std::min(width, 10));
    std::string digits = Digits(AbsoluteValue(value));
    if (digits.size() > size) digits.erase(0, digits.size() - size);
    digits.insert(0, size - digits.size(), ' ');
    // The sign goes to the left edge of the field, in place of its first character: -42 in 5 gives
    // "-", two blanks and "42".
    if (value < 0) return std::string(1, '-').append(digits, 1);
    return digits;
}

std::string IntToStrGrouped(std::int64_t value)
{
    const std::uint64_t magnitude = AbsoluteValue(value);
    if (magnitude < 1000) return IntToStrS(value);
    const std::string digits = Digits(magnitude);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes in wherever the number of digits still to come is a multiple of three:
        // 1234567 becomes "1 234 567". The sign is added afterwards so that it does not disturb
        // this count.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    if (value < 0) text.insert(0, 1, '-');
    return StrCut(text, 15);
}

std::int64_t KbCount(std::int64_t bytes)
{
    if (bytes <= 0) return 0;
    // Anything from 1 to 1023 bytes counts as 1, so that a small size does not show as 0; above
    // that the division rounds down, 2047 giving 1.
    return bytes < 1024 ? 1 : bytes / 1024;
}

std::string IntToKbText(std::int64_t bytes)
{
    return StrCut(IntToStrGrouped(KbCount(bytes)) + " " + IntlPick("Ko|Kb|Kb|Kb|Ko"), 15);
}

std::string IntToByteText(std::int64_t bytes)
{
    return StrCut(IntToStrGrouped(bytes) + " " + IntlPick("octets|byte|byte|byte|byte"), 15);
}

// Filled from the right, so the low digits survive when the width is too small: 0x1234 in 2 digits
// gives "34".
std::string IntToHexS(std::uint64_t value, int digits)
{
    digits = std::clamp(digits, 0, 15);
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 15];
    return text;
}

std::string IntToHexDollar(std::uint32_t value) { return std::string(1, '$').append(IntToHexS(value, 8)); }

// Both 0 and all ones mean no id.
bool IdValid(std::uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }
// Ids from 1900000000 up are written as one decimal number; lower ones are a pair of 16-bit words.
// IdToStr and StrToId must agree on this limit, or an id would not survive being written and read
// back.
bool IsPlainId(std::uint32_t id) { return id > 1899999999u; }

std::string IdToStr(std::uint32_t id)
{
    if (!IdValid(id)) return "#####-#####";
    if (IsPlainId(id)) return CardToStrS(id);
    // The low word comes first: 131073, which is 0x00020001, gives "00001-00002".
    return IntToStrZero(id & 0xFFFF, 5) + "-" + IntToStrZero(id >> 16, 5);
}

// Blanks are skipped wherever they stand and the first other non-digit ends the number, so "12
// 34x5" gives 1234. A leading minus therefore gives 0.
std::uint32_t StrToCardS(std::string_view text)
{
    std::uint32_t value = 0;
    for (const char character : text) {
        if (character == ' ') continue;
        if (character < '0' || character > '9') break;
        value = value * 10u + static_cast<std::uint32_t>(character - '0'); // wraps modulo 2^32
    }
    return value;
}

std::uint32_t StrToId(std::string_view text)
{
    // Each half is limited to 65535 so that it cannot spill into the other half when the two are
    // joined.
    const auto word = [](std::string_view part) { return std::min<std::uint32_t>(StrToCardS(part), 65535); };
    const auto fromDashed = [&](std::string_view dashed) {
        const std::size_t dash = dashed.find('-');
        return word(dashed.substr(0, dash)) | word(StrExtractField(dashed, 2, '-')) << 16;
    };
    const std::size_t dash = text.find('-');
    // A dash in first place has no number before it and does not count as the pair form.
    if (dash != std::string_view::npos && dash >= 1) return fromDashed(text);
    // The pair form with a blank, "00001 00002". The second part still begins with the blank,
    // which StrToCardS skips.
    if (text.find(' ') == 5) return word(text.substr(0, 5)) | word(text.substr(5)) << 16;
    const std::uint32_t value = StrToCardS(text);
    if (IsPlainId(value)) return value;
    // A lower number without separator is the pair form with its dash left out: "0000100002" is
    // split after five digits and gives 1 and 2, thus 131073. Padding to ten digits restores
    // leading zeros that the number lost.
    const std::string digits = IntToStrZero(value, 10);
    return fromDashed(digits.substr(0, 5) + "-" + digits.substr(5));
}

double FloatSanitize(double value)
{
    if (std::isnan(value)) return 0.0;
    // Only true infinities are replaced; a finite value beyond the limit, such as 1e20, passes
    // unchanged.
    if (std::isinf(value)) return value > 0 ? kFloatTextInfinity : -kFloatTextInfinity;
    return value;
}

std::int32_t FloatToInt(double value)
{
    value = std::trunc(FloatSanitize(value));
    // The limits are tested before the cast because converting a double outside the int32 range is
    // undefined.
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

double FloatClamp(double value, double min, double max)
{
    value = FloatSanitize(value);
    // The upper bound is tested first. Unlike IntClamp, crossed bounds are not repaired here.
    if (value > max) return max;
    if (value < min) return min;
    return value;
}

double FloatRoundTo(int decimals, double value)
{
    value = FloatSanitize(value);
    // Outside 0 to 8 decimals the value comes back unrounded.
    if (decimals < 0 || decimals > 8) return value;
    const double scale = std::pow(10.0, decimals);
    if (KernelProfile().roundTruncates) {
        // Toward zero, but a product that misses a whole number only by the binary representation's error
        // (0.29 * 100 = 28.999999999999996) is that whole number, not the one below it.
        const double scaled = value * scale;
        const double nearest = std::round(scaled);
        // The tolerance is relative for large products and 1e-9 for those up to 1. It catches
        // representation errors only: 0.999 to 2 decimals is 99.9, clearly not whole, and gives
        // 0.99.
        const bool whole = std::fabs(scaled - nearest) <= 1e-9 * std::max(1.0, std::fabs(nearest));
        return (whole ? nearest : std::trunc(scaled)) / scale;
    }
    if (decimals == 0) return std::round(value);
    // Adding half a unit in the direction of the sign and then truncating rounds halves away from
    // zero: -1.25 to one decimal goes from -12.5 to -13 and gives -1.3.
    return std::trunc(value * scale + (value < 0 ? -0.5 : 0.5)) / scale;
}

// Counts the digits before the decimal point by dividing by ten: 1234.5 takes three divisions and
// gives 4. A value below 1 counts as one digit.
int FloatDigitCount(double value)
{
    double magnitude = std::fabs(FloatSanitize(value));
    int count = 1;
    while (magnitude > 10.0) {
        magnitude /= 10.0;
        ++count;
    }
    return count;
}

double FloatRoundDigits(int digits, double value)
{
    const int integerDigits = FloatDigitCount(value);
    // With no room left for decimals the fraction is cut off, not rounded, and every integer digit
    // stays: 12345.6 to 3 digits gives 12345. FloatToInt also limits the result to the int32
    // range.
    if (integerDigits >= digits) return FloatToInt(value);
    // The digits left over become decimals: 123.456 to 5 digits has 3 before the point and is
    // rounded to 2 decimals.
    return FloatRoundTo(digits - integerDigits, value);
}

int FloatCompare(double a, double b, double epsilon)
{
    a = FloatSanitize(a);
    b = FloatSanitize(b);
    // A difference equal to epsilon still counts as equal, and the sign of epsilon is ignored.
    // Without the two sanitized values, equal infinities would subtract to NaN and not compare as
    // equal.
    if (std::fabs(a - b) <= std::fabs(FloatSanitize(epsilon))) return 0;
    return a > b ? 1 : 2;
}

// Writes at most `precision` significant digits. In fixed notation `decimals` is the number of
// decimals; when `exponent` is set it is the least number of exponent digits instead.
std::string FloatToStrFmt(int precision, int decimals, bool exponent, double value, char separator)
{
    value = FloatSanitize(value);
    precision = std::clamp(precision, 1, 40);
    decimals = std::clamp(decimals, 0, 18);
    const bool negative = std::signbit(value) && value != 0.0;
    const TDecimal raw = ExactDecimal(std::fabs(value));
    const TDecimal decimal = Rounded(raw, precision);
    const bool zero = decimal.digits.find_first_not_of('0') == std::string::npos;
    if (exponent) return ExponentText(decimal, precision, decimals, separator, negative && !zero);
    // Tested on the rounded digits because a carry can add an integer digit: 999.6 with precision
    // 3 rounds to 1000 and is written as "1,00E+3". Past this line the integer digits fit the
    // precision, so none of them is replaced by a zero below.
    if (!zero && decimal.exponent + 1 > precision) return ExponentText(decimal, precision, 0, separator, negative);

    // Fixed notation from the unrounded digits, rounded once: at the last decimal asked for, or
    // at the last significant digit of the precision when that comes first.
    const bool rawZero = raw.digits.find_first_not_of('0') == std::string::npos;
    // The digits without their point, of which the first `units` stand before it. For 0.05678 they
    // are "005678...", with units 1 and firstSignificant 2, since leading zeros do not use up
    // precision.
    std::string all;
    std::size_t units = 1;
    std::size_t firstSignificant = 0;
    if (rawZero) {
        all = "0";
    } else if (raw.exponent < 0) {
        all.assign(static_cast<std::size_t>(-raw.exponent), '0'); // the units digit and leading zeros
        firstSignificant = all.size();
        all += raw.digits;
    } else {
        units = static_cast<std::size_t>(raw.exponent) + 1;
        all = raw.digits;
    }
    const std::size_t wanted = units + static_cast<std::size_t>(decimals);
    if (all.size() < wanted + 1) all.resize(wanted + 1, '0');
    // The exponent starts at 0 and serves only as a flag here: RoundDigits raises it when a carry
    // runs out at the front.
    TDecimal fixed { all, 0 };
    RoundDigits(fixed, std::min(wanted, firstSignificant + static_cast<std::size_t>(precision)));
    std::string digits = fixed.digits;
    std::size_t unitsNow = units;
    // For 9.96 with one decimal, "99" rounds to "10" and the flag is set. RoundDigits dropped a
    // zero to keep the length, so it is put back and the point moves one place, giving "10,0".
    if (fixed.exponent > 0) { // a carry added a digit in front
        digits.push_back('0');
        ++unitsNow;
    }
    digits.resize(unitsNow + static_cast<std::size_t>(decimals), '0');
    // A small negative value may round to nothing; it then loses its sign, so -0.001 with 2
    // decimals is "0,00".
    const bool allZero = digits.find_first_not_of('0') == std::string::npos;
    std::string text = negative && !allZero ? "-" : "";
    text.append(digits, 0, unitsNow);
    if (decimals > 0) {
        text += separator;
        text.append(digits, unitsNow, static_cast<std::size_t>(decimals));
    }
    return text;
}

namespace {

// The common case of FloatToText without the exact expansion: a value below a million whose shortest
// round-trip text has no more decimals than asked. Half an ulp of such a value is below 2^-33, far less
// than half the last decimal kept (at most 8), so rounding the exact value gives that same text, zeros
// added; 6 integer digits and 8 decimals stay within the 14 significant digits. False for anything else.
bool FloatToTextShort(TTrim trim, int decimals, char separator, double value, std::string& text)
{
    if (decimals < 0 || decimals > 8 || !(std::fabs(value) < 1e6)) return false;
    if (value == 0.0) value = 0.0; // no "-0"
    char shortest[32];
    const std::to_chars_result end
        = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::fixed);
    // A tiny value such as 1e-40 needs more than 32 characters in fixed notation; to_chars then
    // reports an error and the exact path takes over.
    if (end.ec != std::errc()) return false;
    const std::string_view digits(shortest, static_cast<std::size_t>(end.ptr - shortest));
    const std::size_t point = digits.find('.');
    const std::size_t places = point == std::string_view::npos ? 0 : digits.size() - point - 1;
    // More places than asked for means real rounding, which is left to the exact digits.
    if (places > static_cast<std::size_t>(decimals)) return false;
    text.assign(digits);
    if (point != std::string_view::npos) text[point] = separator;
    if (trim == TTrim::Keep && places < static_cast<std::size_t>(decimals)) {
        // A whole number has no separator yet, so it needs one before the zeros: 2 with 2 decimals
        // becomes "2,00".
        if (point == std::string_view::npos && decimals > 0) text += separator;
        text.append(static_cast<std::size_t>(decimals) - places, '0');
    }
    return true;
}

} // namespace

std::string FloatToText(TTrim trim, int decimals, char separator, double value)
{
    value = FloatSanitize(value);
    decimals = std::clamp(decimals, 0, 18);
    if (std::string text; FloatToTextShort(trim, decimals, separator, value, text)) return text;
    std::string text = FloatToStrFmt(14, decimals, false, value, separator);
    // Zeros may go only behind a separator and never from an exponent: "100" and "E+10" would
    // change their value. "1,500" becomes "1,5", and "2,00" loses its separator as well.
    if (trim == TTrim::TrailingZeros && text.find(separator) != std::string::npos
        && text.find('E') == std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == separator) text.pop_back();
    }
    return text;
}

std::string FloatToStrS(double value)
{
    return StrCut(FloatToText(TTrim::TrailingZeros, KernelProfile().floatDecimals, ',', value), kFloatTextMax);
}
std::string FloatToStrDot(double value)
{
    return StrCut(FloatToText(TTrim::TrailingZeros, 8, '.', value), kFloatTextMax);
}
std::string FloatToStrDec(int decimals, double value)
{
    return StrCut(FloatToText(TTrim::Keep, decimals, ',', value), kFloatTextMax);
}

// Counts the decimals that FloatToStrS would show, so the profile's floatDecimals limits the
// result and trailing zeros do not count.
int FloatDecimalCount(double value)
{
    const std::string text = FloatToStrS(value);
    const std::size_t separator = text.find(',');
    return separator == std::string::npos ? 0 : static_cast<int>(text.size() - separator - 1);
}

// The width covers the integer digits only; separator, decimals and minus sign come on top. 3.5 in
// width 3 with 2 decimals gives "003,50".
std::string FloatToStrZero(int width, int decimals, double value)
{
    value = FloatSanitize(value);
    const std::string text = FloatToText(TTrim::Keep, decimals, ',', value);
    if (width <= 0) return StrCut(text, kFloatTextMax);
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t length = static_cast<std::size_t>(width)
        + (decimals > 0 ? static_cast<std::size_t>(decimals) + 1 : 0) + (negative ? 1 : 0);
    std::string result;
    if (text.size() <= length) {
        // The sign is taken off first so that the zeros go between it and the digits: -3.5 in
        // width 3 with one decimal gives "-003,5".
        const std::string body = negative ? text.substr(1) : text;
        const std::size_t target = negative ? length - 1 : length;
        const std::size_t padding = std::min<std::size_t>(target - body.size(), 15);
        result.assign(negative ? 1 : 0, '-').append(padding, '0').append(body);
    } else {
        // Too wide for its field: the last characters, the first of them marking the overflow.
        result = text.substr(text.size() - length);
        // For example 12345 in width 3 without decimals gives "#45".
        result[0] = '#';
    }
    return StrCut(result, kFloatTextMax);
}

// The result tells whether the text is a truth value, and `value` which one; it is false when
// nothing was recognised. Empty text counts as a recognised false. Only the first four characters
// are compared, in any case, hence "FALS".
bool StrParseBool(std::string_view text, bool& value)
{
    value = false;
    if (text.empty()) return true;
    const std::string head = StrUpper(text.substr(0, 4));
    if (head == "TRUE") {
        value = true;
        return true;
    }
    return head == "FALS";
}

bool StrToBool(std::string_view text)
{
    if (KernelProfile().frenchBooleans) {
        // The operating control's build: the single letter "T", and "VRAI"/"FAUX" in any case.
        if (text == "T") return true;
        const std::string head = StrUpper(text.substr(0, 4));
        if (head == "VRAI") return true;
        if (head == "FAUX") return false;
    }
    bool value = false;
    // Text that is no boolean word is read as a number, and only one above zero is true: "2" is
    // true, "-1" and "abc" are false.
    if (StrParseBool(text, value)) return value;
    return StrToFloatS(text) > 0.0;
}

double StrToFloatS(std::string_view text)
{
    bool flag = false;
    // Boolean words come first, so "true" reads as 1; this also settles empty text as 0.
    if (StrParseBool(text, flag)) return flag ? 1.0 : 0.0;
    std::string clean;
    for (const char character : text) {
        // Skipping blanks lets grouped numbers through: "1 234,5" reads as 1234.5. Comma and point
        // both become the point that from_chars expects.
        if (character == ' ') continue;
        if (character == ',' || character == '.')
            clean += '.';
        else if (character == '+' || character == '-' || character == 'E' || character == 'e'
            || (character >= '0' && character <= '9'))
            clean += character;
        else
            break;
    }
    std::string_view number = clean;
    // A sign of the exponent may be "+"; a leading "+" of the number is not read by from_chars.
    if (!number.empty() && number[0] == '+') {
        number.remove_prefix(1);
        // Once the plus is removed, "+-5" would otherwise read as -5.
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) return 0.0;
    }
    if (number.empty()) return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole collected text must be one number. "1.234,5" holds two points after the
    // replacement and so gives 0, as does a number outside the range of a double.
    if (error != std::errc() || end != number.data() + number.size()) return 0.0;
    return FloatSanitize(value);
}

std::int32_t StrToIntS(std::string_view text)
{
    if (text.empty()) return 0;
    // Plain digits (the fields of a date, a count) read straight: they mean the same on the long road.
    if (text.size() <= 9) {
        // Nine digits give at most 999999999, which fits int32, so this loop cannot overflow.
        std::int32_t value = 0;
        bool digits = true;
        for (const char character : text) {
            if (character < '0' || character > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (character - '0');
        }
        if (digits) return value;
    }
    // Signs, decimals and exponents are handled here: "12,7" gives 12 and "1E3" gives 1000, while
    // larger numbers stop at the int32 limits.
    return FloatToInt(StrToFloatS(text));
}

// Too large or negative numbers go to the nearest limit: "300" gives 255 and "-1" gives 0.
std::uint8_t StrToByte(std::string_view text) { return static_cast<std::uint8_t>(std::clamp(StrToIntS(text), 0, 255)); }
std::uint16_t StrToWord(std::string_view text)
{
    return static_cast<std::uint16_t>(std::clamp(StrToIntS(text), 0, 65535));
}

// Only capital letters count as digits; lowercase ones and any other character read as 0. HexToInt
// uses its own table, which accepts both cases.
int HexDigitValue(char character)
{
    if (character >= '0' && character <= '9') return character - '0';
    if (character >= 'A' && character <= 'F') return character - 'A' + 10;
    return 0;
}

// Reads the first two characters and ignores the rest; a shorter text gives 0.
std::uint8_t HexToByte(std::string_view text)
{
    if (text.size() < 2) return 0;
    return static_cast<std::uint8_t>(HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]));
}

std::uint16_t HexToWord(std::string_view text)
{
    if (text.size() < 4) return 0;
    return static_cast<std::uint16_t>(HexToByte(text.substr(0, 2)) << 8 | HexToByte(text.substr(2, 2)));
}

namespace {

// The value of each byte as a hexadecimal digit (either case); -1 for any other byte.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
    std::array<std::int8_t, 256> table {};
    // The marker must be -1 because 0 is the value of a real digit.
    table.fill(-1);
    for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
        table[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

} // namespace

std::uint32_t HexToInt(std::string_view text)
{
    // Bytes that are no digit are skipped. A table: the journal reads 64 of these per row at start.
    std::uint32_t value = 0;
    // Skipped bytes count towards the eight examined: "12 34" gives 0x1234. The limit also keeps
    // the value within 32 bits.
    for (const char character : text.substr(0, 8)) {
        // Without the cast, a character above 127 could be a negative index where char is signed.
        const int digit = kHexDigits[static_cast<unsigned char>(character)];
        if (digit >= 0) value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string HexToStr(std::string_view text)
{
    std::string bytes;
    // A single digit left at the end is too short for HexToByte and adds a zero byte: "414" gives
    // "A" and a zero byte.
    for (std::size_t i = 0; i < text.size() && bytes.size() < kShortStringMax; i += 2)
        bytes += static_cast<char>(HexToByte(text.substr(i, 2)));
    return bytes;
}

std::string StrToHex(std::string_view text, THexBars bars)
{
    std::string hex;
    for (const char character : text) {
        // Stopping before a byte is begun means that none is written by half. The text ends at 254
        // characters at most: 127 bytes without bars, 85 with them.
        if (hex.size() > 252) break;
        if (bars == THexBars::Between && !hex.empty()) hex += '|';
        hex += IntToHexS(static_cast<std::uint8_t>(character), 2);
    }
    return StrCut(hex);
}

std::string MemToHex(const void* memory, std::size_t n)
{
    // A block of 128 bytes or more gives an empty text, not a shortened one; 127 bytes make 254
    // characters.
    if (memory == nullptr || n == 0 || n >= 128) return {};
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) hex += IntToHexS(static_cast<const std::uint8_t*>(memory)[i], 2);
    return hex;
}

void HexToMem(void* memory, std::size_t n, std::string_view text)
{
    if (memory == nullptr) return;
    auto* bytes = static_cast<std::uint8_t*>(memory);
    // All n bytes are written, so no old content remains: "0A1F" into 3 bytes gives 0A, 1F and 00.
    // An incomplete last pair also gives 0, and surplus text is ignored.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = 2 * i + 1 < text.size() ? HexToByte(text.substr(2 * i, 2)) : 0;
}
