// The module catalogue: the row an identity resolves to (kind codes first, then the count rules), the
// identity a row describes, the rows offered in selection lists and the names of the rows.

#include "kelbus/KelBUS_BD.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"

#include <gtest/gtest.h>

namespace {

// Checks the module catalogue through its free functions, with no bus and no modules. Identities
// built from a kind code and channel counts go through KelbusModuleFind, which must return the
// expected row, and rows turned back into identities must find their way home. Further tests pin
// single table values, the fallback to row 0 for indexes outside the table, the rows offered for
// selection and the names in English and French. The helper here fills the kind and the five
// counts and leaves the other identity fields alone.
TKelbusIdentity Counts(int kind, int di, int dout, int ai, int ao, int com)
{
    TKelbusIdentity id;
    id.kind = static_cast<std::uint8_t>(kind);
    id.di = static_cast<std::uint8_t>(di);
    id.dout = static_cast<std::uint8_t>(dout);
    id.ai = static_cast<std::uint8_t>(ai);
    id.ao = static_cast<std::uint8_t>(ao);
    id.com = static_cast<std::uint8_t>(com);
    return id;
}

TEST(KelbusCatalogue, FindByKindAndCounts)
{
    struct TCase {
        TKelbusIdentity identity;
        int row;
    };
    // A kind that some row carries settles the row, and otherwise the counts do. With kind 0, 8
    // inputs give row 1 and 15 give row 3, while 3 inputs match no rule and end in row 0. Mixed
    // counts matter as a set: 2/5/3/0 gives row 13, but 2/6/0/0 gives row 0.
    const std::vector<TCase> cases {
        { Counts(116, 0, 0, 0, 0, 0), 48 }, // shared with row 50: the first wins
        { Counts(0x80, 8, 0, 0, 0, 0), 2 },
        { Counts(192, 0, 0, 0, 0, 0), 42 },
        { Counts(8, 0, 0, 0, 0, 1), 51 },
        { Counts(135, 0, 0, 0, 0, 2), 37 },
        { Counts(142, 9, 9, 9, 9, 0), 53 }, // the kind decides, counts do not matter
        { Counts(0, 5, 5, 5, 5, 2), 30 }, // two serial channels, any counts
        { Counts(0, 0, 3, 0, 0, 0), 10 },
        { Counts(0, 0, 8, 0, 0, 0), 4 },
        { Counts(0, 0, 1, 0, 0, 0), 0 },
        { Counts(0, 0, 0, 0, 4, 0), 11 },
        { Counts(0, 0, 0, 0, 0, 0), 11 }, // AO is not looked at
        { Counts(0, 0, 0, 0, 9, 0), 11 },
        { Counts(0, 0, 0, 4, 0, 0), 5 },
        { Counts(0, 0, 0, 2, 0, 0), 0 },
        { Counts(0, 2, 2, 3, 1, 0), 6 },
        { Counts(0, 2, 5, 3, 0, 0), 13 },
        { Counts(0, 2, 6, 0, 0, 0), 0 },
        { Counts(0, 4, 0, 0, 0, 0), 7 },
        { Counts(0, 5, 0, 0, 0, 0), 9 },
        { Counts(0, 6, 0, 0, 0, 0), 8 },
        { Counts(0, 7, 0, 0, 0, 0), 12 },
        { Counts(0, 8, 0, 0, 0, 0), 1 },
        { Counts(0, 15, 0, 0, 0, 0), 3 },
        { Counts(0, 3, 0, 0, 0, 0), 0 },
        { Counts(0, 1, 0, 0, 0, 1), 0 },
        { Counts(250, 8, 0, 0, 0, 0), 1 }, // a kind no row has falls back to the counts
        { Counts(250, 1, 0, 0, 0, 0), 0 },
    };
    // The counts are widened to int for the message because a std::uint8_t would be streamed as a
    // character.
    for (const TCase& c : cases)
        EXPECT_EQ(KelbusModuleFind(c.identity), c.row)
            << int { c.identity.kind } << " " << int { c.identity.di } << "/" << int { c.identity.dout } << "/"
            << int { c.identity.ai } << "/" << int { c.identity.ao } << "/" << int { c.identity.com };
}

TEST(KelbusCatalogue, EveryRowWithAnOwnKindFindsItself)
{
    // Starts at 1 because row 0 is the answer when nothing matches.
    for (int row = 1; row < kKelbusRowCount; ++row) {
        const TKelbusIdentity id = KelbusModuleIdentity(row, 0x1234);
        EXPECT_EQ(id.id, 0x1234u);
        EXPECT_EQ(id.version, 0);
        EXPECT_EQ(id.reserved, 0);
        const int found = KelbusModuleFind(id);
        // Rows 48 and 50 both carry kind 116, so the identity of row 50 leads to the earlier one.
        if (row == 50) {
            EXPECT_EQ(found, 48);
        } else if (KelbusModuleKind(row) != 0 || row == 30) {
            // Row 30 is included although a zero kind would not exclude it: its two serial
            // channels lead the count rules straight to it.
            EXPECT_EQ(found, row) << row;
        }
    }
    // The kind-0 rows that the counts reach give themselves back.
    for (int row : { 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 })
        EXPECT_EQ(KelbusModuleFind(KelbusModuleIdentity(row, 1)), row) << row;
}

TEST(KelbusCatalogue, TableFacts)
{
    EXPECT_EQ(KelbusModuleRow(42).kind, 192);
    EXPECT_TRUE(KelbusModuleIdentity(42, 0).IsMaster());
    EXPECT_EQ(KelbusModuleRow(37).kind, 0x87);
    EXPECT_EQ(KelbusModuleRow(37).com, 2);
    EXPECT_EQ(KelbusModuleRow(28).ai, 1);
    EXPECT_EQ(KelbusModuleRow(28).com, 1);
    EXPECT_EQ(KelbusModuleRow(53).di, 6);
    // Indexes on either side of the table, -1 and 54, are answered with row 0 instead of being
    // read.
    EXPECT_EQ(KelbusModuleRow(-1).kind, KelbusModuleRow(0).kind);
    EXPECT_EQ(KelbusModuleRow(54).nameText, KelbusModuleRow(0).nameText);
    // Kinds of rows 43 to 50 in order. 116 stands at positions 5 and 7, which are the rows 48 and
    // 50 that share it.
    const std::array<int, 8> fridge { 110, 114, 115, 112, 117, 116, 119, 116 };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(KelbusModuleKind(43 + i), fridge[static_cast<std::size_t>(i)]);
    EXPECT_EQ(KelbusSubModule(1).di, 4);
    EXPECT_EQ(KelbusSubModule(4).ao, 4);
    EXPECT_EQ(KelbusSubModule(5).di + KelbusSubModule(5).dout + KelbusSubModule(5).ai + KelbusSubModule(5).ao, 0);
    // A submodule index past the end falls back to entry 0, as the rows do.
    EXPECT_EQ(KelbusSubModule(9).nameText, KelbusSubModule(0).nameText);
}

TEST(KelbusCatalogue, OfferedRows)
{
    int offered = 0;
    for (int row = 0; row < kKelbusRowCount; ++row) {
        // With false, a row needs no channel counts to be offered; true adds that demand, as row
        // 15 shows below.
        if (!KelbusModuleOffered(row, false)) continue;
        ++offered;
        EXPECT_TRUE(row == 0 || KelbusModuleRow(row).present) << row;
    }
    // Row 0 stays in the list even when counts are demanded.
    EXPECT_TRUE(KelbusModuleOffered(0, true));
    EXPECT_FALSE(KelbusModuleOffered(10, false)); // not present
    EXPECT_FALSE(KelbusModuleOffered(15, true)); // present, but no counts
    EXPECT_TRUE(KelbusModuleOffered(15, false));
    EXPECT_TRUE(KelbusModuleOffered(31, true)); // serial channels count
    EXPECT_FALSE(KelbusModuleOffered(54, false));
    EXPECT_EQ(offered, 29); // row 0 and the 28 other rows with the present flag
}

TEST(KelbusCatalogue, NamesInTheCurrentLanguage)
{
    TKernelContext kernel;
    IntlSetLanguage(kLanguageEnglish);
    EXPECT_EQ(KelbusModuleName(1), "Expension 8 digital inputs");
    EXPECT_EQ(KelbusModuleRowName(0), "?");
    EXPECT_EQ(KelbusModuleRowName(53), "KelBUS power supply 2");
    IntlSetLanguage(kLanguageFrench);
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
    // the next letter, e, is one. Joined, it would no longer be the single byte for the accented
    // letter.
    EXPECT_EQ(KelbusModuleName(1),
        "Extension 8 entr\xE9"
        "es digitales");
    // Runs while French is still selected, so a row without a French text would show up here.
    for (int row = 0; row < kKelbusRowCount; ++row) EXPECT_FALSE(KelbusModuleRowName(row).empty()) << row;
    for (int sub = 0; sub < kKelbusSubModuleCount; ++sub) EXPECT_FALSE(IntlText(KelbusSubModule(sub).nameText).empty());
}

} // namespace
