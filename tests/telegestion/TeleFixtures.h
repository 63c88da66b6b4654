#pragma once

// The telegestion test tree: the journal's test tree (tests/journal/JrnlFixture.h: fake clock, users folder
// with its users, the journal with events in memory, three source nodes), the telegestion folder
// ":Telegestion", and two agents of the test: a plain agent and a tele-alarm agent whose actions do what
// the test scripts (stay, succeed with the events, fail).

#include "journal/JrnlFixture.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Registry.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_UserDiff.h"

#include <functional>
#include <vector>

// An action whose step runs the test's script (nothing by default).
class TTestAction : public TATAction {
public:
    explicit TTestAction(std::int32_t eventId = 0)
        : eventId(eventId)
    { }
    void StartPhase() override { phases.push_back(Phase()); }
    void ActionStep() override
    {
        ++steps;
        if (onStep) onStep(*this);
    }

    std::int32_t eventId;
    int steps = 0;
    std::vector<TActionPhase> phases;
    std::function<void(TTestAction&)> onStep;
};

class TTestAgent : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS(TTestAgent);
    void ActionPhaseChanged(TATAction& action, TActionPhase phase) override
    {
        told.emplace_back(action.Number(), phase);
    }
    std::vector<std::pair<std::uint32_t, TActionPhase>> told;
};

// A tele-alarm agent whose actions are TTestActions of the event they were made for.
class TTestAlarmAgent : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS(TTestAlarmAgent);
    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& event) override
    {
        made.push_back(event.Id());
        if (refuse) return nullptr;
        TTestAction* action = TATAction::Create<TTestAction>(*this, user, event.Id());
        if (action != nullptr && onStep) action->onStep = onStep;
        return action;
    }
    std::vector<std::int32_t> made; // the event ids asked, in order
    bool refuse = false;
    std::function<void(TTestAction&)> onStep;
};

inline constexpr std::int32_t kTestAgentCode = 9901;
inline constexpr std::int32_t kTestAlarmAgentCode = 9902;

class TTeleTest : public TJrnlTest {
protected:
    void SetUp() override
    {
        TJrnlTest::SetUp();
        RegisterTreeClasses(registry);
        RegisterTeleClasses(registry);
        registry.Register(TTestAgent::StaticClass());
        registry.Register(TTestAlarmAgent::StaticClass());
        static_cast<TNodRoot&>(*root).SetRegistry(&registry);
        folder = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *root));
        folder->Command(TNodCommand::Start);
        ASSERT_EQ(TelegestionFolder(), folder);
        ASSERT_EQ(webContext.diffusionAgents, folder);
    }

    template <class T> T* MakeAgent(bool on = true)
    {
        auto* agent = static_cast<T*>(folder->CreateChild(T::StaticClass(), folder->FreeChildName("T", 3), true));
        if (agent != nullptr && on) (void)agent->SetBool(true);
        return agent;
    }
    // Gives the user argument n naming the agent with that destination, and makes it the active one.
    void Diffuse(TNodUser& user, int n, TNod& agent, std::string_view param)
    {
        QodValue v;
        QodSetSmall(v, static_cast<std::int8_t>(std::max(n, user.DiffCountValue())));
        ASSERT_TRUE(user.SetPropValue(TUserProp::DiffCount, v));
        TNodPropUserDiffArg* arg = user.DiffArg(n);
        ASSERT_NE(arg, nullptr);
        ASSERT_TRUE(arg->AgentAlias()->SetValueText(agent.GetRootPath()));
        ASSERT_TRUE(arg->ChildById(TDiffArgProp::Param)->SetValueText(param));
        QodSetSmall(v, 1);
        ASSERT_TRUE(user.SetPropValue(TUserProp::DiffType, v));
        QodSetSmall(v, static_cast<std::int8_t>(n));
        ASSERT_TRUE(user.SetPropValue(TUserProp::DiffPlanning, v));
        user.SelectDiffArg();
        ASSERT_TRUE(arg->Selected());
        SetUserGroups(user, TUserProp::GroupDiff, { 1 });
    }
    // Scheduler passes at the main loop's 10 ms rhythm (a long wait in coarser steps: the deadlines here
    // are seconds).
    void Advance(std::int64_t ms, std::int64_t stepMs = 10)
    {
        m_clock.Advance(
            ms, [this] { root->Run(); }, stepMs);
    }
    std::vector<TATAction*> Actions() const
    {
        std::vector<TATAction*> all;
        folder->ForEachAction([&](const TATAction& action) { all.push_back(const_cast<TATAction*>(&action)); });
        return all;
    }

    TTeleContext teleContext;
    TNodClassRegistry registry;
    TNodFolderTelegestion* folder = nullptr;
};
