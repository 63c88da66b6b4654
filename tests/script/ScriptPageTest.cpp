// The script pages through the web server's own dispatch: the side panel's help trees (routines grouped by
// family, the objects the user may read, a synoptic script's properties), the routine list with its links
// and delete cells, and the SMS resource, which offers its script task from its tool bar and runs it in its
// cycle like every script resource.

#include "comm/Ress_ScriptDriver.h"
#include "kernel/K2QOD.h"
#include "line/Ress_ScriptSMS.h"
#include "script/Nod_Script.h"
#include "script/ScriptFixtures.h"
#include "tree/Nod_BDClass.h"
#include "web/WebFixtures.h"
#include "web/WebTestPage.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two branches with different levels carry the access checks: Site is read from level 1 and
// written from 3, while vexo with its routine library is read from 3 and written from 4. The same
// page asked for at levels 1, 3 and 4 therefore differs in its rows and links.
class ScriptPage : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        RegisterScriptNodeClasses(registry);
        // Guests read the site, installers write it; installers read the routine library, administrators
        // write it.
        site = Add<TTestPage>(*root, "Site");
        site->readLevel = 1;
        site->writeLevel = 3;
        resource = Add<TNodRessScript>(*site, "Res");
        task = dynamic_cast<TNodScriptTsk*>(resource->TaskNod());
        ASSERT_NE(task, nullptr);
        auto* vexo = Add<TTestPage>(*root, "vexo");
        vexo->readLevel = 3;
        vexo->writeLevel = 4;
        library = Add<TNodFolder>(*vexo, "LIB");
        root->Run();
    }
    // SetSource can answer true for a text that did not compile, so Rejected() is checked as well.
    // The family is the text of the Library property; the routine tree groups by it and the
    // routine list shows it.
    TNodScriptRoutine* AddRoutine(std::string_view name, std::string_view family, std::string_view source)
    {
        auto* routine
            = static_cast<TNodScriptRoutine*>(library->CreateChild(TNodScriptRoutine::StaticClass(), name, true));
        EXPECT_TRUE(routine->SetSource(source));
        EXPECT_EQ(routine->Rejected(), nullptr) << source;
        EXPECT_TRUE(routine->ChildById(TScriptNodProp::Library)->SetValueText(family));
        return routine;
    }
    // The page of a node as the user of the level gets it, no-break spaces read as blanks.
    std::string Page(TNod& node, std::int32_t page, std::uint8_t level, std::string_view query = {}, bool post = false)
    {
        TWebTestRequest request(*root);
        std::string path;
        // Climbs from the node and puts each name in front, leaving out the root, which has no
        // parent: a routine gives /vexo/LIB/Hello. Page 0 adds no suffix and so asks for the
        // node's own page; another page adds a dash and its number.
        for (TNod* at = &node; at != nullptr && at->Parent() != nullptr; at = at->Parent())
            path.insert(0, "/" + at->GetName());
        if (page != 0) path += "-" + std::to_string(page);
        request.Path(path).UserLevel(level);
        if (!query.empty()) request.Query(query);
        if (post) request.Post();
        std::string text = request.Run();
        // Six is the length of the entity being replaced. The search goes on from the blank just
        // written, so neighbouring entities are found too and the loop ends.
        for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
            text.replace(at, 6, " ");
        return text;
    }
    static bool Holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

    TNodClassRegistry registry;
    TTestPage* site = nullptr;
    TNodRessScript* resource = nullptr;
    TNodScriptTsk* task = nullptr;
    TNod* library = nullptr;
};

// ---- side panel

TEST_F(ScriptPage, TheSidePanelHoldsItsGroupsAndTheirTreesInsertByDoubleClick)
{
    (void)AddRoutine("Scale", "Tools", ::Lines({ "ARG Analog X", "ARG Analog Y", "result = MyTheX * MyTheY" }));
    const std::string side = Page(*task, TScriptPage::Side, 4);
    for (std::string_view group : { ">Structure<", ">Function<", ">Routine<", ">Variable<", ">Monitoring the Values<" })
        EXPECT_TRUE(Holds(side, group)) << group << "\n" << side;
    EXPECT_FALSE(Holds(side, ">Property<")) << "a task has no actor context";
    // The menu and the double-click handler both carry the tree's name, so a tree renamed in one
    // place only would no longer insert into the script.
    for (std::string_view tree : { "WScriptFunctions", "WScriptRoutineTree", "WScriptVariables" }) {
        EXPECT_TRUE(Holds(side, "Menu" + std::string(tree))) << tree;
        EXPECT_TRUE(
            Holds(side, "function WDoubleClickEvent" + std::string(tree) + "(TheValue){WScriptInsert(TheValue);}"))
            << tree;
    }
    EXPECT_TRUE(Holds(side, "Scale(TheX;TheY)")) << side;
    // The objects of the tree, each valued with its path.
    for (std::string_view path : { ":Site.Res", ":Secret", ":vexo.LIB.Scale" }) EXPECT_TRUE(Holds(side, path)) << path;
    EXPECT_TRUE(Holds(side, "WScriptMonitor"));
}

TEST_F(ScriptPage, AUserSeesInTheSidePanelOnlyWhatHeMayRead)
{
    (void)AddRoutine("Scale", "Tools", "result = 1");
    const std::string guest = Page(*task, TScriptPage::Side, 1);
    EXPECT_TRUE(Holds(guest, "MenuWScriptVariables")) << guest;
    EXPECT_TRUE(Holds(guest, ":Site.Res")) << "the site is the guest's";
    EXPECT_TRUE(Holds(guest, ":Net")) << guest;
    // The bare name Scale is searched, not only its path, because a routine could show up in the
    // routine tree as well as among the objects. Both have to respect the read level.
    for (std::string_view hidden : { ":Secret", ":vexo", "Scale" })
        EXPECT_FALSE(Holds(guest, hidden)) << hidden << "\n" << guest;
}

TEST_F(ScriptPage, TheRoutineTreeGroupsTheRoutinesByFamilyIgnoringCase)
{
    (void)AddRoutine("Hot", "tools", "result = 1");
    (void)AddRoutine("Ack", "Alarm", "result = 1");
    (void)AddRoutine("Cold", "Tools", "result = 1");
    (void)AddRoutine("Loose", "", "result = 1");
    // The tree is filled directly, without a page around it; the second argument of Fill is the
    // level of the user it is filled for.
    THTMLTreeScriptRoutine tree(task, "", false, false, "T");
    tree.Fill(library, 4);
    std::vector<std::string> shape;
    for (THTMLTreeItem* branch = tree.FirstRoot(); branch != nullptr; branch = branch->next) {
        std::string line = "[" + branch->caption + "]";
        // The loop adds no blank of its own, so the one before each routine name in the expected
        // text belongs to the item's caption.
        for (THTMLTreeItem* item = branch->firstChild; item != nullptr; item = item->next)
            line += item->caption + "=" + item->value + ";";
        shape.push_back(line);
    }
    // The branches come out sorted with the empty family first, although tools was added before
    // Alarm. Tools joins tools, and the branch keeps the spelling of the first routine. Inside it
    // Hot stays ahead of Cold, as they were added, not by name.
    const std::vector<std::string> expected { "[] Loose()=Loose;", "[Alarm] Ack()=Ack;",
        "[tools] Hot()=Hot; Cold()=Cold;" };
    EXPECT_EQ(shape, expected);
    THTMLTreeScriptRoutine guest(task, "", false, false, "G");
    guest.Fill(library, 1);
    EXPECT_EQ(guest.FirstRoot(), nullptr) << "the library is read from level 3 on";
}

TEST_F(ScriptPage, ASynopticScriptListsItsPropertiesAsTheScriptNamesThem)
{
    auto* synoptic = static_cast<TNodScriptSyn*>(TNod::Create(TNodScriptSyn::StaticClass(), "Syn", *site));
    const std::string side = Page(*synoptic, TScriptPage::Side, 4);
    EXPECT_TRUE(Holds(side, ">Property<")) << side;
    EXPECT_TRUE(Holds(side, "MenuWScriptProperties"));

    THTMLTreeScriptProperty tree(synoptic, "", false, false, "P");
    tree.Fill(*synoptic);
    ASSERT_NE(tree.FirstRoot(), nullptr);
    EXPECT_EQ(tree.FirstRoot()->caption, "Syn");
    EXPECT_EQ(tree.FirstRoot()->next, nullptr);
    std::vector<std::string> values;
    for (THTMLTreeItem* item = tree.FirstRoot()->firstChild; item != nullptr; item = item->next)
        values.push_back(item->caption + "=" + item->value);
    // The single root is the script node itself. Below it the value of an item is its caption with
    // a dot in front, the form in which a script addresses a property of its context.
    const std::vector<std::string> expected { "ActorPath=.ActorPath", "ActorLabel=.ActorLabel",
        "ActorValue=.ActorValue", "ActorID=.ActorID", "ActorX=.ActorX", "ActorY=.ActorY", "SynURL=.SynURL" };
    EXPECT_EQ(values, expected) << "every property after Script";
}

// ---- editor

// The editor shows the script through the page builder's one text-area escaper: nothing in it ends the area
// or becomes another character in the browser.
TEST_F(ScriptPage, TheEditorShowsTheScriptAsItIs)
{
    TNodScriptRoutine* routine = AddRoutine("Tags", "Tools", "result = '</textarea><b>&amp;'");
    const std::string editor = Page(*routine, TScriptPage::Editor, 4);
    // A less-than sign becomes &lt; and an ampersand becomes &amp;, while the greater-than sign
    // stays. The typed &amp; is therefore sent as &amp;amp; and reads as typed in the browser, and
    // the end tag inside the string can't close the text area.
    EXPECT_TRUE(Holds(editor, "'&lt;/textarea>&lt;b>&amp;amp;'")) << editor;
    EXPECT_FALSE(Holds(editor, "'</textarea>")) << editor;
}

// ---- routine list

TEST_F(ScriptPage, TheRoutineListShowsEachRoutineWithItsLinks)
{
    TNodScriptRoutine* hello = AddRoutine("Hello", "Greetings", "result = 'hi' && '<b>'");
    (void)AddRoutine("Other", "Tools", "result = 2");
    // The call comes before the page is asked for, so that Hello's row has a last result and an
    // executions count of 1 to show.
    TEval call("Hello", task, kScriptCategories);
    EXPECT_EQ(call.EvalString(nullptr, nullptr), "hi<b>");
    const std::string list = Page(*task, TScriptPage::Routines, 4);
    // The titles are sort links; the list is sorted by label at first.
    for (std::string_view title : { " Label</a>", ">Family</a>", ">Last Result</a>", ">Executions Count</a>" })
        EXPECT_TRUE(Holds(list, title)) << title << "\n" << list;
    for (std::string_view cell : { ">Hello()<", ">Greetings<", ">hi&lt;b&gt;<", ">1<", ">Other()<", ">Tools<" })
        EXPECT_TRUE(Holds(list, cell)) << cell << "\n" << list;
    EXPECT_FALSE(Holds(list, "hi<b>")) << "the result is escaped";
    // The picture opens the routine's own page in its window, 1000 by 700.
    for (std::string_view part : { "/vexo/LIB/Hello", "WFHello", "width=1000,height=700,resizable=yes" })
        EXPECT_TRUE(Holds(list, part)) << part << "\n" << list;
    // Deleting: a confirmed POST of this page naming the routine.
    EXPECT_TRUE(Holds(list, "KILL=%2Fvexo%2FLIB%2FHello")) << list;
    // The routine's path is percent-encoded in the query: /vexo/LIB/Other becomes
    // %2Fvexo%2FLIB%2FOther.
    EXPECT_TRUE(Holds(list, "KILL=%2Fvexo%2FLIB%2FOther"));

    // The routine whose page lists them has no delete cell.
    const std::string own = Page(*hello, TScriptPage::Routines, 4);
    EXPECT_FALSE(Holds(own, "KILL=%2Fvexo%2FLIB%2FHello")) << own;
    EXPECT_TRUE(Holds(own, "KILL=%2Fvexo%2FLIB%2FOther")) << own;
}

TEST_F(ScriptPage, TheRoutineListHoldsWhatTheUserMayReadAndOffersToDeleteWhatHeMayWrite)
{
    (void)AddRoutine("Hello", "Greetings", "result = 1");
    const std::string guest = Page(*task, TScriptPage::Routines, 1);
    EXPECT_TRUE(Holds(guest, " Label</a>")) << guest;
    // Reading and writing are checked apart: level 1 gets the titles without the routine, level 3
    // gets its row but no delete cell, since the library is written from level 4 on.
    EXPECT_FALSE(Holds(guest, "Hello")) << guest;
    const std::string installer = Page(*task, TScriptPage::Routines, 3);
    EXPECT_TRUE(Holds(installer, ">Hello()<")) << installer;
    EXPECT_FALSE(Holds(installer, "KILL=")) << "the library is written from level 4 on\n" << installer;
}

TEST_F(ScriptPage, ThePostOfADeleteCellRemovesTheRoutineAndAGetDoesNot)
{
    (void)AddRoutine("Hello", "Greetings", "result = 1");
    (void)AddRoutine("Other", "Tools", "result = 2");
    // The query is the one of the delete cell, but without the post flag the request is a GET. The
    // root runs before the node is looked up, so a deletion that was only put off would show here
    // too.
    const std::string link = Page(*task, TScriptPage::Routines, 4, "KILL=%2Fvexo%2FLIB%2FOther");
    EXPECT_TRUE(Holds(link, ">Other()<")) << "a followed link deletes nothing";
    root->Run();
    ASSERT_NE(library->ChildByName("Other"), nullptr);
    const std::string installer = Page(*task, TScriptPage::Routines, 3, "KILL=%2Fvexo%2FLIB%2FOther", true);
    root->Run();
    ASSERT_NE(library->ChildByName("Other"), nullptr) << "below the library's write level";
    const std::string answer = Page(*task, TScriptPage::Routines, 4, "KILL=%2Fvexo%2FLIB%2FOther", true);
    // The answer leaves the routine out at once, while the tree is looked at only after the next
    // root->Run(). Code that follows a deletion should not count on the node being gone before
    // that cycle.
    EXPECT_FALSE(Holds(answer, ">Other()<")) << "the answer lists the routines that stay\n" << answer;
    EXPECT_TRUE(Holds(answer, ">Hello()<"));
    root->Run();
    EXPECT_EQ(library->ChildByName("Other"), nullptr);
}

// ---- SMS resource

TEST_F(ScriptPage, TheSmsResourceOffersItsScriptTaskFromLevelThree)
{
    auto* sms = Add<TNodRessScriptSMS>(*site, "SMS");
    ASSERT_NE(dynamic_cast<TNodScriptTsk*>(sms->TaskNod()), nullptr);
    const std::string installer = Page(*sms, 0, 3);
    EXPECT_TRUE(Holds(installer, "Script...")) << installer;
    for (std::string_view part : { "/Site/SMS/Script", "WFScript", "width=1000,height=700" })
        EXPECT_TRUE(Holds(installer, part)) << part << "\n" << installer;
    // Caption and address are both looked for, so a link that lost only its caption would still be
    // noticed for a user below level 3.
    const std::string user = Page(*sms, 0, 2);
    EXPECT_FALSE(Holds(user, "Script...")) << user;
    EXPECT_FALSE(Holds(user, "/Site/SMS/Script")) << user;
    // The task's page: its frameset.
    EXPECT_TRUE(Holds(Page(*sms->TaskNod(), 0, 3), "FrScriptSlide"));
}

TEST_F(ScriptPage, TheSmsResourceRunsItsScriptOnItsInputsAndOutputs)
{
    auto* sms = Add<TNodRessScriptSMS>(*site, "SMS");
    auto* smsTask = dynamic_cast<TNodScriptTsk*>(sms->TaskNod());
    ASSERT_NE(smsTask, nullptr);
    EXPECT_EQ(smsTask->ContextNode(), sms);
    // An answering machine: every message is acknowledged and its sender asked for a reply.
    ASSERT_TRUE(smsTask->SetSource(
        ::Lines({ "if (.RxReady) then", ".TxAdd = .RxAdd", ".TxInfo = 'Got ' && .RxInfo", ".RxAck = 1", "end" })));
    ASSERT_EQ(smsTask->Rejected(), nullptr);
    sms->Command(TNodCommand::Start);
    ASSERT_TRUE(sms->TakeMessage(SmsRecord { TSendState::None, 850000000, "+33612345678", "Level high" }));
    // Script resources leave their task idle for the first 5 s after the start, so 6000 ms are
    // needed; in a shorter run the message would still be waiting.
    Run(6000);
    // The acknowledgement clears RxReady, so later cycles skip the body and the answer stays in
    // TxAdd and TxInfo: 'Got ' joined with the message text gives "Got Level high". RxCount
    // remains 1, as acknowledging does not take the message off the count.
    EXPECT_FALSE(sms->RxReady()) << "the script acknowledged the message";
    EXPECT_EQ(sms->ChildByName("TxAdd")->GetValueText(), "+33612345678");
    EXPECT_EQ(sms->ChildByName("TxInfo")->GetValueText(), "Got Level high");
    EXPECT_EQ(sms->RxCount(), 1);
}

} // namespace
