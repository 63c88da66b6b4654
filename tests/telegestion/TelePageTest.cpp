// The telegestion pages through the web server's own dispatch: agents made, and actions aborted and deleted,
// only by a POST of the page's own form by an installer; the agent page's limits, targets and actions.

#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_Page.h"
#include "web/WebTestRequest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sends page requests through the web dispatch over the fixture's node tree, then checks both the
// HTML that comes back and what changed in the tree. Every request goes through Page(), where a
// body makes it a post and a query alone leaves it a GET, so one field string can be tried both
// ways and at several user levels. The requests of a test share one tree: the refused ones come
// before the accepted one and must leave the agents, the action's phase or the limit as they were.
class TelePage : public TTeleTest {
protected:
    void TearDown() override
    {
        // The request contexts the closed connections gave back live in the test's web context.
        root.reset();
        // Sits between the two teardowns: with the tree gone, none of its connections can give
        // back another context, and the base fixture is still up.
        HttpFreeSpareContexts();
        TTeleTest::TearDown();
    }
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(level);
        if (!query.empty()) request.Query(query);
        if (!body.empty()) request.Body(body);
        std::string page = request.Run();
        // The six characters of the entity become one space and the search resumes just past it,
        // so the expected texts can be written with ordinary spaces, as in "Waiting for Call".
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }
    std::size_t Agents() const { return folder->CountChildrenOfClass(TNodAgentTelegestion::StaticClass()); }
};

TEST_F(TelePage, AnAgentIsMadeOnlyByAPostOfAnInstaller)
{
    const std::string field = std::string(kAgentClassField) + "=" + std::to_string(kTestAlarmAgentCode);
    struct TCase {
        const char* what;
        std::uint8_t level;
        bool post;
        std::string body;
        std::size_t agents;
    };
    // The counts are running totals on one folder, so the accepted post has to come last. The GET
    // runs at level 4, above the installer's 3, which leaves the method as the reason for its
    // refusal. %2B is an encoded "+"; a bare one would be read as a space in form data.
    const TCase cases[] = {
        { "a GET with the class in its query", 4, false, field, 0 },
        { "a user's post", 2, true, field + "&BP_13=%2B", 0 },
        { "a class that is no agent", 3, true, std::string(kAgentClassField) + "=112&BP_13=%2B", 0 },
        { "an installer's post", 3, true, field + "&BP_13=%2B", 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.post)
            (void)Page("/Telegestion", c.level, c.body);
        else
            (void)Page("/Telegestion", c.level, {}, c.body);
        EXPECT_EQ(Agents(), c.agents);
    }
    // The post carried a class code but no name, so T001 was chosen by the program.
    TNod* made = folder->FirstChild();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "T001");
    EXPECT_TRUE(made->IsOfClass(TTestAlarmAgent::StaticClass()));
    const std::string page = Page("/Telegestion", 3);
    EXPECT_THAT(page, HasSubstr("List of remote action agents"));
    EXPECT_THAT(page, HasSubstr("T001"));
    EXPECT_THAT(Page("/Telegestion", 2), Not(HasSubstr("List of remote action agents"))) << "installers only";
}

TEST_F(TelePage, AnActionIsAbortedThenDeletedByPostsOfItsButton)
{
    auto* agent = MakeAgent<TTestAgent>();
    TTestAction* action = TATAction::Create<TTestAction>(*agent, *guest);
    const std::string number = std::to_string(action->Number());
    // The same field and value serve for both steps: the post aborts the action while it is
    // pending and deletes it once it has ended.
    const std::string command = std::string(kActionField) + "=" + number;
    std::string page = Page(agent->GetPath() + "-2", 3);
    EXPECT_THAT(page, HasSubstr("name=\"" + std::string(kActionField) + "\" value=\"" + number + "\""));
    EXPECT_THAT(page, HasSubstr("0000000001"));
    EXPECT_THAT(page, HasSubstr("Waiting for Call"));
    EXPECT_THAT(page, HasSubstr("LIB.gif-2471600")) << "the phase's picture beside its name";
    EXPECT_THAT(page, HasSubstr("LIB.gif-2474800")) << "the result's (In Progress)";
    EXPECT_THAT(page, HasSubstr("LIB.gif-2476800")) << "a pending action's button shows the abort picture";

    (void)Page("/Telegestion", 4, {}, command);
    (void)Page("/Telegestion", 2, command);
    EXPECT_EQ(action->Phase(), TActionPhase::WaitCall) << "neither a GET nor a user's post";
    (void)Page("/Telegestion", 3, command);
    EXPECT_EQ(action->Phase(), TActionPhase::Failed);
    EXPECT_EQ(action->Result(), 17) << "a pending action is aborted first";
    // An abort ends the action but leaves it in the folder, where its page can still show the
    // result.
    EXPECT_EQ(folder->FindAction(1), action);
    page = Page(agent->GetPath() + "-2", 3);
    EXPECT_THAT(page, HasSubstr("LIB.gif-2473600")) << "Failed";
    EXPECT_THAT(page, HasSubstr("Manual abort"));
    EXPECT_THAT(page, HasSubstr("LIB.gif-27062")) << "an ended action's button shows the delete picture";
    (void)Page(agent->GetPath() + "-2", 3, command);
    // Looked up by number, because the pointer must not be used once the action is deleted.
    EXPECT_EQ(folder->FindAction(1), nullptr) << "an ended one is deleted";
}

TEST_F(TelePage, TheAgentPageShowsItsLimitsItsUsersAndTakesPostedLimits)
{
    auto* agent = MakeAgent<TTestAlarmAgent>();
    Diffuse(*guest, 1, *agent, "gus@example.org");
    std::string page = Page(agent->GetPath(), 3);
    EXPECT_THAT(page, HasSubstr("Recording of a failed action (s)"));
    EXPECT_THAT(page, HasSubstr("Blocking of the actions if user is in error"));
    EXPECT_THAT(page, HasSubstr(">User<")) << "the targets' tab";
    EXPECT_THAT(page, Not(HasSubstr("Running actions"))) << "no action yet";
    page = Page(agent->GetPath() + "-1", 3);
    EXPECT_THAT(page, HasSubstr("Gus"));

    // %3A is an encoded colon, so the field name reads ":Telegestion.", the agent's name,
    // ".DelayTenta": the posted name is itself the path of the property to write.
    const std::string field = "%3ATelegestion." + agent->GetName() + ".DelayTenta=120&BP_12=Enable";
    (void)Page(agent->GetPath(), 2, field);
    // 60 is the value the agent had before any post, so finding it again shows that nothing was
    // written.
    EXPECT_EQ(agent->DelayTenta(), 60) << "a user may not";
    (void)Page(agent->GetPath(), 3, {}, field);
    EXPECT_EQ(agent->DelayTenta(), 60) << "a GET does not";
    (void)Page(agent->GetPath(), 3, field);
    EXPECT_EQ(agent->DelayTenta(), 120);
}

} // namespace
