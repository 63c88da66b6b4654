// The process folder: the service folders it makes (IDs, names, attribute bytes) by station kind, its
// three switches, the process reference, persistence of the switches, and its page in the program's tree.

#include "system/Srv_Process.h"

#include "ipnet/Net_Hard.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "system/Main_Explore.h"
#include "system/ShellPages.h"
#include "system/Srv_FolderLink.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"
#include "web/WEB_HTMLExplore.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A tree of its own with a hardware folder that says the station's software kind.
class ProcessTest : public ::testing::Test {
protected:
    // The hardware node is made here, before any process, because the children and the switch
    // values a process gets depend on the software kind that is set on this node beforehand.
    ProcessTest()
    {
        RegisterProgramClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        hard = static_cast<TNodHard*>(TNod::Create(TNodHard::StaticClass(), "Net", *root));
    }
    // Writes the software kind first and only then creates the process, since the kind is used
    // while the process is being made; setting it afterwards would leave the children of the
    // previous kind. The node belongs to the root, so the reference is good only until the process
    // is deleted from the tree.
    TNodProcess& MakeProcess(std::uint8_t softKind)
    {
        hard->SetSoftKind(softKind);
        return *static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), "vexo", *root));
    }

    // Members are destroyed in reverse order, so the root goes before the registry whose address
    // it was given, and the context goes last. The hardware node is only borrowed here: it belongs
    // to the tree.
    TProgramContext context;
    TNodClassRegistry registry;
    TNodRootOwner root;
    TNodHard* hard = nullptr;
};

struct TChildCase {
    std::int32_t id;
    const char* name;
    std::uint8_t attrib;
};

// The service folders as saved trees and pages know them.
const TChildCase kExpectedChildren[] = {
    { 1, "QorNet", 0xB7 },
    { 2, "QNProtocol", 0xB7 },
    { 3, "QNTrsIILF", 0xB7 },
    { 4, "Explore", 0xB7 },
    { 5, "LINK", 0x87 },
    { 6, "EKey", 0xB7 },
    { 7, "JRNL", 0xB7 },
    { 8, "GRAPH", 0x87 },
    { 9, "RESS", 0xB7 },
    { 10, "Set", 0xB7 },
    { 11, "SYN", 0xB7 },
    { 12, "QOPExport", 0xB7 },
    { 13, "QOPImport", 0xB7 },
    { 14, "Telegestion", 0xB7 },
    { 17, "LIB", 0xB7 },
    { 18, "DB", 0xB7 },
    { 19, "GUI", 0xB7 },
};

// The parameter is the software kind. Each kind runs in a fixture of its own, so no process of
// another kind stands in the tree.
class ProcessChildrenTest : public ProcessTest, public ::testing::WithParamInterface<std::uint8_t> { };

TEST_P(ProcessChildrenTest, EveryServiceFolderHasItsIdNameAndAttributesInOrder)
{
    // Filters the table by kind instead of keeping one table per kind: for kind 1 the row with ID
    // 6 is dropped, which leaves 16 of the 17 rows, while kinds 6 and 9 expect all 17.
    const std::uint8_t softKind = GetParam();
    TNodProcess& process = MakeProcess(softKind);
    std::vector<TChildCase> expected;
    for (const TChildCase& c : kExpectedChildren)
        if (!(softKind == 1 && c.id == 6)) expected.push_back(c);
    // The exact count catches a surplus child at the end, which the walk below would not notice
    // because it stops after the last expected row.
    ASSERT_EQ(process.ChildCount(), expected.size());
    // Walks the siblings instead of looking each one up by ID, so the order is checked as well.
    // The IDs have a gap after 14 (the next is 17), so position and ID are not interchangeable.
    TNod* child = process.FirstChild();
    for (const TChildCase& c : expected) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->ID(), c.id) << c.name;
        EXPECT_EQ(child->GetName(), c.name);
        EXPECT_EQ(child->Attrib(), c.attrib) << c.name;
        EXPECT_TRUE(child->IsBuiltIn()) << c.name;
        child = child->NextSibling();
    }
    EXPECT_EQ(process.ChildById(6) != nullptr, softKind != 1) << "the key box only where the station has one";
    EXPECT_EQ(process.GetClassCode(), 12);
    // From here on each accessor must answer the very node that the lookup by ID finds, so a
    // second node of the same class elsewhere under the process would not pass.
    EXPECT_TRUE(process.ChildById(5)->IsOfClass(TNodFolderLink::StaticClass()));
    EXPECT_EQ(process.LinkPicker(), process.ChildById(5));
    EXPECT_EQ(process.Library(), process.ChildById(17));
    EXPECT_EQ(process.Journal(), process.ChildById(7));
    EXPECT_EQ(process.ChildById(7)->GetClassCode(), 304) << "the event journal";
    EXPECT_EQ(process.ChildById(5)->GetClassCode(), 2) << "the picker is saved as a folder";
}

INSTANTIATE_TEST_SUITE_P(SoftwareKinds, ProcessChildrenTest, ::testing::Values(1, 6, 9));

TEST_F(ProcessTest, TheSwitchesStartFromTheStationsSoftwareKind)
{
    struct TCase {
        std::uint8_t softKind;
        bool qorNet;
    };
    // Only kind 6 switches QorNet and QNProtocol on; the line-feed switch starts false for all
    // four kinds. The process is deleted at the end of each turn because the next one is created
    // under the same name in the same tree.
    for (const TCase& c : { TCase { 6, true }, TCase { 1, false }, TCase { 9, false }, TCase { 5, false } }) {
        TNodProcess& process = MakeProcess(c.softKind);
        EXPECT_EQ(process.ChildById(TProcessProp::QorNet)->GetBool(), c.qorNet) << int(c.softKind);
        EXPECT_EQ(process.ChildById(TProcessProp::QNProtocol)->GetBool(), c.qorNet) << int(c.softKind);
        EXPECT_FALSE(process.ChildById(TProcessProp::QNTrsIILF)->GetBool()) << int(c.softKind);
        EXPECT_EQ(process.QorNet(), c.qorNet);
        (void)root->DeleteChild(&process);
    }
}

TEST_F(ProcessTest, WritingASwitchSignalsOnlyARealChange)
{
    // With kind 9 the switch starts false, so the first write below repeats the present value. The
    // counter goes 0 after false, 1 after true, and stays 1 when true is written again.
    TNodProcess& process = MakeProcess(9);
    root->Command(TNodCommand::Start);
    TNod* lineFeed = process.ChildById(TProcessProp::QNTrsIILF);
    int changes = 0;
    // The comparison adds 1 for a Changed reason and 0 for other reasons, so other signals that
    // reach the subscriber do not disturb the count.
    TNodCallbackSubscriber watch([&](TNod&, TNodReason reason) { changes += reason == TNodReason::Changed; });
    ASSERT_TRUE(lineFeed->Subscribe(watch));
    (void)lineFeed->SetBool(false);
    EXPECT_EQ(changes, 0);
    (void)lineFeed->SetBool(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(process.QNTrsIILF());
    (void)lineFeed->SetBool(true);
    EXPECT_EQ(changes, 1);
    // The subscriber is local to this test while the switch lives in the fixture's tree, which is
    // destroyed later, so the subscription is ended while the subscriber still exists.
    lineFeed->Unsubscribe(watch);
}

TEST_F(ProcessTest, TheReferenceNamesTheProcessFromItsCreationToItsStop)
{
    // ProcessNode takes no tree, so the reference is shared by all trees of the program. This
    // first check also relies on earlier tests having released it when their trees were destroyed.
    EXPECT_EQ(ProcessNode(), nullptr);
    TNodProcess& first = MakeProcess(9);
    EXPECT_EQ(ProcessNode(), &first);
    root->Command(TNodCommand::Start);
    // The second process takes the reference over as soon as it is created, without a Start of its
    // own.
    TNodProcess& second = MakeProcess(9);
    EXPECT_EQ(ProcessNode(), &second) << "the newest process is the one reached";
    (void)root->DeleteChild(&first);
    EXPECT_EQ(ProcessNode(), &second) << "stopping another process leaves the reference alone";
    // This process was created after the root's Start, so it is started by itself before it is
    // stopped. After the stop the reference is null although the node is still in the tree.
    second.Command(TNodCommand::Start);
    second.Command(TNodCommand::Stop);
    EXPECT_EQ(ProcessNode(), nullptr);
}

TEST_F(ProcessTest, SavedSwitchesComeBackWithTheTree)
{
    // Kind 6 starts with QorNet and QNProtocol on and the line feed off. Two switches are then
    // written against their starting values and one is left alone, so a load that restored nothing
    // would show in the first and the third check.
    TNodProcess& process = MakeProcess(6);
    root->Command(TNodCommand::Start);
    (void)process.ChildById(TProcessProp::QorNet)->SetBool(false);
    (void)process.ChildById(TProcessProp::QNTrsIILF)->SetBool(true);
    TBuffer saved;
    ASSERT_TRUE(root->WriteQOD(saved, true));

    TNodRootOwner other = TNodRoot::Create(false);
    other->SetRegistry(&registry);
    hard->SetSoftKind(6);
    // The process must stand in the new tree under the saved name before the load, so that the
    // saved values go into its existing children. The last check of this test shows that the
    // picker made here is still the one found by path.
    auto* loadedProcess = static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), "vexo", *other));
    // Writing has left the buffer's position behind the saved data, so it is rewound before each
    // load.
    saved.Seek(0);
    ASSERT_TRUE(other->LoadFromBuffer(saved));
    EXPECT_FALSE(loadedProcess->QorNet());
    EXPECT_TRUE(loadedProcess->QNProtocol());
    EXPECT_TRUE(loadedProcess->QNTrsIILF());
    EXPECT_EQ(other->FindPath(":vexo.LINK"), loadedProcess->LinkPicker()) << "no second picker";
}

// A tree saved while the resource folder was a plain folder loads into the resource folder, and the
// resources saved below it come back with their settings.
TEST_F(ProcessTest, SavedResourcesComeBackInTheResourceFolder)
{
    // Builds the older shape by hand: the folder the process made is deleted, and a plain one
    // takes its ID, attributes and name. The child "Kept" is the marker that shows whether the
    // content survives the change of class.
    TNodProcess& old = MakeProcess(9);
    ASSERT_TRUE(old.DeleteChild(old.ChildById(TProcessProp::Ress)));
    TNod* plain = old.AddPropNamed(TProcessProp::Ress, TNodFolder::StaticClass(), 0xB7, "RESS");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->CreateChild(TNodFolder::StaticClass(), "Kept", false), nullptr);
    root->Command(TNodCommand::Start);
    TBuffer before;
    ASSERT_TRUE(root->WriteQOD(before, true));

    // Makes a new tree with a fresh process and loads the buffer into it; the caller owns the
    // result. It uses EXPECT because a fatal ASSERT needs a function returning void, and this one
    // returns the tree.
    const auto load = [&](TBuffer& saved) {
        auto other = TNodRoot::Create(false);
        other->SetRegistry(&registry);
        (void)TNod::Create(TNodProcess::StaticClass(), "vexo", *other);
        saved.Seek(0);
        EXPECT_TRUE(other->LoadFromBuffer(saved));
        return other;
    };
    TNodRootOwner loaded = load(before);
    auto* folder = loaded->FindPath(":vexo.RESS")->As<TNodFolderRessource>();
    ASSERT_NE(folder, nullptr);
    EXPECT_NE(loaded->FindPath(":vexo.RESS.Kept"), nullptr);

    // A resource with its settings, saved and loaded again.
    TNodRess* ress = folder->CreateResourceAutoName(TNodRessAnalog::StaticClass());
    // The name is chosen by the folder. For this first resource it is R00001, the name by which
    // the second load looks it up.
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropLong(TRessProp::WUpDelay, 5));
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
    ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Boiler"));
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::MaxLimit, 80));
    ASSERT_TRUE(ress->ChildById(TRessAnalogProp::InLink)->ChildById(1)->SetValueText(":vexo.RESS.Kept"));
    TBuffer after;
    ASSERT_TRUE(loaded->WriteQOD(after, true));
    // The first tree is dropped before the second is made, so what is read back below can only
    // come from the buffer.
    loaded.reset();
    TNodRootOwner again = load(after);
    auto* back = again->FindPath(":vexo.RESS.R00001")->As<TNodRessAnalog>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPropLong(TRessProp::WUpDelay), 5);
    EXPECT_TRUE(back->WAlarm());
    EXPECT_EQ(back->GetCaption(), "Boiler");
    EXPECT_DOUBLE_EQ(back->GetPropDouble(TRessAnalogProp::MaxLimit), 80);
    EXPECT_EQ(back->ChildById(TRessAnalogProp::InLink)->ChildById(1)->GetValueText(), ":vexo.RESS.Kept");
    ASSERT_NE(again->FindPath(":vexo.RESS")->As<TNodFolderRessource>(), nullptr);
    EXPECT_EQ(again->FindPath(":vexo.RESS")->GetClassCode(), 2) << "saved as a folder, as before";
    EXPECT_TRUE(again->FindPath(":vexo.RESS")->As<TNodFolderRessource>()->IsRegistered(*back));
}

TEST_F(ProcessTest, TheJournalsSettingsComeBackAndATreeSavedWithTheFolderBeforeItLoads)
{
    TNodProcess& process = MakeProcess(9);
    root->Command(TNodCommand::Start);
    ASSERT_NE(process.Journal(), nullptr);
    QodValue max;
    // 250 differs from the 1000 expected of a journal with no saved setting, so the two loads
    // below can be told apart.
    QodSetLong(max, 250);
    ASSERT_TRUE(process.Journal()->SetPropValue(TJrnlProp::EventMax, max));
    TBuffer saved;
    ASSERT_TRUE(root->WriteQOD(saved, true));
    // Trees saved before the journal came hold a plain folder under its name.
    ASSERT_TRUE(process.DeleteChild(process.ChildById(TProcessProp::Jrnl)));
    // The folder gets a child of its own, so the load can show that neither the folder nor its
    // content takes the journal's place.
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "JRNL", process);
    (void)TNod::Create(TNodFolder::StaticClass(), "Inside", *folder);
    (void)process.ChildById(TProcessProp::QNTrsIILF)->SetBool(true);
    TBuffer older;
    ASSERT_TRUE(root->WriteQOD(older, true));

    // The line-feed switch was set only after the first buffer was written, so just the older one
    // carries it. Finding it true there shows that loading goes on past the node whose class does
    // not match.
    for (TBuffer* buffer : { &saved, &older }) {
        TNodRootOwner other = TNodRoot::Create(false);
        other->SetRegistry(&registry);
        auto* loaded = static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), "vexo", *other));
        buffer->Seek(0);
        ASSERT_TRUE(other->LoadFromBuffer(*buffer));
        ASSERT_NE(loaded->Journal(), nullptr) << "the journal stays what the program made";
        EXPECT_EQ(loaded->Journal()->EventMax(), buffer == &saved ? 250 : 1000);
        EXPECT_EQ(other->FindPath(":vexo.JRNL.Inside"), nullptr);
        EXPECT_EQ(loaded->QNTrsIILF(), buffer == &older) << "the rest of the tree loads";
    }
}

TEST_F(ProcessTest, TheExplorerIsItsOwnClassAndATreeSavedWithAPlainFolderThereLoads)
{
    TNodProcess& process = MakeProcess(9);
    root->Command(TNodCommand::Start);
    ASSERT_NE(process.ChildById(TProcessProp::Explore)->As<TNodFolderExplore>(), nullptr);
    EXPECT_EQ(process.ChildById(TProcessProp::Explore)->GetClassCode(), 546);
    TBuffer saved;
    ASSERT_TRUE(root->WriteQOD(saved, true));
    // Trees of older versions hold a plain folder (with whatever an installer put in it) under its name.
    ASSERT_TRUE(process.DeleteChild(process.ChildById(TProcessProp::Explore)));
    TNod* folder = TNod::Create(TNodFolder::StaticClass(), "Explore", process);
    (void)TNod::Create(TNodFolder::StaticClass(), "Inside", *folder);
    (void)process.ChildById(TProcessProp::QNTrsIILF)->SetBool(true);
    TBuffer older;
    ASSERT_TRUE(root->WriteQOD(older, true));

    // The same two loads as for the journal. Each tree is destroyed at the end of its turn, and
    // the fixture's own explorer was deleted above, so ExplorerFolder must name the explorer of
    // the tree just loaded.
    for (TBuffer* buffer : { &saved, &older }) {
        TNodRootOwner other = TNodRoot::Create(false);
        other->SetRegistry(&registry);
        auto* loaded = static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), "vexo", *other));
        buffer->Seek(0);
        ASSERT_TRUE(other->LoadFromBuffer(*buffer));
        TNod* explorer = loaded->ChildById(TProcessProp::Explore);
        ASSERT_NE(explorer, nullptr);
        EXPECT_NE(explorer->As<TNodFolderExplore>(), nullptr) << "the explorer stays what the program made";
        EXPECT_EQ(ExplorerFolder(), explorer);
        EXPECT_EQ(other->FindPath(":vexo.Explore.Inside"), nullptr);
        EXPECT_EQ(loaded->QNTrsIILF(), buffer == &older) << "the rest of the tree loads";
    }
}

// The process folder of the running program, and its page through the server.
class ProgramProcessTest : public ShellTest {
protected:
    // The form and its root are borrowed from the started program. The language is fixed because
    // the page tests compare English texts.
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        IntlSetLanguage(kLanguageEnglish);
    }
    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
};

TEST_F(ProgramProcessTest, TheBaseTreeHoldsTheProcessWithItsServicesAndTheCache)
{
    TNod* vexo = root->FindPath(":vexo");
    ASSERT_NE(vexo, nullptr);
    EXPECT_TRUE(vexo->IsOfClass(TNodProcess::StaticClass()));
    EXPECT_EQ(vexo->ID(), 4);
    EXPECT_EQ(vexo->Attrib(), 0x87);
    EXPECT_EQ(ProcessNode(), vexo);
    // DVCache is not among the children a process makes by itself, as the exact child count above
    // shows; it is there only in the tree of the started program.
    for (const char* path : { ":vexo.LINK", ":vexo.Set", ":vexo.GUI", ":vexo.DVCache", ":vexo.QNTrsIILF" })
        EXPECT_NE(root->FindPath(path), nullptr) << path;
}

TEST_F(ProgramProcessTest, ThePageShowsTheSwitchesAndTheServicesAndOnlyAnInstallerChangesThem)
{
    // The last number is the user's level. Level 1 already sees the switches, level 3 also sees
    // the telegestion folder, and level 0 gets neither.
    const std::string page = ShellPage(*root, "/vexo-4096", 1).bytes;
    for (const char* text : { "QorNet", "QNTrsIILF", "Services", "Configure the Outputs" })
        EXPECT_THAT(page, HasSubstr(text));
    // The telegestion folder (its agents and their actions) is the installers'.
    EXPECT_THAT(page, Not(HasSubstr("vexo/Telegestion")));
    EXPECT_THAT(ShellPage(*root, "/vexo-4096", 3).bytes, HasSubstr("vexo/Telegestion"));
    EXPECT_THAT(page, HasSubstr("/vexo/LINK-7")) << "the picker opens on the outputs";
    EXPECT_THAT(ShellPage(*root, "/vexo-4096", 0).bytes, Not(HasSubstr("QNTrsIILF")))
        << "an anonymous user logs in first";

    (void)ShellPage(*root, "/vexo-4096", 2, ":vexo.QNTrsIILF=1&BP_12=1");
    // The same body is posted twice with only the level changed, from 2 to 3, so the level alone
    // decides whether the switch is written.
    EXPECT_FALSE(ProcessNode()->QNTrsIILF()) << "a user below the write level changes nothing";
    (void)ShellPage(*root, "/vexo-4096", 3, ":vexo.QNTrsIILF=1&BP_12=1");
    EXPECT_TRUE(ProcessNode()->QNTrsIILF());
}

TEST_F(ProgramProcessTest, TheProcessFolderIsTheBrowserShell)
{
    // The same node asked without a sub-page number gives the frames, while the switches stay on
    // sub-page 4096.
    const std::string page = ShellPage(*root, "/vexo", 1).bytes;
    for (const char* frame : { "WTopMenu", "WMain", "WChoice" })
        EXPECT_THAT(page, HasSubstr(std::string("<frame name=\"") + frame + "\"")) << frame;
    EXPECT_THAT(page, HasSubstr("/vexo/GUI-768")) << "the frames are the GUI node's pages";
    EXPECT_THAT(page, Not(HasSubstr("QNTrsIILF")));
}

TEST_F(ProgramProcessTest, ThePickerOfTheProgramListsItsUsersAndNeverTheirPasswords)
{
    TNodFolderUser* users = UsersFolder();
    ASSERT_NE(users, nullptr);
    ASSERT_NE(users->AdminUser(), nullptr);
    // A distinctive password is set first, so that its absence from the page below means
    // something. The picker may offer the path of the password property, but not its value.
    users->AdminUser()->SetPassword("Sesame4711");
    const std::string digital = ShellPage(*root, "/vexo/LINK-4", 4, {}, "LinkKind=28&").bytes;
    EXPECT_THAT(digital, HasSubstr("value=\"" + users->AdminUser()->GetRootPath() + "\""));
    // Each user's password property, as the candidates' child of its ID, on the String tab.
    const std::string passwords
        = ShellPage(*root, "/vexo/LINK-6", 4, {}, "LinkKind=16&SET=" + std::to_string(TUserProp::PSW) + "&").bytes;
    EXPECT_THAT(passwords, HasSubstr("value=\"" + users->AdminUser()->GetRootPath() + ".PSW\""));
    EXPECT_THAT(passwords, Not(HasSubstr("Sesame4711")));
}

} // namespace
