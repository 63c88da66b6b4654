/*
 * Checks the Base64, XX and UU group coders and the GSM 7-bit text mapping and packing. Fixed
 * answers pin the awkward group sizes, round trips cover the byte range, and python run through
 * TReferenceTool serves as an independent judge. The two helpers below cut a string into groups of
 * 3 bytes or 4 characters, because GroupEncode and GroupDecode handle one group per call. Strings
 * are used as plain byte arrays, zero bytes included.
 */
#include "kernel/K2Base64.h"

#include "kernel/K2ReferenceTool.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Builds a string from byte values, so that expected results can hold zeros and codes above 127,
// which a plain literal handles badly.
std::string S(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

std::string EncodeAllGroups(const std::string& bytes, TCodeType type)
{
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        char group[4];
        // The last group may hold 1 or 2 bytes, yet four characters are appended for it as well: 4
        // bytes give 8 characters.
        const int rest = static_cast<int>(bytes.size() - at < 3 ? bytes.size() - at : 3);
        GroupEncode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), group, rest, type);
        out.append(group, 4);
    }
    return out;
}

std::string DecodeAllGroups(const std::string& text, TCodeType type)
{
    std::string out;
    // A tail shorter than 4 characters is ignored.
    for (std::size_t at = 0; at + 4 <= text.size(); at += 4) {
        std::uint8_t bytes[3];
        const int n = GroupDecode(text.data() + at, bytes, 4, type);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace

struct TBase64Case {
    std::string text, base64, blank;
};

class Base64Test : public ::testing::TestWithParam<TBase64Case> { };

TEST_P(Base64Test, EncodesWithAndWithoutPadding)
{
    const TBase64Case& c = GetParam();
    EXPECT_EQ(StrToBase64(c.text), c.base64);
    EXPECT_EQ(StrFromBase64(c.base64), c.text);
    EXPECT_EQ(StrToBase64Blank(c.text), c.blank);
}

// The blank column is more than the padded text without its "=". A lone "M" ends in S (18) instead
// of Q (16); both carry the same top two bits, 01, and the low four are spare.
INSTANTIATE_TEST_SUITE_P(GroupBoundaries, Base64Test,
    ::testing::Values(TBase64Case { "", "", "" }, TBase64Case { "M", "TQ==", "TS" },
        TBase64Case { "Ma", "TWE=", "TWE" }, TBase64Case { "Man", "TWFu", "TWFu" },
        TBase64Case { "Mana", "TWFuYQ==", "TWFuYS" }, TBase64Case { "foobar", "Zm9vYmFy", "Zm9vYmFy" }));

TEST(Base64DecodeTest, MissingAndInvalidCharactersShortenTheLastGroup)
{
    EXPECT_EQ(StrFromBase64("TWE"), "Ma");
    EXPECT_EQ(StrFromBase64("TQ"), "M");
    EXPECT_EQ(StrFromBase64("===="), "");
    std::uint8_t out[3];
    EXPECT_EQ(GroupDecode("TWE=", out, 4, TCodeType::Base64), 2);
    // One valid character carries 6 bits, too few for a byte, so the result is 0.
    EXPECT_EQ(GroupDecode("T===", out, 4, TCodeType::Base64), 0);
    EXPECT_EQ(GroupDecodeBlank("TS", out, 2, TCodeType::Base64), 1);
    EXPECT_EQ(out[0], 'M');
}

// Every two-byte input round trips, and random data agrees with python's base64 module.
TEST(Base64DecodeTest, RoundTripsAndAgreesWithPython)
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string two = S({ a, b });
            ASSERT_EQ(StrFromBase64(StrToBase64(two)), two);
        }
    std::mt19937 random(8);
    for (std::size_t n : { 1u, 2u, 3u, 4u, 100u, 189u }) {
        const std::string bytes = TReferenceTool::RandomBytes(random, n);
        const std::string expected = TReferenceTool::Python("base64.b64encode(d).decode()", bytes);
        // An empty answer means python delivered nothing; stopping here avoids a misleading
        // mismatch below.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(StrToBase64(bytes), expected) << n;
        std::string buffered(expected);
        while (!buffered.empty() && buffered.back() == '=') buffered.pop_back();
        TBuffer buffer;
        buffer.AddStr(bytes);
        auto base64 = ToBase64(buffer);
        ASSERT_NE(base64, nullptr);
        EXPECT_EQ(base64->ToString(), buffered);
    }
}

TEST(Base64BufferTest, NoPaddingAndNoLineBreaks)
{
    TBuffer buffer;
    buffer.AddStr("abcd");
    auto base64 = ToBase64(buffer);
    ASSERT_NE(base64, nullptr);
    // The spare bits stay zero here: the lone "d" becomes "ZA".
    EXPECT_EQ(base64->ToString(), "YWJjZA");
    TBuffer big;
    big.AddStr(std::string(3000, 'z'));
    auto long64 = ToBase64(big);
    ASSERT_NE(long64, nullptr);
    // 3000 bytes are 1000 full groups of 4 characters.
    EXPECT_EQ(long64->Size(), 4000u);
    EXPECT_EQ(long64->ToString().find('\n'), std::string::npos);
}

TEST(GroupCoderTest, XXAndUUAlphabets)
{
    EXPECT_EQ(EncodeAllGroups("Man", TCodeType::XX), "HK3i");
    EXPECT_EQ(DecodeAllGroups("HK3i", TCodeType::XX), "Man");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += "xy"; // a multiple of 3
    for (TCodeType type : { TCodeType::XX, TCodeType::UU, TCodeType::Base64 })
        EXPECT_EQ(DecodeAllGroups(EncodeAllGroups(all, type), type), all) << static_cast<int>(type);

    // UUencode: value 0 is the back-quote; python's binascii writes the same body after its length character.
    const std::string uu = EncodeAllGroups(all.substr(0, 45), TCodeType::UU);
    // The slice [1:] drops the length character and rstrip the line end, leaving the 60 characters
    // that 45 bytes produce.
    const std::string expected
        = TReferenceTool::Python("binascii.b2a_uu(d, backtick=True).decode()[1:].rstrip()", all.substr(0, 45));
    EXPECT_EQ(uu, expected);
    EXPECT_NE(uu.find('`'), std::string::npos);
}

TEST(Gsm7Test, MapsTheTextBothWays)
{
    EXPECT_EQ(StrToGsm7("a[b"), S({ 'a', 27, 60, 'b' }));
    EXPECT_EQ(Gsm7ToStr(S({ 'a', 27, 60, 'b' })), "a[b");
    EXPECT_EQ(StrToGsm7(S({ 0xE2 })), S({ 95 }));
    // Codes 1 and 127 have no counterpart and become a space (32), while 0x80 takes two codes, 27
    // and 101.
    EXPECT_EQ(StrToGsm7(S({ '@', '$', '_', '`', 10, 13, 27, 1, 127, 0xE9, 0xA3, 0x80 })),
        S({ 0, 2, 17, 39, 10, 13, 27, 32, 32, 5, 1, 27, 101 }));
    // Every extension character comes back through the escape.
    const std::string extensions = S({ 0x0C, '[', '\\', ']', '^', '{', '|', '}', '~', 0x80 });
    EXPECT_EQ(Gsm7ToStr(StrToGsm7(extensions)), extensions);
    // An escape before an unknown code is the escape character itself.
    EXPECT_EQ(Gsm7ToStr(S({ 27, 'A' })), S({ 27, 'A' }));
    // Greek capitals become '_'; codes are taken modulo 128.
    EXPECT_EQ(Gsm7ToStr(S({ 16, 17, 26, 0x80 | 'A', 0 })), S({ '_', '_', '_', 'A', '@' }));
    // Everything the alphabet holds round trips.
    const std::string text = "Hello World 0123456789 !\"#%&'()*+,-./:;<=>? " + S({ 0xE4, 0xF6, 0xFC, 0xE0, 0xE8 });
    EXPECT_EQ(Gsm7ToStr(StrToGsm7(text)), text);
    EXPECT_EQ(StrToGsm7(std::string(300, 'a')).size(), 255u);
    // The limit counts codes, not characters: 200 brackets need 400 codes, and 255 is odd, so the
    // cut falls between an escape and its code.
    EXPECT_EQ(StrToGsm7(std::string(200, '[')).size(), 255u);
}

TEST(Gsm7Test, PacksSevenBitCodes)
{
    // The low bit of "e" (0x65) moves into the top of the first octet: 0x68 becomes 0xE8.
    EXPECT_EQ(TReferenceTool::Hex(Gsm7Pack("hello")), "e8329bfd06");
    EXPECT_EQ(Gsm7Unpack(Gsm7Pack("hello")), "hello");
    EXPECT_EQ(Gsm7Pack("").size(), 0u);
    // Seven codes fill seven octets whose top bits unpack to an eighth code 0.
    EXPECT_EQ(Gsm7Pack("1234567").size(), 7u);
    EXPECT_EQ(Gsm7Unpack(Gsm7Pack("1234567")), "1234567" + S({ 0 }));
    EXPECT_EQ(Gsm7Unpack(Gsm7Pack("12345678")), "12345678");
    std::mt19937 random(9);
    for (std::size_t n = 1; n <= 40; ++n) {
        std::string codes = TReferenceTool::RandomBytes(random, n);
        for (char& c : codes) c = static_cast<char>(c & 0x7F);
        EXPECT_EQ(Gsm7Pack(codes).size(), (n * 7 + 7) / 8);
        // When n leaves 7 on division by 8, the unpacked text has an extra code 0, as with 7 or 15
        // codes; substr drops it.
        EXPECT_EQ(Gsm7Unpack(Gsm7Pack(codes)).substr(0, n), codes) << n;
    }
    EXPECT_EQ(Gsm7Unpack(std::string(300, '\x55')).size(), 255u);
}
