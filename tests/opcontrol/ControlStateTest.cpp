// The control-wide state behind the operating control's properties: HostAdd normalised (session, host, port)
// and read back, the Language put table and get names.

#include "opcontrol/ActiveGraphImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

struct TResolver {
    std::vector<std::string> asked;
    std::optional<std::uint32_t> answer;
    THostResolver Function()
    {
        // The function holds a pointer to this object, so the object must outlive it and stay in
        // place.
        return [this](std::string_view host) {
            asked.emplace_back(host);
            return answer;
        };
    }
};

TEST(ControlState, AHostGivenAsAnAddressIsNeverResolved)
{
    TControlState state;
    TResolver resolver;
    // The part before "@" decodes to "#7:". The number after the hash becomes session 7, and the
    // path text is WSID with the number padded to ten digits.
    state.PutHostAdd("Izc6@127.0.0.1:8080", resolver.Function());
    EXPECT_EQ(state.sessionNumber, 7);
    EXPECT_EQ(state.sessionPathText, "WSID0000000007");
    EXPECT_EQ(state.hostAddText, "#7:@127.0.0.1:8080");
    EXPECT_EQ(state.serverHostName, "127.0.0.1");
    EXPECT_TRUE(resolver.asked.empty());
    EXPECT_EQ(state.HostLogin(), "#7");
    EXPECT_EQ(state.HostPassword(), "");
    EXPECT_EQ(state.HostServerAddress(), "127.0.0.1");
    EXPECT_EQ(state.HostPort(), "8080");
    EXPECT_EQ(state.GetHostAdd(), "#7:@127.0.0.1:8080");
}

TEST(ControlState, ANameResolvesToItsAddressOrStaysAsWritten)
{
    TControlState state;
    TResolver resolver;
    // The highest byte comes first, so 0x0A000005 is 10.0.0.5.
    resolver.answer = 0x0A000005;
    state.PutHostAdd("IzQyOg==@server:80", resolver.Function());
    EXPECT_EQ(resolver.asked, std::vector<std::string> { "server" });
    EXPECT_EQ(state.hostAddText, "#42:@10.0.0.5:80");
    // The name as written is kept here, while the host text holds the address.
    EXPECT_EQ(state.serverHostName, "server");
    EXPECT_EQ(state.sessionNumber, 42);
    EXPECT_EQ(state.sessionPathText, "WSID0000000042");

    // With no answer the name stays in the host text, and the put still takes effect.
    resolver.answer.reset();
    state.PutHostAdd("IzQyOg==@nowhere.example:8080", resolver.Function());
    EXPECT_EQ(state.hostAddText, "#42:@nowhere.example:8080");
    EXPECT_EQ(state.HostServerAddress(), "nowhere.example");
}

TEST(ControlState, WithoutAHashTheSessionStays)
{
    TControlState state;
    // An empty resolver is enough here because the hosts in this test are given as addresses.
    state.PutHostAdd("Izc6@127.0.0.1:80", {});
    state.PutHostAdd("eDo=@127.0.0.1:81", {}); // "x:"
    EXPECT_EQ(state.sessionNumber, 7);
    EXPECT_EQ(state.sessionPathText, "WSID0000000007");
    EXPECT_EQ(state.hostAddText, "x:@127.0.0.1:81");
    // The hash announces a session but no number follows, so the number falls to 0 while the path
    // keeps the previous session. The two can therefore differ.
    state.PutHostAdd("I3g6@127.0.0.1:82", {}); // "#x:": no number
    EXPECT_EQ(state.sessionNumber, 0);
    EXPECT_EQ(state.sessionPathText, "WSID0000000007") << "a session of 0 leaves the path";
}

TEST(ControlState, AGetMasksThePasswordWhileTheReadersKeepIt)
{
    TControlState state;
    state.PutHostAdd("IzQyOnNlY3JldA==@10.0.0.5:80", {});
    EXPECT_EQ(state.hostAddText, "#42:secret@10.0.0.5:80");
    EXPECT_EQ(state.HostPassword(), "secret");
    // The mask has eight stars for a password of six characters, so it does not show the length.
    // An empty password gets no stars, as "#7:@" in the first test shows.
    EXPECT_EQ(state.GetHostAdd(), "#42:********@10.0.0.5:80");
    EXPECT_EQ(state.HostServerAddress(), "10.0.0.5");
    EXPECT_EQ(state.HostPort(), "80");
}

TEST(ControlState, TextsAreCutAt255)
{
    TControlState state;
    state.PutAcxParams(std::string(300, 'a'));
    EXPECT_EQ(state.acxParamsText.size(), 255U);
    // The host alone exceeds the limit, so the cut removes its end and the port.
    state.PutHostAdd("Izc6@" + std::string(400, 'h') + ":80", {});
    EXPECT_LE(state.hostAddText.size(), 255U);
}

struct TLanguageCase {
    const char* put;
    int index;
};

class LanguagePutTest : public ::testing::TestWithParam<TLanguageCase> { };

TEST_P(LanguagePutTest, NamesAndNumbersChooseTheLanguage)
{
    TControlState state;
    // The put records the choice as pending. It does so for unknown names too, which choose index
    // 1.
    state.PutLanguage(GetParam().put);
    EXPECT_EQ(state.pendingLanguage, GetParam().index) << GetParam().put;
    EXPECT_TRUE(state.languageChangePending);
}

// Upper and lower case are equal for plain letters but not for accented bytes: 0xE7 is accepted,
// 0xC7 is not and falls to 1. Blanks are not trimmed, so " deutsch" is unknown. The digits 0 to 4
// select their own index and 5 falls to 1. The literals are split after the byte because a
// following "a" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Puts, LanguagePutTest,
    ::testing::Values(TLanguageCase { "Deutsch", 2 },
        TLanguageCase { "FRAN\xC7"
                        "AIS",
            1 },
        TLanguageCase { "Fran\xE7"
                        "ais",
            0 },
        TLanguageCase { "FRANCAIS", 0 }, TLanguageCase { "5", 1 }, TLanguageCase { "", 1 }, TLanguageCase { "0", 0 },
        TLanguageCase { "Italiano", 3 }, TLanguageCase { "3", 3 }, TLanguageCase { "2", 2 },
        TLanguageCase { "espa\xF1"
                        "ol",
            4 },
        TLanguageCase { "ESPANOL", 4 }, TLanguageCase { "4", 4 }, TLanguageCase { "English", 1 },
        TLanguageCase { " deutsch", 1 }));

TEST(LanguageGet, NamesOfTheLanguageInUse)
{
    // French comes back with the accented byte, Spanish as plain "espanol". An index outside the
    // table gives no name.
    EXPECT_EQ(LanguageGetName(0),
        "fran\xE7"
        "ais");
    EXPECT_EQ(LanguageGetName(2), "deutsch");
    EXPECT_EQ(LanguageGetName(4), "espanol");
    EXPECT_EQ(LanguageGetName(5), std::nullopt);
    EXPECT_EQ(LanguageGetName(-1), std::nullopt);
}

TEST(Base64DecodeS, CharactersOutsideTheAlphabetArePadding)
{
    EXPECT_EQ(Base64DecodeS("Izc6"), "#7:");
    EXPECT_EQ(Base64DecodeS("IzQyOg=="), "#42:");
    EXPECT_EQ(Base64DecodeS("Zm9v"
                            "YmE"),
        "fooba")
        << "a short last group is completed with blanks";
    EXPECT_EQ(Base64DecodeS(""), "");
    EXPECT_EQ(Base64DecodeS("@@@@").size(), 0U);
    // 1000 characters would decode to 750 bytes; the result is cut at 255.
    EXPECT_EQ(Base64DecodeS(std::string(1000, 'A')).size(), 255U);
}

TEST(DottedAddress, OnlyFourNumbersUpTo255)
{
    // The first number lands in the highest byte: 127 gives 0x7F.
    EXPECT_EQ(ParseDottedAddress("127.0.0.1"), 0x7F000001U);
    EXPECT_EQ(DottedAddress(0x0A000005), "10.0.0.5");
    // Four numbers of at most 255 must fill the text exactly. An empty number, a fifth one or even
    // a trailing blank makes the result empty.
    for (const char* bad : { "", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "1234.1.1.1" })
        EXPECT_EQ(ParseDottedAddress(bad), std::nullopt) << bad;
}

} // namespace
} // namespace corvane
