/*
 * Checks the eight-byte version stamp and the six-byte MAC address, each converted to text and
 * back. A stamp holds the date as seconds since 2000 in its first four bytes, lowest first, then
 * the stage and the three version numbers in reverse, so that 4.3.0 is stored as 0, 3, 4.
 */
#include "kernel/K2Version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionTest, ProgramStampBytes)
{
    // 3 August 2011 is 365,644,800 s after 2000-01-01 (0x15CB4C00), then stage 2, 0, 3, 4.
    const TVersionStamp expected = { 0x00, 0x4C, 0xCB, 0x15, 2, 0, 3, 4 };
    EXPECT_EQ(ProgramVersion(), expected);
    EXPECT_EQ(VersionDate(expected), 365644800);
}

TEST(VersionTest, TextRoundTripAndStages)
{
    const struct {
        std::uint8_t stage;
        const char* text;
    } cases[] = {
        { 2, "v4.3.0 03/08/2011" },
        { 0, "v4.3.0a 03/08/2011" },
        { 1, "v4.3.0b 03/08/2011" },
        { 7, "v4.3.0 03/08/2011" },
    };
    // Stage 0 prints "a" and 1 prints "b"; an unknown stage such as 7 prints no letter but is
    // still stored unchanged.
    for (const auto& c : cases) {
        TVersionStamp stamp {};
        VersionFromText("03/08/2011", "4.3.0", c.stage, stamp);
        EXPECT_EQ(VersionStage(stamp), c.stage);
        EXPECT_EQ(VersionToText(stamp), c.text);
    }
}

TEST(VersionTest, ProductText)
{
    EXPECT_EQ(std::string(kProductName) + " " + VersionToText(ProgramVersion()), "Dorvan-Tool v4.3.0 03/08/2011");
}

TEST(VersionTest, NumbersAreClampedBytesAndMissingFieldsZero)
{
    TVersionStamp stamp {};
    // The second number, 300, is limited to 255 to fit its byte, and the absent third becomes 0.
    VersionFromText("15/05/2007", "12.300", kStageRelease, stamp);
    EXPECT_EQ(stamp[7], 12);
    EXPECT_EQ(stamp[6], 255);
    EXPECT_EQ(stamp[5], 0);
    EXPECT_EQ(VersionToText(stamp), "v12.255.0 15/05/2007");
    VersionClear(stamp);
    EXPECT_EQ(stamp, TVersionStamp {});
}

TEST(VersionTest, OrderWordComparesVersions)
{
    TVersionStamp older {}, newer {}, beta {};
    // The lower version carries the later date, so the comparison fails if the date outweighs the
    // version numbers.
    VersionFromText("01/01/2020", "4.2.9", kStageRelease, older);
    VersionFromText("01/01/2001", "4.3.0", kStageRelease, newer);
    VersionFromText("01/01/2001", "4.3.0", kStageBeta, beta);
    EXPECT_LT(VersionOrder(older), VersionOrder(newer));
    EXPECT_LT(VersionOrder(beta), VersionOrder(newer));
    EXPECT_LT(VersionOrder(older), VersionOrder(beta));
}

TEST(MacAddressTest, TextForms)
{
    const TMacAddress bytes = { 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E };
    EXPECT_EQ(MacToText(bytes), "001A2B-3C4D5E");
    TMacAddress read {};
    MacFromText("001A2B-3C4D5E", read);
    EXPECT_EQ(read, bytes);

    const struct {
        const char* text;
        TMacAddress bytes;
    } cases[] = {
        { "001a2b-3c4d5e", { 0x00, 0x10, 0x20, 0x30, 0x40, 0x50 } }, // lower-case digits read as 0
        { "FFFFFF-FFFFFF", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } },
        { "0A0B", { 0x0A, 0x0B, 0, 0, 0, 0 } },
        { "", { 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        TMacAddress mac {};
        // The filler shows up any byte the parser leaves unwritten: "0A0B" must still set the last
        // four to zero.
        mac.fill(0x77);
        MacFromText(c.text, mac);
        EXPECT_EQ(mac, c.bytes) << c.text;
    }
}

} // namespace
