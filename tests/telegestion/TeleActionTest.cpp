// The telegestion folder, the agent base and the remote action base: numbers, phases, deadlines on the
// fake clock, attempts, the blocking after a failure, the folder's one-action-a-tick walk and its freeing.

#include "telegestion/TeleFixtures.h"

#include <algorithm>

// The two test agents stand on different bases, a plain agent and a tele-alarm agent, and each has
// its own class code, so the folder can be asked for either kind.
DORVAN_NOD_CLASS_DEF(TTestAgent, TNodAgentTelegestion, ClassInfo(1, kTestAgentCode, kDefaultIcon, 0))
DORVAN_NOD_CLASS_DEF(TTestAlarmAgent, TNodAgentTeleAlarm, ClassInfo(1, kTestAlarmAgentCode, kDefaultIcon, 0))

namespace {

using TeleAction = TTeleTest;

TEST_F(TeleAction, ANewActionIsNumberedListedNewestFirstAndWaitsForItsCall)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    ASSERT_NE(agent, nullptr);
    TTestAction* first = TATAction::Create<TTestAction>(*agent, *p1);
    TTestAction* second = TATAction::Create<TTestAction>(*agent, *p2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Number(), 1u);
    EXPECT_EQ(second->Number(), 2u);
    // Numbers rise with creation while the list runs the other way, so a search that several
    // actions match returns the latest one.
    EXPECT_EQ(Actions(), (std::vector<TATAction*> { second, first })) << "newest first";
    EXPECT_EQ(first->Phase(), TActionPhase::WaitCall);
    // Result 2 goes with waiting: a new action has it in WaitCall, and Retry brings it back in
    // WaitRetry.
    EXPECT_EQ(first->Result(), 2);
    EXPECT_EQ(first->phases, std::vector<TActionPhase> { TActionPhase::WaitCall }) << "StartPhase ran for WaitCall";
    ASSERT_FALSE(agent->told.empty());
    EXPECT_EQ(agent->told.front(), std::make_pair(1u, TActionPhase::WaitCall)) << "the agent is told";
    // The overall deadline is 3600 seconds from creation. The clock has not moved since Create, so
    // Uptime() is still the creation time here.
    EXPECT_EQ(first->ExpireAt(), Uptime() + 3600);
    EXPECT_EQ(first->Target(), p1);
    EXPECT_EQ(first->Attempts(), 0u);

    EXPECT_EQ(folder->FindAction(2), second);
    // Numbering starts at 1, so 0 never names an action and 3 has not been given out yet.
    EXPECT_EQ(folder->FindAction(0), nullptr);
    EXPECT_EQ(folder->FindAction(3), nullptr);
    EXPECT_EQ(folder->FindActionOf(nullptr, nullptr, kPhasesAny), nullptr) << "both nil match nothing";
    // A null agent or target matches any, as long as the other one is given. The agent alone
    // matches both actions and yields the newer, second; p1 alone yields first.
    EXPECT_EQ(folder->FindActionOf(agent, nullptr, kPhasesAny), second);
    EXPECT_EQ(folder->FindActionOf(nullptr, p1, kPhasesAny), first);
    // The phase mask narrows the search: agent and target fit first, but it is in WaitCall and the
    // mask holds only Failed.
    EXPECT_EQ(folder->FindActionOf(agent, p1, PhaseBit(TActionPhase::Failed)), nullptr);
    EXPECT_EQ(agent->ActionCount(), 2u);
    EXPECT_EQ(agent->RunState(), 2) << "Run: on with actions";
}

TEST_F(TeleAction, TheDelaysAreCopiedOnceAndThePhasesSetTheirDeadlines)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    // The four delays differ from one another, so each deadline in the table below can be traced
    // to a single setting. They must be written before Create, which copies them.
    for (const auto& [id, value] : { std::pair { TAgentProp::DelayOk, 100 }, std::pair { TAgentProp::DelayError, 900 },
             std::pair { TAgentProp::DelayTenta, 30 }, std::pair { TAgentProp::DelayDisabled, 300 } })
        ASSERT_TRUE(agent->SetPropLong(id, value));
    TTestAction* action = TATAction::Create<TTestAction>(*agent, *p1);
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayOk, 5000));
    EXPECT_EQ(action->DelayOk(), 100) << "later changes of the agent do not reach the action";

    // step drives the action through one change, and the other fields say what must hold after it.
    // expireIn counts from creation for Init and Transmitted, otherwise from the change. A
    // blockedIn of 0 leaves the block unchecked, and a positive one counts from the change.
    struct TCase {
        const char* what;
        std::function<void(TATAction&)> step;
        TActionPhase phase;
        std::uint8_t result;
        std::int32_t expireIn;
        std::int32_t blockedIn; // -1: 0
    };
    // The rows run in order on the same action, so each starts from the phase the previous one
    // left. Fail lists the action for DelayError (900) and blocks for DelayDisabled (300); Retry
    // expires a day after its DelayTenta, 30 + 86400 seconds, and lifts the block; Succeed uses
    // the copied 100, not the agent's later 5000.
    const TCase cases[] = {
        { "BeginInit", [](TATAction& a) { a.BeginInit(); }, TActionPhase::Init, 0, 3600, 0 },
        { "MarkTransmitted", [](TATAction& a) { a.MarkTransmitted(); }, TActionPhase::Transmitted, 0, 3600, 0 },
        { "Fail", [](TATAction& a) { a.Fail(TStatus::Busy); }, TActionPhase::Failed, 5, 900, 300 },
        { "Retry", [](TATAction& a) { a.Retry(); }, TActionPhase::WaitRetry, 2, 30 + 86400, -1 },
        { "Succeed", [](TATAction& a) { a.Succeed(); }, TActionPhase::Confirmed, 0, 100, -1 },
    };
    const std::int32_t created = Uptime();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two seconds pass before each step so that creation and change times differ. At the Fail
        // row now is created + 6, and the deadline must be created + 906, not created + 900.
        Advance(2000, 1000);
        const std::int32_t now = Uptime();
        c.step(*action);
        EXPECT_EQ(action->Phase(), c.phase);
        EXPECT_EQ(action->Result(), c.result);
        const bool overall = c.phase == TActionPhase::Init || c.phase == TActionPhase::Transmitted;
        EXPECT_EQ(action->ExpireAt(), (overall ? created : now) + c.expireIn);
        if (c.blockedIn != 0) {
            EXPECT_EQ(action->BlockedUntil(), c.blockedIn > 0 ? now + c.blockedIn : 0);
        }
    }
    // Six entries are the first WaitCall plus one for each of the five rows.
    EXPECT_EQ(action->phases.size(), 6u) << "StartPhase after every change, WaitCall included";
    action->SetPhase(TActionPhase::Confirmed);
    EXPECT_EQ(action->phases.size(), 6u) << "the same phase changes nothing";
    // The text depends on both result and phase: 17 has its own wording, 2 in WaitRetry gives
    // none, and 14 falls back to the general word.
    EXPECT_EQ(ResultText(17, TActionPhase::Failed), "Manual abort");
    EXPECT_EQ(ResultText(2, TActionPhase::WaitRetry), "") << "a wait for a retry says so by its phase";
    EXPECT_EQ(ResultText(14, TActionPhase::Failed), "Error");
    EXPECT_EQ(action->GetStatusText(), "Status:Reception confirmed");
    // Fail takes effect even on a confirmed action, and the status line then joins the text of the
    // phase with that of the result.
    action->Fail(TStatus::NoConnexion);
    EXPECT_EQ(action->GetStatusText(), "Status:Notification error,  No Connection !");
}

TEST_F(TeleAction, AFailureBlocksTheTargetForDelayDisabledAndASuccessDoesNot)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayDisabled, 600));
    EXPECT_TRUE(agent->CanCreateAction(p1));
    TTestAction* action = TATAction::Create<TTestAction>(*agent, *p1);
    // A pending action holds back a second one for the same agent and target only; p2 stays free.
    EXPECT_FALSE(agent->CanCreateAction(p1)) << "pending";
    EXPECT_TRUE(agent->CanCreateAction(p2)) << "another target";
    action->Fail(TStatus::TimeOut);
    // The block lasts 600 seconds: after 599 it still holds, and two more seconds take the clock
    // to 601, just past it.
    Advance(599'000, 1000);
    EXPECT_FALSE(agent->CanCreateAction(p1)) << "still blocked";
    Advance(2000, 1000);
    EXPECT_TRUE(agent->CanCreateAction(p1)) << "after DelayDisabled";
    // The failed action is still in the list at this point, so the target is free because the
    // block ran out and not because the action was freed.
    EXPECT_EQ(folder->FindAction(action->Number()), action) << "while still listed for DelayError";

    TTestAction* next = TATAction::Create<TTestAction>(*agent, *p1);
    next->Succeed();
    EXPECT_TRUE(agent->CanCreateAction(p1)) << "a confirmed action does not block";
}

TEST_F(TeleAction, TheAgentsDelaysAreClampedToTheirRanges)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t kept;
    };
    // The rows build on one another: DelayError is set to 1000 before DelayDisabled, which is then
    // cut from 5000 to 1000. The upper limits of 2,419,200 and 604,800 seconds are 28 and 7 days.
    const TCase cases[] = {
        { TAgentProp::DelayOk, 5, 10 },
        { TAgentProp::DelayOk, 3'000'000, 2'419'200 },
        { TAgentProp::DelayTenta, 700'000, 604'800 },
        { TAgentProp::MaxTenta, 0, 1 },
        { TAgentProp::MaxTenta, 2'000'000, 1'000'000 },
        { TAgentProp::DelayWDExch, 500, 120 },
        { TAgentProp::DelayWDExch, -3, 0 },
        { TAgentProp::DelayError, 1000, 1000 },
        { TAgentProp::DelayDisabled, 5000, 1000 }, // never above DelayError
        { TAgentProp::DelayDisabled, 800, 800 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "=" + std::to_string(c.written));
        ASSERT_TRUE(agent->SetPropLong(c.id, c.written));
        EXPECT_EQ(agent->GetPropLong(c.id), c.kept);
    }
    // DelayDisabled stands at 800 from the last row, so lowering DelayError to 500 must pull it
    // down as well. The limit holds whichever of the two is written.
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayError, 500));
    EXPECT_EQ(agent->DelayDisabled(), 500) << "a lower DelayError takes DelayDisabled down";
    EXPECT_EQ(agent->ChildById(TAgentProp::ModemSet), nullptr) << "only on stations of software kind 4";
}

TEST_F(TeleAction, AttemptsCountPastSixtyFiveThousandUpToAMillion)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::MaxTenta, 1'000'000));
    TTestAction* action = TATAction::Create<TTestAction>(*agent, *p1);
    for (int i = 0; i < 70'000; ++i) action->CountAttempt();
    // A 16-bit counter would have wrapped at 65,536 and would show 4,464 here.
    EXPECT_EQ(action->Attempts(), 70'000u) << "no 16-bit wrap";
    EXPECT_TRUE(action->CanRetry());
    // The count goes on from 70,000 to exactly 1,000,000. CanRetry turns false on reaching
    // MaxTenta, not only beyond it.
    for (int i = 70'000; i < 1'000'000; ++i) action->CountAttempt();
    EXPECT_FALSE(action->CanRetry()) << "MaxTenta reached ends the retries";
}

TEST_F(TeleAction, TheFolderStepsOneActionATickWhileItsAgentIsOn)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    TTestAction* a = TATAction::Create<TTestAction>(*agent, *p1);
    TTestAction* b = TATAction::Create<TTestAction>(*agent, *p2);
    TTestAction* c = TATAction::Create<TTestAction>(*agent, *p3);
    // Thirty milliseconds make three passes of ten, and each pass steps one action, so the three
    // actions get one step each.
    Advance(30);
    EXPECT_EQ(a->steps + b->steps + c->steps, 3) << "three passes, three steps";
    EXPECT_EQ(a->steps, 1);
    EXPECT_EQ(c->steps, 1);
    // StepIn counts in seconds, so a sits out the whole 300 ms while b and c share the thirty
    // passes.
    a->StepIn(5);
    Advance(300);
    EXPECT_EQ(a->steps, 1) << "not before its NextStepAt";
    EXPECT_GT(b->steps, 5);

    ASSERT_TRUE(agent->SetBool(false));
    const int before = b->steps;
    Advance(300);
    EXPECT_EQ(b->steps, before) << "an agent that is off lets its actions wait";
    EXPECT_EQ(agent->RunState(), 0);
    // Switching the agent off stops the steps but not the deadlines. 3,610 seconds in strides of
    // one second go past the 3600 counted from creation.
    Advance(3'610'000, 1000);
    EXPECT_TRUE(Actions().empty()) << "but they still expire after 3600 s";
}

TEST_F(TeleAction, ADueActionIsSteppedAtTheNextPassHoweverManyWaitBesideIt)
{
    // A hundred actions waiting on their delays (busy connection, DelayOk) cost no pass: the due ones take
    // the passes in turn, one step each.
    TTestAgent* agent = MakeAgent<TTestAgent>();
    // All hundred wait on p1 at once: Create itself does not refuse a target with a pending
    // action, so that question has to be put to CanCreateAction beforehand.
    std::vector<TTestAction*> waiting;
    for (int i = 0; i < 100; ++i) {
        waiting.push_back(TATAction::Create<TTestAction>(*agent, *p1));
        waiting.back()->StepIn(10);
    }
    TTestAction* due = TATAction::Create<TTestAction>(*agent, *p2);
    TTestAction* other = TATAction::Create<TTestAction>(*agent, *p3);
    // There are just two passes here, one for each due action. If a waiting action used up a pass,
    // due or other would be left without a step.
    Advance(20);
    EXPECT_EQ(due->steps, 1);
    EXPECT_EQ(other->steps, 1);
    EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](auto* w) { return w->steps == 0; }));

    // Twelve seconds are 1,200 passes. Roughly the first 1,000 are split between the due pair,
    // some 500 each, which explains the bound of 400. The 200 or so left after ten seconds are
    // enough for each of the 102 actions to have a turn.
    Advance(12'000, 10);
    EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](auto* w) { return w->steps >= 1; }))
        << "due after ten seconds, then stepped in turn with the others";
    EXPECT_GT(due->steps, 400) << "the due pair had the passes while the others waited";
}

TEST_F(TeleAction, EndedActionsListedUntilTheirDeadlineTakeNoPassFromTheOthers)
{
    // Twenty actions ended a moment ago (listed for DelayOk) have one last step each, then leave the passes
    // to the one that is due.
    TTestAgent* agent = MakeAgent<TTestAgent>();
    std::vector<TTestAction*> ended;
    for (int i = 0; i < 20; ++i) {
        ended.push_back(TATAction::Create<TTestAction>(*agent, *p1));
        ended.back()->Succeed();
    }
    // Twenty passes, one for the last step of each ended action. They stay listed until DelayOk
    // runs out but are not stepped again.
    Advance(20 * 10);
    TTestAction* due = TATAction::Create<TTestAction>(*agent, *p2);
    Advance(10);
    EXPECT_EQ(due->steps, 1) << "stepped at the next pass";
    Advance(100);
    // Ten more passes all go to due: its first step and these ten make 11, while each ended action
    // stays at one.
    EXPECT_EQ(due->steps, 11);
    EXPECT_TRUE(std::all_of(ended.begin(), ended.end(), [](auto* e) { return e->steps == 1; }));
}

TEST_F(TeleAction, AnActionIsFreedWhenItsDeadlineItsTargetOrItsAgentGoes)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    TTestAction* action = TATAction::Create<TTestAction>(*agent, *p1);
    action->Succeed(); // listed DelayOk (60 s)
    Advance(59'000, 1000);
    EXPECT_EQ(folder->FindAction(1), action);
    // 59 and 3 seconds make 62, past the 60 for which a confirmed action stays listed.
    Advance(3000, 1000);
    EXPECT_EQ(folder->FindAction(1), nullptr) << "past DelayOk";

    // The target to be deleted is made for this purpose, so the fixture's own points stay whole.
    TNod* gone = TNod::Create(TNodVarBoolean::StaticClass(), "Gone", *plant);
    TTestAction* orphan = TATAction::Create<TTestAction>(*agent, *gone);
    ASSERT_TRUE(plant->DeleteChild(gone));
    // Deleting the target clears the action's pointer at once, but the action itself lives until
    // the folder visits it. orphan may be read here and no longer after the next Advance.
    EXPECT_EQ(orphan->Target(), nullptr) << "told by its target";
    Advance(20);
    EXPECT_EQ(folder->FindAction(2), nullptr) << "freed at the next visit";

    TTestAction* pending = TATAction::Create<TTestAction>(*agent, *p2);
    (void)pending;
    // The action is still pending and far from its deadline, so the empty list can only come from
    // its agent's deletion.
    ASSERT_TRUE(folder->DeleteChild(agent));
    Advance(20);
    EXPECT_TRUE(Actions().empty()) << "an agent that goes takes its actions";
}

TEST_F(TeleAction, AbortAndResetOfTheAgentEndAndFreeItsActions)
{
    TTestAgent* agent = MakeAgent<TTestAgent>();
    // Both agents have an action on p1, which shows that Abort and Reset go by agent and not by
    // target.
    TTestAgent* other = MakeAgent<TTestAgent>();
    TTestAction* mine = TATAction::Create<TTestAction>(*agent, *p1);
    TTestAction* done = TATAction::Create<TTestAction>(*agent, *p2);
    done->Succeed();
    TTestAction* theirs = TATAction::Create<TTestAction>(*other, *p1);
    // Abort and Reset are Boolean children of the agent, and writing true to them carries out the
    // command. Abort fails the pending actions with result 17 and leaves them listed.
    ASSERT_TRUE(agent->ChildById(TAgentProp::Abort)->SetBool(true));
    EXPECT_EQ(mine->Phase(), TActionPhase::Failed);
    EXPECT_EQ(mine->Result(), 17);
    EXPECT_EQ(ResultText(mine->Result(), mine->Phase()), "Manual abort");
    EXPECT_EQ(done->Phase(), TActionPhase::Confirmed) << "an ended action stays as it ended";
    EXPECT_EQ(theirs->Phase(), TActionPhase::WaitCall) << "another agent's action";

    // Reset removes the agent's actions however they ended. The freeing is complete only after the
    // passes that follow, and mine and done must not be used from then on.
    ASSERT_TRUE(agent->ChildById(TAgentProp::Reset)->SetBool(true));
    Advance(20);
    EXPECT_EQ(Actions(), std::vector<TATAction*> { theirs });

    // Freeing a pending action ends it with 17 first, and the agent is told.
    other->told.clear();
    // A null agent means the actions of any agent on p1. told was emptied just before, so its last
    // entry must come from this call. theirs can still be read until the clock advances.
    folder->FreeActions(nullptr, p1);
    ASSERT_FALSE(other->told.empty());
    EXPECT_EQ(other->told.back(), std::make_pair(theirs->Number(), TActionPhase::Failed));
    EXPECT_EQ(theirs->Result(), 17);
    Advance(20);
    EXPECT_TRUE(Actions().empty());
}

TEST_F(TeleAction, TheFolderMakesAgentsNamedTWithAFreeNumber)
{
    // The number is shared by all agent classes in the folder: a plain agent takes T001 and a
    // tele-alarm agent the next free one, T002. Both come back already created, and the first is
    // checked to be running.
    TNodAgentTelegestion* first = folder->CreateAgentChild(TTestAgent::StaticClass());
    TNodAgentTelegestion* second = folder->CreateAgentChild(TTestAlarmAgent::StaticClass());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "T001");
    EXPECT_EQ(second->GetName(), "T002");
    EXPECT_EQ(first->State(), TNodState::Running);
    // A class that is no agent, or one that is only an abstract base, gives null instead of a
    // node.
    EXPECT_EQ(folder->CreateAgentChild(TNodVarBoolean::StaticClass()), nullptr) << "no agent class";
    EXPECT_EQ(folder->CreateAgentChild(TNodAgentTeleAlarm::StaticClass()), nullptr) << "an abstract base";
    // With no title set, the caption falls back to the node's name; a title replaces it in the
    // caption.
    EXPECT_EQ(first->GetCaption(), "T001");
    ASSERT_TRUE(first->SetPropText(TAgentProp::Title, "Night mail"));
    EXPECT_EQ(first->GetCaption(), "Night mail");
    // A status code written as the state puts the agent in error, and the state text then gives
    // the reason in brackets after Stop.
    first->SetState(StatusCode(TStatus::NoConnexion));
    EXPECT_TRUE(first->InError());
    EXPECT_EQ(first->StateText(), "Stop (No Connexion)");
}

} // namespace
