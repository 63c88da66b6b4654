/*
 * Builds a set point table inside a web page fixture and checks its entries, its selection and its
 * sprite. Each test makes the table, adds links and properties, passes the start phase with
 * PastStart, then changes the table through properties, remote text or web requests. ManualVal
 * follows a choice at once, while Index and the witness are read after Advance has run a cycle.
 * The page tests compare what the fixture's users admin and oper may change.
 */
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/BDRess.h"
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
        // EXPECT is used because a gtest ASSERT needs a void function. A null table is still
        // returned, so the caller has to assert on it before using it.
        auto* ress = Make<TNodRessSetPoint>();
        EXPECT_NE(ress, nullptr);
        return ress;
    }
    std::vector<std::string> EntryNames(TNodRessSetPoint& ress)
    {
        std::vector<std::string> names;
        // Entry numbers start at 1 and a number without an entry gives null, so all eight numbers
        // are tried and the length of the result is the count of entries present.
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
    // Choosing entry 3 raises a pulse of its own. These cycles let it pass, so the pulse expected
    // after the removal comes from the selection moving from 3 to 2.
    Advance(300);
    ress->SetEntryCount(2);
    EXPECT_EQ(ress->CountIndex(), 2);
    // The manual choice is corrected as soon as the count shrinks, before a cycle has run; Index
    // and the witness are read after the next one.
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
    // PastStart ran before the copy existed, so the copy gets its own Start command before its
    // entries are read.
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
    // Type 3 was accepted while State was still 0, and drawing the Sprite tab set it back to 0.
    // That effect is why the page is requested although its text is thrown away.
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
    // A library picture chosen as its icon leads the sprite; one past the library's pictures draws none.
    ASSERT_TRUE(sprite->ChildById(S::Icon)->SetValueText("/QIL0012"));
    THTMLBuffer pictured;
    sprite->As<TNodSpriteSetPoint>()->WriteSetPointSprite(pictured, "Day", 7.25);
    // The number in the icon text picks the library item: "/QIL0012" must give the picture address
    // built from item 12.
    EXPECT_NE(pictured.ToString().find(WebLibGifUrl(static_cast<std::int32_t>(StoreImageItem(12)))), std::string::npos)
        << pictured.ToString();
    ASSERT_TRUE(sprite->ChildById(S::Icon)->SetValueText("/QIL0507"));
    THTMLBuffer outside;
    sprite->As<TNodSpriteSetPoint>()->WriteSetPointSprite(outside, "Day", 7.25);
    // The whole output is compared with the drawing made before an icon was chosen, so a number
    // out of range may not leave even an empty picture element behind.
    EXPECT_EQ(outside.ToString(), written);
}

// The Sprite tab's form: the posted settings drawn by the tab's preview and by the folder's status list.
TEST_F(RessSetPointTable, TheSpriteTabDrawsTheChoiceAsTextDigitsOrSegments)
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
    const std::string path = sprite->GetRootPath();
    const std::string two = "background-color:#000000;color:#FFFFFF;";
    const std::string seven = WebLibGifUrl(TNodSprite::DigitImage('7'));
    // One posted choice and what it must draw. shownType is the style expected after the post; it
    // differs from the posted type when State 0 forces text. The present texts are looked for in
    // both the preview and the status list, the absent ones in the preview alone.
    struct Case {
        const char* what;
        const char* state;
        const char* type;
        int shownType;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Integer=3 and Decimal=1 are posted with every row, yet they do not shape the text style:
    // 7.25 stays 7,25 there, while the monochrome row shows it as 007,3.
    const std::vector<Case> cases = {
        // The label alone is text, whatever style was posted with it.
        { "label", "0", "3", 0, { ">Day</span>" }, { seven, "=&nbsp;7,25" } },
        { "label and value as text", "2", "0", 0, { ">Day&nbsp;=&nbsp;7,25</span>" }, { seven } },
        // Three integer digits and one decimal: 007,3, one cell a character, no caption for the value alone.
        { "monochrome value", "1", "1", 1, { ">0</td>", ">7</td>", ">,</td>", ">3</td>" }, { two, "Day" } },
        // The integer part white on black, the comma without a cell, the caption after the digits.
        { "two-coloured with the label", "2", "2", 2, { two, ">7</td>", "Day</span>" }, { ">,</td>" } },
        { "seven segments with the label", "2", "3", 3,
            { seven, WebLibGifUrl(TNodSprite::DigitImage(',')), "Day</span>" }, { ">7</td>" } },
    };
    const std::uint32_t session = Session(admin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sprite keeps its settings from one row to the next, so each row posts all four. The
        // first row sends State=0, Type=3, Integer=3 and Decimal=1.
        const std::string body = path + ".State=" + c.state + "&" + path + ".Type=" + c.type + "&" + path
            + ".Integer=3&" + path + ".Decimal=1";
        (void)Page(session, *ress, TRessPage::Sprite, {}, body);
        const auto* own = sprite->As<TNodSpriteSetPoint>();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->State(), std::stoi(c.state));
        EXPECT_EQ(own->Type(), c.shownType);
        // The tab drew its preview before its settings: read it after its own post.
        const std::string preview = Page(session, *ress, TRessPage::Sprite);
        const std::string list = Page(session, *folder, TRessPage::StatusList);
        for (const std::string& text : c.present) {
            EXPECT_NE(preview.find(text), std::string::npos) << text << "\n" << preview;
            EXPECT_NE(list.find(text), std::string::npos) << text << "\n" << list;
        }
        for (const std::string& text : c.absent) EXPECT_EQ(preview.find(text), std::string::npos) << text;
    }
    // A user of level 2 changes no sprite setting.
    const std::string before = std::to_string(sprite->As<TNodSpriteSetPoint>()->State());
    (void)Page(Session(oper), *ress, TRessPage::Sprite, {}, path + ".State=0");
    // The last row left State at 2, so a post of 0 that got through would show here.
    EXPECT_EQ(std::to_string(sprite->As<TNodSpriteSetPoint>()->State()), before);
}

TEST_F(RessSetPointTable, TheButtonsAddAndRemoveEntriesByPostOnly)
{
    TNodRessSetPoint* ress = Table();
    ASSERT_NE(ress, nullptr);
    PastStart();
    const std::uint32_t session = Session(admin);
    // An image button is submitted as its name plus the click position, hence the ".x" suffix. The
    // same string is sent first in the query, which must change nothing, and then in the body,
    // which adds an entry.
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
    // The answer to the post itself already shows entry 2 as selected, so the choice is taken
    // before the page is written.
    EXPECT_NE(page.find("<option value=\"2\" selected>"), std::string::npos) << page;
}

} // namespace
