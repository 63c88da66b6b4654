/*
 * Checks how a text made of fields split by bars, in the order French, English, German, Italian,
 * Spanish, is resolved for the current language, with French standing in when the wanted field is
 * unusable. Setting the language changes state that later lookups of texts, month and day names
 * and language lists read, so the order of calls within a test matters. Some tests supply a store
 * with texts of their own.
 */
#include "kernel/K2Intl.h"

#include "StoreTestStore.h"
#include "kernel/K2Context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test starts with French current: it runs in a kernel context of its own.
class IntlTest : public ::testing::Test {
protected:
    TKernelContext m_context;
};

TEST_F(IntlTest, PickTakesTheCurrentFieldOrFallsBackToFrench)
{
    // A field needs two characters to count, and a question mark with one character behind it is
    // treated as missing too. French is the last resort: when that field is itself empty, so is
    // the result.
    const struct {
        const char* text;
        int language;
        const char* picked;
    } cases[] = {
        { "Oui|Yes|Ja|Si|Sí", kLanguageFrench, "Oui" },
        { "Oui|Yes|Ja|Si|Sí", kLanguageEnglish, "Yes" },
        { "Oui|Yes|Ja|Si|Sí", kLanguageGerman, "Ja" },
        { "Oui|Yes|Ja|Si|Sí", kLanguageSpanish, "Sí" },
        { "Oui|Yes||Si", kLanguageGerman, "Oui" }, // empty field
        { "Oui|Yes|J|Si", kLanguageGerman, "Oui" }, // one character
        { "Oui|?1|Ja", kLanguageEnglish, "Oui" }, // placeholder
        { "Oui|?ab|Ja", kLanguageEnglish, "?ab" }, // three characters: no placeholder
        { "Oui|Ok", kLanguageEnglish, "Ok" }, // two characters, not a placeholder
        { "Oui|Yes", kLanguageItalian, "Oui" }, // missing field
        { "CountIndex", kLanguageSpanish, "CountIndex" }, // one word reads the same everywhere
        { "|Yes", kLanguageFrench, "" },
    };
    for (const auto& c : cases) {
        IntlSetLanguage(c.language);
        EXPECT_EQ(IntlPick(c.text), c.picked) << c.text << " in " << c.language;
    }
}

TEST_F(IntlTest, MonthsAndDaysInEachLanguage)
{
    EXPECT_EQ(IntlMonthName(5), "Mai");
    IntlSetLanguage(kLanguageGerman);
    EXPECT_EQ(IntlMonthName(5), "Mai"); // the German field is empty
    // Names are single-byte Latin-1 text: E4 is an a with umlaut, and EC below is an i with a
    // grave accent.
    EXPECT_EQ(IntlMonthName(3), "M\xE4rz");
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(IntlMonthName(5), "May");
    EXPECT_EQ(IntlMonthName(2), "Febrary");
    // Numbers outside the range are held to the nearer end: month 0 reads as 1, month 13 as 12 and
    // day 9 as 7.
    EXPECT_EQ(IntlMonthName(0), "January");
    EXPECT_EQ(IntlMonthName(13), "December");
    EXPECT_EQ(IntlDayName(1), "Monday");
    EXPECT_EQ(IntlDayName(0), "Monday");
    EXPECT_EQ(IntlDayName(9), "Sunday");
    IntlSetLanguage(kLanguageItalian);
    EXPECT_EQ(IntlMonthName(11), "Novembre"); // the Italian field is empty
    EXPECT_EQ(IntlDayName(3), "Mercoled\xEC");
}

TEST_F(IntlTest, EnglishNamesOfTheWeekAndYear)
{
    IntlSetLanguage(kLanguageEnglish);
    std::string days, months;
    for (int d = 1; d <= 7; ++d) days += IntlDayName(d) + ",";
    for (int m = 1; m <= 12; ++m) months += IntlMonthName(m) + ",";
    EXPECT_EQ(days, "Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday,");
    EXPECT_EQ(months, "January,Febrary,March,April,May,June,July,August,September,October,November,December,");
}

TEST_F(IntlTest, SetLanguage)
{
    EXPECT_TRUE(IntlLanguageChangesTo(kLanguageGerman));
    IntlSetLanguage(kLanguageGerman);
    EXPECT_EQ(IntlLanguage(), kLanguageGerman);
    EXPECT_FALSE(IntlLanguageChangesTo(kLanguageGerman));
    EXPECT_TRUE(IntlLanguageChangesTo(9)); // out of range: French
    IntlSetLanguage(9);
    EXPECT_EQ(IntlLanguage(), kLanguageFrench);
    // Both 9 and -1 stand for French, so with French current neither counts as a change.
    EXPECT_FALSE(IntlLanguageChangesTo(9));
    EXPECT_FALSE(IntlLanguageChangesTo(-1));
    // French is current here and setting Polish lands on French again, yet the answer is true. A
    // true answer therefore does not promise a different language afterwards.
    EXPECT_TRUE(IntlLanguageChangesTo(kLanguagePolish)); // no texts: French, the first language that has them
    IntlSetLanguage(kLanguagePolish);
    EXPECT_EQ(IntlLanguage(), kLanguageFrench);
    IntlSetLanguage(kLanguageSpanish);
    EXPECT_TRUE(IntlLanguageChangesTo(kLanguagePolish));
    IntlSetLanguage(kLanguagePolish);
    EXPECT_EQ(IntlLanguage(), kLanguageFrench);
}

TEST_F(IntlTest, TextsByNumber)
{
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(IntlText(kTextLanguageNames), "English");
    // Numbers that name no text, 0 and negative ones included, give an empty string rather than a
    // failure.
    EXPECT_EQ(IntlText(0), "");
    EXPECT_EQ(IntlText(10'000'000), "");
    EXPECT_EQ(IntlText(-5), "");
}

// A text read where it lies in the store reads as its copy in every language: the picked field, the French
// one where the language's is empty, missing or a placeholder, no text.
TEST_F(IntlTest, ATextWhereItLiesReadsAsItsCopyInEveryLanguage)
{
    const std::uint32_t first = kTextLanguageNames;
    // In the first text German is empty, Italian a placeholder and Spanish a single character, so
    // all three fall back to Oui. The second has only a French field, and the third has none after
    // German.
    TTestStore store(
        { { first, "Oui|Yes||?1|S", 1 }, { first + 64, "Seul", 2 }, { first + 128, "Court|Short|Kurz", 3 } });
    for (int language = 0; language < kLanguageCount; ++language) {
        IntlSetLanguage(language);
        for (const std::int64_t n : { std::int64_t { first }, std::int64_t { first + 64 }, std::int64_t { first + 128 },
                 std::int64_t { 0 }, std::int64_t { 10'000'000 } })
            EXPECT_EQ(IntlTextView(n), IntlText(n)) << n << " in " << language;
    }
    // The loop would also pass if both forms were wrong in the same way, so a few results are
    // pinned to literal texts.
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(IntlTextView(first), "Yes");
    EXPECT_EQ(IntlTextView(first + 128), "Short");
    IntlSetLanguage(kLanguageGerman);
    EXPECT_EQ(IntlTextView(first), "Oui");
}

TEST_F(IntlTest, TableText)
{
    const int table[] = { kTextMonthNames[0], kTextMonthNames[1], kTextMonthNames[2] };
    IntlSetLanguage(kLanguageEnglish);
    // The entry is the number less the lower bound: 12 - 10 = 2 picks March. In the range 10 to
    // 14, 13 would be entry 3 of a table of three, so the table's own length limits the lookup
    // too.
    EXPECT_EQ(IntlTableText(10, 10, 12, table), "January");
    EXPECT_EQ(IntlTableText(12, 10, 12, table), "March");
    EXPECT_EQ(IntlTableText(9, 10, 12, table), "");
    EXPECT_EQ(IntlTableText(13, 10, 12, table), "");
    EXPECT_EQ(IntlTableText(13, 10, 14, table), ""); // the range is wider than the table
}

TEST_F(IntlTest, LanguageNamesCodesAndList)
{
    // The # marks the current language. Polish, which has no texts, is not listed.
    EXPECT_EQ(IntlLanguageList(), "#0=Francais|1=English|2=Deutsch|3=Italiano|4=Espagnol");
    IntlSetLanguage(kLanguageGerman);
    EXPECT_EQ(IntlLanguageList(), "0=Francais|1=English|#2=Deutsch|3=Italiano|4=Espagnol");
    EXPECT_EQ(IntlLanguageName(kLanguageItalian), "Italiano");
    EXPECT_EQ(IntlLanguageName(kLanguagePolish), "Francais");
    EXPECT_EQ(IntlLanguage(), kLanguageGerman); // restored after each lookup
    EXPECT_EQ(IntlLanguageCode(kLanguageSpanish), "es");
    EXPECT_EQ(IntlLanguageCode(kLanguagePolish), "fr");
    EXPECT_EQ(IntlLanguageCode(42), "fr");
}

TEST_F(IntlTest, ListLeavesOutALanguageWithoutName)
{
    // The missing German name is not filled in from French, which would list Francais twice. The
    // others keep their numbers, so 3 follows 1.
    TTestStore store({ { kTextLanguageNames, "Francais|English||Italiano|Espagnol", 1 } });
    EXPECT_EQ(IntlLanguageList(), "#0=Francais|1=English|3=Italiano|4=Espagnol");
}

TEST_F(IntlTest, AcceptLanguage)
{
    // The first entry with a known two-letter tag wins, in any case and with a region or
    // parameters behind it; english is not taken for en. An entry with parameters but no tag is
    // passed over. Polish is returned although it has no texts.
    const struct {
        const char* header;
        int language;
    } cases[] = {
        { "de-CH, en;q=0.5", kLanguageGerman },
        { "xx, it", kLanguageItalian },
        { "xx", kLanguageSpanish }, // the current language
        { "pl", kLanguagePolish },
        { "EN-us,fr", kLanguageEnglish },
        { "  Fr;q=0.9", kLanguageFrench },
        { "", kLanguageSpanish },
        { "xx,,de", kLanguageSpanish }, // an empty entry ends the search
        { "xx, ,de", kLanguageSpanish },
        { ";q=1,de", kLanguageGerman },
        { "english,it", kLanguageItalian },
    };
    // Spanish is current and no header asks for it, so a Spanish result means that nothing
    // matched.
    IntlSetLanguage(kLanguageSpanish);
    for (const auto& c : cases) EXPECT_EQ(IntlParseAcceptLanguage(c.header), c.language) << c.header;
}

} // namespace
