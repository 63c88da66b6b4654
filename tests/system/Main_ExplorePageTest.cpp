// The object explorer of a started program, through the web server's own dispatch: the page, every
// action of its table and forms, the rules that every change is a POST by a user who may write both
// places, the QK2 export and an import that is whole or nothing.

#include "system/Main_ExplorePage.h"

#include "html/HTMLTree.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2Time.h"
#include "kernel/K2Version.h"
#include "system/Nod_System.h"
#include "system/ShellPages.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"
#include "web/Srv_User.h"
#include "web/WebTestPage.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The highest user level these tests log in with. Level 3 already gets an empty page, and a node
// whose write level is 5 is out of reach even for this user.
constexpr std::uint8_t kAdmin = 4;

// A node whose property table says that "Serial" is not written (its flags) and that "Code" is a secret
// (its name says nothing of it).
class TExplorePanel : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TExplorePanel);
    // The defaults of both fields are texts the property test searches for in the page: 4711 must
    // be there, Code-2468 must not.
    std::int32_t serial = 4711;
    std::string code = "Code-2468";
};

// The two flag bytes differ in bit 0x20 alone, and the property without it is the one the page
// must show with no input field. The secret is marked by its own call, not by the flags.
constinit const TNodPropDecl TExplorePanel::kProps[] = {
    NodProp(1, "Serial", TNodPropVirtualLong::StaticClass, 0x97).Member<&TExplorePanel::serial>(),
    NodProp(2, "Code", TNodPropVirtualString::StaticClass, 0xB7).Member<&TExplorePanel::code>().Secret(),
};
DORVAN_NOD_CLASS_DEF(TExplorePanel, TNodFolder, ClassInfoDefault(0, 9401))

class ExplorePageTest : public ShellTest {
protected:
    // Each test starts from the same small tree: :Work with the folders A, B and C in that order,
    // and :Work.B.Text holding "kept value". The order matters, since the tests compare the whole
    // list of names, and the text tells later whether B or a copy of it came through whole.
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        work = root->CreateChild(TNodFolder::StaticClass(), "Work", true);
        ASSERT_NE(work, nullptr);
        for (const char* name : { "A", "B", "C" }) (void)work->CreateChild(TNodFolder::StaticClass(), name, true);
        auto* text = work->ChildByName("B")->CreateChild(TNodVarString::StaticClass(), "Text", true);
        ASSERT_TRUE(text->SetValueText("kept value"));
    }

    // Sends one explorer request and gives back the page. Without a body it is a GET, with one a
    // POST, so a test picks the method by the last text it passes. The extra query follows the
    // page's own key: "Replace=1" is sent as "Explore&Replace=1".
    TShellPage Explore(std::string_view path, std::string_view extraQuery = {}, std::string_view body = {},
        std::uint8_t level = kAdmin)
    {
        std::string query = "Explore";
        if (!extraQuery.empty()) query += "&" + std::string(extraQuery);
        return ShellPage(*root, path, level, body, query);
    }
    // A POST of the page's form with nothing but the URL (the table's picture buttons post the form).
    TShellPage PostItem(
        std::int32_t subPage, std::string_view item, std::string_view extra = {}, std::uint8_t level = kAdmin)
    {
        // The action travels in the address: sub-page 1 with item :Work.C and extra "UpDown=5"
        // asks for /Work-1 with "Explore&ITEM=:Work.C&UpDown=5". The body "WLVID=" carries no
        // choice, it is there to make the request a POST.
        std::string query = "ITEM=" + std::string(item);
        if (!extra.empty()) query += "&" + std::string(extra);
        return Explore("/Work-" + std::to_string(subPage), query, "WLVID=", level);
    }
    // Names in sibling order, so that a move shows as well as a new or a lost child. Without an
    // argument it lists :Work.
    std::vector<std::string> Children(TNod* node = nullptr) const
    {
        std::vector<std::string> names;
        node = node != nullptr ? node : work;
        for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
            names.push_back(child->GetName());
        return names;
    }
    // Builds a multipart form body with a single file part named Import. The line break before the
    // closing boundary belongs to the boundary and not to the file, so the server must get back
    // exactly the bytes given here. The file name is a full Windows path, as some browsers send
    // it.
    static std::string Upload(std::string_view bytes)
    {
        return "------DorvanTest\r\nContent-Disposition: form-data; name=\"Import\"; filename=\"C:\\x\\Work.QK2\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n"
            + std::string(bytes) + "\r\n------DorvanTest--\r\n";
    }
    // Posts the export button of a node and returns the file's bytes. The check does not stop the
    // test, so a failed export shows here first and then in whatever uses the bytes.
    std::string ExportOf(std::string_view path)
    {
        const TShellPage page = Explore(path, {}, "BP_1=");
        EXPECT_THAT(page.attachment, HasSubstr(".QK2"));
        return page.bytes;
    }

    // These three are set in SetUp and point into the started program; the fixture deletes none of
    // them.
    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNod* work = nullptr;
};

TEST_F(ExplorePageTest, ThePageShowsTheNodeAndItsChildrenToTheAdministratorOnly)
{
    const std::string page = Explore("/Work").bytes;
    EXPECT_THAT(page, HasSubstr("Object Exploration &quot;:Work&quot;"));
    EXPECT_THAT(page, HasSubstr("Children (3)"));
    EXPECT_THAT(page, HasSubstr("data-name=\"B\""));
    EXPECT_THAT(page, HasSubstr("name=\"C_00010001\"")) << "the name is editable";
    EXPECT_THAT(page, HasSubstr("name=\"upform\""));
    EXPECT_THAT(page, HasSubstr("name=\"BP_19\"")) << "the return button";
    EXPECT_EQ(Explore("/Work", {}, {}, 3).bytes, "") << "below the administrator nothing is written";
}

TEST_F(ExplorePageTest, RowsAreNumberedAsWideAsTheirCount)
{
    EXPECT_THAT(Explore("/Work").bytes, HasSubstr("<td align=center>3</td>"));
    // Three folders and nine more make twelve rows, so the numbers need two digits and the first
    // row turns from 1 into 01.
    for (int i = 0; i < 9; ++i) (void)work->CreateChild(TNodFolder::StaticClass(), "N" + std::to_string(i), true);
    const std::string page = Explore("/Work").bytes;
    EXPECT_THAT(page, HasSubstr("<td align=center>01</td>"));
    EXPECT_THAT(page, HasSubstr("<td align=center>12</td>"));
}

TEST_F(ExplorePageTest, TheRootHasNoReturnNoExportButtonNoImportAndAPlainLabel)
{
    const std::string page = Explore("/").bytes;
    EXPECT_THAT(page, HasSubstr("Object Exploration &quot;:&quot;"));
    EXPECT_THAT(page, Not(HasSubstr("name=\"BP_19\"")));
    EXPECT_THAT(page, Not(HasSubstr("name=\"upform\"")));
    EXPECT_THAT(page, Not(HasSubstr("name=\"C_00010001\"")));
    EXPECT_THAT(page, Not(HasSubstr("value=\"Export\"")));
}

TEST_F(ExplorePageTest, ItemActionsAreDoneForAPostOnlyAndNeverForAGet)
{
    struct TCase {
        std::int32_t subPage;
        const char* extra;
        std::vector<std::string> after;
    };
    // The cases run on one tree, each from the order the last one left, so they can't be
    // reordered. C goes up one place (A C B), down again (A B C), then up by five, which stops at
    // the top (C A B). Sub-page 3 copies B to the end as Nod_1, and sub-page 4 deletes C.
    for (const TCase& c : { TCase { 1, "", { "A", "C", "B" } }, TCase { 2, "", { "A", "B", "C" } },
             TCase { 1, "UpDown=5", { "C", "A", "B" } }, TCase { 3, "", { "C", "A", "B", "Nod_1" } },
             TCase { 4, "", { "A", "B", "Nod_1" } } }) {
        // The copy takes B and not C because B has a child: the check after the loop looks for
        // Text inside the copy.
        const std::string item = c.subPage == 4 ? ":Work.C" : c.subPage == 3 ? ":Work.B" : ":Work.C";
        const std::vector<std::string> before = Children();
        // A GET of the same address (a link, a reload, the back button) changes nothing.
        const TShellPage get = Explore("/Work-" + std::to_string(c.subPage), "ITEM=" + item + "&" + c.extra);
        EXPECT_EQ(Children(), before) << c.subPage;
        EXPECT_THAT(get.bytes, HasSubstr("Object Exploration"));
        const TShellPage post = PostItem(c.subPage, item, c.extra);
        EXPECT_EQ(Children(), c.after) << c.subPage << " " << c.extra;
        EXPECT_THAT(post.bytes, HasSubstr("Object Exploration")) << "the page follows the action";
        // If the form's address kept the item, the next button pressed on this page would repeat
        // the move, copy or delete.
        EXPECT_THAT(post.bytes, HasSubstr("/Work?Explore=&amp;\" OnSubmit")) << "the page's form is without the item";
    }
    EXPECT_EQ(work->ChildByName("Nod_1")->ChildByName("Text")->GetValueText(), "kept value") << "a whole copy";
}

TEST_F(ExplorePageTest, ActionsNeedTheWriteLevelOfTheItemAndOfItsParent)
{
    auto* locked = static_cast<TTestPage*>(work->CreateChild(TTestPage::StaticClass(), "Locked", true));
    locked->writeLevel = 5; // nobody may write it
    (void)locked->CreateChild(TNodFolder::StaticClass(), "Inside", true);
    // Move up, copy and delete in turn. Locked stands last, so a move would change the order, a
    // copy would add a name and a delete would drop one; the one list below rules out all three.
    for (std::int32_t subPage : { 1, 3, 4 }) (void)PostItem(subPage, ":Work.Locked");
    EXPECT_EQ(Children(), (std::vector<std::string> { "A", "B", "C", "Locked" }));
    // Below a node nobody may write, its children are out of reach too (the parent is the other place).
    (void)Explore("/Work/Locked-4", "ITEM=:Work.Locked.Inside", "WLVID=");
    EXPECT_EQ(Children(locked), (std::vector<std::string> { "Inside" }));
    (void)Explore("/Work/Locked", {}, std::string("C_00010001=Renamed"));
    // The name field is held to the same rule: a posted rename of a node the user may not write is
    // dropped.
    EXPECT_EQ(locked->GetName(), "Locked");
    const std::string page = Explore("/Work/Locked").bytes;
    EXPECT_THAT(page, Not(HasSubstr("name=\"upform\""))) << "no import into it";
    // Items that are not children of the explored node, or built in, are left alone.
    (void)Explore("/Work/A-4", "ITEM=:Work.B", "WLVID=");
    (void)Explore("/-4", "ITEM=:System", "WLVID=");
    EXPECT_NE(root->FindPath(":Work.B"), nullptr);
    EXPECT_NE(root->FindPath(":System"), nullptr);
}

TEST_F(ExplorePageTest, ANewFolderComesFromAPostUnderTheFirstFreeName)
{
    (void)Explore("/Work", "BP_13=1");
    EXPECT_EQ(Children().size(), 3u) << "a GET makes nothing";
    (void)Explore("/Work", {}, "BP_13=New%20folder");
    (void)Explore("/Work", {}, "BP_13=New%20folder");
    // The posted text is just the button's caption and does not become the name. The second post
    // finds Nod_1 taken and goes on to Nod_2.
    EXPECT_EQ(Children(), (std::vector<std::string> { "A", "B", "C", "Nod_1", "Nod_2" }));
    EXPECT_TRUE(work->ChildByName("Nod_2")->IsOfClass(TNodFolder::StaticClass()));
    EXPECT_THAT(Explore("/Work/B/Text").bytes, Not(HasSubstr("New folder"))) << "no folder below a variable";
}

// The resource folder's page offers the catalogue's classes; a POST makes one under the folder's next name,
// wherever the class's field comes among the posted fields.
TEST_F(ExplorePageTest, ANewResourceComesFromAPostInAResourceFolder)
{
    TNod* folder = root->FindPath(":vexo.RESS");
    ASSERT_NE(folder, nullptr);
    const std::string page = Explore("/vexo/RESS").bytes;
    EXPECT_THAT(page, HasSubstr("<option value=\"558\">"));
    EXPECT_THAT(page, HasSubstr("<option value=\"620\">D.I.Y.</option>"));
    EXPECT_THAT(page, HasSubstr("name=\"BP_14\""));
    EXPECT_THAT(Explore("/Work").bytes, Not(HasSubstr("BP_14"))) << "resources only in resource folders";
    (void)Explore("/vexo/RESS", "C_00010003=558&BP_14=1");
    EXPECT_EQ(folder->ChildByName("R00001"), nullptr) << "a GET makes nothing";
    (void)Explore("/vexo/RESS", {}, "C_00010003=558&BP_14=New%20resource");
    (void)Explore("/vexo/RESS", {}, "BP_14=New%20resource&C_00010003=559");
    ASSERT_NE(folder->ChildByName("R00001"), nullptr);
    ASSERT_NE(folder->ChildByName("R00002"), nullptr);
    // The two posts send the class before and after the button's field. A handler that acted on
    // the button before it had read the whole form would miss the class in the second one.
    EXPECT_EQ(folder->ChildByName("R00001")->GetClassCode(), 558);
    EXPECT_EQ(folder->ChildByName("R00002")->GetClassCode(), 559);
    // The resource base itself and codes of other classes are refused, and the page says so.
    for (const char* code : { "62", "2", "x" })
        EXPECT_THAT(Explore("/vexo/RESS", {}, std::string("C_00010003=") + code + "&BP_14=1").bytes,
            HasSubstr("Error: the resource was refused"))
            << code;
    // R00003 is the next name in the row, so it would exist had one of the three refused codes
    // made a resource.
    EXPECT_EQ(folder->ChildByName("R00003"), nullptr);
}

TEST_F(ExplorePageTest, RenameTakesACleanFreeNameFromAPostOnly)
{
    TNod* a = work->ChildByName("A");
    (void)Explore("/Work/A", "C_00010001=FromGet");
    EXPECT_EQ(a->GetName(), "A") << "a GET renames nothing";
    (void)Explore("/Work/A", {}, "C_00010001=b");
    EXPECT_EQ(a->GetName(), "A") << "a sibling bears it, ignoring case";
    (void)Explore("/Work/A", {}, "C_00010001=");
    EXPECT_EQ(a->GetName(), "A");
    (void)Explore("/Work/A", {}, "C_00010001=New%20Name%2Ewith%2Ea%20long%20tail");
    // The posted name decodes to "New Name.with.a long tail", 25 characters, of which at most 19
    // are kept. Dots separate the names in a node path, so a name holding one could not be found
    // by its path.
    EXPECT_EQ(a->GetName().size(), 19u);
    EXPECT_EQ(a->Parent(), work);
    EXPECT_NE(work->ChildByName(a->GetName()), nullptr);
}

TEST_F(ExplorePageTest, ThePublicBoxSetsAndClearsTheFlag)
{
    // The form sends 0 in any case and adds 1 when the box is ticked. An unticked box sends
    // nothing by itself, so the lone 0 is what tells the server to clear the flag.
    TNod* text = root->FindPath(":Work.B.Text");
    (void)Explore("/Work/B/Text", {}, "C_00010002=0&C_00010002=1");
    EXPECT_TRUE(text->HasAttrib(kAttrEnabled));
    (void)Explore("/Work/B/Text", {}, "C_00010002=0");
    EXPECT_FALSE(text->HasAttrib(kAttrEnabled));
}

TEST_F(ExplorePageTest, TheExportIsAnAttachmentNamedAfterTheStationAndThePath)
{
    // Quotes and a slash would break the attachment's header or the file name. Each becomes an
    // underscore: Site "North"/2 gives Site _North__2, with two underscores in a row for the
    // closing quote and the slash.
    SetKernelIdentityText("Site \"North\"/2");
    const TShellPage page = Explore("/Work/B", {}, "BP_1=");
    ASSERT_FALSE(page.attachment.empty());
    EXPECT_THAT(page.attachment, ::testing::MatchesRegex("[0-9]{4}_[0-9]{2}_[0-9]{2} Site _North__2-Work.B\\.QK2"));
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1024, 0);
    container.AddStr(page.bytes);
    ASSERT_TRUE(container.Unpack());
    QodValue first;
    container.Body()->Seek(0);
    // The first value in the file is the exported node itself, so an import can tell from it which
    // child to replace.
    ASSERT_TRUE(QodPeek(*container.Body(), first));
    EXPECT_EQ(first.name, "B");
    EXPECT_EQ(NodExportName({}), "Site _North__2") << "the root's export: the identity alone";
    EXPECT_THAT(Explore("/", {}, "BP_1=").attachment, ::testing::MatchesRegex("[0-9_]{10} Site _North__2\\.QK2"));
}

TEST_F(ExplorePageTest, ImportAddsUnderAFreeNameOrReplacesInPlace)
{
    // Exported before the text is changed, so "kept value" marks what came from the file and
    // "changed" what was left alone.
    const std::string exported = ExportOf("/Work/B");
    EXPECT_TRUE(root->FindPath(":Work.B.Text")->SetValueText("changed"));
    // Add: B exists, so the copy comes as Nod_1 and B is untouched.
    (void)Explore("/Work", {}, Upload(exported));
    EXPECT_EQ(Children(), (std::vector<std::string> { "A", "B", "C", "Nod_1" }));
    EXPECT_EQ(root->FindPath(":Work.Nod_1.Text")->GetValueText(), "kept value");
    EXPECT_EQ(root->FindPath(":Work.B.Text")->GetValueText(), "changed");
    // Replace: B is reloaded in its place, no new child.
    (void)Explore("/Work", "Replace=1", Upload(exported));
    EXPECT_EQ(Children(), (std::vector<std::string> { "A", "B", "C", "Nod_1" }));
    EXPECT_EQ(root->FindPath(":Work.B.Text")->GetValueText(), "kept value");
    // A GET never imports (there is no file in a GET, whatever the query says).
    (void)Explore("/Work", "Replace=1");
    EXPECT_EQ(Children().size(), 4u);
}

TEST_F(ExplorePageTest, AReplacingImportNeedsTheRightToWriteTheChildItReplaces)
{
    auto* locked = static_cast<TTestPage*>(work->CreateChild(TTestPage::StaticClass(), "Locked", true));
    // The export is taken before the lock, so the import is the one step the lock can stop.
    const std::string exported = ExportOf("/Work/Locked");
    locked->writeLevel = 5;
    const std::string page = Explore("/Work", "Replace=1", Upload(exported)).bytes;
    // The pointer is compared, because a node freed and made again under the same name would pass
    // a check by name.
    EXPECT_EQ(work->ChildByName("Locked"), locked);
    EXPECT_EQ(Children().size(), 4u);
    EXPECT_THAT(page, HasSubstr("not allowed"));
    // Nor a built-in node, whatever the user.
    const std::string system = ExportOf("/System/Pref");
    TNod* pref = root->FindPath(":System.Pref");
    (void)Explore("/System", "Replace=1", Upload(system));
    EXPECT_EQ(root->FindPath(":System.Pref"), pref);
}

TEST_F(ExplorePageTest, AnImportThatFailsChangesNothingAndSaysWhy)
{
    const std::string good = ExportOf("/Work/B");
    std::string damaged = good;
    // The XOR with a nonzero value is sure to change the byte, whatever the export holds at that
    // place.
    damaged[damaged.size() / 2] ^= 0x55;
    std::string otherKey;
    {
        TQK2 container(kQK2BodyQod, "AnotherKey", kQK2Aes, 1024, 0);
        ASSERT_TRUE(work->ChildByName("B")->SaveToQK2(container, true));
        otherKey = container.ToString();
    }
    std::string later;
    {
        // This file has the right key and whole contents; its stamp, version 9.0.0 dated 2030, is
        // all that can get it refused.
        TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1024, 0);
        container.SetStamp(TextToSeconds("01/02/2030", kDateDay), "9.0.0", kStageBeta);
        ASSERT_TRUE(work->ChildByName("B")->SaveToQK2(container, true));
        later = container.ToString();
    }
    struct TCase {
        std::string bytes;
        const char* says;
    };
    for (const TCase& c : { TCase { damaged, "damaged" }, TCase { good.substr(0, good.size() - 9), "damaged" },
             TCase { otherKey, "another key" }, TCase { later, "Later Version" },
             TCase { "plain text, not a container", "not a QK2" } }) {
        // Each of the five files is tried as an addition and as a replacement. A refused import
        // must leave the tree as it was, so all ten can share one tree and expect the same result.
        for (const char* mode : { "", "Replace=1" }) {
            const std::string page = Explore("/Work", mode, Upload(c.bytes)).bytes;
            EXPECT_EQ(Children(), (std::vector<std::string> { "A", "B", "C" })) << c.says;
            EXPECT_EQ(root->FindPath(":Work.B.Text")->GetValueText(), "kept value") << c.says;
            EXPECT_THAT(page, HasSubstr("id=\"ImportNote\"")) << c.says;
            EXPECT_THAT(page, HasSubstr(c.says));
        }
    }
}

TEST_F(ExplorePageTest, TheValueExportIsTheValueAndAPasswordStaysMasked)
{
    const TShellPage text = Explore("/Work/B/Text", {}, "BP_2=");
    EXPECT_THAT(text.attachment, ::testing::EndsWith(" Nod_Text.Txt"));
    EXPECT_EQ(text.bytes, "kept value");
    TNodUser* admin = UsersFolder()->AdminUser();
    admin->SetPassword("Secret-Pass-1");
    const std::string adminPath = "/System/User/" + admin->GetName();
    // The mask has eight stars for a password of 13 characters, so it does not give the length
    // away.
    EXPECT_EQ(Explore(adminPath + "/PSW", {}, "BP_2=").bytes, "********");
    for (const std::string& path : { adminPath, adminPath + "/PSW", std::string("/System/User") })
        EXPECT_THAT(Explore(path).bytes, Not(HasSubstr("Secret-Pass-1"))) << path;
}

// What a class's property table says holds in the explorer: a secret is never shown nor exported, only a
// new one may be typed; a property its flags do not let be written is shown without a field.
TEST_F(ExplorePageTest, TheExplorerFollowsThePropertyTablesFlagsAndSecrets)
{
    auto* panel = static_cast<TExplorePanel*>(work->CreateChild(TExplorePanel::StaticClass(), "Panel", true));
    ASSERT_NE(panel, nullptr);
    const std::string page = Explore("/Work/Panel").bytes;
    EXPECT_THAT(page, Not(HasSubstr("Code-2468")));
    // The input is named after the property's full path, which is how a post says what value it
    // sets.
    EXPECT_THAT(page, HasSubstr("type=\"password\" name=\":Work.Panel.Code\""));
    EXPECT_THAT(page, HasSubstr("4711"));
    EXPECT_THAT(page, Not(HasSubstr("name=\":Work.Panel.Serial\"")));
    EXPECT_EQ(Explore("/Work/Panel/Code", {}, "BP_2=").bytes, "********");
}

TEST_F(ExplorePageTest, APasswordInputLeftEmptyKeepsThePassword)
{
    TNodUser* user = UsersFolder()->CreateUser("Operator", TUserLevel::User);
    user->SetPassword("Op-Secret-7");
    const std::string field = user->GetRootPath() + ".PSW";
    const std::string path = "/System/User/" + user->GetName();
    EXPECT_THAT(Explore(path).bytes, HasSubstr("type=\"password\" name=\"" + field + "\""));
    (void)Explore(path, {}, field + "=&BP_12=");
    // The page never fills in the stored password, so saving it for any other change sends this
    // field empty. Taking that as a new value would wipe the password.
    EXPECT_TRUE(user->PasswordEquals("Op-Secret-7"));
    (void)Explore(path, {}, field + "=New-Secret-8&BP_12=");
    EXPECT_TRUE(user->PasswordEquals("New-Secret-8"));
}

TEST_F(ExplorePageTest, CopiesAndExportsCarryThePasswordsAsStored)
{
    TNodFolderUser* users = UsersFolder();
    TNodUser* user = users->CreateUser("Operator", TUserLevel::User);
    user->SetPassword("Op-Secret-7");
    (void)Explore("/System/User-3", "ITEM=" + user->GetRootPath(), "WLVID=");
    TNod* copy = users->ChildByName("Nod_1");
    ASSERT_NE(copy, nullptr);
    // A copy made through the text that pages show would have stored the stars as the password,
    // and the user could no longer log in with it.
    EXPECT_TRUE(copy->As<TNodUser>()->PasswordEquals("Op-Secret-7")) << "not the masked text pages read";
}

} // namespace
