// The structure explorer of a remote unit and its class palette, headless: the unit's tree grows under
// the explorer in both views, a selection opens the parameter container, the object tools post their
// requests to the tree root (carried out here by the test's handler, as the parametering window would),
// and the palette creates objects by click or by drag.

#include "windows/CNodBrowser.h"

#include "kernel/K2Intl.h"
#include "system/Main_Explore.h"
#include "windows/BDClassPalette.h"
#include "windows/DragDrop.h"
#include "windows/ParamUnit.h"
#include "windows/ShellFixtures.h"
#include "windows/WParamPage.h"
#include "windows/WTopMenu.h"
#include "winframe/Win_DlgTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// The operator's answers to the root's own questions.
class TAnswers : public TNodDialogs {
public:
    bool Confirm(std::string_view) override { return true; }
    // Each name question gets "Log", which the tests then find in the rename request and in the
    // object dragged from the palette.
    bool Input(std::string_view, std::string& text, std::size_t) override
    {
        text = "Log";
        return true;
    }
};

// Joins an explorer to a unit whose events come back to Serve, so that a request is logged and
// carried out before the click that raised it returns. The unit starts unfilled, which lets a test
// open the explorer first and watch the nodes arrive.
class CNodBrowserTest : public ShellTest {
protected:
    CNodBrowserTest()
        : unit(TParamUnit::TFill::Later, [this](TNodEvent& event) { Serve(event); })
    {
        IntlSetLanguage(1);
        unit.root->SetDialogs(&answers);
    }
    ~CNodBrowserTest() override
    {
        // The forms go first, while unit is still alive: the explorers were given its registry and
        // its root, and members are destroyed only after this body.
        FreeTopForms();
        // The drag code is kept outside the fixture, so a drag begun by one test is cleared before
        // the next.
        DragClear();
    }
    // The parametering window's part: carry out what the explorer asked.
    void Serve(TNodEvent& event)
    {
        // Change notices are dropped before logging, so the tests can count events and read
        // events.back() as the last request.
        if (event.kind == NodEvent::kChanged) return;
        // An entry reads kind, path, value, text: creating counter Gas gives "1 :Ress 772 Gas",
        // and an empty text leaves a trailing blank. It is written before the request is carried
        // out, so a rename or a deletion shows the path the node had until then.
        events.push_back(std::to_string(event.kind) + " " + event.node->GetRootPath() + " "
            + std::to_string(event.value) + " " + event.text);
        switch (event.kind) {
        case NodEvent::kCreate:
            // For a creation the event's node is the future parent and its value the class code.
            TNod::Create(
                unit.registry.NodClassFromCode(event.value), event.text.empty() ? "New" : event.text, *event.node);
            break;
        case NodEvent::kDelete:
            // The root has no parent and is left alone. For other nodes event.node is gone after
            // DeleteChild and must not be used again.
            if (TNod* parent = event.node->Parent()) (void)parent->DeleteChild(event.node);
            break;
        case NodEvent::kRename:
            // An empty or refused name sends no Changed(), so the explorer's entries keep their
            // text.
            if (!event.text.empty() && event.node->Rename(event.text)) event.node->Changed();
            break;
        // Moves and copies end here, logged but not carried out, so they leave the tree as it was.
        default:
            break;
        }
    }
    // Opens an explorer on the unit's root with both palette flags off. The family is passed in
    // here rather than read from the unit, so one unit can be shown as several families.
    TNodBrowseFiche& Open(std::uint8_t family = 4)
    {
        TNodBrowseFiche& explorer = CreateNodBrowseFiche(
            nullptr, nullptr, unit.registry, TPaletteUnit { family, false, false }, nullptr, unit.root.get());
        return explorer;
    }
    // Runs the Refresh step of all forms n times. Work the explorer puts off, such as filling the
    // categories, can be checked only after it.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) TWForm::StepAllForms(TFormStep::Refresh);
    }
    // Lists the direct children only, in their order in the tree, so ElementsAre checks the order
    // too.
    static std::vector<std::string> Texts(const TTreeNode& entry)
    {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < entry.Count(); ++i) texts.push_back(entry.Item(i).Text());
        return texts;
    }
    // Declared before unit, as is answers: members are built in this order and destroyed in
    // reverse, so both exist for as long as the unit can send events or ask questions.
    std::vector<std::string> events;
    TAnswers answers;
    TParamUnit unit;
};

TEST_F(CNodBrowserTest, TheTreeGrowsInBothViewsAsTheUnitIsRead)
{
    TNodBrowseFiche& explorer = Open();
    EXPECT_EQ(explorer.Caption(), "Explorer");
    ASSERT_EQ(explorer.BrowserNod.TopCount(), 1u);
    EXPECT_EQ(explorer.BrowserNod.TopItem(0).Text(), "Dorvan-Tool");
    // Filled only now, with the explorer already open, so each node reaches the tree as an arrival
    // and not in a first full reading.
    unit.Fill();
    EXPECT_TRUE(explorer.BrowserNod.TopItem(0).Expanded()) << "expanded when the first child came";
    EXPECT_THAT(Texts(explorer.BrowserNod.TopItem(0)), ElementsAre("Ress", "Diff", "Fnct", "IO", "System"));
    ASSERT_NE(explorer.EntryOf(*unit.door), nullptr);
    EXPECT_EQ(explorer.EntryOf(*unit.door)->Parent(), explorer.EntryOf(unit.At(":Ress")));
    EXPECT_TRUE(Texts(*explorer.Category(TBrowseCategory::Resources)).size() <= 1u) << "placed at the next tick";
    Tick();
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::Resources)),
        ElementsAre("Front door", "Water", "Opening hours", "I/O"));
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::Diffusions)), ElementsAre("Brant1", "Qop1", "Qip"));
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::Functions)), ElementsAre("Curve"));
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::IO)), ElementsAre("Card1"));
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::System)), ElementsAre("G\xE9n\xE9ral"));
    // A label that changes renames the friendly entry; a name that changes renames the technical one.
    EXPECT_TRUE(unit.door->ChildByName("Lib")->SetValueText("Back door"));
    EXPECT_EQ(explorer.EntryOf(*unit.door)->Text(), "Door");
    EXPECT_THAT(Texts(*explorer.Category(TBrowseCategory::Resources)),
        ElementsAre("Back door", "Water", "Opening hours", "I/O"));
}

TEST_F(CNodBrowserTest, ASelectedNodeOpensItsContainerAndTheInformationPanel)
{
    TNodBrowseFiche& explorer = Open();
    unit.Fill();
    Tick();
    explorer.UserSelect(*unit.meter);
    Tick();
    ASSERT_NE(explorer.Container(), nullptr);
    EXPECT_EQ(explorer.Container()->Node(), unit.meter);
    EXPECT_EQ(explorer.Container()->KindFormName(), "TWFormRess_Cpt");
    EXPECT_TRUE(explorer.Container()->Built());
    EXPECT_EQ(explorer.TxtFullName.Caption(), ":Ress.Meter (Water)") << "the path and the form's title";
    EXPECT_THAT(explorer.TxtType.Caption(), ::testing::StartsWith("Counter Input ( QODSize="));
    // The technical entry keeps a TNodBrowseItem in Data(), and that item leads to its twin in the
    // friendly view. The test for null avoids reading Data() from a missing entry.
    EXPECT_EQ(explorer.TreeViewUserFriendly.Selected(),
        explorer.EntryOf(*unit.meter) != nullptr
            ? static_cast<TNodBrowseItem*>(explorer.EntryOf(*unit.meter)->Data())->Friendly()
            : nullptr)
        << "the other view follows";
    TWParamFormStd* first = explorer.Container();
    explorer.UserSelect(*unit.door);
    // The container is exchanged during the selection itself, before a tick. The old one may be
    // gone by now, so first is compared but not dereferenced.
    EXPECT_NE(explorer.Container(), first);
    Tick();
    EXPECT_EQ(explorer.Container()->KindFormName(), "TWFormRess_Sign");
    // The dialogue's polling: the open form's nodes first.
    EXPECT_EQ(explorer.ExplorerNextNodeToRead(), unit.door);
}

TEST_F(CNodBrowserTest, ObjectToolsPostTheirRequestsForTheUnitsObjectsOnly)
{
    TNodBrowseFiche& explorer = Open();
    unit.Fill();
    Tick();
    explorer.UserSelect(unit.At(":IO"));
    explorer.UserClickTree(explorer.BrowserNod);
    EXPECT_FALSE(explorer.KillBp.Visible()) << "a folder of the unit has no object tools";
    explorer.UserSelect(*unit.meter);
    explorer.UserClickTree(explorer.BrowserNod);
    EXPECT_TRUE(explorer.KillBp.Visible());
    EXPECT_TRUE(explorer.DupliqueBp.Visible());
    EXPECT_TRUE(explorer.MoveNextBp.Visible());
    EXPECT_FALSE(explorer.MoveFirstBp.Visible());
    explorer.MoveNextBp.UserClick();
    explorer.MovePrevBp.UserClick();
    explorer.DupliqueBp.UserClick();
    // Three clicks give three entries. Serve carries none of them out, so Meter is still there
    // under its own name for the rename that follows.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "7 :Ress.Meter 0 ");
    EXPECT_EQ(events[1], "6 :Ress.Meter 0 ");
    EXPECT_THAT(events[2], ::testing::StartsWith("4 :Ress.Meter 0 Meter_")) << "the root proposes the copy's name";
    explorer.RenameBp.UserClick();
    EXPECT_EQ(events.back(), "3 :Ress.Meter 0 Log");
    // The text follows because Serve ends a successful rename with Changed().
    EXPECT_EQ(explorer.EntryOf(*unit.meter)->Text(), "Log");
    EXPECT_TRUE(explorer.BrowserNod.UserKeyDown(kVkDelete)) << "the Delete key is the explorer's";
    // The path is :Ress.Log because the rename has taken effect. TAnswers::Confirm has agreed to
    // the deletion, so unit.meter must not be used from here on.
    EXPECT_EQ(events.back(), "2 :Ress.Log 0 ");
    EXPECT_EQ(unit.root->FindPath(":Ress.Log"), nullptr);
    Tick();
    EXPECT_EQ(explorer.Container(), nullptr) << "the container of a destroyed node closes";
    // The missing entry is "Water", the label under which the friendly view showed Meter.
    EXPECT_THAT(
        Texts(*explorer.Category(TBrowseCategory::Resources)), ElementsAre("Front door", "Opening hours", "I/O"));
    explorer.SetToolsDisabled(true);
    // The door is an ordinary object like the meter, which did show the tools, so a hidden button
    // here is due to the switch and not to the kind of node.
    explorer.UserSelect(*unit.door);
    explorer.UserClickTree(explorer.BrowserNod);
    EXPECT_FALSE(explorer.KillBp.Visible());
}

TEST_F(CNodBrowserTest, ThePaletteCreatesByClickInTheFriendlyViewAndByDragInTheTechnicalOne)
{
    TNodBrowseFiche& explorer = Open();
    unit.Fill();
    explorer.SetViewMode(1);
    Tick();
    ASSERT_NE(explorer.Palette(), nullptr);
    TSpeedButton* counter = explorer.Palette()->ButtonOfCode(772);
    ASSERT_NE(counter, nullptr);
    // The hint shows the class code as eight hexadecimal digits: 772 is 3 × 256 + 4, hence
    // 00000304.
    EXPECT_EQ(counter->Hint(), "[00000304]\rCounter Input");
    // Queued before the click, because the name dialogue opens and closes inside UserClick.
    headless->Answer(TDialogAnswer::Form(
        TModalResult::Ok, [](TCustomForm& form) { static_cast<TDlgFiche&>(form).DlgZoneEdite.UserType("Gas"); }));
    counter->UserClick();
    // No folder was chosen by hand: the friendly view takes it from the class's category, and 772
    // belongs to the resources.
    EXPECT_EQ(events.back(), "1 :Ress 772 Gas");
    ASSERT_NE(unit.root->FindPath(":Ress.Gas"), nullptr);
    Tick();

    explorer.PageControlBrowserChange(true);
    // Fetched again after the page change; the palette and buttons of the other view are not
    // reused.
    ASSERT_NE(explorer.Palette(), nullptr);
    TSpeedButton* trace = explorer.Palette()->ButtonOfCode(892);
    ASSERT_NE(trace, nullptr);
    explorer.Palette()->UserStartDrag(*trace);
    EXPECT_EQ(DragCode(), 892);
    EXPECT_TRUE(explorer.UserDragOver(unit.At(":Fnct")));
    explorer.UserDrop(unit.At(":Fnct"));
    EXPECT_EQ(events.back(), "1 :Fnct 892 Log") << "the technical view leaves the name to the root, which asks";
}

TEST_F(CNodBrowserTest, CategoriesAndFoldersFollowTheUnitsFamily)
{
    TNodBrowseFiche& explorer = Open(1);
    unit.Fill();
    EXPECT_EQ(explorer.CategoryOf(772, nullptr), TBrowseCategory::Resources);
    EXPECT_EQ(explorer.CategoryOf(850, nullptr), TBrowseCategory::Functions);
    EXPECT_EQ(explorer.CategoryOf(817, nullptr), TBrowseCategory::Diffusions);
    EXPECT_EQ(explorer.CategoryOf(893, nullptr), TBrowseCategory::Traces);
    // Code 2 has no category by itself. The node then decides by its place in the tree: under :IO
    // it counts as IO, and :System itself as System.
    EXPECT_EQ(explorer.CategoryOf(2, nullptr), TBrowseCategory::None);
    EXPECT_EQ(explorer.CategoryOf(2, &unit.At(":IO.Card1")), TBrowseCategory::IO);
    EXPECT_EQ(explorer.CategoryOf(2, &unit.At(":System")), TBrowseCategory::System);
    EXPECT_EQ(explorer.CategoryFolder(TBrowseCategory::Resources), nullptr) << "family 1 has no folders";
    // A second explorer on the same unit, so the folders found now come from the family alone.
    TNodBrowseFiche& four = Open(4);
    EXPECT_EQ(four.CategoryFolder(TBrowseCategory::Resources), &unit.At(":Ress"));
    EXPECT_EQ(four.CategoryFolder(TBrowseCategory::Diffusions), &unit.At(":Diff"));
}

class ClassPaletteTest : public ShellTest {
protected:
    ClassPaletteTest() { RegisterProgramClasses(registry); }
    // Makes a palette in a shown form 800 pixels wide, so that its layout takes effect. Clicks add
    // the button's tag to clicked, and the palette calls back into this fixture, which must
    // therefore outlive it.
    TBDClassFiche& Make(std::uint16_t mask, TPaletteUnit unit)
    {
        TForm& holder = app->Make<TForm>();
        holder.SetBounds(0, 0, 800, 100);
        holder.Show();
        TPanel& panel = holder.Make<TPanel>();
        panel.SetParent(&holder);
        panel.SetBounds(0, 0, 800, 80);
        return CreateClassPalette(
            &panel, registry, nullptr, mask, unit, [this](TSpeedButton& b) { clicked.push_back(b.Tag()); });
    }
    std::vector<std::int32_t> Codes(TBDClassFiche& palette)
    {
        std::vector<std::int32_t> codes;
        // A button carries its class code in Tag, which is pointer-sized, hence the cast back to
        // 32 bits.
        for (TSpeedButton* button : palette.Buttons()) codes.push_back(static_cast<std::int32_t>(button->Tag()));
        return codes;
    }
    TNodClassRegistry registry;
    std::vector<std::intptr_t> clicked;
};

TEST_F(ClassPaletteTest, TheUnitsFamilyAndFlagsChooseTheButtons)
{
    // The mask has one bit per category: 508 is 4 + 8 + 16 + 32 + 64 + 128 + 256, so bits 2 to 8
    // are set. Family 1 still gets no buttons.
    TBDClassFiche& none = Make(508, { 1, false, false });
    EXPECT_FALSE(none.Onglets.Visible());
    EXPECT_TRUE(none.Buttons().empty());

    TBDClassFiche& plain = Make(508, { 4, false, false });
    const std::vector<std::int32_t> codes = Codes(plain);
    for (std::int32_t present : { 850, 849, 773, 816, 893 })
        EXPECT_NE(std::find(codes.begin(), codes.end(), present), codes.end()) << present;
    for (std::int32_t absent : { 774, 851 })
        EXPECT_EQ(std::find(codes.begin(), codes.end(), absent), codes.end()) << absent;

    // Same mask and family with both flags set: 774 and 851 come in, and the five codes found in
    // the plain palette go out.
    TBDClassFiche& option = Make(508, { 4, true, true });
    const std::vector<std::int32_t> withOption = Codes(option);
    for (std::int32_t present : { 774, 851 })
        EXPECT_NE(std::find(withOption.begin(), withOption.end(), present), withOption.end()) << present;
    for (std::int32_t absent : { 850, 849, 773, 816, 893, 894, 895 })
        EXPECT_EQ(std::find(withOption.begin(), withOption.end(), absent), withOption.end()) << absent;

    option.ButtonOfCode(774)->UserClick();
    EXPECT_THAT(clicked, ElementsAre(774));
}

TEST_F(ClassPaletteTest, OneCategoryShowsABareBarAndTheArrowsFollowTheWidth)
{
    // Only bit 8 is set, which gives a single sheet; the bit number returns in its name, Tab8.
    TBDClassFiche& palette = Make(1 << 8, { 4, false, false });
    ASSERT_EQ(palette.Onglets.PageCount(), 1);
    EXPECT_EQ(palette.Onglets.Page(0).Caption(), "");
    EXPECT_EQ(palette.Onglets.Height(), 40);
    auto& page = static_cast<TTabSheetToolBar&>(palette.Onglets.Page(0));
    EXPECT_EQ(page.Name(), "Tab8");
    TControl& panel = *palette.Parent();
    // The parent is resized, not the palette, so this also checks that the new width is passed
    // down to the sheet.
    panel.SetWidth(100);
    EXPECT_EQ(page.Width(), 100) << "the sheet follows the palette";
    EXPECT_TRUE(page.ArrowsShown()) << "eighteen buttons do not fit in 100 pixels";
    page.ScrollBy(2);
    EXPECT_EQ(page.ToolBar().Left(), -2 * TTabSheetToolBar::kButtonSide);
    panel.SetWidth(2000);
    EXPECT_FALSE(page.ArrowsShown());
    // Widening also undoes the scroll. Otherwise the first two buttons would stay out of sight
    // with no arrows left to bring them back.
    EXPECT_EQ(page.ToolBar().Left(), 0);
}

} // namespace

namespace {

class ParameteringEntryTest : public ShellTest { };

TEST_F(ParameteringEntryTest, TheParameteringEntryOpensTheExplorerOnAMirrorThatTakesNewObjects)
{
    // Set before the main form is made, since the menu entry is found below by its English
    // caption.
    IntlSetLanguage(1);
    TMainFiche& main = app->CreateForm<TMainFiche>();
    Run(50);
    TTopMenuForm* menu = main.FindChildFormOf<TTopMenuForm>();
    ASSERT_NE(menu, nullptr);
    TSubMenu* parametering = nullptr;
    for (const auto& sub : menu->TopMenus().front()->SubMenus())
        if (sub->Caption() == "Parametering") parametering = sub.get();
    ASSERT_NE(parametering, nullptr);
    parametering->Panel()->label.UserClick();
    Run(30);
    // Null both when no page has opened and when the page is of another type; the assertion stops
    // the test in either case.
    auto* page = dynamic_cast<TWParamPage*>(parametering->Page());
    ASSERT_NE(page, nullptr);
    TNodBrowseFiche* explorer = page->Explorer();
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->ViewMode(), 1);
    EXPECT_TRUE(explorer->TreeViewUserFriendly.Visible());
    ASSERT_NE(explorer->Palette(), nullptr);
    TSpeedButton* sign = explorer->Palette()->ButtonOfCode(768);
    ASSERT_NE(sign, nullptr);
    // The answer has to wait in the queue before the click, which runs the dialogue to its end.
    headless->Answer(TDialogAnswer::Form(
        TModalResult::Ok, [](TCustomForm& form) { static_cast<TDlgFiche&>(form).DlgZoneEdite.UserType("Gate"); }));
    sign->UserClick();
    // Looked up with no step in between: the object is in the mirror as soon as the click returns.
    TNod* gate = page->Mirror().FindPath(":Ress.Gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetClassCode(), 768);
    // The explorer's list lags behind the mirror, so steps are run before the category is read.
    Run(30);
    ASSERT_NE(explorer->Category(TBrowseCategory::Resources), nullptr);
    bool listed = false;
    for (std::size_t i = 0; i < explorer->Category(TBrowseCategory::Resources)->Count(); ++i)
        listed = listed || explorer->Category(TBrowseCategory::Resources)->Item(i).Text() == "Gate";
    EXPECT_TRUE(listed);
    explorer->UserSelect(*gate);
    explorer->UserKeyDelete();
    EXPECT_NE(page->Mirror().FindPath(":Ress.Gate"), nullptr) << "nobody confirmed: the question's default is Cancel";
    // Answers one question only, the one the next Delete key raises. Once it is accepted gate is
    // no longer valid, so the check goes by path.
    headless->Answer(TDialogAnswer::Button(TModalResult::Ok));
    explorer->UserKeyDelete();
    EXPECT_EQ(page->Mirror().FindPath(":Ress.Gate"), nullptr);
    Run(30);
    // Freed by hand at the end, after the last use of page and explorer, which were reached
    // through it.
    TWForm::FreeForm(main);
}

} // namespace
