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
