// The operating control's translated texts: the field of the current language with its French fallback, the
// language choice, the language list and the choice from a browser's preferred languages.

#include "opcontrol/Intl.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace corvane {
namespace {

// Every test starts and ends in French, the control's language at start.
class IntlTest : public ::testing::Test {
protected:
    // The current language is shared by all tests in the process, so one left set would change the
    // next test. The answer is dropped because it only tells whether the index differed.
    void SetUp() override { (void)IntlSetLanguage(0); }
    void TearDown() override { (void)IntlSetLanguage(0); }
};

// The texts hold French, German, Italian and Spanish fields between bars. Language index 1,
// English, has no field, so index 2 reads the second field and index 4 the fourth.
struct TPickCase {
    int language;
    const char* text;
    const char* shown;
};

class IntlPickTest : public IntlTest, public ::testing::WithParamInterface<TPickCase> { };

TEST_P(IntlPickTest, EachLanguageShowsItsFieldOrTheFrenchOne)
{
    (void)IntlSetLanguage(GetParam().language);
    EXPECT_EQ(IntlPickField(GetParam().text), GetParam().shown);
}

// An empty field, a single character and "?x" count as no translation and give the French field,
// while "xy" and "?xy" are shown as they are. A text without bars serves every language, and an
// empty French field stays empty, since nothing is left to fall back on.
INSTANTIATE_TEST_SUITE_P(Fields, IntlPickTest,
    ::testing::Values(TPickCase { 0, "Heure|Uhrzeit|Ora|Hora", "Heure" },
        TPickCase { 2, "Heure|Uhrzeit|Ora|Hora", "Uhrzeit" }, TPickCase { 3, "Heure|Uhrzeit|Ora|Hora", "Ora" },
        TPickCase { 4, "Heure|Uhrzeit|Ora|Hora", "Hora" }, TPickCase { 1, "Heure|Uhrzeit|Ora|Hora", "Heure" },
        TPickCase { 5, "Heure|Uhrzeit|Ora|Hora", "Heure" }, TPickCase { 2, "Minute||Minuto|Minutos", "Minute" },
        TPickCase { 3, "Oui|Ja|?x|Si", "Oui" }, TPickCase { 3, "Oui|Ja|?xy|Si", "?xy" },
        TPickCase { 3, "Oui|Ja|xy|Si", "xy" }, TPickCase { 4, "Oui|Ja|Si|x", "Oui" }, TPickCase { 2, "Clear", "Clear" },
        TPickCase { 0, "|Ja", "" }, TPickCase { 2, "", "" }));

TEST_F(IntlTest, SetLanguageAnswersWhetherTheAskedIndexDiffered)
{
    // The answer compares the index asked for with the current one, not the resulting languages:
    // 1, 5 and 7 have no texts of their own and store French, yet answer true.
    EXPECT_TRUE(IntlSetLanguage(1)) << "English asked while French is current";
    EXPECT_EQ(IntlCurrentLanguage(), TLanguage::French);
    EXPECT_FALSE(IntlSetLanguage(0));
    EXPECT_TRUE(IntlSetLanguage(2));
    EXPECT_EQ(IntlCurrentLanguage(), TLanguage::German);
    EXPECT_FALSE(IntlSetLanguage(2));
    EXPECT_TRUE(IntlSetLanguage(7));
    EXPECT_EQ(IntlCurrentLanguage(), TLanguage::French);
    EXPECT_TRUE(IntlSetLanguage(5));
    EXPECT_EQ(IntlCurrentLanguage(), TLanguage::French);
    // A negative index counts as 0 before the comparison, so it equals the current French.
    EXPECT_FALSE(IntlSetLanguage(-3));
}

TEST_F(IntlTest, LanguageNamesAndList)
{
    // The mark # stands before the current language. Index 1 is not offered, as it would only show
    // French.
    EXPECT_EQ(IntlLanguageList(), "#0=Francais|2=Deutsch|3=Italiano|4=Espagnol");
    (void)IntlSetLanguage(3);
    EXPECT_EQ(IntlLanguageList(), "0=Francais|2=Deutsch|#3=Italiano|4=Espagnol");
    const std::array<const char*, 8> names { "Francais", "Francais", "Deutsch", "Italiano", "Espagnol", "Francais",
        "Francais", "Francais" };
    // The last round asks for -1 instead of 7, so that both sides of the valid range are checked;
    // both give the French name.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(IntlLanguageName(i == 7 ? -1 : i), names[static_cast<std::size_t>(i)]) << i;
}

struct TAcceptCase {
    int current;
    const char* accept;
    int chosen;
};

class IntlAcceptTest : public IntlTest, public ::testing::WithParamInterface<TAcceptCase> { };

// The choice is only returned: the caller has to set it, and until then the current language
// stays.
TEST_P(IntlAcceptTest, PreferredLanguagesChooseWithoutSetting)
{
    (void)IntlSetLanguage(GetParam().current);
    EXPECT_EQ(IntlLanguageFromAccept(GetParam().accept), GetParam().chosen);
    EXPECT_EQ(static_cast<int>(IntlCurrentLanguage()), GetParam().current);
}

// The first known language in list order wins and the q weights are ignored, so "de-CH;q=0.8, fr"
// gives 2. Unknown codes are skipped, but an empty item ends the search: "xx, , es" keeps the
// current 3 and never reaches Spanish. With no match the current index is returned. A known
// language without texts can be chosen as well, such as 5 for "pl".
INSTANTIATE_TEST_SUITE_P(Lists, IntlAcceptTest,
    ::testing::Values(TAcceptCase { 0, "de-CH;q=0.8, fr", 2 }, TAcceptCase { 0, "en-US", 1 },
        TAcceptCase { 2, "xx, IT;q=0.5", 3 }, TAcceptCase { 2, "", 2 }, TAcceptCase { 3, "xx, , es", 3 },
        TAcceptCase { 0, "pl", 5 }, TAcceptCase { 4, "zz-ZZ", 4 }, TAcceptCase { 0, "  ES;q=1", 4 },
        TAcceptCase { 0, ",,,", 0 }, TAcceptCase { 0, "-de", 0 }));

TEST_F(IntlTest, NamesByNumberAreClampedAndTranslated)
{
    (void)IntlSetLanguage(2);
    EXPECT_EQ(IntlDayName(1), "Montag");
    // Day and month numbers outside their range go to the nearest end: 0 gives the first day, 99
    // the seventh, and month 13 the twelfth.
    EXPECT_EQ(IntlDayName(0), "Montag");
    EXPECT_EQ(IntlDayName(99), "Sonntag");
    EXPECT_EQ(IntlMonthName(5), "Mai") << "no German field: the French word";
    EXPECT_EQ(IntlMonthName(3), "M\xE4rz") << "kept in Windows-1252";
    EXPECT_EQ(IntlMonthName(13), "Dezember");
    EXPECT_EQ(IntlPeriodName(1), "Minute");
    // The name is a fraction put before a translated word, here the German field of the text for
    // the hour.
    EXPECT_EQ(IntlPeriodName(7), "1/4 Uhrzeit");
    EXPECT_EQ(IntlPeriodName(8), "1/2 Tag");
    // Unlike days and months, a period number out of range is not clamped but gives an empty name.
    EXPECT_EQ(IntlPeriodName(9), "");
    EXPECT_EQ(IntlPeriodName(-1), "");
    (void)IntlSetLanguage(4);
    EXPECT_EQ(IntlPeriodName(6), "A\xF1o");
    EXPECT_EQ(IntlMonthName(11), "Noviembre");
    (void)IntlSetLanguage(3);
    EXPECT_EQ(IntlMonthName(11), "Novembre");
}

TEST_F(IntlTest, TheTableIsReadByNumber)
{
    EXPECT_EQ(RessGetText(TText::None), "");
    EXPECT_EQ(RessGetText(std::uint32_t { 60000 }), "");
    // RessGetText returns the whole entry with its bars; the empty second field is why German
    // shows the French month.
    EXPECT_EQ(RessGetText(TText::MonthMay), "Mai||Maggio|Mayo");
    // RessGetField counts fields from 1 and RessGetFieldAt from 0, so field 0 is empty in the
    // first and "STRUCT" in the second.
    EXPECT_EQ(RessGetField(TText::WebServiceBlocks, 5), "DATA64");
    EXPECT_EQ(RessGetFieldAt(TText::WebServiceBlocks, 0), "STRUCT");
    EXPECT_EQ(RessGetField(TText::WebServiceBlocks, 7), "");
    EXPECT_EQ(RessGetField(TText::WebServiceBlocks, 0), "");
    EXPECT_EQ(IntlText(TText::WordExport), "Export");
    // A text holds at most 255 characters: 250 are taken, so only five of the six letters of
    // "Export" fit.
    std::string text(250, 'x');
    RessAppendText(text, TText::WordExport);
    EXPECT_EQ(text, std::string(250, 'x') + "Expor");
    const std::array<TText, 3> table { TText::RunStates, TText::WordClear, TText::WordCount };
    // The value less the start of the range is the index into the table: 11 - 10 = 1 gives the
    // second entry.
    EXPECT_EQ(IntlTextOfRange(11, 10, 12, table), "Clear");
    EXPECT_EQ(IntlTextOfRange(13, 10, 12, table), "");
    EXPECT_EQ(IntlTextOfRange(9, 10, 12, table), "");
    EXPECT_EQ(IntlTextOfRange(12, 10, 20, table), "Count");
    // The value 14 lies within 10 to 20, but its index 4 is past the three entries, so the table's
    // size has to be checked as well as the range.
    EXPECT_EQ(IntlTextOfRange(14, 10, 20, table), "") << "a range wider than its table";
}

TEST_F(IntlTest, EveryEntryIsAShortStringOfPrintableWindows1252)
{
    for (int n = 1; n < static_cast<int>(TText::Count); ++n) {
        const std::string_view entry = RessGetText(static_cast<TText>(n));
        EXPECT_FALSE(entry.empty()) << n;
        EXPECT_LE(entry.size(), 255U) << n;
        // Plain char may be signed, so without the cast an accented letter such as 0xE4 would be
        // negative and fail the comparison.
        for (const char c : entry) EXPECT_GE(static_cast<unsigned char>(c), 32) << n << " " << entry;
        EXPECT_EQ(entry.find('?'), std::string_view::npos) << "a character Windows-1252 cannot hold: " << entry;
    }
}

} // namespace
} // namespace corvane
