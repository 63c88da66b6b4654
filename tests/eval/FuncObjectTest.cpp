// The Object and QOD groups: names, paths, classes and children of nodes, their lists into a BLOB, groups,
// Value, and the QOD copies of subtrees into BLOBs and files and back; the readers' and writers' levels;
// the refusals that keep the context, its ancestors and the users folder whole.

#include "entries/FuzzQodPaste.h"
#include "entries/FuzzSeeds.h"
#include "eval/EvalContext.h"
#include "eval/FuncObjectsSupport.h"
#include "kernel/K2Buffer.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace functest;

namespace {

// A folder that guests (level 1) read and only installers (level 3) change.
class TOpenFolder : public TNodFolder {
public:
    // The descriptor is built on the first call and shared from then on. It names TNodFolder as
    // its base, which is why searches that include derived classes count this node as a folder.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TOpenFolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9201),
            &MakeNod<TOpenFolder> };
        return cls;
    }
    // Without this override a node would report the class of its base, and the exact class lists
    // could not tell it from a plain folder.
    const TNodClass& Class() const override { return StaticClass(); }
    // A reader below this level gets the same answers as for a node that does not exist.
    std::uint8_t ReadLevel() const override { return 1; }
    // Also decides for the plain nodes below Site: the guest test expects changes to Pumps and its
    // children to be refused at level 2 and allowed at level 3.
    std::uint8_t WriteLevel() const override { return 3; }
};

// A folder with a group set property (id 1).
class TGroupedFolder : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TGroupedFolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9202),
            &MakeNod<TGroupedFolder> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Gives id 1 a name, so the group test can add its set property under that id; other ids keep
    // the names of the base class.
    std::string GetPropName(std::int32_t id) const override { return id == 1 ? "Group" : TNodFolder::GetPropName(id); }
};

// Fixture with one tree for all tests: Site holds Script, Data and Pumps; Pumps holds P1 = 1.5, P2
// = 'on' and Sub; Sub holds P3 = 3. Expressions run from Script, so '..Pumps' is its neighbour,
// '.' is Script itself and ':Site' starts at the root.
class FuncObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is filled before the root receives it, because ChildCreate and the QOD
        // copies have to find classes while the tests run.
        RegisterTreeClasses(registry);
        registry.Register(TOpenFolder::StaticClass());
        registry.Register(TGroupedFolder::StaticClass());
        root->SetRegistry(&registry);
        root->Command(TNodCommand::Start);
        // Site is of the class with levels, so the access tests have something to refuse; the
        // other nodes are standard classes.
        site = root->CreateChild(TOpenFolder::StaticClass(), "Site", true);
        script = site->CreateChild(TNodFolder::StaticClass(), "Script", true);
        data = site->CreateChild(TNodVarBLOB::StaticClass(), "Data", true);
        pumps = site->CreateChild(TNodFolder::StaticClass(), "Pumps", true);
        p1 = pumps->CreateChild(TNodVarDouble::StaticClass(), "P1", true);
        p2 = pumps->CreateChild(TNodVarString::StaticClass(), "P2", true);
        sub = pumps->CreateChild(TNodFolder::StaticClass(), "Sub", true);
        p3 = sub->CreateChild(TNodVarDouble::StaticClass(), "P3", true);
        // The text uses a decimal comma; the Value tests read this node as 1.5. A failed ASSERT in
        // SetUp also keeps the test body from running on a half-built tree.
        ASSERT_TRUE(p1->SetValueText("1,5"));
        ASSERT_TRUE(p2->SetValueText("on"));
        ASSERT_TRUE(p3->SetValueText("3"));
        ASSERT_TRUE(Call("BLOB('..Data')").Digital());
    }

    // Evaluated from the script folder, as a script task there runs.
    TEvalItem Call(std::string_view text, std::uint8_t reader = kEvalTreeReader)
    {
        return RunAs(text, script, &objects, nullptr, reader);
    }
    // The default reader level is that of the tree, so only the access test has to pass another
    // one.
    void Expect(std::initializer_list<TTextCase> cases, std::uint8_t reader = kEvalTreeReader)
    {
        ExpectRuns(cases, script, &objects, nullptr, reader);
    }
    // Gives an empty text when the node has no BLOB, so tests can compare without checking for
    // null.
    std::string Bytes() { return data->GetBLOB() != nullptr ? data->GetBLOB()->ToString() : std::string(); }

    // Declared before root and so destroyed after it, since the root is given this object's
    // address.
    TNodClassRegistry registry;
    TNodRootOwner root = TNodRoot::Create(false);
    // Plain pointers into the tree under root. A test that deletes a node through a function must
    // not use its pointer once the doomed nodes are reaped.
    TNod *site = nullptr, *script = nullptr, *data = nullptr, *pumps = nullptr, *p1 = nullptr, *p2 = nullptr,
         *sub = nullptr, *p3 = nullptr;
    TObjectScript objects;
};

TEST_F(FuncObjectTest, NamesPathsAndClasses)
{
    // Asked from a live node, so the expected value follows the class if its code changes.
    const int doubleCode = p1->GetClassCode();
    // ChildLabel and ChildPath count from the node itself: 0 is Pumps, 1 to 3 are its children,
    // and 4 or -1 give an empty text. For a missing node the text functions answer an empty text
    // and ObjectClass 0, while Value answers an error.
    Expect({
        { "Self", T(script->GetRootPath()) },
        { "ObjectLabel('..Pumps.P1')", T("P1") },
        { "ObjectPath(' ..Pumps.P1 ')", T(p1->GetRootPath()) }, // trimmed
        { "ObjectURL('..Pumps.P1')", T(p1->GetPath()) },
        { "ParentLabel('..Pumps.P1')", T("Pumps") },
        { "ParentPath('..Pumps.P1')", T(pumps->GetRootPath()) },
        { "ObjectCaption('..Pumps')", T(pumps->GetCaption()) },
        { "ObjectExist(':Site.Pumps')", D(true) },
        { "ObjectExist(' :Site.Pumps')", D(false) }, // taken as written
        { "ObjectExist('..Nope')", D(false) },
        { "ObjectClass('..Pumps.P1')", A(doubleCode) },
        { "ObjectClass('..Nope')", A(0) },
        { "ObjectLabel('..Nope')", T("") },
        { "ChildLabel('..Pumps';0)", T("Pumps") },
        { "ChildLabel('..Pumps';2)", T("P2") },
        { "ChildPath('..Pumps';3)", T(sub->GetRootPath()) },
        { "ChildLabel('..Pumps';4)", T("") },
        { "ChildLabel('..Pumps';-1)", T("") },
        { "ChildCount(':Site.Pumps';" + std::to_string(doubleCode) + ")", A(1) },
        { "ChildCount(':Site.Pumps';2)", A(1) }, // folders
        { "ChildCount(':Site.Pumps';123456)", A(0) },
        { "Value(':Site.Pumps.P1')", A(1.5) },
        { "Value(':Site.Pumps.P2')", T("on") },
        { "Value(':Site.Nope')", TEvalItem::MakeError(TEvalError::Unresolved) },
    });
    // Value reads what the path reads.
    EXPECT_TRUE(SameItem(Call("Value(':Site.Pumps.P1')*2"), Call(":Site.Pumps.P1*2")));
}

TEST_F(FuncObjectTest, ListsOfChildrenAndDescendants)
{
    const std::string doubleCode = std::to_string(p1->GetClassCode());
    // Gives Sub a child whose class only derives from the folder class, which separates the exact
    // lists from those that include derived classes.
    TNod* derived = sub->CreateChild(TOpenFolder::StaticClass(), "Open", true); // derives from the folder
    Expect({ { "ChildLabelList('..Pumps';" + doubleCode + ";'..Data')", D(true) } });
    EXPECT_EQ(Bytes(), "P1");
    Expect({ { "ChildPathList('..Pumps';2;'..Data')", D(true) } });
    EXPECT_EQ(Bytes(), sub->GetRootPath());
    // Entries are separated by a carriage return and follow the tree order: P1 directly below
    // Pumps comes before P3 inside Sub.
    Expect({ { "DescendantPathList('..Pumps';" + doubleCode + ";'..Data')", D(true) } });
    EXPECT_EQ(Bytes(), p1->GetRootPath() + "\r" + p3->GetRootPath());
    // Folders and the classes derived from them, in pre-order; the exact list does not take the derived.
    Expect({ { "DescendantPathList('..Pumps';2;'..Data')", D(true) } });
    EXPECT_EQ(Bytes(), sub->GetRootPath() + "\r" + derived->GetRootPath());
    // The only child of the right kind is the derived one, so the list is empty. The BLOB must
    // then be emptied as well, or the paths from the previous call would still be there.
    Expect({ { "ChildLabelList('..Pumps.Sub';2;'..Data')", D(true) } });
    EXPECT_EQ(Bytes(), "");
    Expect({
        { "ChildLabelList('..Pumps';2;'.Nope')", D(false) },
        { "DescendantPathList('..Nope';2;'..Data')", D(false) },
    });
}

TEST_F(FuncObjectTest, CreatesChangesAndGroups)
{
    // The space in 'New one' becomes an underscore in the node's name. Creating it again is true
    // because a child of that name and class is found, while 'P1' fails because the existing child
    // has another class.
    Expect({
        { "ChildCreate(':Site.Pumps';'New one';2)", D(true) },
        { "ObjectExist(':Site.Pumps.New_one')", D(true) },
        { "ChildCreate(':Site.Pumps';'New one';2)", D(true) }, // found
        { "ChildCreate(':Site.Pumps';'P1';2)", D(false) }, // a child of another class has the name
        { "ChildCreate(':Site.Pumps';'X';123456)", D(false) }, // no such class
        { "ChildCreate(':Site.Pumps';'';2)", D(false) },
        { "ObjectChange('..Pumps.P1')", D(true) },
        { "ObjectChange('..Nope')", D(false) },
    });
    TNod* grouped = site->CreateChild(TGroupedFolder::StaticClass(), "Grouped", true);
    TNod* inner = grouped->CreateChild(TGroupedFolder::StaticClass(), "Inner", true);
    // A null from AddProp stays null through the cast, so the assertions below catch it before any
    // group is set.
    auto* outerSet
        = static_cast<TNodPropAttribSet*>(grouped->AddProp(1, TNodPropAttribSetGroupe::StaticClass(), 0xB7, 0));
    auto* innerSet
        = static_cast<TNodPropAttribSet*>(inner->AddProp(1, TNodPropAttribSetGroupe::StaticClass(), 0xB7, 0));
    ASSERT_NE(outerSet, nullptr);
    ASSERT_NE(innerSet, nullptr);
    // The setters answer false even when they work, so each change is confirmed with
    // ObjectGetGroupe. Setting group 5 on the descendants reaches both Grouped and Inner, and
    // clearing it on Inner afterwards leaves Grouped as it was.
    Expect({
        { "DescendantSetGroupe('..Grouped';5;1)", D(false) }, // always false
        { "ObjectGetGroupe('..Grouped';5)", D(true) },
        { "ObjectGetGroupe('..Grouped.Inner';5)", D(true) },
        { "ObjectSetGroupe('..Grouped.Inner';5;0)", D(false) },
        { "ObjectGetGroupe('..Grouped.Inner';5)", D(false) },
        { "ObjectGetGroupe('..Grouped';5)", D(true) },
        { "ObjectSetGroupe('..Grouped';1000;1)", D(false) }, // beyond the ids: nothing
        { "ObjectGetGroupe('..Grouped';1000)", D(false) },
    });
}

TEST_F(FuncObjectTest, AGuestReadsWhatItMayAndChangesNothing)
{
    const std::uint8_t guest = 2; // reads the site (level 1), writes nothing below level 3
    const std::uint8_t installer = 3;
    // Reading works at level 2, while creating, renaming, deleting, saving and writing a list or
    // copy into Data are all refused.
    Expect(
        {
            { "ObjectLabel(':Site.Pumps')", T("Pumps") },
            { "ObjectLabel(':Site')", T("Site") },
            { "ChildCreate(':Site.Pumps';'Guest';2)", D(false) },
            { "QODRename(':Site.Pumps.P1';'Q1')", D(false) },
            { "QODDelete(':Site.Pumps.P2')", D(false) },
            { "BLOBSave(':Site.Pumps.P2')", D(false) },
            { "ObjectChange(':Site.Pumps')", D(false) },
            { "ChildLabelList(':Site.Pumps';2;':Site.Data')", D(false) }, // a BLOB it may not write
            { "QODCopyToBLOB(':Site.Pumps';':Site.Data')", D(false) },
        },
        guest);
    EXPECT_EQ(Bytes(), "");
    // P1, P2 and Sub are still the only children: nothing was created and the deletion had no
    // effect.
    EXPECT_EQ(pumps->ChildCount(), 3U);
    Expect({ { "ObjectLabel(':Site')", T("") } }, 0); // below the read level: not there
    // The same kinds of call succeed when the reader's level equals the write level, which shows
    // that the refusals above came from the level and not from the arguments.
    Expect({ { "ChildCreate(':Site.Pumps';'Inst';2)", D(true) }, { "QODRename(':Site.Pumps.P1';'Q1')", D(true) } },
        installer);
}

TEST_F(FuncObjectTest, DeletionsRefuseTheContextItsAncestorsAndTheUsers)
{
    TNod* users = root->CreateChild(TNodFolder::StaticClass(), "USERS", true);
    TNod* admin = users->CreateChild(TNodFolder::StaticClass(), "Admin", true);
    // Tells the evaluator which node is the users folder; the deletion and rename checks depend on
    // it.
    EvalContext().usersFolder = users;
    // Run from Script, so '.', ':Site' and ':' are the context and its ancestors, all of which
    // must survive. P1 may take the name P3 because the other P3 sits inside Sub; Sub itself is a
    // sibling, so its name is refused.
    Expect({
        { "QODDelete('.')", D(false) }, // the context itself
        { "QODDelete(':Site')", D(false) }, // an ancestor
        { "QODDelete(':')", D(false) }, { "QODDelete(':USERS')", D(false) }, { "QODDelete('..Nope')", D(false) },
        { "QODDelete('..Pumps.P2')", D(true) },
        { "QODExist('..Pumps.P2')", D(false) }, // gone for the functions at once
        { "QODRename(':USERS.Admin';'Root')", D(false) }, { "QODRename('..Pumps.P1';'P3')", D(true) },
        { "QODRename('..Pumps.P3';'Sub')", D(false) }, // a sibling has the name
    });
    // QODDelete only marks the node, so that an expression still running does not lose it; the
    // memory goes here. From this point p2 must not be used.
    root->ReapDoomed(); // the safe point frees it
    EXPECT_EQ(pumps->ChildByName("P2"), nullptr);
    EXPECT_EQ(admin->Parent(), users);
    // The context outlives this test's tree and would otherwise keep a pointer to a destroyed
    // node.
    EvalContext().usersFolder = nullptr;
}

TEST_F(FuncObjectTest, QODCopiesGoIntoABLOBAndBack)
{
    // The order matters: Data is filled first and then read by the append. A duplicate is placed
    // beside its source, so Copy appears under Site, while the append puts its copy below the
    // named node.
    Expect({
        { "QODCopyToBLOB(':Site.Pumps';'..Data')", D(true) },
        { "QODDuplicate('..Pumps';'Copy')", D(true) },
        { "QODDuplicate('..Pumps';'Copy')", D(false) }, // the name is taken
        { "QODAppendFromBLOB('..Data';':Site.Pumps.Sub';'Again')", D(true) },
        { "ObjectExist(':Site.Pumps.Sub.Again.Sub.P3')", D(true) },
        { "Value(':Site.Copy.P1')", A(1.5) },
        { "Value(':Site.Pumps.Sub.Again.P2')", T("on") },
    });
    // The source is changed to 9 and later to 7, while Copy.P1 is still expected to read 1.5. A
    // duplicate that shared its values with the source would fail here.
    ASSERT_TRUE(p1->SetValueText("9"));
    TNod* copy = site->ChildByName("Copy");
    ASSERT_NE(copy, nullptr);
    // Replaces the records of Pumps in Data with those of Copy, so that the name they carry
    // matches the node they are pasted into.
    ASSERT_TRUE(Call("QODCopyToBLOB(':Site.Copy';'..Data')").Digital());
    ASSERT_TRUE(p1->SetValueText("7"));
    // A paste loads the records into the node whose name they carry.
    const std::string records = data->GetBLOB()->ToString();
    // Script is the context, so pasting into it or into Site, and appending below it, must fail.
    // Without a third argument the append uses the name in the records, Copy, which Site already
    // has.
    Expect({
        { "QODPasteFromBLOB('..Data';':Site.Copy')", D(true) },
        { "Value(':Site.Copy.P1')", A(1.5) },
        { "QODPasteFromBLOB('..Data';':Site')", D(false) }, // an ancestor of the context
        { "QODPasteFromBLOB('..Data';'.')", D(false) },
        { "QODAppendFromBLOB('..Data';'.';'X')", D(false) },
        { "QODAppendFromBLOB('..Data';':Site')", D(false) }, // the name is taken
        { "QODPasteFromBLOB('.Nope';':Site.Copy')", D(false) },
    });
    EXPECT_EQ(data->GetBLOB()->ToString(), records); // the source keeps its bytes
}

TEST_F(FuncObjectTest, PastesNeverLandOverTheUsers)
{
    // Here the users folder lies one level below the root, so that Proc is an ancestor of it and
    // operations on the parent can be tested too.
    TNod* process = root->CreateChild(TNodFolder::StaticClass(), "Proc", true);
    TNod* users = process->CreateChild(TNodFolder::StaticClass(), "USERS", true);
    TNod* admin = users->CreateChild(TNodVarString::StaticClass(), "Admin", true);
    ASSERT_TRUE(admin->SetValueText("kept"));
    EvalContext().usersFolder = users;
    // A second folder with the same names, USERS and Admin. Its records would fit the real users
    // folder by name, so the refusals must come from the guard and not from a mismatch.
    TNod* fake = site->CreateChild(TNodFolder::StaticClass(), "USERS", true);
    (void)fake->CreateChild(TNodVarString::StaticClass(), "Admin", true);
    // Refused are the users folder, what lies inside it, what contains it, and a new neighbour
    // with its name, where 'users' in lower case counts as the same. Under the name Other the same
    // records may go into Proc, and Site may be duplicated because it holds no protected folder.
    Expect({
        { "QODCopyToBLOB(':Site.USERS';'..Data')", D(true) },
        { "QODPasteFromBLOB('..Data';':Proc.USERS')", D(false) },
        { "QODPasteFromBLOB('..Data';':Proc.USERS.Admin')", D(false) },
        { "QODPasteFromBLOB('..Data';':Proc')", D(false) }, // holds the users folder
        { "QODAppendFromBLOB('..Data';':Proc.USERS';'More')", D(false) },
        { "QODAppendFromBLOB('..Data';':Proc')", D(false) }, // beside the users folder under its name
        { "QODAppendFromBLOB('..Data';':Proc';'users')", D(false) },
        { "QODAppendFromBLOB('..Data';':Proc';'Other')", D(true) },
        { "QODDuplicate(':Proc.USERS.Admin';'Admin2')", D(false) },
        { "QODDuplicate(':Proc';'Proc2')", D(false) }, // holds the users folder
        { "QODDuplicate(':Site';'Site2')", D(true) }, // beside the users' ancestors
        { "QODDelete(':Proc')", D(false) },
    });
    // The false answers alone would not prove that nothing happened, so the tree is checked as
    // well: the value is kept, the folder is the same node, and neither More nor Admin2 was added.
    EXPECT_EQ(admin->GetValueText(), "kept");
    EXPECT_EQ(process->ChildByName("USERS"), users);
    EXPECT_EQ(users->ChildCount(), 1U);
    EvalContext().usersFolder = nullptr;
}

TEST_F(FuncObjectTest, QODFilesStayBelowTheFileRoot)
{
    TTempFolder folder;
    // The file functions work below this folder's Files subfolder, so the relative names in the
    // cases land there.
    SetProgramFolder(folder.Path());
    // The files written by the first cases feed the later ones: the append loads pumps.qod under
    // the new name FromFile, and P1 in it still reads 1.5. Of the last two, one fails because Site
    // is an ancestor of the context, the other because the file does not exist.
    Expect({
        { "QODCopyToFile(':Site.Pumps';'pumps.qod')", D(true) },
        { "QODCopyValueToFile(':Site.Pumps';'sub\\all.qod')", D(true) },
        { "QODCopyToFile(':Site.Pumps';'..\\out.qod')", D(false) },
        { "QODCopyToFile(':Site.Pumps';'/tmp/out.qod')", D(false) },
        { "QODAppendFromFile('pumps.qod';':Site.Pumps.Sub';'FromFile')", D(true) },
        { "Value(':Site.Pumps.Sub.FromFile.P1')", A(1.5) },
        { "QODPasteFromFile('pumps.qod';':Site')", D(false) },
        { "QODPasteFromFile('missing.qod';':Site.Pumps')", D(false) },
    });
    EXPECT_TRUE(folder.Exists("Files/pumps.qod"));
    EXPECT_TRUE(folder.Exists("Files/sub/all.qod"));
    // The place where '..\out.qod' would have landed, one level above Files.
    EXPECT_FALSE(folder.Exists("out.qod"));
    // Cleared while the temporary folder still exists, so that no later test resolves names in a
    // folder that is gone.
    SetProgramFolder("");
}

TEST_F(FuncObjectTest, PublicSwitchesTheEnabledBit)
{
    // The second argument switches the bit and a third argument of 1 takes in the descendants, so
    // P3, two levels down, loses it too. The answer is false although the change is made.
    Expect({ { "QODPublic('..Pumps';0;1)", D(false) } });
    EXPECT_FALSE(pumps->HasAttrib(kAttrEnabled));
    EXPECT_FALSE(p3->HasAttrib(kAttrEnabled));
    // Without the third argument only the named node changes: Pumps gets the bit back and P3 stays
    // without it.
    Expect({ { "QODPublic('..Pumps';1)", D(false) } });
    EXPECT_TRUE(pumps->HasAttrib(kAttrEnabled));
    EXPECT_FALSE(p3->HasAttrib(kAttrEnabled));
}

} // namespace

// Random, truncated and damaged QOD records pasted and appended from a BLOB never crash, never loop, and never
// reach the context, its ancestors or the users folder (the entry checks them after every paste).
TEST(FuncQodPasteFuzz, DamagedRecordsNeverReachTheGuardedNodes)
{
    const std::vector<std::string> seeds = FuzzSeeds("fuzz_qod_paste");
    // Every seed goes through unchanged before the random rounds, so a failure here comes from a
    // known input that can be repeated.
    for (const std::string& seed : seeds)
        FuzzQodPaste({ reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size() });
    FuzzRandomRounds(&FuzzQodPaste, seeds, 60, 400);
}
