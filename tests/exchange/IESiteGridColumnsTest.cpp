// The "Updating" columns of the resource grids: a site's last exchange, as a date, and nothing for a site that
// never exchanged or for any other resource.

#include "exchange/IEFixtures.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_FolderPage.h"

namespace {

class SiteColumns : public TIETest { };

TEST_F(SiteColumns, TheUpdatingColumnsGiveTheSitesLastExchange)
{
    auto* site = Make<TNodRessIESite>("Site");
    ASSERT_NE(site, nullptr);
    auto* variable = MakeIn<TNodRessIEString>(*site, "A");
    TNodRessDigital* plain = Make<TNodRessDigital>();
    ASSERT_NE(plain, nullptr);
    // The clock is set before the exchange, so that the site has a real date to take.
    clock.SetKernelTime(PartsToSeconds(2026, 12, 16, 9, 30, 15, 0));
    PastStart();

    TRessGridSettings settings;
    settings.updateColumn = true;
    THTMLGridRessource grid(folder, settings);
    THTMLGridRessStatus status(*folder, false, 0);
    // Asks both grids for the same node and expects the same text, so each check below covers the
    // folder's grid and the status grid together.
    auto updating = [&](TNod* node) {
        const std::string text = grid.CellText(node, THTMLGridRessource::kKeyUpdating);
        EXPECT_EQ(status.CellText(node, static_cast<std::uint32_t>(TGRSColumn::RRefresh)), text);
        return text;
    };
    // An empty text sets the date to 0, which stands for no exchange and must show as an empty
    // cell.
    ASSERT_TRUE(site->SetPropText(TIESiteProp::DateExchange, ""));
    ASSERT_EQ(site->DateExchange(), 0u);
    EXPECT_EQ(updating(site), "") << "no exchange";
    site->OnExchange();
    // The expected text is built from the date the site itself holds after OnExchange.
    const std::string expected = SecondsToText(static_cast<TKernelTime>(site->DateExchange()), kDateLong);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(updating(site), expected);
    // The full form has 19 characters, seconds included.
    EXPECT_EQ(expected.size(), std::string("DD/MM/YYYY HH:MM:SS").size()) << expected;
    EXPECT_EQ(updating(variable), "") << "a variable of the site has no date of its own";
    EXPECT_EQ(updating(plain), "");
}

} // namespace
