// The drop-down menu actor: its item records (titles and links kept inside their script strings, the item's
// click posting the page's form), the click statement by target, the selection string of the refresh, and a
// variable item that changes only the node it names, by a POST, at the node's right.

#include "SynActorFixture.h"
#include "html/HTMLBuffer.h"
#include "synoptic/Syn_ActeurMenu.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MenuActors : public TSynActorTest {
protected:
    void MakeNodes() override
    {
        menu = static_cast<TNodWebActMenu*>(page->CreateChild(TNodWebActMenu::StaticClass(), "M1", true));
        pump = TNod::Create(TNodVarBoolean::StaticClass(), "Pump", *values);
        other = TNod::Create(TNodVarBoolean::StaticClass(), "Other", *values);
    }
    void SetUp() override
    {
        TSynActorTest::SetUp();
        page->NumberActors();
    }
    TNodWebActMenuItem* Item(TNod* parent, std::string_view name, int kind)
    {
        auto* item = static_cast<TNodWebActMenuItem*>(
            parent->CreateChild(TNodWebActMenuItem::StaticClass(), std::string(name), true));
        EXPECT_TRUE(item->SetPropLong(TMenuItemProp::Kind, kind));
        return item;
    }

    TNodWebActMenu* menu = nullptr;
    TNod* pump = nullptr;
    TNod* other = nullptr;
};

TEST_F(MenuActors, RecordsStayInTheirStrings)
{
    EXPECT_EQ(menu->Class().Info().code, 539);
    EXPECT_EQ(menu->Width(), 100);
    ASSERT_NE(menu->Items(), nullptr);
    TNodWebActMenuItem* link = Item(menu->Items(), "L", 1);
    ASSERT_TRUE(link->SetPropText(TMenuItemProp::Title, "a\"];alert(1);//</script>"));
    TNodWebActMenuItem* sub = Item(link, "S", 0);
    TNodWebActMenuItem* variable = Item(menu->Items(), "V", 2);
    ASSERT_TRUE(variable->ChildById(TMenuItemProp::Path)->SetValueText(pump->GetRootPath()));
    EXPECT_EQ(sub->GetCaption(), "a\"];alert(1);//</script> -> S");
    THTMLBuffer html;
    EXPECT_EQ(menu->ItemRecord(html, *link, 0, true),
        "[\"|a\\\"];alert(1);\\/\\/<\\/"
        "script>\",\"javascript:WMenuItem0001(\\'C_00040001\\')\",\"\",\"\",\"\",\"_self\"],");
    EXPECT_EQ(menu->ItemRecord(html, *sub, 1, true), "[\"||-\"],");
    EXPECT_EQ(menu->ItemRecord(html, *variable, 2, true),
        "[\"|V\",\"javascript:WChangeVar0001(\\'C_00060001\\',\\'True\\')\",\"\",\"\",\"\",\"_self\"],");
    EXPECT_EQ(menu->ItemRecord(html, *variable, 2, false), "[\"|V\",\"\",\"\",\"\",\"\",\"_self\"],");

    const std::string view = Page(adminSession, *page, 5);
    EXPECT_NE(view.find("kzr_init();"), std::string::npos) << view;
    EXPECT_EQ(view.find("alert(1);//</script>"), std::string::npos);
    EXPECT_NE(view.find("function WChangeVar0001(TheId,TheVal)"), std::string::npos);
    // The refresh finds the selection's input by its id, the library by the name in VarDynRef.
    EXPECT_NE(view.find("name=\"VarDynC_00020001\" id=\"VarDynC_00020001\""), std::string::npos);
    EXPECT_NE(view.find("var VarDynRef=\"VarDynC_00020001\";"), std::string::npos);
    // The refresh: one selection character per shown item.
    ASSERT_TRUE(sub->SetBool(false));
    THTMLBuffer refresh;
    menu->WriteValueScript(refresh, WebStyleRecDefault());
    EXPECT_NE(refresh.ScriptSectionText(TScriptSection::OnLoad).find("if(MyD) MyD.value=\"00\";"), std::string::npos)
        << refresh.ScriptSectionText(TScriptSection::OnLoad);
}

TEST_F(MenuActors, ClickStatementsByTarget)
{
    struct {
        const char* frame;
        const char* script;
    } cases[] = {
        { "_blank",
            "window.open('\\/WEB\\/"
            "LIB.htm-5?ArgScript=a%26b','L','height=800,width=800,toolbar=true,resizable=yes');" },
        { "_top", "top.location.href='\\/WEB\\/LIB.htm-5?ArgScript=a%26b';" },
        { "_self", "document.location.href='\\/WEB\\/LIB.htm-5?ArgScript=a%26b';" },
        { "Right",
            "var MyLink='\\/WEB\\/LIB.htm-5?ArgScript=a%26b';if (document.Right) {Right.document.location.href=MyLink;}"
            "else {WFrameSearch('Right').src=MyLink;}" },
        { "x;alert(1)", "" },
    };
    TNodWebActMenuItem* link = Item(menu->Items(), "L", 1);
    ASSERT_TRUE(link->SetPropText(TMenuItemProp::Link, "/WEB/LIB.htm-5"));
    ASSERT_TRUE(link->SetPropText(TMenuItemProp::Param, "a&b"));
    THTMLBuffer html;
    for (const auto& c : cases) {
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Frame, c.frame));
        std::string script;
        menu->GetEventScript(html, 4, script);
        EXPECT_EQ(script, c.script) << c.frame;
    }
    // A statement that would pass 255 characters is not cut inside its string: the link goes nowhere. Its
    // parameter of 100 "/" codes as 300 characters; 20 of them still fit.
    ASSERT_TRUE(link->SetPropText(TMenuItemProp::Frame, "_top"));
    for (const auto& [param, fits] : { std::pair { std::string(100, '/'), false }, { std::string(20, '/'), true } }) {
        ASSERT_TRUE(link->SetPropText(TMenuItemProp::Param, param));
        std::string script;
        menu->GetEventScript(html, 4, script);
        EXPECT_EQ(!script.empty(), fits) << script;
        if (fits) {
            EXPECT_EQ(script.substr(script.size() - 2), "';");
        }
    }
    std::string script = "x";
    menu->GetEventScript(html, 5, script);
    EXPECT_EQ(script, "");
    ASSERT_TRUE(link->SetPropBool(TMenuItemProp::Enabled, false));
    menu->GetEventScript(html, 4, script);
    EXPECT_EQ(script, "");
}

TEST_F(MenuActors, AVariableItemChangesOnlyItsNodeByAPost)
{
    TNodWebActMenuItem* variable = Item(menu->Items(), "V", 2);
    ASSERT_TRUE(variable->ChildById(TMenuItemProp::Path)->SetValueText(pump->GetRootPath()));
    (void)Page(operSession, *page, 5, "C_00040001=True");
    EXPECT_FALSE(pump->GetBool()) << "a GET changed it";
    (void)Page(operSession, *page, 5, {}, "WSynRev=" + Revision() + "&C_00040001=True");
    EXPECT_TRUE(pump->GetBool());
    // A position without a variable item, a value that is no Boolean text: nothing.
    (void)Page(operSession, *page, 5, {}, "WSynRev=" + Revision() + "&C_00090001=True&C_00040001=maybe");
    EXPECT_TRUE(pump->GetBool());
    EXPECT_FALSE(other->GetBool());
    // Not at a node the user may not write.
    TNod* locked = TNod::Create(TNodVarBoolean::StaticClass(), "Locked", *plant);
    ASSERT_TRUE(variable->ChildById(TMenuItemProp::Path)->SetValueText(locked->GetRootPath()));
    (void)Page(operSession, *page, 5, {}, "WSynRev=" + Revision() + "&C_00040001=True");
    EXPECT_FALSE(locked->GetBool());
    (void)Page(adminSession, *page, 5, {}, "WSynRev=" + Revision() + "&C_00040001=True");
    EXPECT_TRUE(locked->GetBool());
}

} // namespace

namespace {

// A page holding a menu and its items is saved and read back whole (the export and import of the explorer).
TEST_F(MenuActors, APageWithItsMenuReadsBack)
{
    TNodWebActMenuItem* variable = Item(menu->Items(), "V", 2);
    ASSERT_TRUE(variable->SetPropText(TMenuItemProp::Title, "Pump switch"));
    TBuffer saved(0, 256);
    ASSERT_TRUE(page->WriteQOD(saved, true));
    TNod* copy = page->Parent()->ImportChild(saved, "SYN_2", false);
    ASSERT_NE(copy, nullptr);
    auto* menuCopy = copy->ChildByName("M1") != nullptr ? copy->ChildByName("M1")->As<TNodWebActMenu>() : nullptr;
    ASSERT_NE(menuCopy, nullptr);
    ASSERT_EQ(menuCopy->ShownItems().size(), 1u);
    EXPECT_EQ(menuCopy->ShownItems()[0]->Title(), "Pump switch");
    EXPECT_EQ(menuCopy->ShownItems()[0]->Kind(), 2);
}

} // namespace

namespace {

// Made as the page's export tool makes it (without the creation of a running tree), the same.
TEST_F(MenuActors, AMenuMadeOutsideARunningTreeReadsBack)
{
    TNod* desk = TNod::Create(TNodSynoptique::StaticClass(), "Desk", *root);
    auto* made = static_cast<TNodWebActMenu*>(TNod::Create(TNodWebActMenu::StaticClass(), "M1", *desk));
    ASSERT_NE(made->Items(), nullptr);
    TNod* item = TNod::Create(TNodWebActMenuItem::StaticClass(), "V", *made->Items());
    ASSERT_TRUE(item->SetPropLong(TMenuItemProp::Kind, 2));
    TBuffer saved(0, 256);
    ASSERT_TRUE(desk->WriteQOD(saved, true));
    TNod* copy = page->Parent()->ImportChild(saved, "Desk2", false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->ChildByName("M1"), nullptr);
}

} // namespace

namespace {

// The items folder's page: its rows in pre-order with their kinds, links and marks; the row operations, the
// new entry and the drags come only by a post of an installer who may write the item, and never leave the
// folder; the item page shows the rows of its kind.
class MenuStructure : public MenuActors {
protected:
    void SetUp() override
    {
        MenuActors::SetUp();
        folder = menu->Items();
        ASSERT_NE(folder, nullptr);
        link = Item(folder, "L", 1);
        EXPECT_TRUE(link->SetPropText(TMenuItemProp::Title, "Pumps <b>"));
        EXPECT_TRUE(link->SetPropText(TMenuItemProp::Link, "/WEB/LIB.htm-5"));
        separator = Item(link, "S", 0);
        variable = Item(folder, "V", 2);
        EXPECT_TRUE(variable->SetPropBool(TMenuItemProp::Enabled, false));
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (TNodWebActMenuItem* item : folder->AllItems()) names.push_back(item->GetName());
        return names;
    }
    // The page's text with its blanks as blanks.
    std::string Plain(std::uint32_t session, TNod& node, std::int32_t mode = 0)
    {
        std::string text = Page(session, node, mode);
        for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
            text.replace(at, 6, " ");
        return text;
    }
    std::string Post(std::int32_t mode, TNod& item, std::uint32_t session = 0)
    {
        return Page(session != 0 ? session : adminSession, *folder, mode, UrlParam("ITEM", item.GetRootPath()), "x=1");
    }
    TNodWebActMenuFolderItem* folder = nullptr;
    TNodWebActMenuItem* link = nullptr;
    TNodWebActMenuItem* separator = nullptr;
    TNodWebActMenuItem* variable = nullptr;
};

TEST_F(MenuStructure, TheRowsInPreOrder)
{
    const std::string text = Plain(adminSession, *folder);
    EXPECT_NE(text.find("Items Structure &quot;M1&quot;"), std::string::npos) << text;
    const std::size_t top = text.find("Items Directory");
    const std::size_t first = text.find("Pumps &lt;b&gt;</td><td>HyperLink Item</td><td nowrap>/WEB/LIB.htm-5</td>");
    const std::size_t second = text.find("S</td><td>Separator Item</td>");
    const std::size_t third = text.find("V</td><td>Variable item</td>");
    ASSERT_NE(top, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(top, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // The separator below the link is indented; the disabled item has its visible mark only.
    EXPECT_NE(text.find("<td nowrap>   Pumps"), std::string::npos);
    EXPECT_NE(text.find("<td nowrap>      S</td>"), std::string::npos);
    const std::string row = text.substr(third, text.find("</tr>", third) - third);
    EXPECT_EQ(row.find("alt=\"Enabled\""), std::string::npos) << row;
    EXPECT_NE(row.find("alt=\"Visible\""), std::string::npos) << row;
    EXPECT_NE(row.find("Cancel: V"), std::string::npos) << row;
    // Not for an operator.
    EXPECT_EQ(Plain(operSession, *folder).find("Items Structure"), std::string::npos);
    // The menu's parameter page opens it, counting every item, shown or not.
    ASSERT_TRUE(variable->SetBool(false));
    const std::string parameters = Plain(adminSession, *menu);
    EXPECT_NE(parameters.find("Items Structure (3)</A>"), std::string::npos)
        << parameters.substr(parameters.find("Items"), 200);
}

TEST_F(MenuStructure, RowOperationsArePostsOfAnInstaller)
{
    struct TCase {
        std::int32_t mode;
        TNod* item;
        std::vector<std::string> after;
    };
    // Up and down among the siblings only; the duplicate stands right after its item, named afresh; the
    // delete takes the sub-items too.
    const std::vector<TCase> cases = {
        { TMenuFolderPage::MoveUp, variable, { "V", "L", "S" } },
        { TMenuFolderPage::MoveUp, variable, { "V", "L", "S" } },
        { TMenuFolderPage::MoveDown, variable, { "L", "S", "V" } },
        { TMenuFolderPage::Duplicate, variable, { "L", "S", "V", "ITEM_1" } },
        { TMenuFolderPage::Duplicate, link, { "L", "S", "ITEM_2", "S", "V", "ITEM_1" } },
        { TMenuFolderPage::Delete, link, { "ITEM_2", "S", "V", "ITEM_1" } },
    };
    for (const TCase& c : cases) {
        const std::vector<std::string> before = Names();
        // A GET, an operator's post: nothing.
        (void)Page(adminSession, *folder, c.mode, UrlParam("ITEM", c.item->GetRootPath()));
        (void)Post(c.mode, *c.item, operSession);
        root->ReapDoomed();
        EXPECT_EQ(Names(), before) << "mode " << c.mode;
        const std::string text = Post(c.mode, *c.item);
        // The answer lists the items as they are after the operation, before the deleted ones are freed.
        EXPECT_EQ(Names(), c.after) << "mode " << c.mode;
        root->ReapDoomed();
        EXPECT_EQ(Names(), c.after) << "mode " << c.mode;
        EXPECT_NE(text.find("Items&nbsp;Structure"), std::string::npos);
    }
    // An item of another menu, a node that is no item: nothing.
    auto* otherMenu = Add<TNodWebActMenu>("M2");
    TNodWebActMenuItem* stranger = Item(otherMenu->Items(), "X", 1);
    const std::vector<std::string> before = Names();
    (void)Post(TMenuFolderPage::Delete, *stranger);
    (void)Post(TMenuFolderPage::Delete, *pump);
    root->ReapDoomed();
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(otherMenu->Items()->AllItems().size(), 1u);
    EXPECT_NE(pump->Parent(), nullptr);
}

TEST_F(MenuStructure, TheNewEntryGoesUnderTheCurrentItem)
{
    // Under the folder without a current item; under the item a row's link names (its position + 1).
    (void)Page(operSession, *folder, 0, {}, "BP_13=1");
    (void)Page(adminSession, *folder, 0, "BP_13=1");
    EXPECT_EQ(Names(), (std::vector<std::string> { "L", "S", "V" }));
    (void)Page(adminSession, *folder, 0, {}, "BP_13=1");
    EXPECT_EQ(Names(), (std::vector<std::string> { "L", "S", "V", "ITEM_1" }));
    const std::string text = Page(adminSession, *folder, TMenuFolderPage::OpenItem, "ITEM=C_00000002", "BP_13=1");
    EXPECT_EQ(Names(), (std::vector<std::string> { "L", "S", "ITEM_2", "V", "ITEM_1" }));
    TNodWebActMenuItem* made = folder->AllItems()[2];
    EXPECT_EQ(made->Parent(), link);
    EXPECT_EQ(made->Title(), "ITEM_2");
    EXPECT_EQ(made->Kind(), 1);
    EXPECT_TRUE(made->GetBool());
    EXPECT_EQ(made->Frame(), "_parent");
    // The page opens the new item's own page.
    EXPECT_NE(text.find("WFrame_ITEM_2"), std::string::npos) << text;
}

TEST_F(MenuStructure, DragsStayInsideTheFolder)
{
    const auto drag = [&](TNod& source, TNod& target) {
        (void)Page(adminSession, *folder, 0, {},
            UrlParam("WLVID", "|WDDV=" + source.GetRootPath() + ";" + target.GetRootPath() + "|"));
    };
    drag(*variable, *link);
    EXPECT_EQ(variable->Parent(), link);
    drag(*variable, *folder);
    EXPECT_EQ(variable->Parent(), folder);
    // Into itself or its own sub-items, out of the folder, a node that is no item: nothing moves.
    drag(*link, *separator);
    drag(*link, *values);
    drag(*pump, *folder);
    drag(*folder, *link);
    EXPECT_EQ(link->Parent(), folder);
    EXPECT_EQ(pump->Parent(), values);
    EXPECT_EQ(folder->Parent(), menu);
}

TEST_F(MenuStructure, TheItemPageShowsTheRowsOfItsKind)
{
    struct TCase {
        TNodWebActMenuItem* item;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    ASSERT_TRUE(variable->SetPropText(TMenuItemProp::Frame, "_blank"));
    const std::vector<TCase> cases = {
        { link, { "Item &quot;Pumps &lt;b&gt;&quot;", "HyperLink Item", "Parameters", "Dominant Mode", "Enabled" },
            { "Object Address", "URL Active Icon", "New Window Height" } },
        { separator, { "Separator Item" }, { "Legend", "Enabled", "Parameters", "Object Address" } },
        { variable, { "URL Active Icon", "URL Inactive Icon", "Object Address", "New Window Height" },
            { "Dominant Mode", "Parameters" } },
    };
    for (const TCase& c : cases) {
        const std::string text = Plain(adminSession, *c.item);
        for (const std::string& shown : c.shown) EXPECT_NE(text.find(shown), std::string::npos) << shown;
        for (const std::string& hidden : c.hidden) EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    }
    // The kind select posts the property; an operator sees nothing and changes nothing.
    const std::string kind = separator->ChildById(TMenuItemProp::Kind)->GetRootPath();
    (void)Page(operSession, *separator, 0, {}, UrlParam("x", "1") + UrlParam(kind, "2"));
    EXPECT_EQ(separator->Kind(), 0);
    EXPECT_EQ(Plain(operSession, *separator).find("Separator Item"), std::string::npos);
    (void)Page(adminSession, *separator, 0, {}, UrlParam("x", "1") + UrlParam(kind, "2"));
    EXPECT_EQ(separator->Kind(), 2);
}

} // namespace
