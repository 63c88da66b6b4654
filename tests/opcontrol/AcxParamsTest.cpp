// The page options of the operating control (the AcxParams text) and the tests the back form runs on them.

#include "opcontrol/AEXPSH.h"
#include "opcontrol/Intl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Checks the option text, a list of KEY=value entries parted by bars, from reading one key up to
// the views it grants. AcxParamGet finds an entry, AcxParamNumber turns it into a number and
// AcxParamSet rewrites the list. TAcxOptions answers questions about views from the numbers' bits.
// It works on the caller's string and not on a copy: it sees later changes to it and writes a
// refused option back into it. The order of calls matters for the state view, which is refused
// once SetBuilt(true) was called.
struct TGetCase {
    const char* list;
    const char* key;
    bool found;
    const char* value;
};

class AcxParamGetTest : public ::testing::TestWithParam<TGetCase> { };

TEST_P(AcxParamGetTest, KeysAreReadByTheGrammar)
{
    // Starts with old content because a key that is not found must clear the value; the rows with
    // false expect an empty text.
    std::string value = "stale";
    EXPECT_EQ(AcxParamGet(GetParam().list, GetParam().key, value), GetParam().found);
    EXPECT_EQ(value, GetParam().value);
}

// A key without a value, with or without "=", reads as True. Keys match whole and without regard
// to case, so GRPHX is not GRPH. The value starts after the first "=", which makes "A=b=c" give
// "b=c". Of two equal keys the first counts, and an empty key is not found even in "=5".
INSTANTIATE_TEST_SUITE_P(Lists, AcxParamGetTest,
    ::testing::Values(TGetCase { "GRPH=7|NOP=", "GRPH", true, "7" }, TGetCase { "GRPH=7|NOP=", "NOP", true, "True" },
        TGetCase { "GRPH=7|NOP=", "nop", true, "True" }, TGetCase { "GRPHX=1", "GRPH", false, "" },
        TGetCase { "A=b=c", "A", true, "b=c" }, TGetCase { "TEST", "test", true, "True" },
        TGetCase { "|||JRNL=3||", "JRNL", true, "3" }, TGetCase { "K=1|K=2", "K", true, "1" },
        TGetCase { "GRPH=7", "", false, "" }, TGetCase { "=5", "", false, "" }, TGetCase { "", "GRPH", false, "" },
        TGetCase { "MOTRA=/Site A/Flow", "motra", true, "/Site A/Flow" }, TGetCase { "GRPP=", "GRPP", true, "True" }));

TEST(AcxParamNumber, NumbersAreDecimalAndAnythingElseIsZero)
{
    EXPECT_EQ(AcxParamNumber("GRPH=7", "GRPH"), 7);
    EXPECT_EQ(AcxParamNumber("GRPH=-1", "GRPH"), -1);
    EXPECT_EQ(AcxParamNumber("GRPH=+3", "GRPH"), 3);
    // The whole value must be a number: 7x gives 0, not 7. A caller cannot tell such a value from
    // a missing key or a real 0.
    EXPECT_EQ(AcxParamNumber("GRPH=7x", "GRPH"), 0);
    EXPECT_EQ(AcxParamNumber("GRPH=", "GRPH"), 0) << "True is no number";
    // Too large for the result, so it becomes 0 and is not held at the largest number.
    EXPECT_EQ(AcxParamNumber("GRPH=99999999999", "GRPH"), 0);
    EXPECT_EQ(AcxParamNumber("NOP=", "GRPH"), 0);
}

struct TSetCase {
    const char* list;
    const char* key;
    const char* value;
    const char* result;
};

class AcxParamSetTest : public ::testing::TestWithParam<TSetCase> { };

// The result is built anew: the key and value first, then the remaining entries in their old
// order.
TEST_P(AcxParamSetTest, TheKeyComesFirstAndItsOldEntriesGo)
{
    EXPECT_EQ(AcxParamSet(GetParam().list, GetParam().key, GetParam().value), GetParam().result);
}

// Old entries of the key go whatever their case, so both K=1 and k=3 vanish. Empty entries between
// bars are dropped as well. An empty value leaves "C=", which reads back as True, and an empty key
// gives an empty list.
INSTANTIATE_TEST_SUITE_P(Lists, AcxParamSetTest,
    ::testing::Values(TSetCase { "GRPH=1|ETAT=1|NOP=", "ETAT", "0", "ETAT=0|GRPH=1|NOP=" },
        TSetCase { "K=1|A=2|k=3", "K", "9", "K=9|A=2" }, TSetCase { "", "GRPH", "1", "GRPH=1" },
        TSetCase { "A=1||B|", "C", "", "C=|A=1|B" }, TSetCase { "A=1", "", "x", "" },
        TSetCase { "MOTRA=/x|GRPP=y", "GRPH", "1", "GRPH=1|MOTRA=/x|GRPP=y" }));

TEST(AcxParamSet, TheResultIsCutAt255)
{
    // "GRPH=7|" and "A=" take 9 characters, so 246 of the 250 letters fit. The cut falls inside an
    // entry and B=1 is lost altogether.
    const std::string list = "A=" + std::string(250, 'a') + "|B=1";
    const std::string result = AcxParamSet(list, "GRPH", "7");
    EXPECT_EQ(result.size(), 255U);
    EXPECT_EQ(result, ("GRPH=7|A=" + std::string(250, 'a')).substr(0, 255));
}

struct TOptionsCase {
    const char* list;
    bool journalOn, journalExtended, graphOn, graphEditOn, graphExtended, serverEditOn, canEdit;
};

class AcxOptionsTest : public ::testing::TestWithParam<TOptionsCase> { };

TEST_P(AcxOptionsTest, BitsOfTheKeysGrantViews)
{
    // The options keep working on this string, so it has to be a variable that lives as long as
    // they do.
    std::string text = GetParam().list;
    TAcxOptions options(text, {});
    EXPECT_EQ(options.JournalOn(), GetParam().journalOn);
    EXPECT_EQ(options.JournalExtended(), GetParam().journalExtended);
    EXPECT_EQ(options.GraphOn(), GetParam().graphOn);
    EXPECT_EQ(options.GraphEditOn(), GetParam().graphEditOn);
    EXPECT_EQ(options.GraphExtended(), GetParam().graphExtended);
    EXPECT_EQ(options.ServerEditOn(), GetParam().serverEditOn);
    EXPECT_EQ(options.CanEditPreparations(), GetParam().canEdit);
}

// Bit 1 of a key turns its view on and bit 2 its extended form, independently: GRPH=2 is extended
// without being on. EDSE needs bit 2 for server editing, so 1 grants nothing. Preparations can be
// edited in the rows where graph or server editing is on. A value that is no number counts as 0
// and grants nothing.
INSTANTIATE_TEST_SUITE_P(Lists, AcxOptionsTest,
    ::testing::Values(TOptionsCase { "GRPH=7|NOP=", false, false, true, true, true, false, true },
        TOptionsCase { "GRPH=1|GRPP=x|NOP=", false, false, true, false, false, false, false },
        TOptionsCase { "GRPH=2", false, false, false, false, true, false, false },
        TOptionsCase { "JRNL=3|EDSE=2", true, true, false, false, false, true, true },
        TOptionsCase { "JRNL=1|EDSE=1", true, false, false, false, false, false, false },
        TOptionsCase { "GRPH=|JRNL=x", false, false, false, false, false, false, false }));

TEST(AcxOptions, TheStateViewIsRefusedOnceAndWrittenBack)
{
    (void)IntlSetLanguage(2);
    std::string text = "GRPH=1|ETAT=1|NOP=";
    std::vector<std::string> warnings;
    // The callback collects the messages, so the test can check both their text and their number.
    TAcxOptions options(text, [&](const std::string& message) { warnings.push_back(message); });
    EXPECT_TRUE(options.StateOn()) << "while the back form is built";
    EXPECT_TRUE(options.StateExtended());
    EXPECT_TRUE(warnings.empty());
    // From here the same question gets the opposite answer: StateOn warns, sets ETAT to 0 in the
    // text and returns false.
    options.SetBuilt(true);
    EXPECT_FALSE(options.StateOn());
    ASSERT_EQ(warnings.size(), 1U);
    // The message follows the language set at the top, with the umlaut as the single byte 0xFC.
    // The language outlives this test, so it is set back to 0 at the end.
    EXPECT_EQ(warnings[0], "Diese Version unterst\xFCtzt die Option Zustand nicht");
    EXPECT_EQ(text, "ETAT=0|GRPH=1|NOP=");
    EXPECT_FALSE(options.StateOn());
    EXPECT_FALSE(options.StateExtended());
    EXPECT_EQ(warnings.size(), 1U) << "the warning appears once per control life";
    (void)IntlSetLanguage(0);
}

TEST(AcxOptions, AnExtendedStateRequestAlsoWarnsThroughTheExtendedOptionTest)
{
    std::string text = "ETAT=2";
    int warnings = 0;
    TAcxOptions options(text, [&](const std::string&) { ++warnings; });
    options.SetBuilt(true);
    // The extended test asks about the state view too, so a plain question can warn and rewrite
    // the text.
    EXPECT_FALSE(options.HasExtendedOption());
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(text, "ETAT=0");
    // Assigning to the string is enough; the same options object reads the new list on its next
    // question.
    text = "GRPH=2";
    EXPECT_TRUE(options.HasExtendedOption());
    text = "JRNL=2";
    EXPECT_TRUE(options.HasExtendedOption());
    text = "JRNL=1|GRPH=1";
    EXPECT_FALSE(options.HasExtendedOption());
}

} // namespace
} // namespace corvane
