// The tele-alarm agent base: one diffusion argument a 100 ms tick, the user's next event, one action with the
// argument's destination; HoldOnError, OldOfEvent, inactive arguments, the blocking after a failure, and
// nothing lost when an action fails or its agent goes.

#include "telegestion/TeleFixtures.h"

namespace {

// Each test lets the agent run by advancing the fake time and then reads two things: the folder's
// actions, and agent->made, the ids of the events for which the agent was asked for an action. An
// id enters that list even when the agent refuses to make one.
class TeleAlarm : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        agent = MakeAgent<TTestAlarmAgent>();
        ASSERT_NE(agent, nullptr);
        ASSERT_EQ(agent->TargetCaptionText(), 3516601) << "\"User\"";
    }
    // Confirms the action: the user's marks go to its event, as a delivering action does.
    static void Deliver(TTestAction& action)
    {
        // A target that is no user gives null, and the ASSERT then leaves this helper only: the
        // action stays pending and the calling test goes on.
        auto* user = action.Target() != nullptr ? action.Target()->As<TNodUser>() : nullptr;
        ASSERT_NE(user, nullptr);
        // The agent does not move the user's stored mark when it makes an action; delivering does.
        // Without this line the user's LastEventId would stay behind although the action
        // succeeded.
        user->AdvanceLastEventId(action.eventId);
        action.Succeed();
    }

    TTestAlarmAgent* agent = nullptr;
};

TEST_F(TeleAlarm, AnEventForTheUserBecomesOneActionWithTheArgumentsDestination)
{
    // The guest gets argument 1 with this agent and address. Of the three events only the last is
    // both for diffusion and in the guest's group.
    Diffuse(*guest, 1, *agent, "gus@example.org");
    AddEvent(p1, "not for diffusion", { 1 }, false);
    AddEvent(p2, "another group", { 5 });
    TJrnlEvent* event = AddEvent(p3, "ON", { 1 });
    Advance(200);
    ASSERT_EQ(agent->made, std::vector<std::int32_t> { event->Id() }) << "the events passed over are skipped";
    ASSERT_EQ(Actions().size(), 1u);
    TATAction* action = Actions().front();
    EXPECT_EQ(action->Target(), guest);
    EXPECT_EQ(action->Address(), "gus@example.org");
    // The working mark stops just before the event in hand. With the events numbered 1, 2 and 3,
    // it stands at 2 while the action for 3 is pending, and LastEventId is still 0.
    EXPECT_EQ(guest->WorkingEventId(), event->Id() - 1) << "moved past the others, not past the one found";
    EXPECT_EQ(guest->LastEventId(), 0) << "nothing delivered yet";

    // Ten more ticks pass with the action pending. None of them may make a second action for the
    // same event.
    Advance(1000);
    EXPECT_EQ(agent->made.size(), 1u) << "one pending action per user and agent";
    Deliver(static_cast<TTestAction&>(*action));
    TJrnlEvent* next = AddEvent(p1, "OFF", { 1 });
    Advance(200);
    EXPECT_EQ(agent->made.back(), next->Id()) << "a confirmed action lets the next event go";
    // The next event has its action but is not delivered, so the stored mark still names the first
    // one.
    EXPECT_EQ(guest->LastEventId(), event->Id());
}

TEST_F(TeleAlarm, TwoUsersAreServedInTurnsOneAliasATick)
{
    Diffuse(*guest, 1, *agent, "gus@example.org");
    Diffuse(*operatorUser, 1, *agent, "olga@example.org");
    // A single event in a group both users have: each user must get an action of its own for it.
    AddEvent(p1, "ON", { 1 });
    Advance(100);
    ASSERT_EQ(Actions().size(), 1u) << "one alias in the first 100 ms";
    Advance(100);
    ASSERT_EQ(Actions().size(), 2u);
    // Which of the two users is served first is not laid down, so the targets are searched for
    // rather than compared by position.
    std::vector<TNod*> targets;
    for (TATAction* action : Actions()) targets.push_back(action->Target());
    EXPECT_NE(std::find(targets.begin(), targets.end(), guest), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), operatorUser), targets.end());
}

TEST_F(TeleAlarm, WithNAliasesEachIsMetEveryNTicksWithoutAnIdleTickAtTheEndOfTheList)
{
    // Once the guest's event is delivered, the next one waits at most one round of n ticks: the tick that
    // finds the end of the subscribers goes on from the head. The operator's actions are never delivered: its
    // alias only takes its turn.
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    Diffuse(*guest, 1, *agent, "gus@example.org");
    for (int aliases = 1; aliases <= 2; ++aliases) {
        SCOPED_TRACE(std::to_string(aliases) + " alias(es)");
        if (aliases == 2) Diffuse(*operatorUser, 1, *agent, "olga@example.org");
        // Three ticks are enough for each alias to have its turn, so the guest's action is there
        // before the rounds are measured.
        Advance(300);
        for (int round = 0; round < 3; ++round) {
            TTestAction* mine = nullptr;
            // The list may still hold actions that were delivered in earlier rounds; only the
            // pending one for the guest is the current one.
            for (TATAction* action : Actions())
                if (action->Target() == guest && action->Pending()) mine = static_cast<TTestAction*>(action);
            ASSERT_NE(mine, nullptr) << "round " << round << ": more than " << aliases << " tick(s)";
            EXPECT_EQ(mine->eventId, event->Id());
            Deliver(*mine);
            // The new event comes right after the delivery, and the time then moves by one tick
            // per alias: 100 ms for one, 200 ms for two. A tick spent idle at the end of the list
            // would leave no pending action for the ASSERT of the next round.
            event = AddEvent(p1, round % 2 == 0 ? "OFF" : "ON", { 1 });
            Advance(100 * aliases);
        }
    }
}

TEST_F(TeleAlarm, HoldOnErrorKeepsAwayFromAnArgumentInParameterErrorUntilItChanges)
{
    Diffuse(*guest, 1, *agent, "bad address");
    // The parameter error is in place before the event arrives, so the five ticks that follow must
    // not even ask the agent for an action.
    guest->DiffArg(1)->SetResult(StatusCode(TStatus::ErrorParam), "refused");
    AddEvent(p1, "ON", { 1 });
    Advance(500);
    EXPECT_TRUE(agent->made.empty());
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::HoldOnError, false));
    Advance(200);
    EXPECT_EQ(agent->made.size(), 1u) << "served when HoldOnError is off";

    // Held again, with the parameter error set anew (whatever the freed action wrote on its way out).
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::HoldOnError, true));
    // The pending action would by itself stop a new one from being made. It is freed so that the
    // silence checked below can come from HoldOnError alone.
    folder->FreeActions(agent, nullptr);
    guest->DiffArg(1)->SetResult(StatusCode(TStatus::ErrorParam), "refused");
    Advance(20);
    // Clearing the list makes the later count of 1 stand for new requests only.
    agent->made.clear();
    Advance(500);
    EXPECT_TRUE(agent->made.empty());
    // Any earlier error is replaced by No; the agent's HoldOnError stays on, so the change of the
    // argument's result is what lets the event go.
    guest->DiffArg(1)->SetResult(StatusCode(TStatus::No), {});
    Advance(200);
    EXPECT_EQ(agent->made.size(), 1u) << "served again once the argument's Error changed";
}

TEST_F(TeleAlarm, AnEventOlderThanOldOfEventIsTakenAsReceivedWithoutBeingSent)
{
    Diffuse(*guest, 1, *agent, "gus@example.org");
    // The limit is in seconds: the event is 7200 s old against 3600 s allowed, so it is passed
    // over.
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::OldOfEvent, 3600));
    const auto twoHoursAgo = static_cast<std::uint32_t>(NowLocal() - 7200);
    TJrnlEvent* old = AddEvent(p1, "old", { 1 }, true, twoHoursAgo);
    const std::int32_t oldId = old->Id();
    Advance(300);
    EXPECT_TRUE(agent->made.empty());
    // Both marks move to the old event although no action was made, so it is not looked at again
    // on later ticks.
    EXPECT_EQ(guest->LastEventId(), oldId) << "the stored mark moves past it";
    EXPECT_EQ(guest->WorkingEventId(), oldId);

    // With no limit the same age is sent.
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::OldOfEvent, 0));
    TJrnlEvent* again = AddEvent(p1, "old too", { 1 }, true, twoHoursAgo);
    Advance(200);
    EXPECT_EQ(agent->made, std::vector<std::int32_t> { again->Id() });
}

TEST_F(TeleAlarm, AnInactiveArgumentOrADisabledUserIsNeverUsed)
{
    // The guest's active argument is number 2, and its address is the one the action must carry.
    Diffuse(*guest, 2, *agent, "second@example.org");
    // Argument 1 names the agent too, but argument 2 is the active one.
    ASSERT_TRUE(guest->DiffArg(1)->AgentAlias()->SetValueText(agent->GetRootPath()));
    AddEvent(p1, "ON", { 1 });
    Advance(300);
    ASSERT_EQ(Actions().size(), 1u);
    EXPECT_EQ(Actions().front()->Address(), "second@example.org");

    // As long as this action was pending it would hide the effect of the planning, so it is freed
    // and the list emptied first.
    folder->FreeActions(agent, nullptr);
    Advance(20);
    agent->made.clear();
    QodValue v;
    // A planning of 0 selects no argument and 2 selects the second. SelectDiffArg is called after
    // each change so that the new planning is applied before the ticks run.
    QodSetSmall(v, 0);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::DiffPlanning, v));
    guest->SelectDiffArg();
    Advance(500);
    EXPECT_TRUE(agent->made.empty()) << "no argument active";
    // Argument 2 is made active again before the user is switched off, so that the disabled user
    // is the only reason left for the silence.
    QodSetSmall(v, 2);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::DiffPlanning, v));
    guest->SelectDiffArg();
    ASSERT_TRUE(guest->SetBool(false));
    Advance(500);
    EXPECT_TRUE(agent->made.empty()) << "a disabled user";
}

TEST_F(TeleAlarm, AFailureKeepsTheEventForTheNextActionAfterDelayDisabled)
{
    Diffuse(*guest, 1, *agent, "gus@example.org");
    ASSERT_TRUE(agent->SetPropLong(TAgentProp::DelayDisabled, 60));
    // Each pending action fails at its step. The test on Pending keeps an action that has already
    // ended from being failed again.
    agent->onStep = [](TTestAction& action) {
        if (action.Pending()) action.Fail(TStatus::Refused);
    };
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    const std::int32_t id = event->Id();
    Advance(300);
    ASSERT_EQ(agent->made, std::vector<std::int32_t> { id });
    EXPECT_EQ(Actions().front()->Phase(), TActionPhase::Failed);
    // About 50 s after the failure the 60 s of DelayDisabled are not over. The 15 s that follow
    // bring the total to some 65 s, which allows one new action; its own failure blocks again, so
    // the count stops at 2.
    Advance(50'000, 100);
    EXPECT_EQ(agent->made.size(), 1u) << "blocked for DelayDisabled";
    Advance(15'000, 100);
    ASSERT_EQ(agent->made.size(), 2u);
    EXPECT_EQ(agent->made.back(), id) << "the same event offered again";
    EXPECT_EQ(guest->LastEventId(), 0);
}

TEST_F(TeleAlarm, AnAgentThatGoesOrMakesNoActionLosesNothing)
{
    Diffuse(*guest, 1, *agent, "gus@example.org");
    // The agent now records each request but returns no action. Three ticks must bring at least
    // two requests for the same event, since a refusal moves no mark and does not block.
    agent->refuse = true;
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    const std::int32_t id = event->Id();
    Advance(300);
    EXPECT_GE(agent->made.size(), 2u) << "asked again: nothing recorded for a refusal";
    EXPECT_TRUE(Actions().empty());
    agent->refuse = false;
    Advance(200);
    ASSERT_EQ(Actions().size(), 1u);

    // The agent goes while its action is pending. The action must disappear with it, without the
    // user's mark moving.
    ASSERT_TRUE(folder->DeleteChild(agent));
    // The node is deleted, so the fixture's pointer is cleared rather than left dangling.
    agent = nullptr;
    Advance(50);
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(guest->LastEventId(), 0) << "the event stays for the next agent";
    EXPECT_EQ(guest->DiffArg(1)->Agent(), nullptr);
    // The alias does not move to the new agent by itself; it is given the new path. The new agent
    // then gets the same event id, because the stored mark was still 0.
    auto* next = MakeAgent<TTestAlarmAgent>();
    ASSERT_TRUE(guest->DiffArg(1)->AgentAlias()->SetValueText(next->GetRootPath()));
    Advance(200);
    EXPECT_EQ(next->made, std::vector<std::int32_t> { id });
}

TEST_F(TeleAlarm, WithoutJournalNothingHappensAndTheTickGoesOn)
{
    Diffuse(*guest, 1, *agent, "gus@example.org");
    AddEvent(p1, "ON", { 1 });
    // Only the context's pointer is taken away; the journal itself and its waiting event remain,
    // and the event is served once the pointer is back.
    jrnlContext.journal = nullptr;
    Advance(500);
    EXPECT_TRUE(agent->made.empty());
    jrnlContext.journal = journal;
    Advance(200);
    EXPECT_EQ(agent->made.size(), 1u);
}

TEST_F(TeleAlarm, TheUserPageOffersTheTeleAlarmAgentsOnly)
{
    // An agent of another kind in the same folder: the test needs both the right kind of agent and
    // an agent that is on, as the switched-off alarm agent shows next.
    auto* plain = MakeAgent<TTestAgent>();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(folder->IsAlarmAgentOn(*agent));
    EXPECT_FALSE(folder->IsAlarmAgentOn(*plain)) << "not a tele-alarm agent";
    ASSERT_TRUE(agent->SetBool(false));
    EXPECT_FALSE(folder->IsAlarmAgentOn(*agent));
    // "0", the select's "...", empties the alias.
    Diffuse(*guest, 1, *agent, "x");
    ASSERT_TRUE(guest->DiffArg(1)->AgentAlias()->SetValueText("0"));
    EXPECT_EQ(guest->DiffArg(1)->AgentAlias()->GetTargetPath(), "");
}

} // namespace
