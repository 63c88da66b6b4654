// The table set-up property: its saved text both ways, its editor, and the posted editor, which only a
// POST of a user who may write the property applies.

#include "html/HTMLGridPref.h"

#include "HTMLFixtures.h"
#include "html/HTMLGrid.h"
#include "kernel/K2QOD.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A layout like the journal's: 23 column entries, 20 slots, nine defaults, small text.
class TJournalLayout : public TNodPropGridPref {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TJournalLayout", &TNodPropGridPref::StaticClass(),
            ClassInfo(7, 85, kGridPrefIcon, 0), &MakeNod<TJournalLayout> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // SetLayout gets the two counts only on Create, so a test that changes them must create a new
    // node to see the effect. The nine choices are indexes into the names below: 18 is cIconAcq,
    // 13 is cIconDiff.
    void StateChanged(TNodCommand kind) override
    {
        TNodPropGridPref::StateChanged(kind);
        if (kind == TNodCommand::Create) SetLayout(entries, slots, { 18, 13, 3, 6, 7, 19, 20, 21, 22 }, true, false);
    }
    std::string GetColumnText(std::uint8_t choice) const override
    {
        static const std::vector<std::string> names = { "", "cID", "cDateRec", "cDateOrg", "cCol4", "cSite", "cCaption",
            "cState", "cCol8", "cCol9", "cCol10", "cCol11", "cCol12", "cIconDiff", "cCol14", "cCol15", "cCol16",
            "cCol17", "cIconAcq", "cIconPJ", "cIconNote", "cIconSyn", "cIconDel" };
        // Both bounds matter: the tests lower entries below the size of the name list, and a
        // choice past either end has an empty name.
        return choice < entries && choice < names.size() ? names[choice] : std::string();
    }
    std::int32_t GetColumnCaptionId(std::uint8_t choice) const override { return choice != 0 ? 40001 : 0; }

    // Shared by all nodes of the class and changed by some tests, so SetUp puts both back before
    // it creates the layout.
    static inline std::size_t entries = 23;
    static inline std::size_t slots = 20;
};

class HTMLGridPref : public THTMLPageTest {
protected:
    void SetUp() override
    {
        THTMLPageTest::SetUp();
        TJournalLayout::entries = 23;
        TJournalLayout::slots = 20;
        layout = static_cast<TJournalLayout*>(TNod::Create(TJournalLayout::StaticClass(), "Layout", *page));
        HTMLSetSessionService(&sessions);
        writer = Add(*root, "W");
        reader = Add(*root, "R");
        // The second value is the user's level: 4 for the writer and 2 for the reader, on either
        // side of the write level 3 used below.
        sessions.AddUser(*writer, THTMLUserInfo { true, 4, false, 0 });
        sessions.AddUser(*reader, THTMLUserInfo { true, 2, false, 0 });
    }
    void TearDown() override
    {
        // The service is a member of this fixture, so its pointer is withdrawn before the fixture
        // goes away.
        HTMLSetSessionService(nullptr);
        THTMLPageTest::TearDown();
    }
    // A failed ASSERT here leaves only this helper; the calling test runs on with the layout as it
    // was left.
    void Read(std::string_view text)
    {
        QodValue value;
        QodSetString(value, text);
        ASSERT_TRUE(layout->SetValue(value));
    }
    // Slots count from 1 and the list ends at the first empty one, so a choice behind a gap would
    // not show up here.
    std::vector<int> Slots() const
    {
        std::vector<int> slots;
        for (std::size_t i = 1; i <= layout->SlotCount() && layout->Slot(i) != 0; ++i) slots.push_back(layout->Slot(i));
        return slots;
    }
    // A request whose posted body is the editor's form.
    bool Post(TNod* user, std::string_view body, bool post = true)
    {
        // The builder is reused, so the earlier request is emptied first. The body must be
        // appended before the fields are scanned, and ApplyPost then works on the scanned fields.
        html->Clear();
        (void)html->SetSessionUser(user);
        html->SetPostRequest(post);
        html->AppendRequestBytes(body);
        html->ScanRequestFields();
        return layout->ApplyPost(*html);
    }

    THTMLMemorySessions sessions;
    TJournalLayout* layout = nullptr;
    TPageNod* writer = nullptr;
    TPageNod* reader = nullptr;
};

TEST_F(HTMLGridPref, TheSavedTextGoesBothWays)
{
    EXPECT_EQ(layout->Text(), "S;|cIconAcq|cIconDiff|cDateOrg|cCaption|cState|cIconPJ|cIconNote|cIconSyn|cIconDel|");
    struct TCase {
        const char* text;
        bool small;
        bool bold;
        std::vector<int> slots;
        const char* written;
    };
    // Flags and names are read ignoring case and written in the class's own spelling. Unknown
    // flags, unknown names and empty names are dropped without leaving a gap, while a repeated
    // name is kept: "s;x;b|cID||cID|" gives slots 1, 1.
    const TCase cases[] = {
        { "B;|cSite|Nonsense|cdaterec|", false, true, { 5, 2 }, "B;|cSite|cDateRec|" },
        { "S;B;|", true, true, {}, "S;B;|" },
        { "s;x;b|cID||cID|", true, true, { 1, 1 }, "S;B;|cID|cID|" },
        { "|", false, false, {}, "|" },
        { "", false, false, {}, "|" },
        { "S|cState", true, false, { 7 }, "S;|cState|" },
    };
    // One layout reads all the cases in turn, so each text must replace the flags and slots of the
    // one before: "|" has to clear both flags.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        Read(c.text);
        EXPECT_EQ(layout->Small(), c.small);
        EXPECT_EQ(layout->Bold(), c.bold);
        EXPECT_EQ(Slots(), c.slots);
        EXPECT_EQ(layout->Text(), c.written);
        QodValue value;
        ASSERT_TRUE(layout->GetValue(value));
        EXPECT_EQ(QodValueToText(value), c.written);
    }
}

TEST_F(HTMLGridPref, NamesBeyondTheSlotCountAreIgnored)
{
    TJournalLayout::slots = 3;
    // The fixture's layout already took 20 slots; pointing the member at a new node makes Read and
    // Slots work on the one with three.
    layout = static_cast<TJournalLayout*>(TNod::Create(TJournalLayout::StaticClass(), "Short", *page));
    Read("|cID|cDateRec|cDateOrg|cSite|cCaption|");
    EXPECT_EQ(Slots(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(layout->Text(), "|cID|cDateRec|cDateOrg|");
}

TEST_F(HTMLGridPref, APostedEmptySlotLeavesTheTextAndTheOthersMoveUp)
{
    // C_00010000 marks the editor's form, C_00010001 is the small box, and C_0002 with a
    // four-digit number is a slot. Slots that are not posted keep their choice, so only cDateOrg
    // in slot 3 goes.
    ASSERT_TRUE(Post(writer, "C_00010000=1&C_00010001=1&C_00020003=0"));
    EXPECT_EQ(layout->Text(), "S;|cIconAcq|cIconDiff|cCaption|cState|cIconPJ|cIconNote|cIconSyn|cIconDel|");
    Read(layout->Text());
    EXPECT_EQ(layout->Slot(3), 6) << "the caption moved up into slot 3";
    // A posted editor without the small box unticks it (an unticked box posts nothing), and a box's
    // hidden twin posting "0" beside a ticked box leaves it ticked.
    ASSERT_TRUE(Post(writer, "C_00010000=1&C_00010002=1&C_00010002=0&C_00020001=5&C_00020002=300"));
    EXPECT_FALSE(layout->Small());
    EXPECT_TRUE(layout->Bold());
    EXPECT_EQ(layout->Slot(1), 5);
    // 300 is past the 23 entries and also too big for a one-byte choice; cut to eight bits it
    // would be 44.
    EXPECT_EQ(layout->Slot(2), 0) << "a choice outside the table empties the slot";
}

TEST_F(HTMLGridPref, OnlyAPostOfAWriterChangesTheLayout)
{
    page->writeLevel = 3; // the layout's write level is its parent's
    const std::string before = layout->Text();
    EXPECT_FALSE(Post(writer, "C_00010000=1&C_00020001=5", false)) << "not a POST";
    EXPECT_FALSE(Post(reader, "C_00010000=1&C_00020001=5")) << "level 2 below the write level 3";
    EXPECT_FALSE(Post(writer, "C_00020001=5")) << "not the editor's form";
    EXPECT_EQ(layout->Text(), before);
    // The body refused twice above now succeeds, so those refusals came from the request kind and
    // the user, not from the fields.
    EXPECT_TRUE(Post(writer, "C_00010000=1&C_00020001=5"));
    EXPECT_EQ(layout->Slot(1), 5);
}

TEST_F(HTMLGridPref, TheEditorListsTheColumnsOfItsTable)
{
    layout->WriteEditor(*html, false);
    std::string body = Body();
    EXPECT_NE(body.find("name=\"C_00020001\""), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"C_00020020\""), std::string::npos);
    // The slot number in a field name is decimal: the twentieth slot ends in 0020 and nothing
    // follows it.
    EXPECT_EQ(body.find("name=\"C_00020021\""), std::string::npos);
    EXPECT_NE(body.find("<option value=\"18\" selected>"), std::string::npos) << "slot 1 holds its choice";

    // With no entries, or with entry 0 alone, there is no column to offer, yet each slot still
    // gets its select.
    for (std::size_t entries : { 0u, 1u }) {
        SCOPED_TRACE(entries);
        TJournalLayout::entries = entries;
        TJournalLayout::slots = 2;
        auto* empty = static_cast<TJournalLayout*>(
            TNod::Create(TJournalLayout::StaticClass(), "Empty" + std::to_string(entries), *page));
        html->Clear();
        empty->WriteEditor(*html, true);
        body = Body();
        const std::size_t select = body.find("<select");
        ASSERT_NE(select, std::string::npos) << body;
        const std::string first = body.substr(select, body.find("</select>", select) - select);
        EXPECT_NE(first.find("<option value=\"0\">...</option>"), std::string::npos) << first;
        // The search starts at the end of the first option, so any further option in this select
        // would be found.
        EXPECT_EQ(first.find("<option", first.find("</option>")), std::string::npos) << "only \"...\": " << first;
    }
}

TEST_F(HTMLGridPref, AGridTakesItsColumnsAndTextStyle)
{
    struct TRecordingGrid : THTMLGrid {
        using THTMLGrid::THTMLGrid;
        void AddPrefColumn(std::uint8_t choice) override { choices.push_back(choice); }
        std::vector<int> choices;
    };
    TRecordingGrid grid(page, 0, 0, TGridSortLinks::Yes, 20);
    grid.ApplyPref(nullptr);
    EXPECT_TRUE(grid.choices.empty());
    grid.ApplyPref(layout);
    EXPECT_TRUE(grid.SmallText());
    EXPECT_FALSE(grid.BoldText());
    ASSERT_EQ(grid.choices.size(), 20u) << "one call per slot, empty ones with 0";
    // The list counts from 0 and the slots from 1: index 0 is slot 1, and index 9 is slot 10, the
    // first one after the nine defaults.
    EXPECT_EQ(grid.choices[0], 18);
    EXPECT_EQ(grid.choices[9], 0);
}

} // namespace
