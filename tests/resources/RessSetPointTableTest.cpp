#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"
#include "resources/Ress_SetPoint.h"

#include <string>
#include <vector>

namespace {

namespace P = TRessSetPointTableProp;
namespace S = TSpriteSetPointProp;

class RessSetPointTable : public TRessPageTest {
protected:
    TNodRessSetPoint* Table()
    {
        auto* ress = Make<TNodRessSetPoint>();
        EXPECT_NE(ress, nullptr);
        return ress;
    }
    std::vector<std::string> EntryNames(TNodRessSetPoint& ress)
    {
        std::vector<std::string> names;
        for (int n = 1; n <= 8; ++n)
            if (TNod* entry = ress.Entry(n)) names.push_back(entry->GetName());
        return names;
    }
};

TEST_F(RessSetPointTable, ANewTableHasTwoEntriesAndSelectsTheFirst)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    Link(*ress, P::In + 1, *number);
    ASSERT_TRUE(number->SetDouble(21.5));
    PastStart();
    EXPECT_EQ(EntryNames(*ress), (std::vector<std::string> { "In1", "In2" }));
    EXPECT_EQ(ress->Index(), 1);
    EXPECT_EQ(ress->Value(), 21.5);
    EXPECT_EQ(ress->Caption(), "- -");
    EXPECT_EQ(ress->GetValueText(), "- - = 21,5");
    // Selecting entry 2 pulses the witness for one cycle.
    ASSERT_TRUE(ress->Entry(2)->ChildByName("Caption")->SetValueText("Eco"));
    ASSERT_TRUE(ress->SetPropSmall(P::ManualVal, 2));
    std::vector<bool> witness;
    for (int n = 0; n < 3; ++n) {
        Advance(100);
        witness.push_back(ress->WitnessInput());
    }
    EXPECT_EQ(witness, (std::vector<bool> { true, false, false }));
    EXPECT_EQ(ress->Index(), 2);
    EXPECT_EQ(ress->Caption(), "Eco");
    // A remote selection that is no number is entry 1; one above the count is the last.
    ress->SetFromText(0, "pump");
    EXPECT_EQ(ress->ManualVal(), 1);
    ress->SetFromText(0, "7");
    EXPECT_EQ(ress->ManualVal(), 2);
}

TEST_F(RessSetPointTable, RemovingTheSelectedEntryMovesTheSelection)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    PastStart();
    ress->SetEntryCount(3);
    EXPECT_EQ(EntryNames(*ress), (std::vector<std::string> { "In1", "In2", "In3" }));
    ASSERT_TRUE(ress->SetPropSmall(P::ManualVal, 3));
    Advance(300);
    ress->SetEntryCount(2);
    EXPECT_EQ(ress->CountIndex(), 2);
    EXPECT_EQ(ress->ManualVal(), 2);
    Advance(100);
    EXPECT_EQ(ress->Index(), 2);
    EXPECT_TRUE(ress->WitnessInput());
    // Counts outside 2..8 go to the nearest bound.
    ress->SetEntryCount(12);
    EXPECT_EQ(EntryNames(*ress).size(), 8u);
    ress->SetEntryCount(0);
    EXPECT_EQ(EntryNames(*ress).size(), 2u);
}

TEST_F(RessSetPointTable, ASavedTableKeepsItsEntriesLinksAndCaptions)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    PastStart();
    ress->SetEntryCount(5);
    Link(*ress, P::In + 4, *number);
    ASSERT_TRUE(ress->Entry(4)->ChildByName("Caption")->SetValueText("Frost"));
    TNod* made = ress->Duplicate("Copy");
    ASSERT_NE(made, nullptr);
    auto* copy = made->As<TNodRessSetPoint>();
    ASSERT_NE(copy, nullptr);
    copy->Command(TNodCommand::Start);
    EXPECT_EQ(EntryNames(*copy), (std::vector<std::string> { "In1", "In2", "In3", "In4", "In5" }));
    EXPECT_EQ(copy->Entry(4)->ChildByName("Caption")->GetValueText(), "Frost");
    EXPECT_EQ(copy->Entry(4)->ChildById(kLinkId)->GetValueText(), number->GetRootPath());
}

TEST_F(RessSetPointTable, TheSpriteShowsTextDigitsOrSegments)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    Link(*ress, P::In + 1, *number);
    ASSERT_TRUE(number->SetDouble(7.25));
    ASSERT_TRUE(ress->Entry(1)->ChildByName("Caption")->SetValueText("Day"));
    ASSERT_TRUE(ress->SetPropBool(TRessProp::SpriteEnabled, true));
    PastStart();
    TNodSprite* sprite = ress->Sprite();
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->As<TNodSpriteSetPoint>(), nullptr);
    const std::uint32_t session = Session(admin);
    // The label as text by default; the state 0 settings tab keeps the plain text.
    ASSERT_TRUE(sprite->SetPropSmall(S::Type, 3));
    (void)Page(session, *ress, TRessPage::Sprite);
    EXPECT_EQ(sprite->As<TNodSpriteSetPoint>()->Type(), 0);
    THTMLBuffer text;
    sprite->As<TNodSpriteSetPoint>()->WriteSetPointSprite(text, "Day", 7.25);
    EXPECT_NE(text.ToString().find(">Day<"), std::string::npos) << text.ToString();
    // Seven segments and the caption.
    ASSERT_TRUE(sprite->SetPropSmall(S::State, 2));
    ASSERT_TRUE(sprite->SetPropSmall(S::Type, 3));
    ASSERT_TRUE(sprite->SetPropSmall(S::Integer, 2));
    THTMLBuffer html;
    sprite->As<TNodSpriteSetPoint>()->WriteSetPointSprite(html, "Day", 7.25);
    const std::string written = html.ToString();
    EXPECT_NE(written.find("Day"), std::string::npos) << written;
    EXPECT_NE(written.find(WebLibGifUrl(TNodSprite::DigitImage('7'))), std::string::npos) << written;
}

TEST_F(RessSetPointTable, TheButtonsAddAndRemoveEntriesByPostOnly)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    PastStart();
    const std::uint32_t session = Session(admin);
    const std::string add = std::string(THTMLBuffer::ButtonName(TNodRessSetPoint::kAddButton)) + ".x=3";
    (void)Page(session, *ress, TRessPage::Parameters, add);
    EXPECT_EQ(ress->CountIndex(), 2);
    (void)Page(session, *ress, TRessPage::Parameters, {}, add);
    EXPECT_EQ(ress->CountIndex(), 3);
    const std::string page = Page(session, *ress, TRessPage::Parameters);
    EXPECT_NE(page.find("In3"), std::string::npos);
    (void)Page(Session(oper), *ress, TRessPage::Parameters, {}, add);
    EXPECT_EQ(ress->CountIndex(), 3);
}

TEST_F(RessSetPointTable, AnOperatorWhoCommandsTheTableChoosesAnEntryByPost)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    PastStart();
    const std::string choose = HTMLCtrlName(P::ManualVal, 1) + "=2";
    // Outside the resource's groups: no choice shown, none taken.
    std::string page = Page(Session(oper), *ress, TRessPage::Status, {}, choose);
    EXPECT_EQ(ress->ManualVal(), 1);
    EXPECT_EQ(page.find("<select"), std::string::npos);
    SetGroups(*ress, { 1 });
    (void)Page(Session(oper), *ress, TRessPage::Status, choose);
    EXPECT_EQ(ress->ManualVal(), 1);
    page = Page(Session(oper), *ress, TRessPage::Status, {}, choose);
    EXPECT_EQ(ress->ManualVal(), 2);
    EXPECT_NE(page.find("<option value=\"2\" selected>"), std::string::npos) << page;
}

} // namespace
