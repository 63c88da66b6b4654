// The String group: function, arguments → result item, with the positions, counts and lengths that would
// read past a text's ends.

#include "eval/FuncTestSupport.h"
#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace functest;

namespace {

// Evaluates the text functions in two ways: from expression texts through ExpectTexts, and
// directly through CallWith for texts of 255 characters or random bytes. Tables of cases fix the
// exact results at the edges, then two loops with fixed seeds try the hexadecimal round trip and
// random positions. The language test changes the global language and puts it back. The
// 255-character text here serves the cases where a result reaches the longest length a text item
// holds.
const std::string k255(255, 'x');

std::string Repeat(std::string_view part, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
}

TEST(FuncStringTest, CaseSearchAndCopy)
{
    // Positions count from 1, and a start below 1 is taken as 1, so 0 and -100 both give "ab" for
    // a count of 2. The case with 2147483647 twice matters because adding start and count would
    // overflow 32 bits. StrFind ignores case while StrPos does not.
    ExpectTexts({
        { "StrLower('AbC-\xC9')", T("abc-\xC9") }, // ASCII letters only
        { "StrUpper('abc1')", T("ABC1") },
        { "StrFind('B';'abc')", D(true) },
        { "StrFind('x';'abc')", D(false) },
        { "StrFind('b')", D(false) },
        { "StrFind('';'abc')", D(false) },
        { "StrPos('b';'abc')", A(2) },
        { "StrPos('B';'abc')", A(0) },
        { "StrPos('c';'abcabc')", A(3) },
        { "StrPos('';'abc')", A(0) },
        { "StrCopy('abcdef';2;3)", T("bcd") },
        { "StrCopy('abcdef';4)", T("def") },
        { "StrCopy('abcdef';0;2)", T("ab") },
        { "StrCopy('abcdef';-100;2)", T("ab") },
        { "StrCopy('abcdef';6;100)", T("f") },
        { "StrCopy('abcdef';7;1)", T("") },
        { "StrCopy('abcdef';2147483647;2147483647)", T("") },
        { "StrCopy('abcdef';2;-1)", T("") },
        { "StrLength('abc')", A(3) },
        { "StrLength", A(0) },
    });
    EXPECT_TRUE(SameItem(CallWith("StrLength", { T(k255) }), A(255)));
    // From position 200 to the end of 255 characters: 255 - 200 + 1 = 56.
    EXPECT_TRUE(SameItem(CallWith("StrCopy", { T(k255), A(200) }), T(std::string(56, 'x'))));
}

TEST(FuncStringTest, FieldsAndRecords)
{
    // Fields count from 1, and a text has one field more than it has separators: two TABs make 3
    // fields, and an empty text still has 1. A field number outside the text gives an empty text,
    // not an error.
    ExpectTexts({
        { "StrField('a,b,c';2;',')", T("b") },
        { "StrField('a,,c';2;',')", T("") },
        { "StrField('a,,c';3;',;')", T("c") }, // the separator's first character
        { "StrField('a'&&#TAB&&'b';2)", T("b") }, // TAB by default
        { "StrField('a,b';3;',')", T("") },
        { "StrField('a,b';0;',')", T("") },
        { "StrField('a,b';-7;',')", T("") },
        { "StrFieldCount('')", A(1) },
        { "StrFieldCount('a'&&#TAB&&'b'&&#TAB)", A(3) },
        { "StrFieldCount('a;b';';')", A(2) },
        { "StrRec('a';2;#True)", T("a\t2\tTrue") },
        { "StrRec('only')", T("only") },
        { "StrRec", Error() },
    });
    // Joined up to 255 characters, then cut.
    EXPECT_TRUE(SameItem(CallWith("StrRec", { T(std::string(250, 'y')), T("abcdefgh"), T("never") }),
        T(std::string(250, 'y') + "\tabcd")));
}

TEST(FuncStringTest, NumbersAsText)
{
    // StrDecimal rounds and writes a decimal comma, with the count of decimals held between 0 and
    // 8. For StrDigit the count is the whole width, sign included: -42 on 5 gives "-0042", and
    // when the width is too small the last digits are kept, so -12345 on 3 gives "-45". The case
    // of -2147483648 is there because its positive counterpart does not fit 32 bits.
    ExpectTexts({
        { "StrDecimal(3.14159;2)", T("3,14") }, { "StrDecimal(3.6)", T("4") },
        { "StrDecimal(1;20)", T("1,00000000") }, // at most 8 decimals
        { "StrDecimal(1.5;-3)", T("2") }, { "StrDigit(42;5)", T("00042") }, { "StrDigit(-42;5)", T("-0042") },
        { "StrDigit(12345;3)", T("345") }, { "StrDigit(-12345;3)", T("-45") }, { "StrDigit(42)", T("") },
        { "StrDigit(42;-2)", T("") }, { "StrDigit(-2147483648;11)", T("-2147483648") },
        { "StrDigit(7;20)", T("00000000000000000007") },
        { "StrDigit(7;10^9)", T(std::string(254, '0') + "7") }, // a huge count: one text's worth
    });
}

TEST(FuncStringTest, CleaningAndPatching)
{
    // The three flags of StrDeleteChar stand for the left run, the body and the right run. With
    // left and body set, 'xxaxbxx' loses the first two x and the one between a and b, and keeps
    // the last two: "abxx". A text made wholly of the character is one left run, hence empty. Char
    // holds its argument between 0 and 255, so 300 gives the byte FF and -3 gives 0.
    ExpectTexts({
        { "StrVisible('a'&&#TAB&&'b'&&#CR&&'c'&&#SOH)", T("abc") }, { "StrLabel('a.b')", T("ab") },
        { "StrLabel('1st label: ok!')", T("st_label_ok") },
        { "StrLabel('a very long label of many words')", T("a_very_long_label_o") },
        { "StrPatchChar('a-b-c';'-';'+')", T("a+b+c") }, { "StrPatchChar('a-b';'-x';'+y')", T("a+b") },
        { "StrDeleteChar('  a b  ')", T("a b") }, { "StrDeleteChar('xxaxbxx';#True;#True;#False;'x')", T("abxx") },
        { "StrDeleteChar('xxaxbxx';#False;#False;#True;'x')", T("xxaxb") },
        { "StrDeleteChar(' a b ';#False;#True;#False)", T(" ab ") },
        { "StrDeleteChar('xxx';#True;#False;#False;'x')", T("") },
        { "StrDeleteChar('xxx';#False;#False;#False;'x')", T("xxx") }, { "StrDeleteChar('')", T("") },
        { "Char(65)", T("A") }, { "Char(300)", T("\xFF") }, { "Char(-3)", T(std::string(1, '\0')) },
        { "Char", T(std::string(1, '\0')) }, { "CharNum('')", A(0) }, { "CharNum('AB')", A(65) },
        { "CharNum('\xE9')", A(233) }, // a byte above 127 is not negative
    });
}

TEST(FuncStringTest, HexadecimalFormsByDataType)
{
    // The last argument selects the data type. Writing clamps to the type's signed range (255
    // becomes 127, "7F"), whereas reading clamps to the unsigned one and then takes the sign:
    // '1FF' is 511, held to 255, read as -1. Integers are written highest digit first, but singles
    // and doubles byte by byte from the lowest, so '000080' is completed to the bytes 00 00 80 00,
    // the smallest normal single.
    ExpectTexts({
        { "StrHexaFromValue(#True;#Boolean)", T("1") },
        { "StrHexaFromValue(0;1)", T("0") },
        { "StrHexaFromValue(255;#Small)", T("7F") },
        { "StrHexaFromValue(-1;2)", T("FF") },
        { "StrHexaFromValue(-1;#Short)", T("FFFF") },
        { "StrHexaFromValue(4660;3)", T("1234") },
        { "StrHexaFromValue(-2;#Long)", T("FFFFFFFE") },
        { "StrHexaFromValue(1;#Single)", T("0000803F") }, // the single's bytes, lowest first
        { "StrHexaFromValue(1;#Double)", T("000000000000F03F") },
        { "StrHexaFromValue('AZ';#String)", T("415A") },
        { "StrHexaFromValue(1;8)", T("") },
        { "StrHexaFromValue(1)", T("") },
        { "StrHexaToValue('FF';2)", A(-1) },
        { "StrHexaToValue('7f';2)", A(127) },
        { "StrHexaToValue('1FF';2)", A(-1) }, // clamped to 255 first
        { "StrHexaToValue('8000';3)", A(-32768) },
        { "StrHexaToValue('12 34';3)", A(4660) }, // other characters skipped
        { "StrHexaToValue('FFFFFFFE';4)", A(-2) },
        { "StrHexaToValue('123456789';4)", A(305419896) }, // the first 8 digits
        { "StrHexaToValue('1';1)", D(true) },
        { "StrHexaToValue('0';1)", D(false) },
        { "StrHexaToValue('0000803F';5)", A(1) },
        { "StrHexaToValue('000000000000F03F';6)", A(1) },
        { "StrHexaToValue('000000000000F07F';6)", A(99999999999999.0) }, // infinity's bytes
        { "StrHexaToValue('000000000000F87F';6)", A(0) }, // a not-a-number's bytes
        { "StrHexaToValue('000080';5)", A(1.1754943508222875e-38) }, // missing bytes are zeros
        { "StrHexaToValue('415a4';7)", T("AZ") }, // an odd last digit is dropped
        { "StrHexaToValue('41';9)", Error() },
        { "StrHexaToValue('41')", Error() },
    });
    // Each character takes two digits, so 127 of them make 254, the most whole pairs that fit in
    // 255; 'x' is 78.
    EXPECT_TRUE(SameItem(CallWith("StrHexaFromValue", { T(k255), A(7) }), T(Repeat("78", 127))))
        << "at most 127 characters";
}

TEST(FuncStringTest, HexadecimalFormsReadBack)
{
    // What StrHexaFromValue writes, StrHexaToValue reads back, for every numeric type.
    std::mt19937 random(7);
    // The lowest value is written as a subtraction because 2147483648 does not fit an int before
    // the minus applies.
    std::uniform_int_distribution<std::int32_t> any(-2147483647 - 1, 2147483647);
    for (int i = 0; i < 200; ++i) {
        const std::int32_t n = any(random);
        for (int type : { 2, 3, 4 }) {
            const TEvalItem hex = CallWith("StrHexaFromValue", { A(n), A(type) });
            // Most values lie outside the two narrow types, so what comes back is the clamped
            // number: 1000 written as type 2 reads back as 127.
            const double expected = type == 2 ? std::clamp(n, -128, 127) : type == 3 ? std::clamp(n, -32768, 32767) : n;
            EXPECT_TRUE(SameItem(CallWith("StrHexaToValue", { hex, A(type) }), A(expected))) << n << " type " << type;
        }
        // Dividing by a power of two adds a fraction without rounding: the 32 bits of n fit easily
        // in a double's 53.
        const double x = n / 1024.0;
        const TEvalItem hex = CallWith("StrHexaFromValue", { A(x), A(6) });
        EXPECT_TRUE(SameItem(CallWith("StrHexaToValue", { hex, A(6) }), A(x))) << x;
    }
}

TEST(FuncStringTest, IntlPicksTheCurrentLanguageField)
{
    // The language is global, so it is saved here and restored at the end for the tests that
    // follow. The checks between are EXPECTs, which do not leave the test on failure.
    const int before = IntlLanguage();
    IntlSetLanguage(kLanguageEnglish);
    // The fields are split at '|' and the second one is English. When it is empty, a single
    // character, a placeholder or absent, the first field answers instead.
    ExpectTexts({
        { "Intl('Bonjour|Hello|Hallo')", T("Hello") },
        { "Intl('Bonjour||Hallo')", T("Bonjour") }, // empty
        { "Intl('Bonjour|H|Hallo')", T("Bonjour") }, // one character
        { "Intl('Bonjour|?e|Hallo')", T("Bonjour") }, // a placeholder
        { "Intl('Bonjour')", T("Bonjour") }, // no field for the language
        { "Intl", Error() },
    });
    IntlSetLanguage(kLanguageGerman);
    ExpectTexts({ { "Intl('Bonjour|Hello|Hallo')", T("Hallo") } });
    IntlSetLanguage(kLanguageFrench);
    ExpectTexts({ { "Intl('Bonjour|Hello|Hallo')", T("Bonjour") } });
    IntlSetLanguage(before);
}

TEST(FuncStringTest, WithoutArgumentGivesTheErrorItem)
{
    // StrLength and Char are left out on purpose of this list: without an argument they answer 0
    // and the zero character, as the cases above show.
    for (const char* text : { "StrLower", "StrUpper", "StrFind", "StrPos", "StrCopy", "StrField", "StrFieldCount",
             "StrDecimal", "StrDigit", "StrVisible", "StrLabel", "StrPatchChar", "StrDeleteChar", "StrHexaFromValue",
             "StrHexaToValue", "CharNum()" })
        EXPECT_TRUE(Evaluate(text).IsError()) << text;
}

TEST(FuncStringTest, TextsOfEveryLengthStayWithinTheirEnds)
{
    // Random texts of 0 to 255 characters with positions and counts around and beyond their ends: every
    // result is a text of at most 255 characters (the sanitizers watch the reads).
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(0, 255);
    std::uniform_int_distribution<int> byte(0, 255);
    // With texts of at most 255 characters, this range gives positions before the start, inside,
    // and well past the end.
    std::uniform_int_distribution<int> number(-300, 600);
    for (int i = 0; i < 300; ++i) {
        std::string text(static_cast<std::size_t>(length(random)), ' ');
        // Drawn as an int and then cast, since the standard distributions do not accept character
        // types; zero bytes and bytes above 127 both occur.
        for (char& c : text) c = static_cast<char>(byte(random));
        const TEvalItem item = T(text);
        for (const char* name : { "StrCopy", "StrField", "StrDigit", "StrDeleteChar", "StrFieldCount", "StrRec" }) {
            // One argument list serves all six functions, so some receive arguments of an
            // unexpected kind or more than they use. Items in braces are evaluated left to right,
            // which keeps the draws in a fixed order.
            const TEvalItem result = CallWith(name, { item, A(number(random)), A(number(random)), T(text) });
            EXPECT_TRUE(result.IsValue()) << name;
            EXPECT_LE(result.TextView().size(), 255u) << name;
        }
    }
}

} // namespace
