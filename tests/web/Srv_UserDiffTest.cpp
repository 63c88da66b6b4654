// The users' alarm diffusion arguments: made and freed by DiffCount, the active one chosen by variable,
// planning or priority with fall-back, results written back, AckNoDiff, the last-event marks, the saved
// arguments, and the diffusion tab of the user page.

#include "web/Srv_UserDiff.h"

#include "tree/Nod_Alias.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

// Stand-ins for the tele-alarm agents: the Boolean variables of ":Agents", on when true.
class TTestAgents : public TUserDiffusionAgents {
public:
    // Keeps only a reference, so the folder has to outlive this object; the fixture gives it a
    // folder of its own test tree.
    explicit TTestAgents(TNod& folder)
        : m_folder(folder)
    { }
    // The parent is compared first, so a node outside the folder is reported off without its value
    // being read as a Boolean.
    bool IsAlarmAgentOn(TNod& node) override { return node.Parent() == &m_folder && node.GetBool(); }
    bool AsksParam(TNod& agent) override { return agent.Parent() == &m_folder; }
    // The select is named by the alias's root path, and each option's value is an agent's root
    // path, the same form in which the tests post an agent. The value "0" stands for no agent.
    void WriteAgentSelect(THTMLBuffer& html, TNodAlias& alias) override
    {
        html.Tag("<select").Attr("name", alias.GetRootPath()).Tag("><option value=\"0\">...</option>");
        for (TNod* agent = m_folder.FirstChild(); agent != nullptr; agent = agent->NextSibling())
            html.Tag("<option").Attr("value", agent->GetRootPath()).Tag(">").Text(agent->GetName()).Tag("</option>");
        html.Tag("</select>");
    }

private:
    TNod& m_folder;
};

// Runs each test on the guest user of the base fixture, with three agents that are on and a
// journal whose newest event id the test sets through s_newest. SelectDiffArg makes the choice
// under test, and Selected() reads it back as a list of argument numbers.
class UserDiff : public TWebTest {
protected:
    void SetUp() override
    {
        // The base goes first: the root, the web context and the guest user used below come from
        // it.
        TWebTest::SetUp();
        agentsFolder = Add<TNodFolder>(*root, "Agents");
        for (const char* name : { "A1", "A2", "A3" }) {
            TNod* agent = Add<TNodVarBoolean>(*agentsFolder, name);
            ASSERT_TRUE(agent->SetBool(true));
        }
        agents = std::make_unique<TTestAgents>(*agentsFolder);
        // The context gets a plain pointer while the fixture keeps ownership, which is why
        // TearDown has to take it out again.
        webContext.diffusionAgents = agents.get();
        // The lambda captures nothing and reads the static, so a test changes the journal's answer
        // simply by assigning s_newest.
        webContext.journalNewestEventId = [] { return s_newest; };
        s_newest = -1;
        user = guest;
    }
    void TearDown() override
    {
        // Both hooks are cleared before the base is torn down, so nothing reached through the
        // context can call into the agents once the fixture is destroyed.
        webContext.diffusionAgents = nullptr;
        webContext.journalNewestEventId = nullptr;
        TWebTest::TearDown();
    }

    // Writes a one-byte property of the user. The value is narrowed to eight signed bits, so it
    // must lie in -128 to 127. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    void SetSmall(std::int32_t id, int value)
    {
        QodValue v;
        QodSetSmall(v, static_cast<std::int8_t>(value));
        ASSERT_TRUE(user->SetPropValue(id, v));
    }
    // Argument n names agent `agent` ("" clears it).
    void Point(int n, std::string_view agent)
    {
        // Argument n must exist already, so a test raises DiffCount before it points a higher
        // argument at an agent. "A2" is stored as the path ":Agents.A2".
        TNodPropUserDiffArg* arg = user->DiffArg(n);
        ASSERT_NE(arg, nullptr);
        ASSERT_TRUE(arg->AgentAlias()->SetValueText(agent.empty() ? std::string() : ":Agents." + std::string(agent)));
    }
    // Collects the numbers of the selected arguments in ascending order. Numbers past DiffCount
    // give null and are skipped. Returning a list lets a test see none or several selected, not
    // just the expected one.
    std::vector<int> Selected()
    {
        std::vector<int> selected;
        for (int n = 1; n <= kDiffArgMax; ++n)
            if (TNodPropUserDiffArg* arg = user->DiffArg(n); arg != nullptr && arg->Selected()) selected.push_back(n);
        return selected;
    }

    // Static because the lambda without captures reads it; it therefore outlives a single test,
    // and SetUp puts it back to -1, which means no journal.
    static inline std::int32_t s_newest = -1;
    TNod* agentsFolder = nullptr;
    std::unique_ptr<TTestAgents> agents;
    TNodUser* user = nullptr;
};

// Takes the count from 1 to 4, down to 2 and then past the limit. Arguments are fetched again by
// number after each change, because lowering the count frees those above it.
TEST_F(UserDiff, DiffCountMakesLabelledArgumentsAndFreesTheOnesPastIt)
{
    TNodPropUserDiffArg* first = user->DiffArg(1);
    ASSERT_NE(first, nullptr) << "a new user has one argument";
    EXPECT_EQ(user->GetPropName(first->ID()), "DIFF01");
    EXPECT_EQ(first->GetValueText(), "Diff.1 ?");
    EXPECT_EQ(first->Error(), 1) << "No, as created";
    (void)first->SetValueText("Office");
    // Growing adds arguments 2 to 4 with numbered default labels and leaves argument 1 as it is,
    // which the label "Office" set just before proves.
    SetSmall(TUserProp::DiffCount, 4);
    ASSERT_NE(user->DiffArg(4), nullptr);
    EXPECT_EQ(user->DiffArg(4)->GetValueText(), "Diff.4 ?");
    EXPECT_EQ(user->DiffArg(4)->Error(), 1);
    EXPECT_EQ(user->GetPropName(user->DiffArg(4)->ID()), "DIFF04");
    EXPECT_EQ(user->DiffArg(1)->GetValueText(), "Office") << "an existing label stays";
    SetSmall(TUserProp::DiffCount, 2);
    EXPECT_NE(user->DiffArg(2), nullptr);
    EXPECT_EQ(user->DiffArg(3), nullptr);
    EXPECT_EQ(user->DiffArg(4), nullptr);
    // 30 is stored as the property but read back as 10, and the arguments up to number 10 are
    // really made.
    SetSmall(TUserProp::DiffCount, 30);
    EXPECT_EQ(user->DiffCountValue(), 10) << "clamped";
    EXPECT_NE(user->DiffArg(10), nullptr);
}

TEST_F(UserDiff, TheActiveArgumentFollowsTheVariableOrThePlanning)
{
    // With all ten arguments present, 10 is the last valid choice and 11 the first one out of
    // range.
    SetSmall(TUserProp::DiffCount, 10);
    TNod* plant = Add<TNodFolder>(*root, "Plant");
    TNod* choice = Add<TNodVarLong>(*plant, "Choice");
    ASSERT_TRUE(user->SetPropText(TUserProp::Path, ":Plant.Choice"));
    struct TCase {
        int type;
        std::int32_t value;
        std::vector<int> selected;
    };
    // Type 0 takes the number from the variable named by Path, type 1 from DiffPlanning. A number
    // outside 1 to 10 selects nothing, and since the rows run on the same user, each empty result
    // also shows that the earlier selection was taken back.
    const TCase cases[] = {
        { 0, 3, { 3 } },
        { 0, 10, { 10 } },
        { 0, 11, {} },
        { 0, -1, {} },
        { 0, 0, {} },
        { 1, 2, { 2 } },
        { 1, 0, {} },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.value));
        SetSmall(TUserProp::DiffType, c.type);
        // The value goes where the mode under test reads it: to the variable for type 0, to the
        // planning property otherwise.
        if (c.type == 0)
            ASSERT_TRUE(choice->SetLong(c.value));
        else
            SetSmall(TUserProp::DiffPlanning, c.value);
        user->SelectDiffArg();
        EXPECT_EQ(Selected(), c.selected);
    }
    SetSmall(TUserProp::DiffPlanning, 2);
    // The label is that of the argument the planning names, here number 2 with its default label;
    // a planning of 0 names none and gives "...".
    EXPECT_EQ(user->PlanningArgLabel(), "Diff.2 ?");
    SetSmall(TUserProp::DiffPlanning, 0);
    EXPECT_EQ(user->PlanningArgLabel(), "...");
}

// Follows one user through the priority mode: argument 1 is skipped while its agent is off, a
// failure of 2 moves on to 3, and a success of 3 returns to 1 once its agent is on again.
TEST_F(UserDiff, PriorityFallsBackOnFailureAndComesBackOnSuccess)
{
    SetSmall(TUserProp::DiffCount, 3);
    Point(1, "A1");
    Point(2, "A2");
    Point(3, "A3");
    ASSERT_TRUE(agentsFolder->ChildByName("A1")->SetBool(false));
    SetSmall(TUserProp::DiffType, 2);
    // DiffID already gives 2 before SelectDiffArg is called; the call then marks that argument as
    // selected.
    EXPECT_EQ(user->DiffID(), 2) << "agent 1 is off: the first usable argument";
    user->SelectDiffArg();
    EXPECT_EQ(Selected(), std::vector<int> { 2 });

    user->DiffArg(3)->SetResult(StatusCode(TStatus::Busy), "line busy");
    EXPECT_EQ(user->DiffID(), 2) << "a failure of an argument that is not selected changes nothing";

    // Argument 2 is the selected one, so its failure moves the choice on to 3, even though 3
    // reported busy a moment ago while it was not selected.
    user->DiffArg(2)->SetResult(StatusCode(TStatus::TimeOut), "no answer");
    EXPECT_EQ(user->DiffID(), 3);
    EXPECT_EQ(Selected(), std::vector<int> { 3 });
    user->DiffArg(3)->SetResult(StatusCode(TStatus::Wait), {});
    EXPECT_EQ(user->DiffID(), 3) << "Wait is no outcome";

    // Turning agent 1 on does not by itself move the choice in this test; the success reported
    // next by the selected argument 3 does.
    ASSERT_TRUE(agentsFolder->ChildByName("A1")->SetBool(true));
    user->DiffArg(3)->SetResult(StatusCode(TStatus::Ok), "sent");
    EXPECT_EQ(user->DiffID(), 1) << "a success goes back to the first usable argument";
    EXPECT_EQ(Selected(), std::vector<int> { 1 });

    // No usable argument at all: the first.
    for (const char* name : { "A1", "A2", "A3" }) ASSERT_TRUE(agentsFolder->ChildByName(name)->SetBool(false));
    // Argument 1 is the selected one here, so its failure makes the choice run again; with each
    // agent off it ends at 1 once more.
    user->DiffArg(1)->SetResult(StatusCode(TStatus::ErrorParam), "refused");
    EXPECT_EQ(user->DiffID(), 1);
}

TEST_F(UserDiff, ResultsAreCutAndAnAgentChangeClearsTheResult)
{
    TNodPropUserDiffArg* arg = user->DiffArg(1);
    // The agent is set before the result, because naming another agent resets the result, as the
    // change to A2 further down shows.
    Point(1, "A1");
    arg->SetResult(StatusCode(TStatus::ErrorParam), std::string(300, 'x'));
    EXPECT_EQ(arg->Error(), 8);
    EXPECT_EQ(arg->ResultText().size(), kDiffResultTextMax);
    EXPECT_NE(arg->ResultTime(), 0);
    // The error is also kept in a child property, which has to agree with Error().
    EXPECT_EQ(arg->ChildById(TDiffArgProp::Error)->GetSmall(), 8);

    // Planning 1 makes this argument the active one, so that the IsActive answers below depend
    // only on its error and on whether the user is enabled.
    SetSmall(TUserProp::DiffType, 1);
    SetSmall(TUserProp::DiffPlanning, 1);
    user->SelectDiffArg();
    EXPECT_TRUE(arg->IsActive(false));
    EXPECT_FALSE(arg->IsActive(true)) << "a parameter error is left out when asked";
    Point(1, "A2");
    EXPECT_EQ(arg->Error(), 1) << "another agent: No";
    EXPECT_TRUE(arg->IsActive(true));
    // The user's own Boolean value is its enabled state; switching it off makes even the chosen
    // argument inactive.
    ASSERT_TRUE(user->SetBool(false));
    EXPECT_FALSE(arg->IsActive(false)) << "a disabled user";

    // The carriage return and the line feed each become one space, hence the two spaces in the
    // expected text. Nothing after the break is dropped.
    ASSERT_TRUE(arg->ChildById(TDiffArgProp::Param)->SetValueText("a@b.example\r\nBcc: x@y"));
    EXPECT_EQ(arg->Param(), "a@b.example  Bcc: x@y") << "no line break reaches a protocol line";
    ASSERT_TRUE(arg->ChildById(TDiffArgProp::Param)->SetValueText(std::string(80, 'p')));
    EXPECT_EQ(arg->Param().size(), kDiffParamMax);
}

// The user has two marks: the last event and the working event. AdvanceLastEventId moves both,
// SetWorkingEventId only the working one, and neither moves a mark back.
TEST_F(UserDiff, LastEventMarksOnlyMoveForwardAndAckNoDiffFollowsTheJournal)
{
    user->AdvanceLastEventId(7);
    EXPECT_EQ(user->LastEventId(), 7);
    EXPECT_EQ(user->WorkingEventId(), 7);
    // 3 and 5 both lie below the marks at 7, so neither call has an effect.
    user->AdvanceLastEventId(3);
    user->SetWorkingEventId(5);
    EXPECT_EQ(user->LastEventId(), 7);
    EXPECT_EQ(user->WorkingEventId(), 7);
    user->SetWorkingEventId(9);
    EXPECT_EQ(user->WorkingEventId(), 9);
    EXPECT_EQ(user->LastEventId(), 7) << "the working mark alone";

    // No argument active: without AckNoDiff the marks stay; with it they follow the journal's newest.
    SetSmall(TUserProp::DiffType, 1);
    // Planning 0 leaves no argument active, the state in which AckNoDiff decides whether events
    // count as handled.
    SetSmall(TUserProp::DiffPlanning, 0);
    s_newest = 40;
    user->SelectDiffArg();
    EXPECT_EQ(user->LastEventId(), 7);
    ASSERT_TRUE(user->SetPropBool(TUserProp::AckNoDiff, true));
    user->SelectDiffArg();
    EXPECT_EQ(user->LastEventId(), 40);
    EXPECT_EQ(user->WorkingEventId(), 40);
    s_newest = -1; // no journal: nothing moves
    user->SelectDiffArg();
    EXPECT_EQ(user->LastEventId(), 40);
    // An argument active: the marks wait for the agents.
    SetSmall(TUserProp::DiffPlanning, 1);
    // The journal is now ahead at 50, but with argument 1 active the last event stays at 40:
    // AckNoDiff must not skip events that an agent still has to send.
    s_newest = 50;
    user->SelectDiffArg();
    EXPECT_EQ(user->LastEventId(), 40);
}

// Here the test does not call SelectDiffArg itself; the choice is made by the started users folder
// as time passes.
TEST_F(UserDiff, TheUsersFolderChoosesAgainOneUserASecond)
{
    // Folder and user are both started, since the choice is expected from their running and not
    // from a direct call.
    users->Command(TNodCommand::Start);
    user->Command(TNodCommand::Start);
    SetSmall(TUserProp::DiffType, 1);
    SetSmall(TUserProp::DiffPlanning, 1);
    // Several seconds are given because the folder handles one user a second, and this user's turn
    // may come after those of others.
    Seconds(5);
    EXPECT_EQ(Selected(), std::vector<int> { 1 });
    SetSmall(TUserProp::DiffCount, 2);
    user->DiffArg(2)->SetSelected(false);
    SetSmall(TUserProp::DiffPlanning, 2);
    EXPECT_EQ(Selected(), std::vector<int> { 1 }) << "not before the folder's turn";
    Seconds(5);
    EXPECT_EQ(Selected(), std::vector<int> { 2 });
}

// Saves the system branch and loads it into a second tree, then checks that label, agent,
// destination and mode survive while the result does not.
TEST_F(UserDiff, ArgumentsAreSavedWithTheirAgentAndParam)
{
    SetSmall(TUserProp::DiffCount, 3);
    // A tree saved while the mode was "by variable" (the number older trees hold) loads into that mode, not
    // into the default a new user takes.
    SetSmall(TUserProp::DiffType, 0);
    Point(2, "A2");
    ASSERT_TRUE(user->DiffArg(2)->SetValueText("Night"));
    ASSERT_TRUE(user->DiffArg(2)->ChildById(TDiffArgProp::Param)->SetValueText("night@example.org"));
    user->DiffArg(2)->SetResult(StatusCode(TStatus::ErrorParam), "refused");
    TBuffer saved(0, 4096);
    ASSERT_TRUE(system->WriteQOD(saved, true));

    // The second tree gets its own registry with the tree and the web classes, needed to make the
    // saved users and their arguments again on loading.
    TNodClassRegistry registry;
    RegisterTreeClasses(registry);
    RegisterWebClasses(registry);
    TWebContext otherContext;
    TNodRootOwner copy = TNodRoot::Create(false);
    static_cast<TNodRoot&>(*copy).SetRegistry(&registry);
    // The agents lie outside the saved system branch, so the copy gets its own ":Agents.A2" for
    // the loaded alias to find.
    TNod* agentsCopy = TNod::Create(TNodFolder::StaticClass(), "Agents", *copy);
    (void)TNod::Create(TNodVarBoolean::StaticClass(), "A2", *agentsCopy);
    TNod* target = TNod::Create(TNodFolder::StaticClass(), "System", *copy);
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    TNod* loaded = copy->FindPath(":System.User." + user->GetName());
    ASSERT_NE(loaded, nullptr);
    auto* loadedUser = loaded->As<TNodUser>();
    ASSERT_NE(loadedUser, nullptr);
    EXPECT_EQ(loadedUser->DiffCountValue(), 3);
    EXPECT_EQ(loadedUser->DiffType(), TDiffType::ByVariable);
    TNodPropUserDiffArg* arg = loadedUser->DiffArg(2);
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->GetValueText(), "Night");
    EXPECT_EQ(arg->Param(), "night@example.org");
    // The agent has to be the copy's own A2: the alias is saved as a path and resolved in the tree
    // it was loaded into.
    EXPECT_EQ(arg->Agent(), agentsCopy->ChildByName("A2"));
    EXPECT_EQ(arg->Error(), 1) << "results live in memory only";
    EXPECT_EQ(loadedUser->CountChildrenOfClass(TNodPropUserDiffArg::StaticClass()), 3u) << "matched, not doubled";
}

TEST_F(UserDiff, TheDiffusionTabChangesArgumentsOnlyByAPostOfAManager)
{
    SetSmall(TUserProp::DiffCount, 2);
    Point(1, "A1");
    user->DiffArg(1)->SetResult(StatusCode(TStatus::ErrorParam), "refused");
    // Form fields are named by the root path of the node they change, so this prefix followed by
    // "DIFF01.Param" names the destination of argument 1.
    const std::string base = ":System.User." + user->GetName() + ".";
    const std::string path = "/System/User/" + user->GetName() + "-1";

    TWebTestRequest view(*root);
    const std::string page = view.Path(path).UserLevel(4).Run();
    ASSERT_EQ(view.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("id=\"DIFF02\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"" + base + "DIFF01.Agent\""), std::string::npos) << "the agent select";
    EXPECT_NE(page.find("name=\"" + base + "DIFF01.Param\""), std::string::npos) << "its destination";
    EXPECT_NE(page.find("Error&nbsp;Param,&nbsp;refused"), std::string::npos) << page;
    EXPECT_NE(page.find(UserDiffControl(1, 2)), std::string::npos) << "the Clear button";

    struct TCase {
        const char* what;
        std::uint8_t level;
        bool query; // the same fields in a GET's query
        bool changes;
    };
    // The rows share one user, so the two that must change nothing come first; after the
    // administrator's post the new values would stay and spoil their checks.
    const TCase cases[] = {
        { "the user himself", 1, false, false },
        { "a GET", 4, true, false },
        { "an administrator's post", 4, false, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Colons and the at sign of the values are percent-encoded as in a real form:
        // "%3AAgents.A3" arrives as ":Agents.A3". One request carries a label, an agent, a
        // destination and the Clear button, so each kind of change is tried at every level.
        const std::string fields = "%3ASystem.User." + user->GetName() + ".DIFF02=Week&%3ASystem.User."
            + user->GetName() + ".DIFF02.Agent=%3AAgents.A3&%3ASystem.User." + user->GetName()
            + ".DIFF01.Param=x%40y.example&" + UserDiffControl(1, 2) + "=&BP_12=Enable";
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(c.level);
        // The same fields go into the query or the body; only a body makes the request a POST.
        if (c.query)
            request.Query(fields);
        else
            request.Body(fields);
        (void)request.Run();
        EXPECT_EQ(user->DiffArg(2)->GetValueText() == "Week", c.changes);
        EXPECT_EQ(user->DiffArg(2)->Agent() == agentsFolder->ChildByName("A3"), c.changes);
        EXPECT_EQ(user->DiffArg(1)->Param() == "x@y.example", c.changes);
        // The error was set to a parameter error before the loop, so reading 1 means that Clear
        // was carried out.
        EXPECT_EQ(user->DiffArg(1)->Error() == 1, c.changes) << "the Clear button";
    }
}

// The first tab's "Mode de diffusion" and the diffusion tab's rows that say why an argument sends nothing: a new
// user's mode is the week planning, whose empty value makes no argument active (the row says so and names the
// mode that needs no planning); an administrator's post of "Par priorité" makes argument 1 active. The user's
// own post of the mode changes nothing.
TEST_F(UserDiff, TheModeIsChosenOnTheFirstTabAndTheRowSaysWhyAnArgumentIsInactive)
{
    // Read before anything sets DiffType, since this is a check of the default.
    EXPECT_EQ(user->DiffType(), TDiffType::ByPlanning) << "a new user's mode";
    Point(1, "A1");
    const std::string mode = ":System.User." + user->GetName() + ".DiffType";
    const std::string first = "/System/User/" + user->GetName();
    const std::string second = first + "-1";
    // Each call makes a new request, so a page shows the user's state at that moment. Level 4 is
    // used for viewing even where the post under test comes from the user himself.
    const auto show = [&](const std::string& path) {
        TWebTestRequest view(*root);
        const std::string page = view.Path(path).UserLevel(4).Run();
        EXPECT_EQ(view.Outcome(), TWebOutcome::Page);
        return page;
    };
    std::string page = show(first);
    EXPECT_NE(page.find("Mode&nbsp;de&nbsp;diffusion"), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"" + mode + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("<option value=\"1\" selected>Weekly&nbsp;planning"), std::string::npos) << page;
    // The search text stops before the accented letter, so the check does not depend on how the
    // page encodes it.
    EXPECT_NE(page.find("Par&nbsp;priorit"), std::string::npos) << page;

    page = show(second);
    EXPECT_NE(page.find("Inactive:&nbsp;the&nbsp;week&nbsp;planning&nbsp;chooses&nbsp;..."), std::string::npos) << page;
    EXPECT_NE(page.find("makes&nbsp;this&nbsp;one&nbsp;active"), std::string::npos) << page;

    const std::string field = "%3ASystem.User." + user->GetName() + ".DiffType=2&BP_12=Enable";
    TWebTestRequest own(*root);
    (void)own.Path(first).UserLevel(1).Body(field).Run();
    EXPECT_EQ(user->DiffType(), TDiffType::ByPlanning) << "the user's own post";
    TWebTestRequest admin(*root);
    (void)admin.Path(first).UserLevel(4).Body(field).Run();
    EXPECT_EQ(user->DiffType(), TDiffType::ByPriority);
    // No SelectDiffArg is called here: the post of the mode has to make the choice at once.
    EXPECT_EQ(Selected(), std::vector<int> { 1 });
    TNod* param = user->DiffArg(1)->ChildById(TDiffArgProp::Param);
    // The destination is filled in first, so that nothing but "Active" is left for the row to say.
    ASSERT_TRUE(param->SetValueText("olga@centre.example"));
    page = show(second);
    EXPECT_NE(page.find("class=\"DiffWhy\">Active<"), std::string::npos) << page;

    // What stops an active argument from sending: its agent off, its destination missing.
    ASSERT_TRUE(agentsFolder->ChildByName("A1")->SetBool(false));
    // The mode is by priority, where argument 1 stays the choice when no agent is usable, so the
    // row can give both reasons at once.
    ASSERT_TRUE(param->SetValueText(""));
    page = show(second);
    EXPECT_NE(page.find("Agent&nbsp;off"), std::string::npos) << page;
    EXPECT_NE(page.find("No&nbsp;destination"), std::string::npos) << page;
    EXPECT_EQ(page.find("id=\"DiffNoGroups\""), std::string::npos) << "the user has broadcast groups";
    // The groups are emptied only after the page was checked with them present, so the same notice
    // is seen absent and then shown.
    auto* groups = user->ChildById(TUserProp::GroupDiff)->As<TNodPropAttribSet>();
    ASSERT_NE(groups, nullptr);
    (void)groups->ClearAll();
    page = show(second);
    EXPECT_NE(page.find("id=\"DiffNoGroups\""), std::string::npos) << "no broadcast group: nothing is sent";
}

} // namespace
