// The Event and Ressource groups of the expression language, as the resource folder gives them: new events
// posted by a resource, walks from the youngest to the oldest with and without an owner, the texts of an
// event, kills and joint files, the journal's levels, and the answers without a journal.

#include "eval/EvalContext.h"
#include "eval/Eval_Functions.h"
#include "kernel/K2Buffer.h"
#include "resources/Func_Ressource.h"
#include "resources/RessFixtures.h"

#include <string>

namespace {

// The fixture puts two resources beside one journal, so a test can tell the events of one owner
// from those of the other. Expressions run through Eval; Id and Text only convert its answer. An
// id of 0 and an empty text stand for "no such event" throughout these tests.
class FuncRessource : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        journal = MakeJournal();
        first = Make<TNodRessDigital>("First");
        second = Make<TNodRessDigital>("Second");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use these
        // pointers without checking them again.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        PastStart();
        ASSERT_TRUE(journal->JrnlReady());
    }
    // The context node decides who posts an event and whether posting is possible at all. The
    // reader is the access level the expression runs with; the default is high enough to kill
    // events, so only the level test passes its own.
    TEvalItem Eval(std::string_view text, TNod* context, std::uint8_t reader = kEvalTreeReader)
    {
        TEval eval(text, context, 0xFF);
        return eval.Evaluate(nullptr, nullptr, reader);
    }
    std::int32_t Id(std::string_view text, TNod* context = nullptr)
    {
        // Without a context the expression runs on the first resource, or on the plant once the
        // resources have been deleted and the pointer cleared.
        return static_cast<std::int32_t>(
            ItemToFloat(Eval(text, context != nullptr ? context : (first != nullptr ? first : plant))));
    }
    std::string Text(std::string_view text) { return ItemToText(Eval(text, first != nullptr ? first : plant)); }

    TNodJrnl* journal = nullptr;
    TNodRessDigital* first = nullptr;
    TNodRessDigital* second = nullptr;
};

TEST_F(FuncRessource, NewEventsAndTheirTexts)
{
    // The evaluator reaches this function group through a pointer in its context. It is set while
    // the resource folder exists and is null again after the folder is deleted, as the last test
    // checks.
    EXPECT_EQ(EvalContext().resourceFunctions, &FuncCallRessource);
    // The arguments are the state text, the broadcast flag and the kind; the source is not passed
    // but comes from the context node. The calls below read each of them back by id.
    const std::int32_t a = Id("EventNew('Pump on';1;'A')", first);
    ASSERT_GT(a, 0);
    const TJrnlEvent* event = journal->FindEvent(a);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Source(), first);
    const std::string id = std::to_string(a);
    EXPECT_EQ(Text("EventState(" + id + ")"), "Pump on");
    EXPECT_EQ(Text("EventKind(" + id + ")"), "A");
    EXPECT_TRUE(Eval("EventBroadcast(" + id + ")", first).Digital());
    EXPECT_TRUE(Eval("EventExists(" + id + ")", first).Digital());
    EXPECT_EQ(Text("EventCaption(" + id + ")"), event->Record().Caption);
    EXPECT_EQ(Text("EventURL(" + id + ")"), event->Record().URL);
    EXPECT_EQ(Id("EventDateOrg(" + id + ")"), static_cast<std::int32_t>(event->Record().DateOrg));
    EXPECT_EQ(Id("EventDateRec(" + id + ")"), static_cast<std::int32_t>(event->Record().DateRec));
    // Without a format, the export is "#" and the id, then date, site, caption, state and kind,
    // separated by tabs. The date is rebuilt here from the record, so the check does not depend on
    // the clock.
    EXPECT_EQ(Text("EventExport(" + id + ")"),
        "#" + id + "\t" + SecondsToText(static_cast<TKernelTime>(event->Record().DateOrg), kDateCompactLong) + "\t"
            + event->Record().Site + "\t" + event->Record().Caption + "\tPump on\tA");
    // With a format, ^5 is replaced by the state. The value of ^1 is taken from the journal's own
    // expansion, so this line only proves that both use the same one.
    EXPECT_EQ(Text("EventExport(" + id + ";'^5/^1')"), "Pump on/" + JrnlEventExpandText(*event, "^1"));

    struct TKindCase {
        const char* kind;
        const char* expected;
    };
    // '#' and 'D' are kept as given, while an unknown letter and an empty text both become ".";
    // the event is still created in each case. The flag is 0 here, so the broadcast answer must be
    // false.
    for (const TKindCase& c : { TKindCase { "'#'", "#" }, { "'D'", "D" }, { "'x'", "." }, { "''", "." } }) {
        const std::int32_t made = Id(std::string("EventNew('k';0;") + c.kind + ")", first);
        ASSERT_GT(made, 0) << c.kind;
        EXPECT_EQ(Text("EventKind(" + std::to_string(made) + ")"), c.expected) << c.kind;
        EXPECT_FALSE(Eval("EventBroadcast(" + std::to_string(made) + ")", first).Digital());
    }
    EXPECT_EQ(Id("EventNew('not a resource')", plant), 0); // the context must be a resource
    TNod* block = TNod::Create(TNodFolder::StaticClass(), "Block", *second); // a node inside a resource posts for it
    const std::int32_t inside = Id("EventNew('from a block')", block);
    ASSERT_GT(inside, 0);
    // The source is the resource that holds the block, not the block itself.
    EXPECT_EQ(journal->FindEvent(inside)->Source(), second);
    EXPECT_EQ(Text("EventState(999999)"), "");
    EXPECT_FALSE(Eval("EventExists(999999)", first).Digital());
}

TEST_F(FuncRessource, WalksFromYoungToOldWithAndWithoutOwner)
{
    EXPECT_EQ(Id("EventYoung"), 0); // nothing yet
    EXPECT_EQ(Id("EventOld"), 0);
    const std::int32_t a = Id("EventNew('a')", first);
    const std::int32_t b = Id("EventNew('b')", second);
    const std::int32_t c = Id("EventNew('c')", first);
    // The walks below rely on ids that grow with each new event.
    ASSERT_TRUE(a > 0 && b > a && c > b);
    // This is the tail of an argument list: with id 7 the call becomes EventPrev(7;':RESS.First').
    const std::string own = ";':RESS.First'";
    EXPECT_EQ(Id("EventYoung"), c);
    EXPECT_EQ(Id("EventOld"), a);
    EXPECT_EQ(Id("EventYoung(':RESS.Second')"), b);
    // With a single event, the owner's youngest and oldest are the same.
    EXPECT_EQ(Id("EventOld(':RESS.Second')"), b);
    EXPECT_EQ(Id("EventPrev(" + std::to_string(c) + ")"), b);
    // From c the owner's walk skips b, which belongs to the second resource, and lands on a.
    EXPECT_EQ(Id("EventPrev(" + std::to_string(c) + own + ")"), a);
    EXPECT_EQ(Id("EventPrev(" + std::to_string(a) + own + ")"), 0); // no older event of the owner
    EXPECT_EQ(Id("EventNext(" + std::to_string(a) + ")"), b);
    EXPECT_EQ(Id("EventNext(" + std::to_string(a) + own + ")"), c);
    EXPECT_EQ(Id("EventNext(" + std::to_string(c) + ")"), 0);
    EXPECT_EQ(Id("EventYoung(':RESS.Nobody')"), 0); // an owner that is not there has no event
    EXPECT_EQ(Id("EventPrev(999999)"), 0);
    // A walk through the whole journal ends.
    int steps = 0;
    // The walk visits c, b and a, then gets 0. The limit of 100 turns a walk that never ends into
    // a failed count instead of a hanging test.
    for (std::int32_t id = Id("EventYoung"); id != 0 && steps < 100; id = Id("EventPrev(" + std::to_string(id) + ")"))
        ++steps;
    EXPECT_EQ(steps, 3);
}

TEST_F(FuncRessource, KillsAndJointFilesAtTheJournalsLevel)
{
    const std::string id = std::to_string(Id("EventNew('a')", first));
    TBuffer blob;
    blob.AddStr("report");
    TNod* data = TNod::Create(TNodVarBLOB::StaticClass(), "Data", *plant);
    ASSERT_TRUE(data->SetBLOB(&blob));
    // The third argument names the node whose BLOB becomes the file's content; the second is the
    // file's name, which must not be empty.
    EXPECT_TRUE(Eval("EventAddJointFile(" + id + ";'r.txt';':Plant.Data')", first).Digital());
    const TJrnlEvent* event = journal->FindEvent(std::stoi(id));
    ASSERT_EQ(event->JointFiles().size(), 1U);
    EXPECT_EQ(event->JointFiles()[0]->Name(), "r.txt");
    EXPECT_EQ(event->JointFiles()[0]->Data().ToString(), "report");
    EXPECT_FALSE(Eval("EventAddJointFile(" + id + ";'r.txt')", first).Digital()); // no script: no current BLOB
    EXPECT_FALSE(Eval("EventAddJointFile(" + id + ";'';':Plant.Data')", first).Digital());
    // Called with the id alone, it leaves the event without joint files, yet the event itself
    // stays and can still be read below.
    EXPECT_TRUE(Eval("EventKillJointFile(" + id + ")", first).Digital());
    EXPECT_TRUE(event->JointFiles().empty());

    const std::uint8_t operatorLevel = 2; // reads the journal (level 1), kills nothing (level 3)
    // This guards the premise: if reading needed more than level 2, the next check would fail for
    // a reason unrelated to killing.
    ASSERT_LE(journal->ReadLevel(), operatorLevel);
    EXPECT_EQ(ItemToText(Eval("EventState(" + id + ")", first, operatorLevel)), "a");
    EXPECT_FALSE(Eval("EventKill(" + id + ")", first, operatorLevel).Digital());
    // A refused read looks the same as an unknown id: an empty text, no error.
    EXPECT_EQ(ItemToText(Eval("EventState(" + id + ")", first, 0)), ""); // below the read level
    // From here on the event pointer must not be used, as its event has been killed; the checks go
    // by id.
    EXPECT_TRUE(Eval("EventKill(" + id + ")", first).Digital());
    EXPECT_FALSE(Eval("EventExists(" + id + ")", first).Digital());
    EXPECT_FALSE(Eval("EventKill(" + id + ")", first).Digital());
}

TEST_F(FuncRessource, StatusOfAResource)
{
    EXPECT_EQ(Text("RessStatus(':RESS.First')"), first->GetDisplayValue());
    EXPECT_EQ(Text("RessStatus(':Plant')"), ""); // no resource
    EXPECT_EQ(Text("RessStatus(':Nope')"), "");
}

TEST_F(FuncRessource, WithoutJournalOrResourceFolderTheAnswersAreEmpty)
{
    (void)Id("EventNew('a')", first);
    ASSERT_TRUE(root->DeleteChild(journal));
    // The node is gone with DeleteChild, so the pointer is cleared to keep later code from
    // following it.
    journal = nullptr;
    EXPECT_EQ(Id("EventYoung"), 0);
    // The context is still a valid resource; the missing journal alone makes the answer 0.
    EXPECT_EQ(Id("EventNew('b')", first), 0);
    EXPECT_EQ(Text("EventState(1)"), "");
    ASSERT_TRUE(root->DeleteChild(folder));
    // Both resources went with their folder. Clearing the pointers also makes Id and Text fall
    // back to the plant.
    first = second = nullptr;
    folder = nullptr;
    EXPECT_EQ(EvalContext().resourceFunctions, nullptr);
    // Even with no function group registered, each call keeps its own result type, so an
    // expression built around it still gets a number, a boolean or a text.
    EXPECT_EQ(Eval("EventYoung", plant).kind, TEvalKind::Analog);
    EXPECT_EQ(Eval("EventExists(1)", plant).kind, TEvalKind::Digital);
    EXPECT_EQ(Eval("RessStatus(':RESS')", plant).kind, TEvalKind::Text);
}

} // namespace
