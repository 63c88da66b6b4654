/*
 * Checks the conversions between numbers and texts both ways, along with rounding, range limits,
 * unit identifiers, bits and hexadecimal. Most tests compare literal results, while the round
 * trips feed a written text back to its reader. Two tests draw values from fixed seeds and compare
 * the formatter with a reference, one being the C library and the other the formatter's own exact
 * expansion. The functions are called without any set-up, except that the size texts depend on a
 * shared language setting, which their test saves and puts back.
 */
#include "kernel/K2ToolNumber.h"

#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

// The produced text is owned by the row, as the whole table is built before the first comparison
// runs.
struct TTextCase {
    std::string produced;
    const char* expected;
};

// The check is an EXPECT, so one wrong row does not hide the results of the rows after it.
void ExpectAll(std::initializer_list<TTextCase> cases)
{
    int row = 0;
    for (const TTextCase& c : cases) EXPECT_EQ(c.produced, c.expected) << "row " << row++;
}

TEST(NumberTextTest, IntegerTexts)
{
    // A width cuts as well as pads. The zero-filled form counts the sign (-5 in 3 is "-05") and
    // keeps the last digits, the left-aligned form keeps the first characters, and the
    // right-aligned form keeps the last digits with the sign in the first column. Very large
    // widths are capped, and width 0 leaves the left and right forms whole. Hexadecimal keeps the
    // low digits.
    ExpectAll({
        { IntToStrS(-2147483648LL), "-2147483648" },
        { CardToStrS(0xFFFFFFFFu), "4294967295" },
        { IntToStrZero(1234, 3), "234" },
        { IntToStrZero(-5, 3), "-05" },
        { IntToStrZero(0, 4), "0000" },
        { IntToStrZero(7, 99), "000000000000007" },
        { IntToStrLeft(42, 5), "42   " },
        { IntToStrLeft(-12345, 3), "-12" },
        { IntToStrLeft(42, 0), "42" },
        { IntToStrLeft(1, 20), "1          " },
        { IntToStrRight(42, 5), "   42" },
        { IntToStrRight(-5, 3), "- 5" },
        { IntToStrRight(123456, 4), "3456" },
        { IntToStrRight(-7, 0), "-7" },
        { IntToStrGrouped(-1234567), "-1 234 567" },
        { IntToStrGrouped(999), "999" },
        { IntToStrGrouped(-999), "-999" },
        { IntToStrGrouped(1000), "1 000" },
        { IntToHexS(0xABCDEF, 4), "CDEF" },
        { IntToHexS(0x1F, 4), "001F" },
        { IntToHexDollar(0xDEADBEEF), "$DEADBEEF" },
    });
}

TEST(NumberTextTest, KbCount)
{
    // The division by 1024 drops the rest, so 2047 is 1, but a size of 1 is raised to 1 so that it
    // does not show as empty. Only 0 itself gives 0.
    EXPECT_EQ(KbCount(1), 1);
    EXPECT_EQ(KbCount(1024), 1);
    EXPECT_EQ(KbCount(2047), 1);
    EXPECT_EQ(KbCount(2048), 2);
    EXPECT_EQ(KbCount(0), 0);
}

TEST(NumberTextTest, SizeTextsCarryTheTranslatedUnit)
{
    // The setting outlives the test, so the value found here is restored at the end for the tests
    // that follow.
    const int language = IntlLanguage();
    IntlSetLanguage(0);
    ASSERT_EQ(IntlLanguage(), 0);
    // The argument is in bytes: 2048 * 1024 gives 2048 units, then grouped with a blank.
    EXPECT_EQ(IntToKbText(2048 * 1024), "2 048 Ko");
    EXPECT_EQ(IntToByteText(1234), "1 234 octets");
    if (IntlLanguageHasTexts(1)) {
        IntlSetLanguage(1);
        EXPECT_EQ(IntToKbText(1), "1 Kb");
        EXPECT_EQ(IntToByteText(12), "12 byte");
    }
    IntlSetLanguage(language);
}

TEST(NumberTextTest, FloatTextsUseACommaAndTrimZeros)
{
    // Texts hold at most 8 decimals here and 14 significant digits. -0.000000001 rounds to zero
    // and loses its sign, NaN becomes "0", an infinity becomes fourteen nines, and 1e20 needs an
    // exponent. Halves go away from zero: 2.5 gives "3" and -0.005 gives "-0,01". In the last rows
    // the first two arguments are significant digits and the least number of exponent digits.
    ExpectAll({
        { FloatToStrS(2.5), "2,5" },
        { FloatToStrS(3), "3" },
        { FloatToStrS(-0.125), "-0,125" },
        { FloatToStrS(1.0 / 3.0), "0,33333333" },
        { FloatToStrS(123456.123456789), "123456,12345679" },
        { FloatToStrS(-0.000000001), "0" },
        { FloatToStrS(std::nan("")), "0" },
        { FloatToStrS(std::numeric_limits<double>::infinity()), "99999999999999" },
        { FloatToStrS(-std::numeric_limits<double>::infinity()), "-99999999999999" },
        { FloatToStrS(1e20), "1,0000000000000E+20" },
        { FloatToStrDot(2.5), "2.5" },
        { FloatToStrDec(3, 2.5), "2,500" },
        { FloatToStrDec(0, 2.5), "3" },
        { FloatToStrDec(1, 0.05), "0,1" },
        { FloatToStrDec(2, -0.005), "-0,01" },
        { FloatToStrDec(2, 9.999), "10,00" },
        { FloatToStrFmt(4, 2, true, 1234.5, ','), "1,235E+03" },
        { FloatToStrFmt(3, 0, true, -0.00012, '.'), "-1.20E-4" },
    });
}

// Against the C library's exact conversion, wherever the 14 significant digits cover the decimals
// asked for (and no exact binary tie, where the C library rounds to even, is drawn).
TEST(NumberTextTest, FixedDecimalsAgreeWithTheCLibrary)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(1993);
    for (int i = 0; i < 20000; ++i) {
        double value = std::uniform_real_distribution<double>(-1e7, 1e7)(random);
        // Every third value is brought down to at most ten in size, so small numbers are drawn as
        // well as large ones.
        if (i % 3 == 0) value /= 1e6;
        const int decimals = i % 9;
        // Whole digits and decimals together must fit in 14: 1234567 with 8 decimals would need 15
        // and is skipped.
        if (std::to_string(static_cast<long long>(std::fabs(value))).size() + static_cast<std::size_t>(decimals) > 14)
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        std::string expected = text;
        std::replace(expected.begin(), expected.end(), '.', ',');
        // The C library keeps the minus on a negative value that rounds to zero, such as "-0,00",
        // while the formatter writes zero without a sign.
        if (expected[0] == '-' && expected.find_first_not_of("-0,") == std::string::npos) expected.erase(0, 1);
        ASSERT_EQ(FloatToStrDec(decimals, value), expected) << value;
    }
}

// Short values (whole numbers, a few decimals, the bounds of a million and of 8 decimals) take a quicker
// road than the exact expansion: the texts must be those of the exact expansion, to the byte.
TEST(NumberTextTest, ShortValuesAgreeWithTheExactExpansion)
{
    // Builds the reference from the 14 digit expansion and trims it here by hand, so it does not
    // depend on the trimming under test.
    const auto exact = [](TTrim trim, int decimals, char separator, double value) {
        std::string text = FloatToStrFmt(14, decimals, false, value, separator);
        // Without a separator the final zeros belong to the number, as in "100", and with an
        // exponent they stay, as in "1,0000000000000E+20".
        if (trim == TTrim::TrailingZeros && text.find(separator) != std::string::npos
            && text.find('E') == std::string::npos) {
            while (text.back() == '0') text.pop_back();
            // "3,000" is first cut to "3,", where the loop stops at the separator, and then to
            // "3".
            if (text.back() == separator) text.pop_back();
        }
        return text;
    };
    // The values sit on and beside the bounds of the quick road: 999999.99999999 and 1e6, 1e-8 and
    // its half 5e-9. Others, such as 2.675 and 1.005, look like ties in decimal but are not exact
    // in binary.
    std::vector<double> values = { 0.0, -0.0, 1.0, -1.0, 0.5, 0.4, -0.4, 0.1, 0.2, 0.3, 0.7, 1e-8, -1e-8, 5e-9, 1e-9,
        999999.0, -999999.0, 999999.5, 999999.99999999, 1e6, -1e6, 1e6 + 0.5, 123456.12345678, 0.00195312, 0.001953125,
        2.675, 1.005, 0.125, 1.0 / 3.0, 12.5, -37.25, 600.0 / 7.0, 4.35, 0.1 + 0.2 };
    std::mt19937_64 random(62);
    for (int i = 0; i < 2000; ++i) {
        const int places = i % 10;
        const double whole = std::uniform_int_distribution<long long>(-99999999999999LL, 99999999999999LL)(random);
        values.push_back(whole / std::pow(10.0, places + 6)); // a few decimals, under a million or about
        // A quarter is exact in binary, so with one decimal asked for, a value such as 0.25 is a
        // true tie and tests the rounding of halves.
        values.push_back(std::round(whole / 1e8) / 4); // quarters
        values.push_back(std::uniform_real_distribution<double>(-2e6, 2e6)(random));
    }
    for (const double value : values)
        for (int decimals = 0; decimals <= 10; ++decimals)
            for (const TTrim trim : { TTrim::Keep, TTrim::TrailingZeros })
                for (const char separator : { ',', '.' })
                    ASSERT_EQ(FloatToText(trim, decimals, separator, value), exact(trim, decimals, separator, value))
                        << value << " with " << decimals << " decimals";
}

TEST(NumberTextTest, FloatInFixedWidthField)
{
    // The first number is the width of the whole part alone, and the sign comes on top of it:
    // -7.25 gives "-007,3". A whole part that does not fit keeps its last digits behind a "#", so
    // 12345.6 gives "#45,6". Width 0 asks for no padding.
    ExpectAll({
        { FloatToStrZero(3, 1, 7.25), "007,3" },
        { FloatToStrZero(3, 1, -7.25), "-007,3" },
        { FloatToStrZero(3, 1, 12345.6), "#45,6" },
        { FloatToStrZero(0, 2, 1.5), "1,50" },
        { FloatToStrZero(4, 0, 12), "0012" },
    });
}

TEST(NumberConversionTest, Rounding)
{
    EXPECT_EQ(FloatRoundTo(0, 2.5), 3.0);
    EXPECT_EQ(FloatRoundTo(0, -2.5), -3.0);
    // With 9 decimals asked for, the value must come back bit for bit, hence the exact comparison;
    // EXPECT_DOUBLE_EQ serves where the decimal result has no exact double.
    EXPECT_EQ(FloatRoundTo(9, 1.005), 1.005);
    EXPECT_DOUBLE_EQ(FloatRoundTo(2, 1.234), 1.23);
    EXPECT_DOUBLE_EQ(FloatRoundTo(1, -1.25), -1.3);
    // Values beyond 32 bits are held at the nearest limit, NaN gives 0, and the fraction is cut
    // toward zero.
    EXPECT_EQ(FloatToInt(1e12), 2147483647);
    EXPECT_EQ(FloatToInt(-1e12), -2147483647 - 1);
    EXPECT_EQ(FloatToInt(std::nan("")), 0);
    EXPECT_EQ(FloatToInt(-3.9), -3);
    // An exact power of ten counts one digit fewer than it is written with: 10 gives 1, while 10.5
    // gives 2.
    EXPECT_EQ(FloatDigitCount(10), 1);
    EXPECT_EQ(FloatDigitCount(10.5), 2);
    EXPECT_EQ(FloatDigitCount(100), 2);
    EXPECT_EQ(FloatDigitCount(-0.5), 1);
    // Two of the four digits go to the whole part 12, which leaves two decimals. In the next row
    // the whole part already exceeds the two digits, so the fraction is simply dropped.
    EXPECT_DOUBLE_EQ(FloatRoundDigits(4, 12.3456), 12.35);
    EXPECT_EQ(FloatRoundDigits(2, 1234.5), 1234.0);
    // The result is 0 for equal, 1 for greater and 2 for less. The tolerance counts by its size,
    // so -0.1 still covers a gap of 0.05.
    EXPECT_EQ(FloatCompare(1.0, 1.05, -0.1), 0);
    EXPECT_EQ(FloatCompare(2.0, 1.0, 0.1), 1);
    EXPECT_EQ(FloatCompare(1.0, 2.0, 0.1), 2);
    EXPECT_EQ(FloatDecimalCount(2.125), 3);
    EXPECT_EQ(FloatDecimalCount(7), 0);
    EXPECT_EQ(FloatClamp(5, 0, 3), 3);
    EXPECT_EQ(FloatClamp(-5, 0, 3), 0);
}

TEST(NumberConversionTest, TextToNumberAcceptsCommaOrPoint)
{
    // Blanks are skipped and a following unit is ignored, but a text with two separators, such as
    // "1.234,5", gives 0 rather than a guess at thousands. Unreadable text also gives 0, so the
    // result alone cannot tell it from a written zero.
    struct TCase {
        const char* text;
        double value;
    };
    for (const TCase& c : { TCase { "TRUE", 1.0 }, TCase { "false", 0.0 }, TCase { " -1.5E2 ", -150.0 },
             TCase { "12,5 kW", 12.5 }, TCase { "12.5", 12.5 }, TCase { "1.234,5", 0.0 }, TCase { "+3", 3.0 },
             TCase { "1 000", 1000.0 }, TCase { "", 0.0 }, TCase { "abc", 0.0 }, TCase { "E", 0.0 },
             TCase { "+-1", 0.0 }, TCase { "2e+3", 2000.0 }, TCase { "-,5", -0.5 } })
        EXPECT_EQ(StrToFloatS(c.text), c.value) << c.text;
    EXPECT_EQ(StrToIntS("7,9"), 7);
    EXPECT_EQ(StrToIntS("-7.9"), -7);
    EXPECT_EQ(StrToIntS("1e12"), 2147483647);
    // Plain digits, short and long (a date's fields, leading zeros; ten digits and more may pass the range).
    for (const auto& [text, value] : { std::pair<const char*, std::int32_t> { "0042", 42 }, { "000000009", 9 },
             { "999999999", 999999999 }, { "2147483647", 2147483647 }, { "9999999999", 2147483647 }, { "7 ", 7 } })
        EXPECT_EQ(StrToIntS(text), value) << text;
    // Narrow results are held at their limits, not wrapped: 300 becomes 255 and -3 becomes 0.
    EXPECT_EQ(StrToByte("300"), 255);
    EXPECT_EQ(StrToWord("-3"), 0);
    EXPECT_FALSE(StrToBool("falsch"));
    EXPECT_TRUE(StrToBool("0,5"));
    EXPECT_FALSE(StrToBool("x"));
    EXPECT_TRUE(StrToBool("true story"));
    // Starts as true so that the empty text, which is accepted as false, visibly changes it. The
    // incomplete word "TRU" is refused.
    bool value = true;
    EXPECT_TRUE(StrParseBool("", value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(StrParseBool("TRU", value));
}

// Every value written as text reads back as the same value.
TEST(NumberConversionTest, FloatTextRoundTrip)
{
    // Each value needs no more than 8 decimals and 14 digits, which the text can hold; 1.0 / 3.0
    // would not come back.
    for (const double value : { 0.0, 1.0, -1.0, 2.5, -0.125, 3.14159265, 1234567.875, -99999.00000001, 1e-8 })
        EXPECT_DOUBLE_EQ(StrToFloatS(FloatToStrS(value)), value) << FloatToStrS(value);
    for (std::int32_t value = -3000; value <= 3000; ++value) ASSERT_EQ(StrToIntS(IntToStrS(value)), value);
}

TEST(NumberConversionTest, UnitIdentifiers)
{
    // The first printed number is the low 16 bits and the second the high 16 bits; the shift binds
    // before the "|".
    const std::uint32_t id = 12u | 3456u << 16;
    EXPECT_EQ(IdToStr(id), "00012-03456");
    EXPECT_EQ(IdToStr(0), "#####-#####");
    EXPECT_EQ(IdToStr(0xFFFFFFFF), "#####-#####");
    EXPECT_EQ(IdToStr(2000000000), "2000000000");
    EXPECT_EQ(StrToId("00012-03456"), id);
    EXPECT_EQ(StrToId("00012 03456"), id);
    EXPECT_EQ(StrToId("2000000000"), 2000000000u);
    // Ten digits below the plain range are split after the fifth: 12345 fits, while 67890 is held
    // at 65535.
    EXPECT_EQ(StrToId("1234567890"), 12345u | 65535u << 16);
    EXPECT_EQ(StrToId("99999-1"), 65535u | 1u << 16);
    EXPECT_EQ(StrToCardS("4294967296"), 0u); // wraps
    EXPECT_EQ(StrToCardS(" 1 2x3"), 12u);
    EXPECT_EQ(StrToCardS(""), 0u);
    EXPECT_FALSE(IsPlainId(1899999999));
    EXPECT_TRUE(IsPlainId(1900000000));
    for (std::uint32_t high : { 1u, 255u, 65535u })
        for (std::uint32_t low : { 1u, 999u, 65535u }) {
            const std::uint32_t each = low | high << 16;
            // Plain identifiers are written as one number instead of two halves, so they are left
            // out of this round trip.
            if (!IsPlainId(each)) {
                EXPECT_EQ(StrToId(IdToStr(each)), each);
            }
        }
}

TEST(NumberConversionTest, BitsAndBooleans)
{
    EXPECT_TRUE(BitTest(0x80000000u, 31));
    // A bit number past 31 is harmless by rule: the test is false, setting changes nothing and the
    // mask is 0. A bare shift by 32 would be undefined in C++.
    EXPECT_FALSE(BitTest(0xFFFFFFFFu, 32));
    EXPECT_EQ(BitSet(0, 4), 16u);
    EXPECT_EQ(BitSet(5, 40), 5u);
    EXPECT_EQ(BitClear(0xFF, 0), 0xFEu);
    EXPECT_EQ(BitToggle(1, 0), 0u);
    EXPECT_EQ(BitMask(32), 0u);
    std::uint8_t bytes[2] = {};
    // Bit 9 is bit 1 of byte 1, since 9 = 8 + 1, so that byte becomes 2.
    ByteArrayBitSet(bytes, 9);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_TRUE(ByteArrayBitTest(bytes, 9));
    EXPECT_FALSE(ByteArrayBitTest(bytes, 8));
    EXPECT_EQ(BoolCompare(true, false), 1);
    EXPECT_EQ(BoolCompare(false, true), 2);
    EXPECT_EQ(BoolCompare(true, true), 0);
    EXPECT_EQ(BoolToStr(true) + BoolToStrLower(false) + BoolToYesNo(true) + BoolToChar(false), "TruefalseYes0");
    EXPECT_EQ(IntCompare(-1, 1), 2);
    EXPECT_EQ(IntClamp(5, 10, 3), 10); // a max below min is raised to min
    // Held at the limit; wrapping would have given 4464.
    EXPECT_EQ(IntToWord(70000), 65535);
    EXPECT_EQ(IntDigitCount(0), 1);
    EXPECT_EQ(IntDigitCount(-12345), 5);
    EXPECT_FALSE(FloatToBool(std::nan("")));
    // Object addresses are pointer-wide.
    int object = 0;
    EXPECT_EQ(IntAsPtr(ObjToInt(&object)), &object);
}

TEST(NumberConversionTest, Hexadecimal)
{
    EXPECT_EQ(HexToByte("7f"), 112); // the lower-case f counts as 0
    EXPECT_EQ(HexToInt("7f"), 127u);
    EXPECT_EQ(HexToInt("$DEAD-beef99"), 0xDEADBEu); // "$DEAD-be": the first 8 characters
    EXPECT_EQ(HexToByte("A"), 0);
    EXPECT_EQ(HexToWord("12AB"), 0x12AB);
    EXPECT_EQ(HexToWord("12A"), 0);
    // The last digit has no partner and yields a zero byte. The expected string needs its length,
    // or it would end before that byte.
    EXPECT_EQ(HexToStr("41424"), std::string("AB\0", 3));
    EXPECT_EQ(StrToHex("AB", THexBars::Between), "41|42");
    // Output stops at 254 characters: 127 pairs without bars, or 85 pairs with 84 bars between
    // them, 170 + 84.
    EXPECT_EQ(StrToHex(std::string(200, 'x'), THexBars::None).size(), 254u);
    EXPECT_EQ(StrToHex(std::string(200, 'x'), THexBars::Between).size(), 254u);
    const std::uint8_t memory[3] = { 0x00, 0xAB, 0xFF };
    EXPECT_EQ(MemToHex(memory, 3), "00ABFF");
    EXPECT_EQ(MemToHex(memory, 0), "");
    // The array has only 3 bytes, so a length of 128 must be refused before any memory is read.
    EXPECT_EQ(MemToHex(memory, 128), "");
    // Filled with 9 so that each byte written shows. The lone final B makes no pair, and its byte
    // becomes 0 instead of keeping the 9.
    std::uint8_t out[3] = { 9, 9, 9 };
    HexToMem(out, 3, "0AFFB");
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0);
}

} // namespace
