// The attribute editors served through the web server's dispatch: the pair editor and its posted form
// (B implies A, the four buttons, rights and POST), the single choice, the list box of a set, the grid of
// groups, the sets as tree items, and the bulk actions of the attribute pages on resources.

#include "web/Srv_AttribEditors.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_Attrib.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// A page that runs what the test gives it, after the checks of the dispatch.
class TEditorPage : public TNodFolder {
public:
    // The function-local static builds the class record once, on the first call, and hands out the
    // same reference afterwards, so its address can stand for the class.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TEditorPage", &TNodFolder::StaticClass(), ClassInfo(0, 9411, 98, 0),
            &MakeNod<TEditorPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void WriteHTMLPage(THTMLPage& html) override
    {
        // Calling an empty std::function throws, so a page that has been given nothing to write
        // stays blank instead.
        if (write) write(html);
    }
    // Pair and Show replace this before each request. The function stays stored after the request,
    // so whatever it captured by reference must not be used by a later request to this page.
    std::function<void(THTMLBuffer&)> write;
};

// A resource as the bulk actions see it: a group set (ID 4) and a class (ID 7).
class TBulkResource : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TBulkResource", &TNodFolder::StaticClass(), ClassInfo(0, 9412, 98, 0),
            &MakeNod<TBulkResource> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        // The base class handles the change first. The two properties are then added on Create
        // alone; any other kind of change would otherwise add them again.
        TNodFolder::StateChanged(kind);
        if (kind != TNodCommand::Create) return;
        (void)AddPropNamed(4, TNodPropAttribSetGroupe::StaticClass(), 0xB7, "Group");
        (void)AddPropNamed(7, TNodVarLong::StaticClass(), 0xB7, "Class");
    }
};

// Leads the attribute pages to the test's resources. Groups, ClassOf and EquipmentOf report
// nothing, so the bulk test reads its results straight from the properties with IDs 4 and 7, the
// same nodes GroupProperty and ClassProperty return.
class TBulkView final : public TSetResourceView {
public:
    const TNodClass& ResourceClass() const override { return TBulkResource::StaticClass(); }
    TNod* ResourceFolder() const override { return folder; }
    bool Enabled(TNod& /*resource*/) const override { return true; }
    const TAttribSet* Groups(TNod& /*resource*/) const override { return nullptr; }
    int ClassOf(TNod& /*resource*/) const override { return -1; }
    int EquipmentOf(TNod& /*resource*/) const override { return -1; }
    TNod* GroupProperty(TNod& resource) const override { return resource.ChildById(4); }
    TNod* ClassProperty(TNod& resource) const override { return resource.ChildById(7); }
    TNod* SiteNamed(std::string_view name) const override
    {
        // Knows a single site, by exact name. Any other name, or no site set, gives null, which is
        // how the bulk test gets a site that does not exist.
        return site != nullptr && site->GetName() == name ? site : nullptr;
    }
    // Both nodes belong to the test's tree; the view only points at them.
    TNod* folder = nullptr;
    TNod* site = nullptr;
};

// Fixture for the editors: it installs the attribute pages, adds the attribute folders and a
// scratch page at /Editor, and picks the guest user's view and command sets as the pair to edit.
class AttribEditors : public TWebTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because root, system and guest are used right below.
        TWebTest::SetUp();
        // The tests compare captions such as "Class&nbsp;4", so the language must be fixed.
        IntlSetLanguage(kLanguageEnglish);
        InstallAttribPages(root->Context());
        attributes = Add<TNodAttribFolderSet>(*system, "Attribute");
        groups = attributes->GroupFolder();
        ASSERT_NE(groups, nullptr);
        editor = Add<TEditorPage>(*root, "Editor");
        // AsSet gives null both for a missing property and for one of another class; the
        // assertions below stop the test in either case.
        view = AsSet(guest->ChildById(TUserProp::GroupView));
        command = AsSet(guest->ChildById(TUserProp::GroupCmd));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(command, nullptr);
    }
    void TearDown() override
    {
        // Undone in reverse: the pages are removed while root still exists, and the base fixture
        // goes last.
        root->Context().SetAttribPages(nullptr);
        IntlSetLanguage(m_language);
        TWebTest::TearDown();
    }
    static TNodPropAttribSet* AsSet(TNod* node)
    {
        return node != nullptr ? dynamic_cast<TNodPropAttribSet*>(node) : nullptr;
    }
    // The editor page posted with the body by a user of the level, the pair applied and written again.
    std::string Pair(std::string_view body, std::uint8_t level, bool post = true)
    {
        // Apply runs before the editor is written, so the returned page shows the sets as the form
        // left them. Clear between the two makes the output start afresh with the editor.
        editor->write = [this](THTMLBuffer& html) {
            AttribSetPairApplyForm(html, *groups, view, command);
            html.Clear();
            html.SetEditMode(true);
            AttribWriteHTMLSetPairEditor(
                html, *groups, view, command, TAttribImage::Group, TAttribImage::Group, "Consultation", "Command");
        };
        // With post false the same fields travel in the query, so the two kinds of request differ
        // only in how the form arrives.
        TWebTestRequest request(*root);
        request.Path("/Editor").UserLevel(level);
        if (post)
            request.Body(body);
        else
            request.Query(body);
        return request.Run();
    }
    std::string Show(std::function<void(THTMLBuffer&)> write)
    {
        // The function is copied into the page's lambda, so it outlives the parameter. Test
        // variables it holds by reference are filled by the time Show returns, as Run has then
        // finished.
        editor->write = [write](THTMLBuffer& html) {
            html.Clear();
            write(html);
        };
        TWebTestRequest request(*root);
        return request.Path("/Editor").UserLevel(4).Run();
    }

    // Initialised when the fixture is constructed, before SetUp switches to English, so it holds
    // the language to restore.
    int m_language = IntlLanguage();
    TNodAttribFolderSet* attributes = nullptr;
    TNodAttribFolderGroup* groups = nullptr;
    TEditorPage* editor = nullptr;
    TNodPropAttribSet* view = nullptr;
    TNodPropAttribSet* command = nullptr;
};

TEST_F(AttribEditors, PairEditorShowsBothRightsPerGroup)
{
    // Group 3 is in both sets and group 0 in the first alone, which respects the rule that the
    // second right implies the first.
    ASSERT_TRUE(view->SetValueText("0;3;"));
    ASSERT_TRUE(command->SetValueText("3;"));
    const std::string page = Pair("", 4, false);
    // Two boxes per group named by its id; group 3 ticked in both columns, group 0 only in the first.
    const std::size_t first = page.find("name=\"C_00030000\"");
    // Both boxes of a group share one field name, so the second search starts one character past
    // the first hit.
    ASSERT_NE(first, std::string::npos) << page;
    EXPECT_NE(page.find("name=\"C_00030000\"", first + 1), std::string::npos);
    EXPECT_NE(page.find("WAttribPairRow"), std::string::npos);
    EXPECT_NE(page.find("BP_3"), std::string::npos) << "select all of the second column";
    EXPECT_NE(page.find("C9:Class&nbsp;9"), std::string::npos) << "a class group shows its class";
}

TEST_F(AttribEditors, PairFormKeepsTheSecondRightInsideTheFirst)
{
    ASSERT_TRUE(view->SetValueText("0;25;"));
    ASSERT_TRUE(command->SetValueText(""));
    // Group 0: A off, B off; group 4: A off but B on (B implies A); group 5: A on only; then store.
    // The header's store button comes first, as a browser posts it.
    (void)Pair(
        "BP_12.x=10&BP_12.y=10&C_00000000=0&C_00000000=0&C_00040000=0&C_00040000=1&C_00050000=1&C_00050000=0", 4);
    // From {0, 25}: group 0 posts 0,0 and leaves, group 4 posts 0,1 and enters both sets, group 5
    // posts 1,0 and enters this one. Neighbouring ids are written as a range, hence "4-5;".
    EXPECT_EQ(AttribSetText(view->Set()), "4-5;25;") << "an id the folder does not define is kept";
    EXPECT_EQ(AttribSetText(command->Set()), "4;");

    // A null text means the set should hold "all", which is tested by probing ids instead of
    // comparing the text.
    struct TCase {
        const char* body;
        const char* view;
        const char* command;
    };
    // Each case starts from view {1, 2} and command {2}.
    const TCase cases[] = {
        { "BP_2=x&C_00070000=1", "2;", "2;" }, // unselect all A: A becomes B, boxes after it ignored
        { "BP_4=x", "1-2;", "" }, // unselect all B
        { "BP_1=x", nullptr, "2;" }, // select all A
        { "BP_3=x", nullptr, nullptr }, // select all B fills both
    };
    // Both sets are reset on every round, since the form changes them and the cases must not build
    // on each other.
    for (const TCase& c : cases) {
        ASSERT_TRUE(view->SetValueText("1-2;"));
        ASSERT_TRUE(command->SetValueText("2;"));
        (void)Pair(c.body, 4);
        // "All" is every id but the class groups 10 to 19, which keep what they had.
        if (c.view != nullptr)
            EXPECT_EQ(AttribSetText(view->Set()), c.view) << c.body;
        else
            EXPECT_TRUE(AttribSetHasFirst(view->Set(), 10) && AttribSetHas(view->Set(), 999)) << c.body;
        // The probes are the first ten ids, which end just before the class groups, and 999, far
        // beyond the groups the folder defines.
        if (c.command != nullptr)
            EXPECT_EQ(AttribSetText(command->Set()), c.command) << c.body;
        else
            EXPECT_TRUE(AttribSetHasFirst(command->Set(), 10) && AttribSetHas(command->Set(), 999)) << c.body;
    }
}

TEST_F(AttribEditors, PairFormChangesNothingWithoutRightsOrPost)
{
    ASSERT_TRUE(view->SetValueText("1;"));
    ASSERT_TRUE(command->SetValueText(""));
    (void)Pair("C_00050000=1&C_00050000=1&BP_12=OK", 0);
    (void)Pair("C_00050000=1&C_00050000=1&BP_12=OK", 4, false);
    // Either request, if accepted, would have put group 5 into both sets; the unchanged texts show
    // that level 0 and the query were each refused.
    EXPECT_EQ(AttribSetText(view->Set()), "1;");
    EXPECT_EQ(AttribSetText(command->Set()), "");
}

TEST_F(AttribEditors, UserPageEditsItsRightsInPairs)
{
    // This test goes through the real user page, not the scratch page, so it also covers how that
    // page connects the editor to the user's properties.
    ASSERT_TRUE(view->SetValueText("0;"));
    ASSERT_TRUE(command->SetValueText(""));
    TWebTestRequest show(*root);
    std::string page = show.Path("/System/User/" + guest->GetName() + "-5").UserLevel(4).Run();
    EXPECT_NE(page.find("WAttribPairRow"), std::string::npos) << page;
    EXPECT_NE(page.find("Operation&nbsp;Groups"), std::string::npos);
    TWebTestRequest post(*root);
    (void)post.Path("/System/User/" + guest->GetName() + "-5")
        .Body("C_00000000=1&C_00000000=0&C_00040000=0&C_00040000=1&BP_12=OK")
        .UserLevel(4)
        .Run();
    // Group 0 posts 1,0 and stays in the first set only; group 4 posts 0,1 and lands in both. 0
    // and 4 are not neighbours, so they are written separately.
    EXPECT_EQ(AttribSetText(view->Set()), "0;4;");
    EXPECT_EQ(AttribSetText(command->Set()), "4;");
    // The journal pair on sub-page 6 leaves the operation rights alone.
    TNodPropAttribSet* journal = AsSet(guest->ChildById(TUserProp::GroupJrnl));
    TNodPropAttribSet* broadcast = AsSet(guest->ChildById(TUserProp::GroupDiff));
    TWebTestRequest log(*root);
    (void)log.Path("/System/User/" + guest->GetName() + "-6").Body("BP_3=x").UserLevel(4).Run();
    // BP_3 selects all of the second column, and since that implies the first, both sets of this
    // pair fill up.
    EXPECT_TRUE(AttribSetHasFirst(journal->Set(), 10));
    EXPECT_TRUE(AttribSetHasFirst(broadcast->Set(), 10));
    EXPECT_EQ(AttribSetText(command->Set()), "4;");
}

TEST_F(AttribEditors, SingleChoiceOfAnAttribute)
{
    auto* value = Add<TNodVarLong>(*editor, "Family");
    // -1 stands for no attribute, so the "..." entry must be the selected one.
    ASSERT_TRUE(value->SetLong(-1));
    TNodAttribFolderClass* classes = attributes->ClassFolder();
    std::string page = Show([&](THTMLBuffer& html) {
        html.SetEditMode(true);
        AttribWriteHTMLSelect(html, classes, value, nullptr, true, true, "");
    });
    EXPECT_NE(page.find("<option value=\"-1\" selected>...</option>"), std::string::npos) << page;
    for (int id = 0; id < 10; ++id)
        EXPECT_NE(page.find("value=\"" + std::to_string(id) + "\""), std::string::npos) << id;
    // An allowed set limits the choice; the present value is selected.
    ASSERT_TRUE(value->SetLong(4));
    // 5 lies between the two allowed ids, so its absence below shows that the set is used as a
    // list and not as a range.
    const TAttribSet allowed = AttribSetParse("4;6;");
    page = Show([&](THTMLBuffer& html) {
        html.SetEditMode(true);
        AttribWriteHTMLSelect(html, classes, value, &allowed, true, false, "Class");
    });
    EXPECT_NE(page.find("<option value=\"4\" selected>Class&nbsp;4</option>"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"6\""), std::string::npos);
    EXPECT_EQ(page.find("value=\"5\""), std::string::npos);
    // This call passes false for the argument that offers the empty choice, so the -1 entry
    // disappears.
    EXPECT_EQ(page.find("value=\"-1\""), std::string::npos);
    // Read-only: the caption as text.
    page = Show([&](THTMLBuffer& html) { AttribWriteHTMLSelect(html, classes, value, nullptr, false, true, ""); });
    EXPECT_EQ(page.find("<select"), std::string::npos);
    EXPECT_NE(page.find("Class&nbsp;4"), std::string::npos);
}

TEST_F(AttribEditors, ListBoxOfASet)
{
    const std::string page = Show([&](THTMLBuffer& html) {
        AttribWriteHTMLSetList(html, groups, AttribSetParse("3;5;"), 150);
        html.Tag("<hr>");
        AttribWriteHTMLSetList(html, groups, TAttribSet {}, 150);
    });
    const std::size_t list = page.find("WAttribSetList");
    ASSERT_NE(list, std::string::npos) << page;
    // The second call, after the rule, got an empty set; a second hit would have to come from it.
    EXPECT_EQ(page.find("WAttribSetList", list + 1), std::string::npos) << "an empty set writes nothing";
    // Cut from the class name to the first closing tag after it, so options elsewhere on the page
    // are not counted.
    const std::string box = page.substr(list, page.find("</select>", list) - list);
    std::size_t options = 0;
    for (std::size_t at = box.find("<option"); at != std::string::npos; at = box.find("<option", at + 1)) ++options;
    EXPECT_EQ(options, 2u) << box;
    // A missing "Group 3" gives npos, the largest value, and fails here. A missing "Group 5" would
    // pass this comparison, so the next line checks it separately.
    EXPECT_LT(box.find(">Group&nbsp;3<"), box.find(">Group&nbsp;5<")) << box;
    EXPECT_NE(box.find(">Group&nbsp;5<"), std::string::npos) << box;
}

TEST_F(AttribEditors, GridOfGroupsWithKillLinks)
{
    const std::string page = Show([&](THTMLBuffer& html) {
        auto& grid = html.MakeControl<THTMLGridGroup>(editor, AttribSetParse("2;7;"), true, "A=1&", 3, editor, 10);
        grid.Prepare();
        grid.Render();
    });
    std::size_t rows = 0;
    for (std::size_t at = page.find("WGroupRow"); at != std::string::npos; at = page.find("WGroupRow", at + 1)) ++rows;
    EXPECT_EQ(rows, 2u) << page;
    // The link is built from the node, the sub-page 3 and the caller's "A=1&" prefix, followed by
    // the group to remove; each ampersand appears escaped in the page.
    EXPECT_NE(page.find("Editor-3?A=1&amp;GROUPID=7&amp;"), std::string::npos) << page;
}

TEST_F(AttribEditors, SetsAsTreeItems)
{
    auto* sets = Add<TNodFolderSet>(*root, "Sets");
    TNodSet* shown = sets->CreateSet("Pumps", {}, true);
    (void)sets->CreateSet("Hidden", {}, false);
    // Created like "Hidden" but then given the pocket property, so it tells the two trees below
    // apart.
    TNodSet* pocket = sets->CreateSet("Pocket", {}, false);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(pocket->SetPropText(TNodSet::kPropUsePPC, "True"));
    // The results are copied out into these variables because the trees are made inside the page's
    // function, while the request runs.
    std::vector<std::string> browser;
    std::vector<std::string> both;
    std::string branchUrl;
    bool marked = false;
    // Flattens two levels: roots as they are, children with a leading space, so one list shows
    // both order and nesting.
    const auto captions = [](THTMLTree& tree) {
        std::vector<std::string> list;
        for (THTMLTreeItem* item = tree.FirstRoot(); item != nullptr; item = item->next) {
            list.push_back(item->caption);
            for (THTMLTreeItem* child = item->firstChild; child != nullptr; child = child->next)
                list.push_back(" " + child->caption);
        }
        return list;
    };
    (void)Show([&](THTMLBuffer& html) {
        auto& tree = html.MakeControl<THTMLTree>(editor, "WMain", false, false, "T");
        HTMLTreeAddSets(html, tree, nullptr, shown, "ItemSet", 33, editor, false, true);
        browser = captions(tree);
        // If the branch or its child is missing, the address stays empty and the mark false, so
        // the expectations fail without following a null pointer.
        if (tree.FirstRoot() != nullptr && tree.FirstRoot()->firstChild != nullptr) {
            branchUrl = tree.FirstRoot()->url;
            marked = tree.FirstRoot()->firstChild->selected;
        }
        auto& all = html.MakeControl<THTMLTree>(editor, "WMain", false, false, "U");
        // Passing true here instead of false brings in the pocket set; "Hidden" still stays out.
        HTMLTreeAddSets(html, all, nullptr, nullptr, "ItemSet", 33, editor, true, true);
        both = captions(all);
    });
    EXPECT_EQ(browser, (std::vector<std::string> { "Sets", " Pumps" }));
    EXPECT_EQ(both, (std::vector<std::string> { "Sets", " Pumps", " Pocket" }));
    EXPECT_TRUE(marked);
    // The parameter has an empty value because this is the address of the branch itself, not of
    // one set.
    EXPECT_NE(branchUrl.find("Editor-33?ItemSet=&QODClass=0&"), std::string::npos) << branchUrl;
}

TEST_F(AttribEditors, BulkActionsOnResourcesTouchOnlyTheirOwnId)
{
    // Lives on the stack, so the attribute folder must let go of it at the end of the test.
    TBulkView resources;
    auto* folder = Add<TNodFolder>(*root, "Ress");
    auto* site = Add<TNodFolder>(*folder, "SiteA");
    auto* inside = Add<TBulkResource>(*site, "R1");
    auto* outside = Add<TBulkResource>(*folder, "R2");
    resources.folder = folder;
    resources.site = site;
    attributes->SetResourceView(&resources);
    // Only R2 gets the extra id 25; R1 keeps the {0} it was created with.
    ASSERT_TRUE(AsSet(outside->ChildById(4))->SetValueText("0;25;"));
    const auto post = [&](std::string_view path, std::string_view body, std::uint8_t level) {
        TWebTestRequest request(*root);
        (void)request.Path(path).Body(body).UserLevel(level).Run();
    };
    // Group 5 to every resource, then taken from those under "SiteA" only.
    post("/System/Attribute/Group/G005", "C_00010009=x", 4);
    // {0, 25} plus 5 gives "0;5;25;": the action adds its own id and leaves the others, even one
    // no group defines.
    EXPECT_EQ(AttribSetText(AsSet(outside->ChildById(4))->Set()), "0;5;25;");
    EXPECT_EQ(AttribSetText(AsSet(inside->ChildById(4))->Set()), "0;5;");
    post("/System/Attribute/Group/G005", "BP_25=SiteA&C_00010010=x", 4);
    // R1 lies under "SiteA" and loses 5, while R2 sits directly in the folder and keeps it.
    EXPECT_EQ(AttribSetText(AsSet(inside->ChildById(4))->Set()), "0;");
    EXPECT_EQ(AttribSetText(AsSet(outside->ChildById(4))->Set()), "0;5;25;");
    // A site name that matches no site changes nothing.
    post("/System/Attribute/Group/G005", "BP_25=Nowhere&C_00010010=x", 4);
    EXPECT_EQ(AttribSetText(AsSet(outside->ChildById(4))->Set()), "0;5;25;");

    // Class 4 to every resource; taken back only where it is still 4.
    post("/System/Attribute/Class/C004", "C_00010011=x", 4);
    EXPECT_EQ(inside->ChildById(7)->GetLong(), 4);
    EXPECT_EQ(outside->ChildById(7)->GetLong(), 4);
    // R2 moves on to class 6, so taking back class 4 must reset R1 to -1 and pass over R2.
    ASSERT_TRUE(outside->ChildById(7)->SetLong(6));
    post("/System/Attribute/Class/C004", "C_00010012=x", 4);
    EXPECT_EQ(inside->ChildById(7)->GetLong(), -1);
    EXPECT_EQ(outside->ChildById(7)->GetLong(), 6);
    // Below the write level nothing changes.
    post("/System/Attribute/Class/C004", "C_00010011=x", 1);
    // R1 has no class at this point, so an accepted post would show up as 4.
    EXPECT_EQ(inside->ChildById(7)->GetLong(), -1);
    attributes->SetResourceView(nullptr);
}

} // namespace
