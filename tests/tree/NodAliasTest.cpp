/*
 * Checks nodes that refer to other nodes by path, inside a small running tree. An alias is given a
 * path as text; while it holds the node found there it shows that node's current path, and
 * otherwise it keeps the text as pending and shows it in braces. A link is an alias placed under a
 * holder node: it copies its source's value into the holder, which loses its writable attribute
 * meanwhile. Nodes made after the tree has started need their own Start command, and a pending
 * path finds a newly made node on a later pass of the root, so tests advance the clock and run the
 * root before looking.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Aliases : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
        root->Run(); // started: nodes made from here on are started by hand
    }
    // The cast is sound because Create is given T's own class. The parent's tree owns the node, so
    // the pointer returned is good until that node or one above it is deleted.
    template <class T> T* Make(TNod& parent, std::string_view name)
    {
        auto* n = static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
        n->Command(TNodCommand::Start);
        return n;
    }
    std::string ValueOf(TNod& node)
    {
        QodValue v;
        return node.GetValue(v) ? QodValueToText(v) : std::string("<none>");
    }
    TNodClassRegistry registry;
};

TEST_F(Aliases, ValueReadsTheTargetPathOrThePendingTextInBraces)
{
    auto* folder = Make<TNodFolder>(*root, "F");
    auto* target = Make<TNodVarLong>(*folder, "X");
    auto* alias = Make<TNodAlias>(*root, "A");
    EXPECT_EQ(ValueOf(*alias), "");
    EXPECT_TRUE(alias->SetValueText(":F.X"));
    EXPECT_EQ(alias->GetTarget(), target);
    EXPECT_EQ(ValueOf(*alias), ":F.X");
    // Holding a target means one subscription to it. It is gone again at the count of 0 below,
    // once the alias has been given a path that leads nowhere.
    EXPECT_EQ(target->SubscriberCount(), 1u);
    EXPECT_TRUE(alias->SetValueText(":F.Y"));
    // The text was accepted although no node is there: SetValueText answers true, and the missing
    // target shows just in HeldTarget and in the braces.
    EXPECT_EQ(alias->HeldTarget(), nullptr);
    EXPECT_EQ(ValueOf(*alias), "{:F.Y}");
    EXPECT_EQ(target->SubscriberCount(), 0u);
    // Setting the value read back (in braces) is setting the path itself.
    EXPECT_TRUE(alias->SetValueText("{:F.X}"));
    EXPECT_EQ(alias->GetTarget(), target);
}

struct TSetCase {
    const char* name;
    const char* text;
    const char* expect; // value read back afterwards
    // Whether subscribers of the alias must hear of the change; how often they hear of it is not
    // checked.
    bool notified;
};

// Joins the tree fixture with the parameter, so each row runs on a fresh tree.
class AliasSetting : public Aliases, public ::testing::WithParamInterface<TSetCase> { };

TEST_P(AliasSetting, FromAHeldTarget)
{
    const TSetCase& c = GetParam();
    auto* folder = Make<TNodFolder>(*root, "F");
    Make<TNodVarLong>(*folder, "X");
    Make<TNodVarLong>(*folder, "Y");
    auto* alias = Make<TNodAlias>(*root, "A");
    EXPECT_TRUE(alias->SetValueText(":F.X"));
    TChangeCounter counter;
    // Subscribed after the first path is set, so the counter sees just the change made by the row.
    EXPECT_TRUE(alias->Subscribe(counter));
    EXPECT_TRUE(alias->SetValueText(c.text));
    EXPECT_EQ(ValueOf(*alias), c.expect);
    EXPECT_EQ(counter.changes > 0, c.notified);
    // The counter is a local variable and the alias lives on in the tree, so it must be taken off
    // before the function returns.
    alias->Unsubscribe(counter);
}

// "---" leaves the alias as it is, while "..." and an empty text clear it. ":f.x" leads to the
// node already held, so the path keeps its own spelling and nobody is notified. Braces around a
// path are taken off, and ":F.Y;<>" is cut back to ":F.Y".
INSTANTIATE_TEST_SUITE_P(Cases, AliasSetting,
    ::testing::Values(TSetCase { "Dashes", "---", ":F.X", false }, TSetCase { "Dots", "...", "", true },
        TSetCase { "Empty", "", "", true }, TSetCase { "SameIgnoringCase", ":f.x", ":F.X", false },
        TSetCase { "Other", ":F.Y", ":F.Y", true }, TSetCase { "Braced", "{:F.Y}", ":F.Y", true },
        TSetCase { "Missing", ":F.Z", "{:F.Z}", true }, TSetCase { "Dirty", ":F.Y;<>", ":F.Y", true }),
    [](const auto& info) { return std::string(info.param.name); });

// The alias follows its target through every change of the tree; each row changes the tree once.
struct TFollowCase {
    const char* name;
    const char* path; // the path the alias is given
    // A plain function pointer, so the lambdas in the table capture nothing and find their nodes
    // by path in the root they are given.
    void (*change)(TNodRoot& root);
    const char* expect; // value afterwards (after a tick)
    // Whether the alias holds a node at the end; the rows with braces in expect are the ones with
    // false.
    bool held;
};

// Each row gets its own clock and root, so no change carries over to the next. After a rename or a
// move the alias shows the new path because it holds the node itself, not the text; after a
// deletion it falls back to the last path, in braces.
TEST(AliasFollowing, Table)
{
    const TFollowCase cases[] = {
        { "Rename", ":F.X", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":F.X")->Rename("Z")); }, ":F.Z", true },
        { "Move", ":F.X", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":F.X")->MoveTo(r.FindPath(":G"), false, {})); },
            ":G.X", true },
        { "MoveFolder", ":F.X", [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":F")->MoveTo(r.FindPath(":G"), false, {})); },
            ":G.F.X", true },
        { "Delete", ":F.X", [](TNodRoot& r) { r.FindPath(":F")->FreeChild(*r.FindPath(":F.X")); }, "{:F.X}", false },
        { "DeleteParent", ":F.X", [](TNodRoot& r) { r.FreeChild(*r.FindPath(":F")); }, "{:F.X}", false },
        { "Recreate", ":F.X",
            [](TNodRoot& r) {
                // The old X is deleted and another made under the same name. The alias must let go
                // of the first and take the second, which has the same path but is a different
                // node.
                TNod* f = r.FindPath(":F");
                EXPECT_TRUE(f->DeleteChild(f->FindPath(".X")));
                TNod::Create(TNodVarLong::StaticClass(), "X", *f)->Command(TNodCommand::Start);
            },
            ":F.X", true },
        { "CreatedLater", ":G.W",
            [](TNodRoot& r) {
                // The alias was given :G.W while no such node existed, so this is the case of a
                // pending path that comes true.
                TNod::Create(TNodVarLong::StaticClass(), "W", *r.FindPath(":G"))->Command(TNodCommand::Start);
            },
            ":G.W", true },
        { "RelativeShownRelativeAfterMove", "..F.X",
            [](TNodRoot& r) { EXPECT_TRUE(r.FindPath(":F.X")->MoveTo(r.FindPath(":G"), false, {})); }, "..G.X", true },
        { "RelativeRecreatedElsewhereNotTaken", "..F.X",
            [](TNodRoot& r) {
                // The new X is made under G, but the pending path still says F. The alias must not
                // take a node just because its name matches.
                TNod* f = r.FindPath(":F");
                EXPECT_TRUE(f->DeleteChild(f->FindPath(".X")));
                TNod::Create(TNodVarLong::StaticClass(), "X", *r.FindPath(":G"))->Command(TNodCommand::Start);
            },
            "{..F.X}", false },
    };
    for (const TFollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the root, so it is destroyed after it and the root never outlives the
        // clock it uses.
        TFakeTreeClock clock;
        TNodRootOwner owner = TNodRoot::Create(false);
        TNodRoot& r = static_cast<TNodRoot&>(*owner);
        r.SetClock(clock);
        r.Run();
        TNod* f = TNod::Create(TNodFolder::StaticClass(), "F", r);
        TNod::Create(TNodFolder::StaticClass(), "G", r);
        TNod::Create(TNodVarLong::StaticClass(), "X", *f);
        // Starts F, G and X, which were made above. The alias is made afterwards and so gets its
        // own Start.
        r.Command(TNodCommand::Start);
        auto* alias = static_cast<TNodAlias*>(TNod::Create(TNodAlias::StaticClass(), "A", r));
        alias->Command(TNodCommand::Start);
        EXPECT_TRUE(alias->SetValueText(c.path));
        c.change(r);
        // The root does its regular work when run after time has passed; this is the tick in which
        // a pending path is looked up again.
        clock.Advance(10);
        r.Run();
        QodValue v;
        alias->GetValue(v);
        EXPECT_EQ(QodValueToText(v), c.expect);
        EXPECT_EQ(alias->HeldTarget() != nullptr, c.held);
    }
}

TEST_F(Aliases, ChainsAndLoopsEndWithoutRecursion)
{
    auto* x = Make<TNodVarLong>(*root, "X");
    auto* a = Make<TNodAlias>(*root, "A");
    auto* b = Make<TNodAlias>(*root, "B");
    auto* c = Make<TNodAlias>(*root, "C");
    // A node that is not an alias is its own final target. A chain is followed to its end: A leads
    // to B, B to X, so the answer for A is X.
    EXPECT_EQ(AliasFinalTarget(x), x);
    EXPECT_TRUE(a->SetValueText(":B"));
    EXPECT_TRUE(b->SetValueText(":X"));
    EXPECT_EQ(AliasFinalTarget(a), x);
    EXPECT_FALSE(AliasInLoop(a));
    // A loop through the start, and a loop the walk enters without passing its start.
    EXPECT_TRUE(b->SetValueText(":A"));
    EXPECT_EQ(AliasFinalTarget(a), nullptr);
    EXPECT_TRUE(AliasInLoop(a));
    // C leads into the loop of A and B but is not part of it. A walk that stopped just on meeting
    // its start again would go round for good here, and C still counts as being in a loop.
    EXPECT_TRUE(c->SetValueText(":A"));
    EXPECT_EQ(AliasFinalTarget(c), nullptr);
    EXPECT_TRUE(AliasInLoop(c));
    // An alias on itself, and a change notified round the loop, both end.
    EXPECT_TRUE(c->SetValueText(":C"));
    EXPECT_EQ(AliasFinalTarget(c), nullptr);
    // Each call would come back to the node it started from. Returning at all is what is checked.
    c->Changed();
    a->Changed();
    EXPECT_EQ(AliasFinalTarget(nullptr), nullptr);
}

TEST_F(Aliases, TargetClassRefusesOtherNodes)
{
    Make<TNodVarLong>(*root, "X");
    Make<TNodVarString>(*root, "S");
    auto* alias = Make<TNodAlias>(*root, "A");
    EXPECT_TRUE(alias->SetValueText(":X"));
    ASSERT_NE(alias->HeldTarget(), nullptr);
    // X is a TNodVarLong, so the new class no longer admits it. The alias lets it go at once but
    // keeps its path, and takes S, which has the right class, as usual.
    alias->SetTargetClass(TNodVarString::StaticClass());
    EXPECT_EQ(alias->HeldTarget(), nullptr);
    EXPECT_EQ(alias->PendingPath(), ":X");
    EXPECT_TRUE(alias->SetValueText(":S"));
    EXPECT_NE(alias->GetTarget(), nullptr);
}

TEST_F(Aliases, StoppedTargetIsRefusedButThePathKept)
{
    auto* x = Make<TNodVarLong>(*root, "X");
    // Stopped before the alias gets the path, so the refusal happens while the target is being
    // taken. The call still answers true, since the path itself was stored.
    x->Command(TNodCommand::Stop);
    auto* alias = Make<TNodAlias>(*root, "A");
    EXPECT_TRUE(alias->SetValueText(":X"));
    EXPECT_EQ(alias->HeldTarget(), nullptr);
    EXPECT_EQ(alias->PendingPath(), ":X");
}

// ---- links and pushes ------------------------------------------------------------------------------

TEST_F(Aliases, LinkPushesIntoItsHolderAndLocksIt)
{
    auto* source = Make<TNodVarDouble>(*root, "S");
    auto* holder = Make<TNodAliasLong>(*root, "H");
    // A TNodAliasLong comes with its link already in place, so the test gives a path to this child
    // and not to the holder.
    TNodAlias* link = NodLinkOf(*holder);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetName(), "Link");
    EXPECT_EQ(link->Attrib(), 0xB7);
    EXPECT_TRUE(holder->HasAttrib(kAttrWritable));
    // Set while nothing is linked, so the 42 in the holder can only come from the push made on
    // taking the target, not from a later change.
    EXPECT_TRUE(source->SetDouble(42));
    EXPECT_TRUE(link->SetValueText(":S"));
    EXPECT_EQ(holder->GetLong(), 42); // pushed when the target was taken
    EXPECT_FALSE(holder->HasAttrib(kAttrWritable));
    EXPECT_TRUE(source->SetDouble(-3));
    EXPECT_EQ(holder->GetLong(), -3);
    // The source goes: the holder may be written again and the path waits for a new source.
    EXPECT_TRUE(root->DeleteChild(source));
    // Losing the source unlocks the holder without a pass of the root, whereas finding the new S
    // below needs one.
    EXPECT_TRUE(holder->HasAttrib(kAttrWritable));
    EXPECT_EQ(ValueOf(*link), "{:S}");
    auto* again = Make<TNodVarDouble>(*root, "S");
    EXPECT_TRUE(again->SetDouble(7));
    Pass();
    EXPECT_EQ(link->HeldTarget(), again);
    // The 7 was set before the link found the new node, so it arrives with the taking, as 42 did.
    // The path was not set again.
    EXPECT_EQ(holder->GetLong(), 7);
}

TEST_F(Aliases, UnreadableSourceIsNotPushed)
{
    auto* source = Make<TNodVarLong>(*root, "S");
    EXPECT_TRUE(source->SetLong(5));
    // Clears one bit and keeps the others. The cast is there because ~ and & work on int.
    source->SetAttrib(static_cast<std::uint8_t>(source->Attrib() & ~kAttrReadable));
    auto* holder = Make<TNodAliasLong>(*root, "H");
    EXPECT_TRUE(holder->SetLong(1));
    EXPECT_TRUE(NodLinkOf(*holder)->SetValueText(":S"));
    // The holder keeps its own 1 and not the 5, although the path was accepted.
    EXPECT_EQ(holder->GetLong(), 1);
}

struct TComplementCase {
    const char* name;
    const TNodClass* sourceClass;
    const char* source;
    // The kind of the holder decides how the complement is written: the same true becomes "False"
    // in a boolean holder and "-1" in a long one.
    const TNodClass* holderClass;
    const char* expect;
    const char* plain; // what the holder reads with "Not" off again
};

class LinkComplement : public Aliases, public ::testing::WithParamInterface<TComplementCase> { };

TEST_P(LinkComplement, PushesTheComplementInTheHolderKind)
{
    const TComplementCase& c = GetParam();
    TNod* source = TNod::Create(*c.sourceClass, "S", *root);
    source->Command(TNodCommand::Start);
    EXPECT_TRUE(source->SetValueText(c.source));
    TNod* holder = TNod::Create(*c.holderClass, "H", *root);
    holder->Command(TNodCommand::Start);
    // Every holder here has a switchable link: switching "Not" on pushes the complement at once.
    TNod* link = NodLinkOf(*holder);
    ASSERT_NE(link, nullptr);
    // A holder whose own link is of another class gets it exchanged for a switchable one. The old
    // child is deleted first, as the new one takes over its id and the name "Link", and the new
    // one must be started because its holder already is.
    if (link->As<TNodLinkRCplDyn>() == nullptr) {
        EXPECT_TRUE(holder->DeleteChild(link));
        link = holder->AddPropNamed(kLinkId, TNodLinkRCplDyn::StaticClass(), kLinkFlags, "Link");
        link->Command(TNodCommand::Start);
    }
    EXPECT_TRUE(link->SetValueText(":S"));
    // Neither the source nor the path changes between the two checks, so switching the property
    // must itself make the link push again, both on and off.
    EXPECT_TRUE(link->SetPropBool(1, true));
    EXPECT_EQ(holder->GetValueText(), c.expect);
    EXPECT_TRUE(link->SetPropBool(1, false));
    EXPECT_EQ(holder->GetValueText(), c.plain);
}

// Numbers change sign, and where the result does not fit it stops at the limit: -(-128) would be
// 128, so the small holder gets 127. A text is treated as a number or as true or false if it reads
// as one, so "12.5" gives "-12,5"; "abc" passes unchanged. With "Not" off, texts arrive exactly as
// they were.
INSTANTIATE_TEST_SUITE_P(Cases, LinkComplement,
    ::testing::Values(TComplementCase { "BoolToBool", &TNodVarBoolean::StaticClass(), "true",
                          &TNodAliasBooleanCPL::StaticClass(), "False", "True" },
        TComplementCase {
            "BoolToLong", &TNodVarBoolean::StaticClass(), "true", &TNodAliasLong::StaticClass(), "-1", "1" },
        TComplementCase { "LongToLong", &TNodVarLong::StaticClass(), "12", &TNodAliasLong::StaticClass(), "-12", "12" },
        TComplementCase { "MinLongSaturates", &TNodVarLong::StaticClass(), "-2147483648", &TNodAliasLong::StaticClass(),
            "2147483647", "-2147483648" },
        TComplementCase {
            "MinSmallSaturates", &TNodVarLong::StaticClass(), "-128", &TNodAliasSmall::StaticClass(), "127", "-128" },
        TComplementCase {
            "DoubleToDouble", &TNodVarDouble::StaticClass(), "2,5", &TNodAliasDouble::StaticClass(), "-2,5", "2,5" },
        TComplementCase {
            "NumberText", &TNodVarString::StaticClass(), "12.5", &TNodAliasString::StaticClass(), "-12,5", "12.5" },
        TComplementCase {
            "TrueText", &TNodVarString::StaticClass(), "true", &TNodAliasString::StaticClass(), "False", "true" },
        TComplementCase {
            "FalseText", &TNodVarString::StaticClass(), "FALSE", &TNodAliasString::StaticClass(), "True", "FALSE" },
        TComplementCase {
            "OtherText", &TNodVarString::StaticClass(), "abc", &TNodAliasString::StaticClass(), "abc", "abc" }),
    [](const auto& info) { return std::string(info.param.name); });

// The flag follows the held target: it is on while the link holds a source with this attribute and
// off again once the source is deleted.
TEST_F(Aliases, PullOnReadSourceIsFlagged)
{
    auto* source = Make<TNodVarLong>(*root, "S");
    source->SetAttrib(source->Attrib() | kAttrNoDynamicLink);
    auto* holder = Make<TNodAliasLong>(*root, "H");
    EXPECT_TRUE(NodLinkOf(*holder)->SetValueText(":S"));
    EXPECT_TRUE(NodLinkOf(*holder)->PullOnRead());
    EXPECT_TRUE(root->DeleteChild(source));
    EXPECT_FALSE(NodLinkOf(*holder)->PullOnRead());
}

TEST_F(Aliases, HoldersLinkedInACircleSettle)
{
    auto* a = Make<TNodAliasLong>(*root, "A");
    auto* b = Make<TNodAliasLong>(*root, "B");
    EXPECT_TRUE(NodLinkOf(*a)->SetValueText(":B"));
    EXPECT_TRUE(NodLinkOf(*b)->SetValueText(":A"));
    // The 3 goes from B through A's link into A, and A's change comes back to B, which already has
    // that value. SetLong works here although B is itself the holder of a link.
    EXPECT_TRUE(b->SetLong(3));
    EXPECT_EQ(a->GetLong(), 3);
    auto* c = Make<TNodAliasBooleanCPL>(*root, "C");
    EXPECT_TRUE(NodLinkOf(*c)->SetValueText(":C")); // its own inverse: a single push, no endless toggling
    Pass(3);
    // There is no value to compare; getting here without endless pushes is the result.
    SUCCEED();
}

// Sources, holders and plain aliases freed in every order leave nothing pointing at freed nodes.
TEST_F(Aliases, FreedInEveryOrder)
{
    // The six rows are all the orders of three nodes. The numbers are indexes into nodes: 0 the
    // source, 1 the holder, 2 the alias on the holder.
    const int orders[6][3] = { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 0, 2 }, { 1, 2, 0 }, { 2, 0, 1 }, { 2, 1, 0 } };
    for (const auto& order : orders) {
        auto* f = Make<TNodFolder>(*root, "F");
        TNod* nodes[3] = { Make<TNodVarLong>(*f, "S"), Make<TNodAliasLong>(*f, "H"), Make<TNodAlias>(*f, "A") };
        // One dot more than the levels to go up: from Link, "...S" goes up two levels, past H to
        // F, and then down to S.
        EXPECT_TRUE(NodLinkOf(*nodes[1])->SetValueText("...S"));
        EXPECT_TRUE(static_cast<TNodAlias*>(nodes[2])->SetValueText(":F.H"));
        EXPECT_TRUE(nodes[0]->SetLong(9));
        for (int i : order) {
            EXPECT_TRUE(f->DeleteChild(nodes[i]));
            Pass();
            // Touches each node that is left after the deletion, by notifying a change and reading
            // its value, so a reference to the freed node would be followed here.
            for (TNod* n = f->FirstChild(); n != nullptr; n = n->NextSibling()) {
                n->Changed();
                (void)ValueOf(*n);
            }
        }
        EXPECT_TRUE(root->DeleteChild(f));
    }
    // A whole subtree with links across it, freed with its root.
    auto* f = Make<TNodFolder>(*root, "F");
    // The references cross the edge of the folder both ways: the link under F.H holds S outside,
    // and A outside holds that link.
    auto* h = Make<TNodAliasLong>(*f, "H");
    Make<TNodVarLong>(*root, "S");
    EXPECT_TRUE(NodLinkOf(*h)->SetValueText(":S"));
    auto* a = Make<TNodAlias>(*root, "A");
    EXPECT_TRUE(a->SetValueText(":F.H.Link"));
    // Frees the tree while the references are still held, in whatever order the root takes its
    // children.
    root.reset();
}

TEST_F(Aliases, SaveAndLoadKeepPathsNotAndHolderValues)
{
    auto* f = Make<TNodFolder>(*root, "F");
    auto* s = Make<TNodVarLong>(*f, "S");
    EXPECT_TRUE(s->SetLong(4));
    auto* h = Make<TNodAliasBooleanCPL>(*f, "H");
    // A relative path, so after loading it can be resolved against the tree the folder is loaded
    // into.
    EXPECT_TRUE(NodLinkOf(*h)->SetValueText("...S"));
    EXPECT_TRUE(NodLinkOf(*h)->SetPropBool(1, true));
    auto* free = Make<TNodAliasLong>(*f, "Free");
    EXPECT_TRUE(free->SetLong(77));
    auto* a = Make<TNodAlias>(*f, "A");
    EXPECT_TRUE(a->SetValueText(":F.Missing"));
    TBuffer buffer(0, 0);
    ASSERT_TRUE(f->WriteQOD(buffer, true));

    // A second tree with its own clock, again declared before its root. The first tree is still
    // alive, so a link that held on to a node there would show up in the comparison below.
    TFakeTreeClock clock2;
    TNodRootOwner other = TNodRoot::Create(false);
    auto& r = static_cast<TNodRoot&>(*other);
    r.SetClock(clock2);
    r.SetRegistry(&registry);
    r.Run();
    TNod* f2 = TNod::Create(TNodFolder::StaticClass(), "F", r);
    f2->Command(TNodCommand::Start);
    ASSERT_TRUE(f2->LoadFromBuffer(buffer));
    // The loaded paths get a pass in which to find their nodes before anything is checked.
    clock2.Advance(10);
    r.Run();
    TNod* h2 = r.FindPath(":F.H");
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(h2->Class().Name(), "TNodAliasBooleanCPL");
    TNodAlias* link2 = NodLinkOf(*h2);
    ASSERT_NE(link2, nullptr);
    // The S of the new tree, and the path is still written relative to the link instead of as
    // :F.S.
    EXPECT_EQ(link2->HeldTarget(), r.FindPath(":F.S"));
    EXPECT_EQ(link2->GetTargetPath(), "...S");
    EXPECT_TRUE(link2->GetPropBool(1));
    // S is 4, which counts as true, and the saved "Not" turns it into false. This needs the
    // source, the link and its property all to have come back.
    EXPECT_FALSE(h2->GetBool()); // not 4
    // This holder has no source, so its 77 can come only from the saved data.
    EXPECT_EQ(r.FindPath(":F.Free")->GetLong(), 77);
    EXPECT_EQ(ValueOf(*r.FindPath(":F.A")), "{:F.Missing}");
}

} // namespace
