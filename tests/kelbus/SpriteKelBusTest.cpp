// The KelBUS sprites: a module's channels by state in its grey box, a module without channels by its name, and
// the bus folder's picture and count.

#include "kelbus/SpriteKelBus.h"

#include "comm/CommContext.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/KelbusSiteFixture.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "support/FakeClock.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each call gives the callback a new, empty buffer, so text from an earlier rendering can't
// satisfy a later search or raise a count.
std::string Written(const std::function<void(THTMLPage&)>& write)
{
    THTMLBuffer html;
    write(html);
    return html.ToString();
}

// Counts matches that don't overlap, as the search resumes after the whole match: "aa" in "aaaa"
// is found at 0 and 2, giving 2. The part must not be empty, or the position would never advance
// and the loop would not end.
std::size_t Count(std::string_view text, std::string_view part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class SpriteKelBus : public TKelbusSiteTest {
protected:
    // May return null: a fatal ASSERT needs a function returning void, so this one only records
    // the failure and each caller asserts on the pointer before using it.
    TNodRessKelBusSite* MakeRow(int row, std::uint32_t id)
    {
        TNodRessKelBusSite* site = modules->SiteForIdentity(KelbusModuleIdentity(row, id));
        EXPECT_NE(site, nullptr);
        return site;
    }
};

TEST_F(SpriteKelBus, AModuleShowsEachChannelByItsState)
{
    TNodRessKelBusSite* site = MakeRow(7, 0x7000); // 4 DI, 4 DO
    ASSERT_NE(site, nullptr);
    Run(100);
    // The title searched for below says "Connected", so the test stops here if the link is not up.
    ASSERT_TRUE(site->Connected());
    // A missing sprite and a sprite of another class both end as null, so the one assertion below
    // covers both.
    auto* sprite = site->Sprite() != nullptr ? site->Sprite()->As<TNodSpriteExt>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    auto* di1 = dynamic_cast<TNodRessKelBus_DI*>(site->ChildByName("DI1"));
    auto* di2 = dynamic_cast<TNodRessKelBus_DI*>(site->ChildByName("DI2"));
    ASSERT_TRUE(di1 != nullptr && di2 != nullptr);
    std::size_t at = 0;
    // The explicit length 2 keeps the zero byte, which would otherwise end the literal after its
    // first byte.
    di1->KelbusAnswer(std::string("\x01\x00", 2), at);
    // Checked before rendering, so that a missing "on" picture below points to the sprite and not
    // to the answer's decoding.
    ASSERT_TRUE(di1->ModuleBit());
    di2->SetFault(true);
    const std::string out = Written([&](THTMLPage& h) { site->WriteSpriteOrValue(h); });
    EXPECT_TRUE(sprite->HasChannels());
    EXPECT_NE(out.find("LIB.gif-2118181\"  title=\"Connected\""), std::string::npos) << out;
    const std::size_t box = out.find("background-color:#CACACA;");
    ASSERT_NE(box, std::string::npos);
    // Both searches start at the grey box, which skips the connection picture before it. The order
    // on < faulty then shows that DI1 is drawn ahead of DI2.
    const std::size_t on = out.find("-2115680\"", box);
    const std::size_t faulty = out.find("-2115426\"", box);
    EXPECT_TRUE(on != std::string::npos && faulty != std::string::npos && on < faulty) << out;
    // Of the 4 inputs one is on and one faulty, which leaves 2. The closing quote in the pattern
    // stops it from matching the start of a longer number.
    EXPECT_EQ(Count(out, "-2115801\""), 2u) << "the two other inputs are off";
    EXPECT_EQ(Count(out, "-2116387\""), 4u) << "the four outputs are off";
    EXPECT_NE(out.find("alt=\"DI1&nbsp;:&nbsp;ON\""), std::string::npos) << out;
    EXPECT_NE(out.find("alt=\"DI2&nbsp;:&nbsp;Ressource&nbsp;fault\""), std::string::npos) << out;
    // The tooltip's other choice: the display value.
    ASSERT_TRUE(sprite->ChildById(TSpriteExtProp::Status)->SetValueText("1"));
    // No channel has changed since the first rendering, so the ON text can only have gone through
    // the property set above.
    const std::string status = Written([&](THTMLPage& h) { site->WriteSpriteOrValue(h); });
    EXPECT_EQ(status.find("alt=\"DI1&nbsp;:&nbsp;ON\""), std::string::npos) << status;
    const std::string settings = Written([&](THTMLPage& h) {
        h.SetPageNod(sprite);
        sprite->WriteSettings(h);
    });
    EXPECT_NE(settings.find("Resource&nbsp;value"), std::string::npos) << settings;
}

TEST_F(SpriteKelBus, AModuleWithoutChannelsShowsItsName)
{
    TNodRessKelBusSite* site = MakeRow(20, 0x2100);
    ASSERT_NE(site, nullptr);
    auto* sprite = site->Sprite() != nullptr ? site->Sprite()->As<TNodSpriteExt>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    const std::string out = Written([&](THTMLPage& h) { site->WriteSpriteOrValue(h); });
    EXPECT_FALSE(sprite->HasChannels());
    EXPECT_NE(out.find("margin-right:3px;\">Expension&nbsp;"), std::string::npos) << out;
    // Compared whole with the empty string: without channels there is no tooltip choice to offer,
    // so not even an empty frame may be written.
    EXPECT_EQ(Written([&](THTMLPage& h) {
        h.SetPageNod(sprite);
        sprite->WriteSettings(h);
    }),
        "");
}

TEST_F(SpriteKelBus, TheBusFolderShowsItsStateAndCount)
{
    auto* sprite = modules->Sprite() != nullptr ? modules->Sprite()->As<TNodSpriteKelBus>() : nullptr;
    ASSERT_NE(sprite, nullptr);
    // The plural follows the answering count, not the total: 3/5 gives "Extensions" but 0/5 gives
    // "Expension". With a total of 0 the title shortens to "0" while the label keeps "0/0". The
    // unconnected row passes 3 and 5 to show that the counts are then left out.
    const struct {
        bool connected;
        int answering, total;
        const char* picture;
        // The leading ">" and closing tag tie the match to the visible text, since the title holds
        // the same words.
        const char* label;
    } cases[] = {
        { true, 3, 5, "LIB.gif-2118897\"  title=\"Connected:&nbsp;3/5&nbsp;Extensions\"",
            ">3/5&nbsp;Extensions</span>" },
        { true, 0, 5, "LIB.gif-2118897\"  title=\"Connected:&nbsp;0/5&nbsp;Expension\"", ">0/5&nbsp;Expension</span>" },
        { true, 5, 5, "LIB.gif-2119633\"  title=\"Connected:&nbsp;5/5&nbsp;Extensions\"",
            ">5/5&nbsp;Extensions</span>" },
        { true, 0, 0, "LIB.gif-2118768\"  title=\"Connected:&nbsp;0&nbsp;Expension\"", ">0/0&nbsp;Expension</span>" },
        { false, 3, 5, "LIB.gif-2118500\"  title=\"Unconnected\"", ">Unconnected</span>" },
    };
    for (const auto& c : cases) {
        // State and counts are passed in directly, so no real modules have to answer to reach a
        // case.
        const std::string out
            = Written([&](THTMLPage& h) { sprite->WriteKelBusSprite(h, c.connected, c.answering, c.total); });
        EXPECT_NE(out.find(c.picture), std::string::npos) << out;
        EXPECT_NE(out.find(c.label), std::string::npos) << out;
    }
}

} // namespace
