// The users' week planning: a weekly schedule whose period chooses the user's diffusion argument, labelled by
// the arguments, shown and posted on the user page's planning tab, loaded from trees that held a number, and
// followed by the clock across a period change.

#include "schedule/PlanningFixture.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "web/Srv_UserDiff.h"
#include "web/WebTestRequest.h"

#include <string>
#include <vector>

namespace {

// Builds a System folder with its users under the test's root and reaches the planning both ways:
// directly through the nodes, and through web requests made in a session.
class UserPlanning : public TPlanningTest {
protected:
    void SetUp() override
    {
        TPlanningTest::SetUp();
        RegisterWebClasses(registry);
        system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
        // The cast is unchecked and relies on Create returning a node of the class it was asked
        // for.
        users = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *system));
        system->Command(TNodCommand::Start);
        ASSERT_EQ(UsersFolder(), users) << "the pages' users are this tree's";
        server = TWebTestServer::Shared();
        admin = users->AdminUser();
        planner = users->CreateUser("Planner", TUserLevel::User);
        oper = users->CreateUser("Oper", TUserLevel::User);
        ASSERT_NE(admin, nullptr);
        ASSERT_NE(planner, nullptr);
        ASSERT_NE(oper, nullptr);
        // Two arguments, of which only the second gets a text, so the tests see both a named label
        // and the one made up for an unnamed argument.
        ASSERT_TRUE(planner->SetPropSmall(TUserProp::DiffCount, 2));
        ASSERT_TRUE(planner->DiffArg(2)->SetValueText("Night"));
    }
    void TearDown() override
    {
        // The request was built on the root, so it goes first; the sessions are closed next, while
        // their users still exist, and the base fixture's own teardown comes last.
        last.reset();
        for (std::uint32_t session : sessions)
            if (SessionFolder() != nullptr) (void)SessionFolder()->KillSession(session);
        server.reset();
        TPlanningTest::TearDown();
    }
    // Remembers the number so that TearDown can close the session. A failed opening is recorded as
    // a test failure and gives 0.
    std::uint32_t Session(TNodUser* user)
    {
        TSessionItem* item = SessionFolder()->OpenSession(user);
        EXPECT_NE(item, nullptr);
        if (item == nullptr) return 0;
        sessions.push_back(item->Number());
        return item->Number();
    }
    // The address is the session's path, the node's path, a hyphen and the page number. A body is
    // set only when one is given, which separates a post from a plain read. The request stays in
    // the fixture until the next call replaces it.
    std::string Page(std::uint32_t session, const TNod& node, std::int32_t mode, std::string_view body = {})
    {
        last = std::make_unique<TWebTestRequest>(*root);
        last->Path(WebSessionPath(session) + node.GetPath() + "-" + std::to_string(mode));
        if (!body.empty()) last->Body(body);
        return last->Run();
    }
    // Gives null both for a user without a planning and for one whose planning node is of another
    // class, so callers check it before use.
    TNodPlanningWeek* Week(TNodUser& user)
    {
        TNod* planning = user.DiffPlanning();
        return planning != nullptr ? planning->As<TNodPlanningWeek>() : nullptr;
    }
    static std::string DayText(TNodPlanningWeek& week, int weekday)
    {
        return week.WeekdayPlan(weekday)->GetValueText();
    }
    // Tries the numbers up to kDiffArgMax and skips those without an argument. The result is in
    // ascending order, so it can be compared directly with a written list.
    std::vector<int> Selected(TNodUser& user)
    {
        std::vector<int> selected;
        for (int n = 1; n <= kDiffArgMax; ++n)
            if (TNodPropUserDiffArg* arg = user.DiffArg(n); arg != nullptr && arg->Selected()) selected.push_back(n);
        return selected;
    }
    // Seconds of scheduler passes until the user's selection is the one wanted (at most the limit).
    bool SelectsWithin(TNodUser& user, std::vector<int> wanted, int seconds)
    {
        // The selection is tested before each second is spent, and once more after the last one,
        // so a limit of 0 still tests it once.
        for (int s = 0; s < seconds; ++s) {
            if (Selected(user) == wanted) return true;
            Advance(1000);
        }
        return Selected(user) == wanted;
    }

    // Plain pointers to nodes that hang in the tree; the fixture deletes none of them itself.
    TNod* system = nullptr;
    TNodFolderUser* users = nullptr;
    std::shared_ptr<TWebTestServer> server;
    TNodUser* admin = nullptr;
    TNodUser* planner = nullptr;
    TNodUser* oper = nullptr;
    std::unique_ptr<TWebTestRequest> last;
    std::vector<std::uint32_t> sessions;
};

TEST_F(UserPlanning, EveryUserHasAWeekPlanningLabelledByItsArguments)
{
    for (TNodUser* user : { admin, planner }) {
        TNodPlanningWeek* week = Week(*user);
        ASSERT_NE(week, nullptr) << user->GetName();
        EXPECT_EQ(week->GetName(), "DiffPlanning");
        EXPECT_EQ(week->ID(), TUserProp::DiffPlanning);
    }
    EXPECT_EQ(planner->DiffType(), TDiffType::ByPlanning) << "a new user's mode is the planning";
    TNodPlanningWeek* week = Week(*planner);
    // Period 0 stands for no argument and is counted too, so the count is one more than the
    // arguments: 2 give 3 here, 4 give 5 and 1 gives 2 below.
    EXPECT_EQ(week->PeriodCount(), 3);
    EXPECT_EQ(week->PeriodText(0), "...");
    // Argument 1 has no text, so its label is made from its number and a question mark.
    EXPECT_EQ(week->PeriodText(1), "Diff.1 ?");
    EXPECT_EQ(week->PeriodText(2), "Night");
    // The periods follow the count of arguments.
    ASSERT_TRUE(planner->SetPropSmall(TUserProp::DiffCount, 4));
    EXPECT_EQ(week->PeriodCount(), 5);
    EXPECT_EQ(week->PeriodText(4), "Diff.4 ?");
    ASSERT_TRUE(planner->SetPropSmall(TUserProp::DiffCount, 1));
    EXPECT_EQ(week->PeriodCount(), 2);
    // Lowering the count takes the surplus periods away, so a pointer to a period should not be
    // kept across a change of DiffCount.
    EXPECT_EQ(week->Period(2), nullptr);
}

TEST_F(UserPlanning, TheActiveArgumentFollowsTheClockAcrossAPeriodChange)
{
    At(2026, 12, 14, 7, 50); // a Monday
    TNodPlanningWeek* week = Week(*planner);
    ASSERT_NE(week, nullptr);
    // Monday: argument 2 from 08:00 to 12:00, argument 1 the rest of the day; argument 1 the other days.
    std::string monday(96, '1');
    // Quarter-hour q starts (q - 1) * 15 minutes after midnight: 33 starts at 480 minutes, 08:00,
    // and 48 ends at 720, 12:00. The text is indexed from 0, hence q - 1.
    for (int q = 33; q <= 48; ++q) monday[static_cast<std::size_t>(q - 1)] = '2';
    ASSERT_TRUE(week->WeekdayPlan(1)->SetValueText(monday));
    for (int day = 2; day <= 7; ++day) ASSERT_TRUE(week->WeekdayPlan(day)->SetValueText(std::string(96, '1')));
    // The selection changes during scheduler passes and not on writing the plan, so the test waits
    // for it.
    EXPECT_TRUE(SelectsWithin(*planner, { 1 }, 10));
    EXPECT_EQ(planner->PlanningArgLabel(), "Diff.1 ?");

    // Ten seconds before the boundary. The selection is read first without a pass, then up to 20
    // seconds of passes carry the clock over 08:00.
    At(2026, 12, 14, 7, 59, 50);
    EXPECT_EQ(Selected(*planner), std::vector<int> { 1 }) << "still before 08:00";
    EXPECT_TRUE(SelectsWithin(*planner, { 2 }, 20)) << "the users folder chooses again once the period changed";
    EXPECT_EQ(planner->PlanningArgLabel(), "Night");
    // Compares the position of the whole row with that of the first "Planner"; they differ if that
    // first mention is followed by anything but the level and the label Night.
    EXPECT_EQ(users->ExportText('\t').find("Planner\tUser\tNight\r"), users->ExportText('\t').find("Planner"));

    // Five seconds into quarter-hour 49, the first one after the run of 2s, so argument 1 returns.
    At(2026, 12, 14, 12, 0, 5);
    EXPECT_TRUE(SelectsWithin(*planner, { 1 }, 20));
}

TEST_F(UserPlanning, ATreeThatHeldTheNumberLoadsItAsAWholeWeekOfThatArgument)
{
    // A tree saved by a program whose users kept the planning's choice as a number (a Small property).
    TNodClassRegistry oldRegistry;
    // Only the tree and web classes are registered, not the schedule ones, which is why the user
    // created below gets no planning node.
    RegisterTreeClasses(oldRegistry);
    RegisterWebClasses(oldRegistry);
    TNodRootOwner old = TNodRoot::Create(false);
    // The registry must be in place before the first node is created under this root.
    static_cast<TNodRoot&>(*old).SetRegistry(&oldRegistry);
    TNod* oldSystem = TNod::Create(TNodFolder::StaticClass(), "System", *old);
    auto* oldUsers = static_cast<TNodFolderUser*>(TNod::Create(TNodFolderUser::StaticClass(), "User", *oldSystem));
    TNodUser* ann = oldUsers->CreateUser("Ann", TUserLevel::User);
    ASSERT_NE(ann, nullptr);
    ASSERT_EQ(ann->DiffPlanning(), nullptr) << "no schedules in that program";
    // Takes the same ID as the week planning, and so the same name, but as a number; that is the
    // clash the load has to resolve.
    TNod* number = ann->AddProp(TUserProp::DiffPlanning, TNodPropSmall::StaticClass(), 0xB7, 0);
    ASSERT_NE(number, nullptr);
    ASSERT_EQ(number->GetName(), "DiffPlanning");
    ASSERT_TRUE(number->SetSmall(2));
    ASSERT_TRUE(ann->SetPropSmall(TUserProp::DiffCount, 3));
    TBuffer saved(0, 4096);
    ASSERT_TRUE(oldSystem->WriteQOD(saved, true));

    // Loaded into this program: Ann's week planning chooses argument 2 at every quarter-hour.
    TNod* box = TNod::Create(TNodFolder::StaticClass(), "Loaded", *root);
    TNod* target = TNod::Create(TNodFolder::StaticClass(), "Target", *box);
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    // The loaded node takes the saved one's name: what was created as Target is now found as
    // System under its box.
    auto* loaded = root->FindPath(":Loaded.System.User." + ann->GetName());
    ASSERT_NE(loaded, nullptr);
    auto* user = loaded->As<TNodUser>();
    ASSERT_NE(user, nullptr);
    TNodPlanningWeek* week = Week(*user);
    ASSERT_NE(week, nullptr) << "the planning stays the planning";
    // The number 2 becomes the character 2 in each of the day's 96 quarter-hours, on all seven
    // days.
    for (int day = 1; day <= 7; ++day) EXPECT_EQ(DayText(*week, day), std::string(96, '2')) << day;
    EXPECT_EQ(user->DiffCountValue(), 3);
    EXPECT_EQ(week->PeriodCount(), 4);
    // A Wednesday at 03:00; with the whole week on argument 2 the hour makes no difference.
    At(2026, 12, 16, 3, 0);
    EXPECT_TRUE(SelectsWithin(*user, { 2 }, 10));

    // Saved again and loaded once more, the planning's own records come back as they are.
    ASSERT_TRUE(week->WeekdayPlan(3)->SetValueText(std::string(48, '1') + std::string(48, '3')));
    TBuffer again(0, 8192);
    ASSERT_TRUE(target->WriteQOD(again, true));
    // A second box keeps this copy apart from the first, since both end up holding a node named
    // System.
    TNod* secondBox = TNod::Create(TNodFolder::StaticClass(), "Again", *root);
    TNod* second = TNod::Create(TNodFolder::StaticClass(), "Target", *secondBox);
    ASSERT_TRUE(second->LoadFromBuffer(again));
    auto* reloaded = root->FindPath(":Again.System.User." + ann->GetName());
    ASSERT_NE(reloaded, nullptr);
    TNodPlanningWeek* copy = Week(*reloaded->As<TNodUser>());
    ASSERT_NE(copy, nullptr);
    // Half 1s and half 3s cannot come from converting a single number, so this shows that the
    // day's own text was read back. Day 1 was not edited and keeps its 2s.
    EXPECT_EQ(DayText(*copy, 3), std::string(48, '1') + std::string(48, '3'));
    EXPECT_EQ(DayText(*copy, 1), std::string(96, '2'));
}

TEST_F(UserPlanning, ThePlanningTabShowsAndSavesByAPostOfAManagerOnly)
{
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *planner, 0);
    EXPECT_NE(page.find(planner->GetPath() + "-2"), std::string::npos) << "the planning tab";
    EXPECT_NE(page.find("Mode&nbsp;de&nbsp;diffusion"), std::string::npos) << page;

    page = Page(session, *planner, kUserPlanningPage);
    // The field name carries the weekday: Monday is C_01040000 and Sunday C_07040000. A planning
    // never edited shows 96 zeros, that is period 0 all day.
    for (int day = 1; day <= 7; ++day) {
        const std::string code = "C_0" + std::to_string(day) + "040000";
        EXPECT_NE(page.find("name=\"" + code + "\" value=\"" + std::string(96, '0') + "\""), std::string::npos) << code;
    }
    EXPECT_NE(page.find("Night"), std::string::npos) << "the periods carry the arguments' labels";

    // Monday's row posted by the administrator, then read back.
    const std::string night = std::string(32, '2') + std::string(64, '1');
    // The row is 32 characters of 2 and 64 of 1, 96 in all: argument 2 until 08:00, then argument
    // 1.
    page = Page(session, *planner, kUserPlanningPage, "C_01040000=" + night + "&C_99980000=Enable");
    EXPECT_EQ(DayText(*Week(*planner), 1), night);
    page = Page(session, *planner, kUserPlanningPage);
    EXPECT_NE(page.find("name=\"C_01040000\" value=\"" + night + "\""), std::string::npos);

    // A posted period text or a period added by the editor's buttons go back to the arguments'.
    (void)Page(session, *planner, kUserPlanningPage, "C_99960002=Renamed&C_99980000=Enable");
    // The label is still argument 2's text and the count still follows DiffCount, 2 + 1, because
    // the arguments rule over whatever the editor posts about periods.
    EXPECT_EQ(Week(*planner)->PeriodText(2), "Night");
    EXPECT_EQ(Week(*planner)->PeriodCount(), 3);

    // A user who may not manage the planner posts in vain, and a GET with the fields writes nothing.
    const std::string other = std::string(96, '2');
    (void)Page(Session(oper), *planner, kUserPlanningPage, "C_01040000=" + other + "&C_99980000=Enable");
    // The post has the same form as the administrator's accepted one, so what makes the difference
    // is the user behind the session.
    EXPECT_EQ(DayText(*Week(*planner), 1), night);
    // Built by hand because Page has no way to pass a query. The session is the administrator's,
    // so the rights are there and only the kind of request differs.
    last = std::make_unique<TWebTestRequest>(*root);
    last->Path(WebSessionPath(session) + planner->GetPath() + "-2").Query("C_01040000=" + other);
    (void)last->Run();
    EXPECT_EQ(DayText(*Week(*planner), 1), night);

    // Another mode: no tab, no editor.
    ASSERT_TRUE(planner->SetPropSmall(TUserProp::DiffType, 2));
    page = Page(session, *planner, 0);
    // The closing quote is part of the search, so an address that merely starts with the same
    // characters does not count.
    EXPECT_EQ(page.find(planner->GetPath() + "-2\""), std::string::npos);
    // Asks for the page directly: without the planning mode the fields must be gone too, not just
    // the tab that leads to them.
    page = Page(session, *planner, kUserPlanningPage);
    EXPECT_EQ(page.find("C_01040000"), std::string::npos);
}

} // namespace
