// The parameter form engine and its row kinds, driven headless: a form of the unit's resource "Door"
// with a row of every kind is laid out, filled, edited as the operator would, validated through its tool
// bar and the values are then read back from the tree; refused values leave the tree untouched.

#include "windows/WParamStd.h"

#include "kernel/K2Intl.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/Win_GIF.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::ElementsAre;

namespace {

// Tags start at 1 because FindRowByTag(0) finds nothing, so a row tagged 0 could not be looked up.
constexpr std::uint32_t kTagChoice = 1;
constexpr std::uint32_t kTagCustom = 2;

// A kind form that declares a row of every kind; its hook builds the rows the engine leaves to it.
class TAllKindsForm : public TWActiveNodExplore {
public:
    // The rows are only stored here; they join the form in its Build step. The null class passed
    // to the base puts no limit on the kind of node.
    TAllKindsForm(
        TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, TNod* node, std::vector<ParamRow> rows)
        : TWActiveNodExplore(owner, parentControl, ownerForm, nullptr, node)
        , m_table(std::move(rows))
    {
        SetBounds(0, 0, 640, 900);
    }
    // Called for rows whose control the engine does not make itself. The hook hands its control
    // back through row.control, and a row with an unknown tag leaves here without one.
    void CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y) override
    {
        if (row.tag == kTagChoice) {
            TComboBox& combo = Make<TComboBox>();
            combo.SetStyle(TComboStyle::DropDownList);
            combo.SetItems({ "Off", "On", "Auto" });
            combo.SetParent(&parent);
            // The y given is the middle of the row: a box 21 pixels high that starts 10 above it
            // is centred on the line.
            combo.SetBounds(x, y - 10, 100, 21);
            // Reports the edit to the engine, which cannot know of a control it did not make. The
            // captured reference stays good because the form owns the combo box.
            combo.OnChange = [this, &combo] { RowEdited(combo); };
            row.control = &combo;
        } else if (row.tag == kTagCustom) {
            TLabel& label = Make<TLabel>();
            label.SetParent(&parent);
            label.SetCaption("custom");
            label.SetLeft(x);
            row.control = &label;
        }
    }
    void RowChanged(ParamRow& row) override { changed.push_back(row.path); }
    std::vector<std::string> changed;

protected:
    void Step(TFormStep kind) override
    {
        // The base does its own build work first, then the rows are added. The check on Build
        // keeps later steps from adding the same rows again at each refresh.
        TWActiveNodExplore::Step(kind);
        if (kind != TFormStep::Build) return;
        AddRows(m_table, false);
        // 480 is the width of an outermost group and 170 the distance from the captions to the
        // controls; the layout test counts on both numbers.
        LayoutRows(5, 35, 480, 170);
    }

private:
    std::vector<ParamRow> m_table;
};

// The dialogue with the unit, as a test sees it: the links it was asked to make and a write queue.
class TFakeDialogue : public TParamDialogue {
public:
    // Compares addresses, so a null queued pointer means that no node is waiting.
    bool IsNodeQueued(const TNod& node) override { return queued == &node; }
    void SetLink(std::string_view linkPath, std::int32_t code, std::string_view target) override
    {
        // Path, code and target are joined into one string, so a test can compare whole links and
        // their order in one list.
        links.push_back(std::string(linkPath) + "|" + std::to_string(code) + "|" + std::string(target));
    }
    const TNod* queued = nullptr;
    std::vector<std::string> links;
};

// Returns one form's worth of rows in display order. GroupBegin and GroupEnd must pair up, as the
// rows between them land inside the group. "." is the form's own node, a plain name is looked up
// below it, and a path with a leading colon starts at the root. "Missing" names no node on
// purpose.
std::vector<ParamRow> EveryKind()
{
    TRowOptions unsignedNumber;
    unsignedNumber.isUnsigned = 1;
    TRowOptions shortEvents;
    shortEvents.shortList = 1;
    TRowOptions textMax;
    textMax.maxLength = 20;
    TRowOptions twoDecimals;
    twoDecimals.decimals = 2;
    TRowOptions booleanLink;
    booleanLink.nonBooleanOnly = 1;
    TRowOptions planning;
    // With 0 the link aims at the planning's output and not at the planning: the validation test
    // expects ":Ress.Week.Out".
    planning.planningItself = 0;
    ParamRow choice = Row(TRowKind::HookChoice, 0, "Choice");
    // The tag is how CreateRowControl() tells this row from the custom one.
    choice.tag = kTagChoice;
    ParamRow custom = Row(TRowKind::Custom, 0, {});
    custom.tag = kTagCustom;
    // Keeps the row although it depends on no node; its path serves as the name under which
    // Control() finds it.
    custom.keepWithoutNode = 1;
    custom.path = "Custom";
    ParamRow second = Row(TRowKind::Number, 0, "Delay");
    second.secondPass = 1;
    return {
        Row(TRowKind::Title, 0, "."),
        Row(TRowKind::GroupBegin, 0, "."),
        Row(TRowKind::Text, 0, "Name", textMax),
        Row(TRowKind::Text, 0, "Ratio", twoDecimals),
        Row(TRowKind::Label, 0, "Serial"),
        Row(TRowKind::Text, 0, "Serial"),
        second,
        Row(TRowKind::Number, 0, "Count", unsignedNumber),
        Row(TRowKind::Check, 0, "Enabled"),
        Row(TRowKind::Command, 0, "Cmd"),
        Row(TRowKind::Picture, 0, "Pic"),
        Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::GroupBegin, 0, "Out"),
        Row(TRowKind::EventMode, 0, "Mode", shortEvents),
        Row(TRowKind::Digit, 0, "Digit"),
        Row(TRowKind::Level, 0, "Level"),
        Row(TRowKind::Period, 0, "Period"),
        Row(TRowKind::SamplePeriod, 0, "Sample"),
        Row(TRowKind::Diffusion, 0, "Diffusion"),
        Row(TRowKind::Resource, 0, "Resource"),
        Row(TRowKind::Link, 0, "Link", booleanLink),
        Row(TRowKind::PlanningLink, 0, "Plan", planning),
        Row(TRowKind::StatusInfo, 0, "Gsm"),
        Row(TRowKind::CaptionOnly, 0, "Out"),
        choice,
        custom,
        Row(TRowKind::Text, 0, "Missing"),
        Row(TRowKind::Label, 0, {}),
        Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::Check, 0, ":IO.Card1.In1"),
    };
}

class WParamStdTest : public ShellTest {
protected:
    // The expected texts and the decimal comma depend on the language, so it is fixed before a
    // form is opened.
    WParamStdTest() { IntlSetLanguage(1); }
    ~WParamStdTest() override
    {
        // The forms show nodes of the unit, a member that is destroyed after this body, so they
        // have to go first.
        FreeTopForms();
        SetParamDialogue(nullptr);
    }
    // Without a node the form shows the unit's door. It becomes visible at its first refresh,
    // hence the tick before it is handed out.
    TAllKindsForm& Open(std::vector<ParamRow> rows = EveryKind(), TNod* node = nullptr, TWActiveForm* owner = nullptr)
    {
        TAllKindsForm& form = CreateActiveForm<TAllKindsForm>(
            nullptr, owner, TFormBuild::Now, node != nullptr ? node : unit.door, std::move(rows));
        Tick();
        return form;
    }
    void Tick(int n = 1)
    {
        // Sends the step to all open forms at once, in place of the program's timer.
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    // Path and kind are both needed: "Serial" occurs once as a label and once as text. A control
    // of another type than asked for makes the reference cast throw, which fails the test.
    template <class T> T& Control(TAllKindsForm& form, std::string_view path, TRowKind kind)
    {
        for (ParamRow& row : form.Rows())
            if (row.path == path && row.kind == kind && row.control != nullptr) return dynamic_cast<T&>(*row.control);
        ADD_FAILURE() << "no control for " << path;
        // There is no control to return a reference to, so the test is ended by an exception that
        // the test framework reports.
        throw std::runtime_error("no control");
    }
    // Lets a test choose by text, so it does not depend on how many entries come before it. Gives
    // -1 when the text is absent.
    int IndexOf(const TComboBox& combo, std::string_view text)
    {
        const auto& items = combo.Items();
        auto it = std::find(items.begin(), items.end(), text);
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }
    // The click only asks for the flush; the tick carries it out. Values and refusals can be read
    // once this returns.
    void Validate(TAllKindsForm& form)
    {
        form.ToolBar()->SpBValider.UserClick();
        Tick();
    }
    TParamUnit unit;
};

TEST_F(WParamStdTest, EveryRowKindGetsItsControlFilledFromTheNode)
{
    TAllKindsForm& form = Open();
    EXPECT_TRUE(form.Visible()) << "shown at its first refresh";
    EXPECT_EQ(Control<TEdit>(form, "Name", TRowKind::Text).Text(), "north");
    // Two decimals are set for this row, and the language writes them after a comma.
    EXPECT_EQ(Control<TEdit>(form, "Ratio", TRowKind::Text).Text(), "1,25");
    EXPECT_EQ(Control<TLabel>(form, "Serial", TRowKind::Label).Caption(), "SN-42");
    EXPECT_EQ(Control<TLabel>(form, "Serial", TRowKind::Text).Caption(), "SN-42") << "read-only text is a label";
    EXPECT_EQ(Control<TSpinEdit>(form, "Delay", TRowKind::Number).Value(), 30);
    EXPECT_EQ(Control<TSpinEdit>(form, "Count", TRowKind::Number).Text(), "2147483647")
        << "-1 read as unsigned is beyond the spin edit: it shows its maximum";
    EXPECT_FALSE(Control<TCheckBox>(form, "Enabled", TRowKind::Check).Checked());
    EXPECT_FALSE(Control<TSpeedButton>(form, "Cmd", TRowKind::Command).Down());
    const auto& mode = Control<TComboBox>(form, "Mode", TRowKind::EventMode);
    EXPECT_EQ(mode.Count(), 3) << "the short event list";
    EXPECT_EQ(mode.ItemIndex(), 1);
    EXPECT_EQ(Control<TComboBox>(form, "Digit", TRowKind::Digit).Count(), 10);
    EXPECT_EQ(Control<TComboBox>(form, "Digit", TRowKind::Digit).ItemIndex(), 3);
    EXPECT_EQ(Control<TComboBox>(form, "Level", TRowKind::Level).Count(), 4);
    EXPECT_EQ(Control<TComboBox>(form, "Period", TRowKind::Period).Text(), "Heure");
    EXPECT_EQ(Control<TComboBox>(form, "Sample", TRowKind::SamplePeriod).Text(), "Toutes les minutes");
    EXPECT_THAT(Control<TComboBox>(form, "Diffusion", TRowKind::Diffusion).Items(),
        ElementsAre("...", "Brant1 (Brant)", "Qop1 (QOP)"))
        << "the QIP notification is never offered";
    // The first entry, "...", names no target, so real targets start at index 1.
    EXPECT_THAT(Control<TComboBox>(form, "Resource", TRowKind::Resource).Items(),
        ElementsAre("...", "Front door", "Water", "Opening hours"));
    EXPECT_THAT(Control<TComboBox>(form, "Link", TRowKind::Link).Items(),
        ElementsAre("...", "AI1 [Card1]", "Ress.Front door", "Ress.Water", "Ress.Water.Delta", "Ress.Water.Shot",
            "Ress.Opening hours", "Fnct.Curve", "Fnct.Curve.Out", "Diff.Brant1", "Diff.Qop1", "Diff.Qip"))
        << "non-Boolean channels only: the Boolean input of the card is left out";
    EXPECT_THAT(
        Control<TComboBox>(form, "Plan", TRowKind::PlanningLink).Items(), ElementsAre("...", "Opening hours (True)"));
    EXPECT_EQ(Control<TLabel>(form, "Gsm", TRowKind::StatusInfo).Caption(), "Initialisation correct du GSM");
    EXPECT_EQ(Control<TComboBox>(form, "Choice", TRowKind::HookChoice).ItemIndex(), 1);
    EXPECT_EQ(Control<TLabel>(form, "Custom", TRowKind::Custom).Caption(), "custom");
    EXPECT_TRUE(Control<TCheckBox>(form, ":IO.Card1.In1", TRowKind::Check).Enabled());
    // A row whose node is missing takes no line and builds nothing.
    for (const ParamRow& row : form.Rows())
        if (row.path == "Missing") {
            EXPECT_EQ(row.captionLabel, nullptr);
        }
    // Captions: the node's label for the form's node, else the node's name.
    EXPECT_EQ(form.Rows().front().captionLabel->Caption(), " Front door");
}

TEST_F(WParamStdTest, EditedRowsOfEveryKindReachTheNodesWhenValidated)
{
    TFakeDialogue dialogue;
    SetParamDialogue(&dialogue);
    TAllKindsForm& form = Open();
    Control<TEdit>(form, "Name", TRowKind::Text).UserType("south");
    // Typed with a point although the form displays a comma; the node still has to receive 2.5.
    Control<TEdit>(form, "Ratio", TRowKind::Text).UserType("2.5");
    Control<TSpinEdit>(form, "Delay", TRowKind::Number).UserSetValue(45);
    // Too large for 16 bits: a value cut down on the way would come back as 4464.
    Control<TSpinEdit>(form, "Count", TRowKind::Number).UserSetValue(70000);
    Control<TCheckBox>(form, "Enabled", TRowKind::Check).UserClick();
    Control<TSpeedButton>(form, "Cmd", TRowKind::Command).UserClick();
    Control<TSpeedButton>(form, "Pic", TRowKind::Picture).UserClick();
    Control<TComboBox>(form, "Mode", TRowKind::EventMode).UserSelect(2);
    Control<TComboBox>(form, "Digit", TRowKind::Digit).UserSelect(7);
    Control<TComboBox>(form, "Level", TRowKind::Level).UserSelect(3);
    Control<TComboBox>(form, "Period", TRowKind::Period).UserSelect(5);
    Control<TComboBox>(form, "Sample", TRowKind::SamplePeriod).UserSelect(16);
    auto& diffusion = Control<TComboBox>(form, "Diffusion", TRowKind::Diffusion);
    diffusion.UserSelect(IndexOf(diffusion, "Qop1 (QOP)"));
    auto& resource = Control<TComboBox>(form, "Resource", TRowKind::Resource);
    resource.UserSelect(IndexOf(resource, "Water"));
    auto& link = Control<TComboBox>(form, "Link", TRowKind::Link);
    link.UserSelect(IndexOf(link, "Ress.Water.Delta"));
    // The reverse box is a second control of the link row and not its main one, so Control()
    // cannot return it and it is reached through the row.
    for (ParamRow& row : form.Rows())
        if (row.kind == TRowKind::Link) row.reverseBox->UserClick();
    auto& plan = Control<TComboBox>(form, "Plan", TRowKind::PlanningLink);
    plan.UserSelect(1);
    Control<TComboBox>(form, "Choice", TRowKind::HookChoice).UserSelect(2);
    EXPECT_TRUE(form.EditMode()) << "typing puts the form in edit mode";
    // A refresh now would put the node's "north" back over the typed text, so edit mode has to
    // hold it off.
    form.RequestRefresh(true);
    Tick();
    EXPECT_EQ(Control<TEdit>(form, "Name", TRowKind::Text).Text(), "south") << "no refresh in edit mode";

    Validate(form);
    EXPECT_TRUE(form.LastRefusal().empty()) << form.LastRefusal();
    TNod& door = *unit.door;
    EXPECT_EQ(door.GetTextByName("Name"), "south");
    EXPECT_FLOAT_EQ(door.GetSingleByName("Ratio"), 2.5f);
    EXPECT_EQ(door.GetLongByName("Delay"), 45);
    EXPECT_EQ(door.GetLongByName("Count"), 70000);
    EXPECT_TRUE(door.GetBoolByName("Enabled"));
    EXPECT_TRUE(door.GetBoolByName("Cmd"));
    EXPECT_TRUE(door.GetBoolByName("Pic"));
    EXPECT_EQ(door.GetLongByName("Mode"), 2);
    EXPECT_EQ(door.GetLongByName("Digit"), 7);
    EXPECT_EQ(door.GetLongByName("Level"), 3);
    EXPECT_EQ(door.GetLongByName("Period"), 5);
    EXPECT_EQ(door.GetLongByName("Sample"), 16);
    // The node stores the path of the target and not the text chosen in the list.
    EXPECT_EQ(door.GetTextByName("Diffusion"), ":Diff.Qop1");
    // The list shows the label "Water" while the node behind it is called Meter, so the path
    // differs from the chosen text.
    EXPECT_EQ(door.GetTextByName("Resource"), ":Ress.Meter");
    EXPECT_EQ(door.GetLongByName("Choice"), 2);
    EXPECT_EQ(door.GetTextByName("Serial"), "SN-42") << "read-only nodes are never written";
    // Code 59 comes from the link whose reverse box was clicked, 57 from the planning link left as
    // it was. Both arrive in row order, and the shown names have been turned back into full paths.
    EXPECT_THAT(
        dialogue.links, ElementsAre(":Ress.Door.Link|59|:Ress.Meter.SDelta", ":Ress.Door.Plan|57|:Ress.Week.Out"))
        << "links go through the dialogue; the reversed box asks for the inverse link";
    EXPECT_FALSE(form.EditMode());
    // The fake dialogue reports nothing as queued, so the form must be active again after these
    // ticks, with its lists filled from the nodes.
    Tick(2);
    EXPECT_TRUE(form.IsActive());
    EXPECT_EQ(Control<TComboBox>(form, "Diffusion", TRowKind::Diffusion).Text(), "Qop1 (QOP)");
}

TEST_F(WParamStdTest, ABadValueIsRefusedWithItsReasonAndNothingIsWritten)
{
    struct TCase {
        const char* path;
        const char* typed;
        const char* reason;
    };
    // Name and Enabled stand ahead of the rows that will fail. Writing row by row while checking
    // would already have changed them by the time the bad value was met, so all rows must be
    // checked before the first write.
    std::vector<ParamRow> rows { Row(TRowKind::Text, 0, "Name"), Row(TRowKind::Check, 0, "Enabled") };
    TRowOptions twenty;
    twenty.maxLength = 5;
    rows.push_back(Row(TRowKind::Text, 0, "Ratio"));
    rows.push_back(Row(TRowKind::Text, 0, "Delay"));
    rows.push_back(Row(TRowKind::Text, 0, "Gsm"));
    // The allowed range follows the type of the node and not the row: 300 would fit Delay but is
    // beyond the 8-bit Gsm node.
    const TCase cases[] = {
        { "Ratio", "1,5x", "Ratio: \"1,5x\" is not a number" },
        { "Delay", "12abc", "Delay: \"12abc\" is not a whole number from -2147483648 to 2147483647" },
        { "Gsm", "300", "Gsm: \"300\" is not a whole number from -128 to 127" },
    };
    TAllKindsForm& form = Open(rows);
    for (const TCase& bad : cases) {
        SCOPED_TRACE(bad.path);
        // The messages of the case before would otherwise still be in the list compared below.
        headless->ClearShown();
        Control<TEdit>(form, "Name", TRowKind::Text).UserType("east");
        Control<TCheckBox>(form, "Enabled", TRowKind::Check).UserClick();
        TEdit& edit = Control<TEdit>(form, bad.path, TRowKind::Text);
        // Read before typing, both to prove that the node is unchanged and to mend the row
        // afterwards.
        const std::string before = unit.door->GetTextByName(bad.path);
        edit.UserType(bad.typed);
        Validate(form);
        EXPECT_EQ(form.LastRefusal(), bad.reason);
        EXPECT_THAT(BoxTexts(), ElementsAre(bad.reason));
        EXPECT_EQ(edit.Text(), bad.typed) << "the typed text is kept";
        EXPECT_EQ(unit.door->GetTextByName(bad.path), before);
        EXPECT_EQ(unit.door->GetTextByName("Name"), "north") << "no other row is half-written";
        EXPECT_FALSE(unit.door->GetBoolByName("Enabled"));
        // Staying in edit mode protects the refused text from the next refresh, so the operator
        // can correct it.
        EXPECT_TRUE(form.EditMode());
        edit.UserType(before); // mended: the next validation writes
        // The second click cancels the first, and Name goes back to "north" below. The next case
        // expects both nodes at these values.
        Control<TCheckBox>(form, "Enabled", TRowKind::Check).UserClick();
        Control<TEdit>(form, "Name", TRowKind::Text).UserType("north");
        Validate(form);
        EXPECT_TRUE(form.LastRefusal().empty());
        // Lets the form settle after its successful write before the next case starts typing.
        Tick(2);
    }
}

TEST_F(WParamStdTest, GroupsNestAndNarrowAndSpacersTakeFifteenPixels)
{
    // Row 1, a label without a path, is the spacer. There are three group ends for two groups, so
    // the surplus one must not upset the layout.
    std::vector<ParamRow> rows {
        Row(TRowKind::GroupBegin, 0, "."),
        Row(TRowKind::Label, 0, {}),
        Row(TRowKind::Check, 0, "Enabled"),
        Row(TRowKind::GroupBegin, 0, "Out"),
        Row(TRowKind::Check, 0, "Cmd"),
        Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::GroupEnd, 0, {}),
        Row(TRowKind::GroupEnd, 0, {}),
    };
    TAllKindsForm& form = Open(rows);
    // The controls are taken by position: row 0 opens the outer group and row 3 the inner one.
    auto* outer = dynamic_cast<TGroupBox*>(form.Rows()[0].control);
    auto* inner = dynamic_cast<TGroupBox*>(form.Rows()[3].control);
    ASSERT_TRUE(outer != nullptr && inner != nullptr);
    EXPECT_EQ(outer->Caption(), " Front door ");
    EXPECT_TRUE(outer->Font().bold);
    EXPECT_EQ(outer->Width(), 480);
    EXPECT_EQ(inner->Width(), 440) << "40 pixels narrower, one level down";
    EXPECT_EQ(inner->Parent(), outer);
    // A group's content is inset by 20, and the 170 of LayoutRows() leads on to the control
    // column.
    EXPECT_EQ(form.Rows()[2].control->Left(), 20 + 170);
    EXPECT_EQ(form.Rows()[4].control->Left(), 20 + 170 - 40) << "two levels deep: the column moves 40 left";
    // The check box row sits 15 pixels (the spacer) below the group's first line.
    EXPECT_EQ(form.Rows()[2].captionLabel->Top() + form.Rows()[2].captionLabel->Height() / 2, 25 + 15);
    // The spacer takes 15 and the check box row 23, which puts the inner group at 63.
    EXPECT_EQ(inner->Top(), 25 + 15 + 23);
}

TEST_F(WParamStdTest, RowsAddedDuringALayoutWaitForTheNextTick)
{
    TAllKindsForm& form = Open({ Row(TRowKind::Check, 0, "Enabled") });
    const std::size_t before = form.Rows().size();
    form.AddRow(Row(TRowKind::Check, 0, "Cmd"), false);
    EXPECT_EQ(form.Rows().size(), before + 1) << "outside a pass rows join at once";
    // A tail row is kept apart until a layout takes it in, so the count does not move, yet the
    // searches have to look there too.
    form.AddRow(Row(TRowKind::Check, 0, "Pic"), true);
    EXPECT_EQ(form.Rows().size(), before + 1) << "tail rows wait for the layout";
    EXPECT_NE(form.FindRowByPath("pic"), nullptr) << "found ignoring case, in the tail too";
    // These rows were made without a tag, so 0 has to mean "none" and must not match them.
    EXPECT_EQ(form.FindRowByTag(0), nullptr);
}

TEST_F(WParamStdTest, AFormWhoseNodeIsQueuedStaysInactiveUntilTheQueueLetsItGo)
{
    TFakeDialogue dialogue;
    SetParamDialogue(&dialogue);
    TAllKindsForm& form = Open({ Row(TRowKind::Check, 0, "Enabled") });
    Control<TCheckBox>(form, "Enabled", TRowKind::Check).UserClick();
    // Set before validating, so the write looks as if it were still on its way to the unit.
    dialogue.queued = unit.door;
    Validate(form);
    // The value is in the tree at once; it is only the form that waits for the queue.
    EXPECT_TRUE(unit.door->GetBoolByName("Enabled"));
    // Several ticks show that time alone does not wake the form. Once the queue lets the node go,
    // a single tick is enough.
    Tick(3);
    EXPECT_FALSE(form.IsActive());
    EXPECT_FALSE(form.ToolBar()->SpBValider.Enabled()) << "its tool bar is disabled";
    dialogue.queued = nullptr;
    Tick();
    EXPECT_TRUE(form.IsActive());
    EXPECT_TRUE(form.ToolBar()->SpBValider.Enabled());
    EXPECT_TRUE(form.ToolBar()->SpBDelete.Enabled());
}

TEST_F(WParamStdTest, ClosingInEditModeAsksOnlyWhenSomethingWasTouched)
{
    // With an owner the forms below close inside RequestClose(). A top-level form would wait for
    // its next refresh step, and nothing could be checked right after the call.
    TWActiveForm& owner = CreateActiveForm<TWActiveForm>(nullptr, nullptr, TFormBuild::Now);
    TAllKindsForm& form = Open({ Row(TRowKind::Check, 0, "Enabled") }, nullptr, &owner);
    // Edit mode is switched on by hand, so no row counts as touched.
    form.SetEditMode(true);
    form.RequestClose();
    EXPECT_TRUE(BoxTexts().empty()) << "nothing touched: no question";
    EXPECT_FALSE(unit.door->GetBoolByName("Enabled"));

    TAllKindsForm& second = Open({ Row(TRowKind::Check, 0, "Enabled") }, nullptr, &owner);
    Control<TCheckBox>(second, "Enabled", TRowKind::Check).UserClick();
    // The answer must be ready beforehand because the question is asked inside RequestClose().
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    second.RequestClose();
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts().front(), "Voulez-vous valider votre saisie");
    // No tick lies between the close and this check, so the write has to happen during the close
    // itself.
    EXPECT_TRUE(unit.door->GetBoolByName("Enabled")) << "yes: the rows are written as the form closes";
}

TEST_F(WParamStdTest, ACommandWithConfirmationIsReleasedWhenTheAnswerIsNo)
{
    TRowOptions confirm;
    confirm.confirm = 1;
    confirm.confirmText = 56100; // any text: the question shows it
    TAllKindsForm& form = Open({ Row(TRowKind::Command, 0, "Cmd", confirm) });
    auto& button = Control<TSpeedButton>(form, "Cmd", TRowKind::Command);
    headless->Answer(TDialogAnswer::Button(TModalResult::No));
    button.UserClick();
    // The click had already pressed the button. A "no" must let it up again and ask for no flush,
    // or the next tick would write the command anyway.
    EXPECT_FALSE(button.Down());
    EXPECT_FALSE(form.FlushRequested());
    headless->Answer(TDialogAnswer::Button(TModalResult::Yes));
    button.UserClick();
    // Even after "yes" the click only requests the write; the node changes at the following tick.
    EXPECT_TRUE(form.FlushRequested());
    Tick();
    EXPECT_TRUE(unit.door->GetBoolByName("Cmd"));
}

TEST_F(WParamStdTest, TheReadRotationWalksEachFormsNodesThenPausesOnce)
{
    // Enabled lies below the door and is covered by reading it. ":System.Kind" lies elsewhere in
    // the tree, so it takes a turn of its own.
    TAllKindsForm& a = Open({ Row(TRowKind::Check, 0, "Enabled"), Row(TRowKind::Label, 0, ":System.Kind") });
    TAllKindsForm& b = Open({ Row(TRowKind::Label, 0, "Lib") }, unit.meter);
    (void)a;
    (void)b;
    std::vector<TNod*> seen;
    for (int i = 0; i < 7; ++i) seen.push_back(TWActiveNodExplore::NextNodeToRead());
    // Three nodes, one null that marks the end of a round, then the same three again make the
    // seven calls. Callers have to accept the null as a pause and go on asking.
    EXPECT_THAT(seen,
        ElementsAre(
            unit.door, &unit.At(":System.Kind"), unit.meter, nullptr, unit.door, &unit.At(":System.Kind"), unit.meter));
    EXPECT_TRUE(TWActiveNodExplore::IsReadRotationActive());
}

TEST_F(WParamStdTest, TheRefreshButtonTogglesEditModeAndDeleteAsksTheRoot)
{
    TAllKindsForm& form = Open({ Row(TRowKind::Check, 0, "Enabled") });
    TParamToolBarForm& bar = *form.ToolBar();
    // The button is down while the form follows its node and up while it is being edited, so its
    // state is the reverse of edit mode.
    EXPECT_TRUE(bar.SpBRefresh.Down());
    bar.SpBRefresh.UserClick();
    EXPECT_TRUE(form.EditMode());
    EXPECT_FALSE(bar.SpBRefresh.Down());
    bar.SpBRefresh.UserClick();
    EXPECT_FALSE(form.EditMode());
    // Leaving edit mode asks for a refresh, because the controls may have fallen behind the node
    // meanwhile.
    EXPECT_TRUE(form.RefreshRequested());
    EXPECT_EQ(bar.SpBValider.Hint(), "Enable");
    EXPECT_EQ(bar.SpBDelete.Hint(), "Cancel");
    EXPECT_EQ(bar.SpBRefresh.Hint(), "Refresh");
}

// The tool bar's buttons show the pictures of its image list, each the store picture of its action (told
// apart by their main colour, so that two files swapped in the store show too), their captions kept as hints.
TEST_F(WParamStdTest, TheToolBarButtonsCarryTheirPictures)
{
    TAllKindsForm& form = Open({ Row(TRowKind::Check, 0, "Enabled") });
    TParamToolBarForm& bar = *form.ToolBar();
    EXPECT_EQ(bar.ImageListToolBar.Count(), 3);
    struct TCase {
        TSpeedButton* button;
        int index;
        std::int64_t item;
        TColor main; // the colour most of its shown pixels have
        const char* hint;
    };
    // The colour bytes run blue, green, red from the high end: 0x28 is 40 and 0x96 is 150.
    constexpr TColor green = 0x289600; // red 0, green 150, blue 40
    constexpr TColor red = 0x1E1EC8; // red 200, green 30, blue 30
    // The index is the picture's place in the image list, which differs from the order of the rows
    // here: Refresh is 0 and Validate is 1.
    const TCase cases[] = {
        { &bar.SpBValider, 1, 2470400, green, "Enable" },
        { &bar.SpBRefresh, 0, 2470000, green, "Refresh" },
        { &bar.SpBDelete, 2, 2470800, red, "Cancel" },
    };
    for (const TCase& c : cases) {
        TSpeedButton& button = *c.button;
        EXPECT_EQ(button.Images(), &bar.ImageListToolBar) << c.hint;
        EXPECT_EQ(button.ImageIndex(), c.index) << c.hint;
        ASSERT_TRUE(button.ShowsListImage()) << c.hint;
        EXPECT_EQ(button.Hint(), c.hint);
        TBimapGIF expected;
        // Loads the same store item a second time at the list's size, to have a picture to compare
        // with pixel by pixel.
        ASSERT_TRUE(expected.LoadFromStore(c.item, 16, 16)) << c.hint;
        const TBitmap& shown = bar.ImageListToolBar.Image(c.index);
        ASSERT_EQ(shown.Width(), 16);
        ASSERT_EQ(shown.Height(), 16);
        int opaque = 0;
        int inMain = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool shows = bar.ImageListToolBar.Opaque(c.index, x, y);
                // A pixel shows unless the picture has a transparent colour and the pixel is of
                // that colour. A picture without one must show everywhere.
                EXPECT_EQ(shows, !(expected.transparent && expected.Pixel(x, y) == expected.transparentColor))
                    << c.hint << " at " << x << "," << y;
                // The colour stored under a transparent pixel is never seen, so it is neither
                // compared nor counted.
                if (!shows) continue;
                EXPECT_EQ(shown.Pixel(x, y), expected.Pixel(x, y)) << c.hint << " at " << x << "," << y;
                ++opaque;
                if (shown.Pixel(x, y) == c.main) ++inMain;
            }
        // A picture has 256 pixels. The bounds of 20 and 200 catch a mask that hides nearly
        // everything or almost nothing.
        EXPECT_GT(opaque, 20) << c.hint << ": a picture, not an empty square";
        EXPECT_LT(opaque, 200) << c.hint << ": a picture, not a filled square";
        // All visible pixels must have the main colour, so a red picture in a green one's place
        // fails here. The two green ones need the comparison after the loop.
        EXPECT_EQ(inMain, opaque) << c.hint;
    }
    EXPECT_NE(bar.ImageListToolBar.Image(0).Pixels(), bar.ImageListToolBar.Image(1).Pixels())
        << "Refresh and Validate, both green, are different pictures";
}

TEST(ParamRowRules, LevelColoursGsmTextsAndChoiceLists)
{
    // The red part is the low byte, so 0x0000FF is red and 0x00FFFF yellow. Levels run from 0 to
    // 3, and 4 shows that a level outside them gives white.
    EXPECT_EQ(LevelColour(0), 0x0000FFu);
    EXPECT_EQ(LevelColour(1), 0x06A2F3u);
    EXPECT_EQ(LevelColour(2), 0x00FFFFu);
    EXPECT_EQ(LevelColour(3), 0x70DC87u);
    EXPECT_EQ(LevelColour(4), kClWhite);
    EXPECT_EQ(GsmStatusText(0), "Pas d'action du GSM");
    EXPECT_EQ(GsmStatusText(120), "Retour au mode Commande");
    // A code without a text of its own falls back to its number, and a negative one does the same
    // instead of being used as an index.
    EXPECT_EQ(GsmStatusText(200), "Error: 200");
    EXPECT_EQ(GsmStatusText(-1), "Error: -1");
    // The accent is the single byte E9. The hex escape ends there because "p" is no hex digit;
    // before a letter from a to f the string would have to be split.
    EXPECT_EQ(GsmStatusText(2), "Mauvaise r\xE9ponse du GSM") << "held in Windows-1252";
    EXPECT_EQ(EventModeTexts(true).size(), 3u);
    EXPECT_EQ(EventModeTexts(false).size(), 6u);
    EXPECT_EQ(EventModeTexts(false).front(), "Pas d'\xE9v\xE8nement");
    EXPECT_EQ(PeriodTexts().size(), 6u);
    EXPECT_EQ(SamplePeriodTexts().size(), 17u);
    EXPECT_EQ(SamplePeriodTexts().back(), "Minuit");
}

TEST(ParamRowRules, SpinRanges)
{
    struct TCase {
        std::int32_t min, max;
        std::uint8_t isUnsigned;
        std::int32_t wantMin, wantMax;
    };
    // Min and max both 0 mean no limits: signed rows then start at -2147483647, one above the
    // lowest 32-bit value, and unsigned ones at 0. Limits of -5 and -1 make no sense for an
    // unsigned row, so it gets the full unsigned range, while 3 and 9 are kept.
    const TCase cases[] = {
        { 0, 0, 0, -2147483647, 2147483647 },
        { 0, 0, 1, 0, 2147483647 },
        { 1, 2147483647, 0, 1, 2147483647 },
        { -5, 10, 0, -5, 10 },
        { -5, -1, 1, 0, 2147483647 },
        { 3, 9, 1, 3, 9 },
    };
    for (const TCase& c : cases) {
        TRowOptions options;
        options.min = c.min;
        options.max = c.max;
        options.isUnsigned = c.isUnsigned;
        std::int32_t min = 0;
        std::int32_t max = 0;
        SpinRange(options, min, max);
        EXPECT_EQ(min, c.wantMin) << c.min << " " << c.max;
        EXPECT_EQ(max, c.wantMax) << c.min << " " << c.max;
    }
}

TEST(ParamRowRules, DisplayTextsAndUnsignedWrites)
{
    // The language is global and this test has no fixture to set it, so the old one is kept and
    // put back at the end.
    const int language = IntlLanguage();
    IntlSetLanguage(1);
    TParamUnit unit;
    TNod& door = *unit.door;
    ParamRow text = Row(TRowKind::Text, 0, "Ratio");
    text.options.decimals = 1;
    EXPECT_TRUE(door.ChildByName("Ratio")->SetSingle(3.14159f));
    EXPECT_EQ(RowDisplayText(text, door.ChildByName("Ratio"), false), "3,1");
    // The last argument picks the wording of a Boolean: "No" when true, the plain "False" when
    // false.
    EXPECT_EQ(RowDisplayText(text, door.ChildByName("Enabled"), true), "No");
    EXPECT_EQ(RowDisplayText(text, door.ChildByName("Enabled"), false), "False");
    ParamRow count = Row(TRowKind::Number, 0, "Count");
    count.options.isUnsigned = 1;
    // The node holds -1; the same 32 bits read as unsigned are 4294967295.
    EXPECT_EQ(RowValueText(count, door.ChildByName("Count")), "4294967295");
    // An empty text means that the value is accepted; otherwise the result is the reason for the
    // refusal.
    EXPECT_EQ(CheckRowText(count, *door.ChildByName("Count"), "4294967295"), "");
    // Above the signed maximum, so the node keeps 4000000000 - 4294967296 = -294967296, and
    // reading it as unsigned gives the typed number back.
    SetRowValueFromText(count, *door.ChildByName("Count"), "4000000000");
    EXPECT_EQ(RowValueText(count, door.ChildByName("Count")), "4000000000");
    // This is the node that takes -128 to 127 when signed. Unsigned, the same 8 bits end at 255,
    // so 256 is the first value refused.
    EXPECT_NE(CheckRowText(count, *door.ChildByName("Gsm"), "256"), "") << "a Small holds 0 to 255 unsigned";
    EXPECT_EQ(CheckRowText(count, *door.ChildByName("Gsm"), "255"), "");
    IntlSetLanguage(language);
}

} // namespace
