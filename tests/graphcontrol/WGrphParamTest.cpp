// The graph control's page parameters: HostAdd read into the parameter record, AcxParams keys, time intervals.

#include "graphcontrol/WGrphParam.h"

#include "graphcontrol/ControlStore.h"
#include "kernel/BDRess.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

#include <string>

using namespace plotwing;

namespace {

// Runs the three readers over tables of input text and expected results. A HostAdd case pairs one
// text with a whole expected record, and the parameterized test compares the two field by field
// after ParseHostAdd. The AcxParams tests need no fixture, since key lookup and the edit
// permission work on plain strings. The interval test depends on more: a kernel context, a stored
// control descriptor and a language chosen before captions are read.
struct THostAddCase {
    const char* name;
    std::string text;
    GraphParamRecord expected;
};

// Starts from a default record, so a case names just the fields its text changes. The defaults
// come from GraphParamRecord itself: changing one there moves the expected values with it.
GraphParamRecord With(auto&& change)
{
    GraphParamRecord record;
    change(record);
    return record;
}

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its name instead of
// the raw bytes of the struct.
void PrintTo(const THostAddCase& c, std::ostream* out) { *out << c.name; }

class HostAdd : public ::testing::TestWithParam<THostAddCase> { };

TEST_P(HostAdd, FillsTheRecordFromItsDefaults)
{
    GraphParamRecord record;
    // The record is dirtied first: ParseHostAdd has to reset it, not merely overwrite the fields
    // present in the text. No case changes history, so the default is expected there after each
    // call.
    record.host = "left over";
    record.history = 5;
    ParseHostAdd(GetParam().text, record);
    EXPECT_EQ(record.host, GetParam().expected.host);
    EXPECT_EQ(record.port, GetParam().expected.port);
    EXPECT_EQ(record.login, GetParam().expected.login);
    EXPECT_EQ(record.password, GetParam().expected.password);
    EXPECT_EQ(record.session, GetParam().expected.session);
    EXPECT_EQ(record.zone, GetParam().expected.zone);
    EXPECT_EQ(record.summer, GetParam().expected.summer);
    EXPECT_EQ(record.history, GetParam().expected.history);
    EXPECT_EQ(record.site, GetParam().expected.site);
    EXPECT_EQ(record.folder, GetParam().expected.folder);
}

// Longer than the limits of the three fields it fills: 127 for host and folder, 63 for site.
const std::string k200(200, 'x');

INSTANTIATE_TEST_SUITE_P(Cases, HostAdd,
    ::testing::Values(
        // The page writer's form: #12 in Base64, a port, zone 2 without summer hour, no site, a folder.
        THostAddCase { "session", "IzEy@PC12:8080@2|0||d:\\data|", With([](GraphParamRecord& r) {
                          // A decoded text that begins with # is a session number, so login and
                          // password keep their defaults. The empty site between two bars still
                          // holds its place, which is why the folder is read from the fourth
                          // field.
                          r.session = 12;
                          r.host = "PC12";
                          r.port = 8080;
                          r.zone = 2;
                          r.summer = 0;
                          r.folder = "d:\\data";
                      }) },
        THostAddCase { "empty", "", GraphParamRecord {} },
        THostAddCase { "login and password", "dXNlcjpzZWNyZXQ=@srv", With([](GraphParamRecord& r) {
                          r.login = "user";
                          r.password = "secret";
                          r.host = "srv";
                      }) },
        THostAddCase { "login alone", "anVzdGxvZ2lu@srv", With([](GraphParamRecord& r) {
                          // With no password in the decoded text, the field keeps its default.
                          r.login = "justlogin";
                          r.host = "srv";
                      }) },
        THostAddCase { "password cut to 15", "dTowMTIzNDU2Nzg5YWJjZGVmWFla@srv", With([](GraphParamRecord& r) {
                          r.login = "u";
                          // Fifteen characters are kept: the ten digits and a to e.
                          r.password = "0123456789abcde";
                          r.host = "srv";
                      }) },
        // Characters 2 to 11 of "#0000000042999".
        THostAddCase { "session of ten digits", "IzAwMDAwMDAwNDI5OTk=@srv", With([](GraphParamRecord& r) {
                          // The ten digits read are 0000000042, giving 42; the closing 999 lies
                          // past them and is ignored.
                          r.session = 42;
                          r.host = "srv";
                      }) },
        THostAddCase { "port 0", "@srv:0", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          r.port = 0;
                      }) },
        THostAddCase { "port -5", "@srv:-5", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          // Ports are clamped, not refused: -5 becomes 0 here, and 99999 in the
                          // next case becomes 65535, the largest 16-bit value.
                          r.port = 0;
                      }) },
        THostAddCase { "port 99999", "@srv:99999", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          r.port = 65535;
                      }) },
        THostAddCase { "empty port keeps 80", "@srv:", With([](GraphParamRecord& r) { r.host = "srv"; }) },
        THostAddCase { "zone 14", "@srv@14", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          // Zones are clamped to -12..13, so 14 gives 13 and, below, -20 gives
                          // -12.
                          r.zone = 13;
                      }) },
        THostAddCase { "zone -20", "@srv@-20|FALSE", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          r.zone = -12;
                          r.summer = 0;
                      }) },
        THostAddCase { "empty zone keeps 1", "@srv@|0|Site A", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          // An empty field keeps its default without shifting the later ones:
                          // summer and site are still read from their own places.
                          r.summer = 0;
                          r.site = "Site A";
                      }) },
        THostAddCase { "summer as text", "@srv@0|true", With([](GraphParamRecord& r) {
                          // Summer is not named because the text "true" must give the record's
                          // default.
                          r.host = "srv";
                          r.zone = 0;
                      }) },
        THostAddCase { "a third @ ends it", "@srv@3|1|S|f|extra@more", With([](GraphParamRecord& r) {
                          r.host = "srv";
                          r.zone = 3;
                          // The bar after f ends the folder, so "extra" goes nowhere, just like
                          // the text after the third @.
                          r.site = "S";
                          r.folder = "f";
                      }) },
        THostAddCase { "no address", "IzEy", With([](GraphParamRecord& r) { r.session = 12; }) },
        THostAddCase { "fields cut", "@" + k200 + "@1|1|" + k200 + "|" + k200, With([](GraphParamRecord& r) {
                          r.host = k200.substr(0, 127);
                          r.site = k200.substr(0, 63);
                          r.folder = k200.substr(0, 127);
                      }) }));

TEST(AcxParams, KeysAreFoundByTheirFirstEntryIgnoringCase)
{
    struct TCase {
        const char* list;
        const char* key;
        bool found;
        const char* value;
    };
    // A key must match whole, so GRPHX does not answer for GRPH. The value starts after the first
    // equals sign, which keeps "a=b" intact, and the first of two equal keys wins. An entry with
    // no value reads "True", with or without its equals sign. An empty key finds nothing.
    const TCase cases[] = {
        { "GRPH=7|NOP=", "GRPH", true, "7" },
        { "GRPH=7|NOP=", "NOP", true, "True" },
        { "GRPH=7|NOP", "nop", true, "True" },
        { "grph=1", "GRPH", true, "1" },
        { "GRPHX=1", "GRPH", false, "" },
        { "GRPH=a=b|GRPH=2", "GRPH", true, "a=b" },
        { "MOTRA=0123456789ABCDEFGHIJ", "MOTRA", true, "0123456789" },
        { "", "GRPH", false, "" },
        { "GRPH=1", "", false, "" },
        { "|=x|GRPH=3", "GRPH", true, "3" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.key);
        std::string value;
        // The last argument limits the value's length: the twenty characters of MOTRA come back as
        // ten.
        EXPECT_EQ(AcxParamGet(c.list, c.key, value, 10), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(AcxParams, GrphOfOneOrLessHidesTheEditor)
{
    // A missing GRPH allows editing, unlike a GRPH present without a value, which is refused
    // below.
    EXPECT_TRUE(AcxParamsAllowEdit(""));
    EXPECT_TRUE(AcxParamsAllowEdit("NOP="));
    EXPECT_TRUE(AcxParamsAllowEdit("GRPH=7|NOP="));
    EXPECT_TRUE(AcxParamsAllowEdit("GRPH=2"));
    EXPECT_FALSE(AcxParamsAllowEdit("GRPH=1"));
    EXPECT_FALSE(AcxParamsAllowEdit("GRPH=0"));
    EXPECT_FALSE(AcxParamsAllowEdit("grph=-3"));
    EXPECT_FALSE(AcxParamsAllowEdit("GRPH")); // reads "True", that is 1
    EXPECT_FALSE(AcxParamsAllowEdit("GRPH=x"));
}

// The kernel context is a member, so it exists before SetUp stores the descriptor that
// ControlStoreInit returns.
class Intervals : public ::testing::Test {
protected:
    void SetUp() override { StoreSetDescriptor(ControlStoreInit()); }
    TKernelContext kernel;
};

TEST_F(Intervals, SecondsAndCaptionsByIndexModulo128)
{
    IntlSetLanguage(kLanguageEnglish);
    struct TCase {
        int index;
        std::uint32_t seconds;
        const char* caption;
    };
    // Index 130 wraps to 2 and gives an hour. Indexes without an entry, such as 8 or -1, fall back
    // to one day and an empty caption. A month counts 31 days (31 * 86,400 = 2,678,400) and a year
    // 366.
    const TCase cases[] = {
        { 0, 60, "Minute" }, // the English field is empty: the French one
        { 1, 900, "1/4 Hour" },
        { 2, 3'600, "Hour" },
        { 3, 43'200, "1/2 Day" },
        { 4, 86'400, "Day" },
        { 5, 604'800, "Week" },
        { 6, 2'678'400, "Month" },
        { 7, 31'622'400, "Year" },
        { 8, 86'400, "" },
        { 9, 86'400, "" },
        { 130, 3'600, "Hour" },
        { -1, 86'400, "" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(IntervalSeconds(c.index), c.seconds);
        EXPECT_EQ(IntervalCaption(c.index), c.caption);
    }
    IntlSetLanguage(kLanguageSpanish);
    EXPECT_EQ(IntervalCaption(0), "Minutos");
    EXPECT_EQ(IntervalCaption(7), "A\xF1o"); // stored in Windows-1252
    IntlSetLanguage(kLanguageFrench);
    // The literal is split because the final e is a hexadecimal digit and would otherwise be read
    // as part of the \xE9 escape.
    EXPECT_EQ(IntervalCaption(7),
        "Ann\xE9"
        "e");
    // Clamping does not wrap as the lookups do: 12 becomes 7, the last interval, and a negative
    // index becomes 0.
    EXPECT_EQ(IntervalClamp(-3), 0);
    EXPECT_EQ(IntervalClamp(5), 5);
    EXPECT_EQ(IntervalClamp(12), 7);
}

} // namespace
