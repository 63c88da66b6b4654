#include "tree/Nod.h"
#include "tree/NodPathIndex.h"
#include "tree/NodText.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// :Net.COM.Port1, :a.b, :a.c.d, :WEB.img.file~htm
class Paths : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        net = Add(*root, "Net");
        com = Add(*net, "COM");
        port = Add(*com, "Port1");
        a = Add(*root, "a");
        b = Add(*a, "b");
        c = Add(*a, "c");
        d = Add(*c, "d");
        web = Add(*root, "WEB");
        img = Add(*web, "img");
        file = Add(*img, "file~htm");
    }
    TNod *net, *com, *port, *a, *b, *c, *d, *web, *img, *file;
};

struct TFindCase {
    const char* from; // root path of the start node
    const char* path;
    const char* found; // root path of the result, "" for nil
};

constexpr TFindCase kFindCases[] = {
    { ":", ":", ":" },
    { ":Net.COM", ":", ":" },
    { ":Net.COM", ".", ":Net.COM" },
    { ":Net.COM", "..", ":Net" },
    { ":", "..", "" },
    { ":", ":NET.COM", ":Net.COM" },
    { ":", ":net.com", ":Net.COM" },
    { ":", "NET.COM", "" },
    { ":Net", "Net.COM", ":Net.COM" },
    { ":Net", ".COM", ":Net.COM" },
    { ":Net", "Net", ":Net" },
    { ":Net", "Net.", "" },
    { ":", ":Net.COM Port1", ":Net.COM" },
    { ":a.b", "..c.d", ":a.c.d" },
    { ":a.b", "...Net.COM.port1", ":Net.COM.Port1" },
    { ":a.b", "", "" },
    { ":a.b", ":nothing", "" },
    { ":", ":WEB.IMG.FILE~HTM", ":WEB.img.file~htm" },
};

TEST_F(Paths, FindPathTable)
{
    for (const auto& t : kFindCases) {
        TNod* start = root->FindPath(t.from);
        ASSERT_NE(start, nullptr) << t.from;
        TNod* found = start->FindPath(t.path);
        EXPECT_EQ(found == nullptr ? std::string() : found->GetRootPath(), t.found)
            << "from " << t.from << " path '" << t.path << "'";
    }
}

// The resolution by the rule, walked as it is written (every child tried at each step, again and again):
// the reference for short paths.
TNod* ResolveByTheRule(TNod* node, std::string_view path, std::size_t p)
{
    if (node == nullptr || p >= path.size()) return nullptr;
    TNod* searchIn = nullptr;
    std::size_t q = p + 1;
    if (path[p] == '.') {
        if (p + 1 == path.size()) return node;
        if (path[p + 1] == '.') return ResolveByTheRule(node->Parent(), path, p + 1);
        searchIn = node;
    } else if (path[p] == ':') {
        if (p + 1 == path.size()) return node->Root();
        searchIn = node->Root();
    } else {
        const std::string name = NodText::UpperText(node->GetName()).substr(0, kNodNameMax);
        if (name.empty() || path.substr(p, name.size()) != name) return nullptr;
        const std::size_t after = p + name.size();
        if (after == path.size()) return node;
        if (path[after] != '.' || after + 1 == path.size()) return nullptr;
        searchIn = node;
        q = after + 1;
    }
    for (int i = 1; searchIn != nullptr && i <= static_cast<int>(searchIn->ChildCount()); ++i)
        if (TNod* found = ResolveByTheRule(searchIn->ChildAt(i), path, q)) return found;
    return nullptr;
}

// Paths that climb and go back to the root reach the same places by many roads: each is searched once, and
// every path names what the rule names. A path of colons from a page's address (any visitor's GET) tried
// every child of the root at each colon, a number of tries that grows as a power of its length: the
// program stopped answering.
TEST_F(Paths, PathsThatComeBackAreSearchedOnceAndNameWhatTheRuleNames)
{
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    for (const std::string& path : { repeated(":", 200) + "X", ".:" + repeated(".", 60) + ":A.:B.X",
             ":A.B" + repeated(".", 80) + ":X", repeated(".:", 40) + "Q" }) {
        EXPECT_EQ(root->FindPath(path), nullptr) << path;
        EXPECT_EQ(d->FindPath(path), nullptr) << path;
    }
    EXPECT_EQ(root->FindPath(repeated(":", 200) + "NET.COM"), com);
    // Each character takes the search one step deeper: a path past the longest a lookup resolves names nothing.
    const std::string longest = repeated(":", static_cast<int>(kNodPathFindMax) - 8) + "NET.COM";
    ASSERT_EQ(longest.size(), kNodPathFindMax - 1);
    EXPECT_EQ(root->FindPath(longest), com);
    EXPECT_EQ(root->FindPath(repeated(".:", static_cast<int>(kNodPathFindMax) / 2 - 8) + "NET.COM"), com);
    EXPECT_EQ(root->FindPath(repeated(".:", 100000) + "NET.COM"), nullptr);
    EXPECT_EQ(b->FindPath("..:A.:A.C.:NET..:WEB.IMG"), img);
    // Random short paths of names, points and colons, from every node: the same node as the rule's.
    const std::vector<std::string> pieces { ":", ".", "..", "NET", "COM", "PORT1", "A", "B", "C", "D", "WEB", "IMG" };
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        std::string path;
        for (std::uint32_t n = 1 + next() % 7; n > 0; --n) path += pieces[next() % pieces.size()];
        for (TNod* start : { static_cast<TNod*>(root.get()), net, port, b, d, file }) {
            ASSERT_EQ(start->FindPath(path), ResolveByTheRule(start, path, 0)) << start->GetRootPath() << " " << path;
        }
    }
}

// Kept answers are the answers FindPath gives: asked twice over (the second round from what was kept, for
// as many as fit), every path of the table names the same node from the same start.
TEST_F(Paths, FindPathKeptAnswersAsFindPath)
{
    for (int round = 0; round < 2; ++round) {
        for (const auto& t : kFindCases) {
            TNod* start = root->FindPath(t.from);
            ASSERT_NE(start, nullptr) << t.from;
            EXPECT_EQ(start->FindPathKept(t.path), start->FindPath(t.path))
                << "round " << round << " from " << t.from << " path '" << t.path << "'";
        }
    }
}

// A kept answer is never given once the tree has changed what the path names: each row asks a path, changes
// the tree once, and asks again.
// What a change of the tree does to a path that was asked before it: what the path names afterwards.
struct TChangeCase {
    const char* name;
    const char* path;
    void (*change)(TNodRoot& r);
    const char* found; // root path afterwards, "" for nil
};

TNod* AddUnder(TNodRoot& r, const char* parent, const char* name)
{
    return TNod::Create(TTestNod::StaticClass(), name, *r.FindPath(parent));
}

const TChangeCase kChangeCases[] = {
    { "Rename", ":a.c.d", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":a.c.d")->Rename("e")); }, "" },
    { "RenamedInto", ":a.c.e", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":a.c.d")->Rename("e")); }, ":a.c.e" },
    { "Move", ":a.c.d", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":a.c.d")->MoveTo(r.FindPath(":a.b"), false, {})); },
        "" },
    { "MovedInto", ":a.b.d",
        [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":a.c.d")->MoveTo(r.FindPath(":a.b"), false, {})); }, ":a.b.d" },
    { "ParentMoved", ":a.c.d",
        [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":a.c")->MoveTo(r.FindPath(":Net"), false, {})); }, "" },
    { "Freed", ":a.c.d", [](TNodRoot& r) { r.FindPath(":a.c")->FreeChild(*r.FindPath(":a.c.d")); }, "" },
    { "CreatedLater", ":a.c.x", [](TNodRoot& r) { AddUnder(r, ":a.c", "x"); }, ":a.c.x" },
};

TEST_F(Paths, FindPathKeptFollowsEveryChangeOfTheTree)
{
    for (const TChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const TNod* before = root->FindPathKept(c.path);
        EXPECT_EQ(before, root->FindPath(c.path));
        c.change(*root);
        TNod* after = root->FindPathKept(c.path);
        EXPECT_EQ(after, root->FindPath(c.path));
        EXPECT_EQ(after == nullptr ? std::string() : after->GetRootPath(), c.found);
    }
}

// The index of a folder's children answers every path as FindPath from the root does: the table's paths,
// and paths into a folder of many children, in any case, cut, absent, past a name's length.
TEST_F(Paths, PathIndexAnswersAsFindPath)
{
    TNod* many = Add(*root, "RESS");
    for (int i = 1; i <= 300; ++i) Add(*many, ("R" + std::to_string(1000 + i)).c_str());
    Add(*many, "ALongNameOfNineteen"); // kNodNameMax characters
    std::vector<std::string> paths = { ":RESS.R1001", ":ress.r1300", ":RESS.R1301", ":RESS.R1150 Pump", ":RESS.",
        ":RESS..a.b", ":RESS.ALONGNAMEOFNINETEEN", ":RESS.ALONGNAMEOFNINETEENX", ":RESS:NET", ":RESS.R1001.x",
        ":NOTHING.R1001", "RESS.R1001", ".RESS.R1002" };
    for (const auto& t : kFindCases) paths.emplace_back(t.path);
    TNodPathIndex index(*root);
    for (int round = 0; round < 2; ++round)
        for (const std::string& path : paths)
            EXPECT_EQ(index.Find(path), root->FindPath(path)) << "round " << round << " path '" << path << "'";
}

// An index asked before a change of the tree answers as FindPath after it.
TEST_F(Paths, PathIndexFollowsEveryChangeOfTheTree)
{
    for (const TChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TNodPathIndex index(*root);
        EXPECT_EQ(index.Find(c.path), root->FindPath(c.path));
        c.change(*root);
        TNod* after = index.Find(c.path);
        EXPECT_EQ(after, root->FindPath(c.path));
        EXPECT_EQ(after == nullptr ? std::string() : after->GetRootPath(), c.found);
    }
}

TEST_F(Paths, FindByPathChecksTheClass)
{
    EXPECT_EQ(root->FindByPath(":Net", TTestNod::StaticClass()), net);
    EXPECT_EQ(root->FindByPath(":Net", TNodRoot::StaticClass()), nullptr);
}

TEST_F(Paths, RootPathWebPathAndDisplayName)
{
    EXPECT_EQ(root->GetRootPath(), ":");
    EXPECT_EQ(b->GetRootPath(), ":a.b");
    EXPECT_EQ(b->GetPath(), "/a/b");
    EXPECT_EQ(root->GetPath(), "/");
    EXPECT_EQ(file->GetDisplayName(), "file.htm");
    EXPECT_EQ(file->GetPath(), "/WEB/img/file.htm");
    EXPECT_EQ(d->GetPathFrom(a, false), "c.d");
    EXPECT_EQ(d->GetPathFrom(a, true), "a.c.d");
    EXPECT_EQ(port->GetCaption(), ":Net.COM.Port1");
    EXPECT_EQ(b->GetURL(), "/a/b");
    root->Context().SetStationUrl("http://127.0.0.1:8080");
    EXPECT_EQ(b->GetURL(), "http://127.0.0.1:8080/a/b");
}

TEST_F(Paths, PathsAreCutAt127Characters)
{
    TNod* n = root.get();
    for (int i = 0; i < 10; ++i) n = Add(*n, "Level_" + std::to_string(i) + "_abcdefghij");
    EXPECT_EQ(n->GetRootPath().size(), 127u);
    EXPECT_EQ(n->GetRootPath().substr(0, 20), ":Level_0_abcdefghij.");
    EXPECT_EQ(n->GetCaption().size(), 63u);
}

TEST_F(Paths, RelativePathsResolveBack)
{
    EXPECT_EQ(b->GetRelativePath(d), "..c.d");
    EXPECT_EQ(b->GetRelativePath(b), ".");
    EXPECT_EQ(b->GetRelativePath(a), "..");
    EXPECT_EQ(a->GetRelativePath(d), ".c.d");
    EXPECT_EQ(b->GetRelativePath(nullptr), "");
    TNodOwner stranger = TNod::CreateDetached(TNodFolder::StaticClass(), "S");
    EXPECT_EQ(b->GetRelativePath(stranger.get()), "");
    for (TNod* from : std::vector<TNod*> { b, d, port, file, root.get() })
        for (TNod* to : std::vector<TNod*> { a, d, port, file, root.get(), com }) {
            std::string rel = from->GetRelativePath(to);
            EXPECT_EQ(from->FindPath(rel), to) << from->GetRootPath() << " -> " << to->GetRootPath() << " as " << rel;
        }
}

TEST_F(Paths, ForcePathCreatesStartedFolders)
{
    TNodRootOwner fresh = TNodRoot::Create(false);
    fresh->Run();
    TNod* z = fresh->ForcePath(":x.y.z", TTestNod::StaticClass());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetRootPath(), ":x.y.z");
    EXPECT_TRUE(z->IsOfClass(TTestNod::StaticClass()));
    TNod* y = fresh->FindPath(":x.y");
    EXPECT_EQ(y->Class().Name(), "TNodFolder");
    EXPECT_EQ(y->State(), TNodState::Running);
    EXPECT_EQ(z->State(), TNodState::Running);
    EXPECT_EQ(fresh->ForcePath(":x.y.z", TNodFolder::StaticClass()), z) << "existing nodes are taken";
    EXPECT_EQ(fresh->ForcePath(":x..w", TNodFolder::StaticClass()), nullptr);
}

TEST_F(Paths, ChildByNameCleansAndIgnoresCase)
{
    EXPECT_EQ(root->ChildByName("net"), net);
    EXPECT_EQ(root->ChildByName(" N-e-t"), net);
    EXPECT_EQ(root->ChildByName("!!"), nullptr);
    EXPECT_EQ(root->ChildByNameOfClass("NET", TNodRoot::StaticClass()), nullptr);
    EXPECT_EQ(root->ChildByNameAndCode("NET", 9001), net);
    EXPECT_EQ(root->ChildByNameAndCode("NET", 2), nullptr);
}

TEST_F(Paths, CreateChildTakesExistingButNeverReplacesAnotherClass)
{
    EXPECT_EQ(root->CreateChild(TTestNod::StaticClass(), "NET", false), net);
    EXPECT_EQ(root->CreateChild(TNodRoot::StaticClass(), "Net", false), nullptr);
    EXPECT_EQ(root->ChildByName("Net"), net);
    EXPECT_EQ(root->CreateChild(TTestNod::StaticClass(), "", false), nullptr);
    EXPECT_EQ(root->CreateChild(TTestNod::StaticClass(), "9a b", false)->GetName(), "a_b");
}

TEST_F(Paths, UniqueAndFreeNames)
{
    Add(*a, "Copy1");
    Add(*a, "Copy2");
    EXPECT_EQ(a->UniqueChildName("Copy"), "Copy3");
    Add(*a, "T01");
    EXPECT_EQ(a->FreeChildName("T", 2), "T02");
    for (int i = 2; i <= 99; ++i) Add(*a, "T" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ(a->FreeChildName("T", 2), "");
    EXPECT_EQ(a->FreeChildName("T", 3), "T001");
    int counter = 5;
    EXPECT_EQ(a->NextFreeName("Q", 1, counter), "Q6");
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(a->UniqueChildName("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRS");
}

TEST_F(Paths, MoveToClashGetsAGeneratedName)
{
    TNod* target = Add(*root, "Target");
    Add(*target, "AB");
    TNod* mover = Add(*a, "AB");
    EXPECT_TRUE(mover->MoveTo(target, true, ""));
    EXPECT_EQ(mover->Parent(), target);
    EXPECT_EQ(mover->GetName(), "A1");
    EXPECT_EQ(target->ChildAt(2), mover);
}

TEST_F(Paths, MoveToRefusals)
{
    EXPECT_FALSE(a->MoveTo(d, false, "")) << "into its own subtree";
    EXPECT_FALSE(a->MoveTo(a, false, ""));
    EXPECT_FALSE(a->MoveTo(nullptr, false, ""));
    EXPECT_FALSE(root->MoveTo(a, false, "")) << "no parent";
    b->SetAttrib(b->Attrib() | kAttrByParent);
    EXPECT_FALSE(b->MoveTo(net, false, ""));
}

TEST_F(Paths, MoveToFrontStopsBehindBuiltInSiblings)
{
    TNod* target = Add(*root, "Target");
    TNod* builtIn = Add(*target, "Prop");
    builtIn->SetAttrib(builtIn->Attrib() | kAttrByParent);
    Add(*target, "Other");
    EXPECT_TRUE(c->MoveTo(target, false, ""));
    EXPECT_EQ(target->ChildAt(1), builtIn);
    EXPECT_EQ(target->ChildAt(2), c);
    EXPECT_EQ(d->Parent(), c) << "the subtree moves along";
    EXPECT_EQ(d->GetRootPath(), ":Target.c.d");
}

TEST_F(Paths, MovePathResolvesBothPaths)
{
    EXPECT_TRUE(root->MovePath(":a.c", ":WEB", true));
    EXPECT_EQ(c->Parent(), web);
    EXPECT_FALSE(root->MovePath(":nowhere", ":WEB", true));
}

TEST_F(Paths, MovesAmongSiblings)
{
    TNod* f = Add(*root, "F");
    TNod* n1 = Add(*f, "N1");
    TNod* n2 = Add(*f, "N2");
    TNod* n3 = Add(*f, "N3");
    auto order = [&] {
        std::string s;
        for (TNod* c = f->FirstChild(); c != nullptr; c = c->NextSibling()) s += c->GetName() + " ";
        return s;
    };
    EXPECT_TRUE(n3->MoveInSiblings(0));
    EXPECT_EQ(order(), "N3 N1 N2 ");
    EXPECT_TRUE(n3->MoveInSiblings(2));
    EXPECT_EQ(order(), "N1 N3 N2 ");
    EXPECT_TRUE(n1->MoveInSiblings(3));
    EXPECT_EQ(order(), "N3 N2 N1 ");
    EXPECT_TRUE(n1->MoveInSiblings(1));
    EXPECT_EQ(order(), "N3 N1 N2 ");
    EXPECT_FALSE(n2->MoveInSiblings(2)) << "already last";
    EXPECT_FALSE(n2->MoveInSiblings(9));
    EXPECT_TRUE(n2->MoveBefore(n3));
    EXPECT_EQ(order(), "N2 N3 N1 ");
    EXPECT_TRUE(n2->MoveAfter(n1));
    EXPECT_EQ(order(), "N3 N1 N2 ");
    EXPECT_TRUE(n3->MoveInSiblingsBy(2, 2));
    EXPECT_EQ(order(), "N1 N2 N3 ");
    n1->SetAttrib(n1->Attrib() | kAttrByParent);
    EXPECT_FALSE(n3->MoveInSiblings(1) && n3->MoveInSiblings(1) && n3->MoveInSiblings(1));
    EXPECT_EQ(f->FirstChild(), n1) << "nothing passes a built-in sibling";
    EXPECT_FALSE(n2->MoveBefore(n1));
    EXPECT_FALSE(n1->MoveInSiblings(2));
}

TEST_F(Paths, RenameClashRules)
{
    EXPECT_FALSE(b->Rename("C")) << "a sibling in another case";
    EXPECT_EQ(b->GetName(), "b");
    EXPECT_TRUE(b->Rename("B"));
    EXPECT_EQ(b->GetName(), "B");
    EXPECT_FALSE(b->Rename(""));
    EXPECT_TRUE(b->Rename("A_name_longer_than_nineteen"));
    EXPECT_EQ(b->GetName(), "A_name_longer_than_");
}

// A path kept under a stamp outside its tree (a page's URLs) is never taken for a path of another tree, even
// one made where a freed tree lay: no two trees show the same path generation, one after the other or side by
// side.
TEST_F(Paths, NoTwoTreesShowTheSamePathGeneration)
{
    const TNodPathStamp first = d->PathStamp();
    ASSERT_TRUE(first.IsValid());
    TNodRootOwner other = TNodRoot::Create(false);
    TNod* x = Add(*other, "a");
    EXPECT_NE(x->PathStamp().generation, first.generation);
    root.reset();
    TNodRootOwner next = TNodRoot::Create(false);
    TNod* y = Add(*next, "a");
    Add(*y, "c");
    EXPECT_NE(next->PathGeneration(), first.generation);
    EXPECT_NE(next->PathGeneration(), other->PathGeneration());
}

} // namespace
