// The tele-backup agent on the telegestion test tree: the limits of its delays and switches, the silence
// taken from a tied push publication's watchdog, a chained agent whose primary agent has no backup, the
// monitoring resource's texts, and the agent's pages (its password never shown, nothing changed by a GET).

#include "comm/Net_Connexion.h"
#include "qop/Srv_QOPExport.h"
#include "telegestion/TeleFixtures.h"
#include "telegestion/Tele_Secours.h"
#include "web/WebTestRequest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests put one running tele-backup agent on the shared tree and drive it through property
// writes, advanced time and web requests. Watch ties an agent to a connection that cannot open, so
// the loss of the primary is reached without a network. Page runs one request at a chosen user
// level and returns its text. The agent is made anew for each test, and the tree is destroyed in
// TearDown before the base fixture cleans up.
class TeleSecours : public TTeleTest {
protected:
    void SetUp() override
    {
        TTeleTest::SetUp();
        registry.Register(TNodRessQOPExport::StaticClass());
        agent = MakeAgent<TNodAgentTeleSecours>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use agent
        // without checking it again.
        ASSERT_NE(agent, nullptr);
    }
    void TearDown() override
    {
        root.reset();
        HttpFreeSpareContexts();
        TTeleTest::TearDown();
    }
    // A connection without network: every opening fails at once.
    TNodConnexion* Watch(TNodAgentTeleSecours& who, std::string_view name)
    {
        auto* cnx = static_cast<TNodConnexion*>(TNod::Create(TNodConnexion::StaticClass(), name, *root));
        cnx->Command(TNodCommand::Start);
        (void)cnx->SetBool(true);
        // The tie is made by writing the connection's path as text. EXPECT is used because a fatal
        // assertion cannot stand in a function that returns a value.
        EXPECT_TRUE(who.ChildById(TAgentProp::SecoursCnx)->SetValueText(cnx->GetRootPath()));
        return cnx;
    }
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(level);
        // Query and body are set only when given: a call with neither just reads the page, and the
        // same field text can be sent either way to compare a GET with a post.
        if (!query.empty()) request.Query(query);
        if (!body.empty()) request.Body(body);
        std::string page = request.Run();
        // Each six-character entity becomes one space, so expected texts can be written plainly.
        // The search resumes just after that space, so of two adjacent entities the second is
        // found too.
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }

    TNodAgentTeleSecours* agent = nullptr;
};

TEST_F(TeleSecours, WritesKeepTheirLimitsAndCallsOnlyOnDiscriminationTakesTheLanSwitchWithIt)
{
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t read;
    };
    // Both delays rise from 5 to 10, and DelayDiscr falls from 40000 to 32767, the largest signed
    // 16-bit value. The rows with 90 and 300 show that values within the limits are kept as
    // written.
    const TCase cases[] = {
        { TAgentProp::LineOffDelay, 5, 10 },
        { TAgentProp::LineOffDelay, 90, 90 },
        { TAgentProp::DelayDiscr, 5, 10 },
        { TAgentProp::DelayDiscr, 40000, 32767 },
        { TAgentProp::DelayDiscr, 300, 300 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.id);
        (void)agent->SetPropLong(c.id, c.written);
        EXPECT_EQ(agent->ChildById(c.id)->GetLong(), c.read);
    }
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::ROnlyOnChange, true));
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::LOnlyOnChange, true));
    EXPECT_TRUE(agent->LOnly());
    // Only ROnlyOnChange is cleared here; the LAN switch set above must fall with it, without a
    // write of its own.
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::ROnlyOnChange, false));
    EXPECT_FALSE(agent->LOnly()) << "no LAN-only watch without calls only on discrimination";
}

TEST_F(TeleSecours, ATiedPushPublicationSetsTheSilenceFromItsWatchdog)
{
    auto* publication = static_cast<TNodRessQOPExport*>(TNod::Create(TNodRessQOPExport::StaticClass(), "PUB", *root));
    ASSERT_NE(publication, nullptr);
    publication->Command(TNodCommand::Start);
    ASSERT_TRUE(publication->ChildById(TQOPExportProp::PushCnx)
                    ->SetValueText(agent->ChildById(TAgentProp::CnxOnUse)->GetRootPath()));
    // Three pairs are one and a half times the watchdog (30 gives 45), but 10 gives 20 and not 15,
    // so the margin does not shrink below 10 in these cases.
    const std::pair<std::int32_t, std::int32_t> cases[] = { { 20, 30 }, { 30, 45 }, { 10, 20 }, { 60, 90 } };
    for (const auto& [watchdog, silence] : cases) {
        SCOPED_TRACE(watchdog);
        ASSERT_TRUE(publication->SetPropLong(TQOPExportProp::PushWatchDog, watchdog));
        agent->ReopenPrimary(true); // without a watched connection nothing is looked for
        // The connections of earlier rounds stay in the tree, so each round names its own: W20,
        // then W30, W10 and W60.
        TNodConnexion* cnx = Watch(*agent, "W" + std::to_string(watchdog));
        EXPECT_EQ(agent->Publication(), publication);
        EXPECT_EQ(agent->LineOffDelay(), silence);
        EXPECT_FALSE(cnx->AutoStart()) << "the agent opens the watched connection itself";
        EXPECT_TRUE(cnx->HasCallback());
    }
    // A watched connection that cannot open is not tried again before 30 s.
    EXPECT_GT(agent->ReopenGuardAt(), 0);
}

TEST_F(TeleSecours, AChainedAgentWhosePrimaryHasNoBackupReportsPrimaryOkAndNeverCalls)
{
    auto* second = MakeAgent<TNodAgentTeleSecours>();
    Watch(*agent, "LAN1");
    Watch(*second, "LAN1b");
    // Only the second agent gets a phone number. Its silence therefore cannot come from a missing
    // number, and the first agent stays without one.
    ASSERT_TRUE(second->SetPropText(TAgentProp::SecoursPhone, "0123"));
    ASSERT_TRUE(second->ChildById(TAgentProp::ASupervise)->SetValueText(agent->GetRootPath()));
    EXPECT_EQ(second->Primary(), agent);
    Advance(200'000, 100);
    EXPECT_TRUE(second->IsPrimaryOk());
    EXPECT_EQ(second->BackupAction(), nullptr);
    // The first agent is left free to act or not; what matters is that no action belongs to the
    // second, which the loop below checks one by one.
    EXPECT_TRUE(Actions().empty() || agent->BackupAction() != nullptr);
    for (TATAction* action : Actions()) EXPECT_NE(action->Agent(), second) << "the chained agent never calls";
}

TEST_F(TeleSecours, TheMonitoringResourceSaysInactiveOrInSurveillance)
{
    registry.Register(TNodRessTeleSecours::StaticClass());
    (void)agent->SetBool(false);
    auto* ress = static_cast<TNodRessTeleSecours*>(TNod::Create(TNodRessTeleSecours::StaticClass(), "MON", *root));
    ASSERT_NE(ress, nullptr);
    ress->Command(TNodCommand::Start);
    ASSERT_TRUE(ress->ChildById(TRessTeleProp::Agent)->SetValueText(agent->GetRootPath()));
    // No time is advanced in this test, so Process is called by hand after each switch of the
    // agent to bring the text up to date.
    ress->Process();
    EXPECT_EQ(ress->GetValueText(), "Inactive");
    (void)agent->SetBool(true);
    ress->Process();
    EXPECT_EQ(ress->GetValueText(), "In surveillance");
    EXPECT_FALSE(ress->InSecours());
    EXPECT_EQ(ress->ChildById(TNodRessTeleSecours::kPropInSecours)->GetBool(), false);
}

TEST_F(TeleSecours, ThePagesNeverShowThePasswordAndOnlyAnInstallersPostWritesThem)
{
    ASSERT_TRUE(agent->SetPropText(TAgentProp::SecoursPSW, "Pa55word!"));
    ASSERT_TRUE(agent->SetPropText(TAgentProp::SecoursPhone, "0123"));
    const std::string connection = agent->GetPath() + "-4";
    std::string page = Page(connection, 3);
    EXPECT_THAT(page, HasSubstr("PSTN Rescue"));
    EXPECT_THAT(page, HasSubstr("Silent considered as a connection loss"));
    EXPECT_THAT(page, HasSubstr("Primary Agent"));
    EXPECT_THAT(page, Not(HasSubstr("Pa55word!")));
    EXPECT_THAT(page, Not(HasSubstr("Discriminant groups"))) << "only when calls wait for discrimination";
    EXPECT_THAT(Page(agent->GetPath(), 3), Not(HasSubstr("Pa55word!")));

    // %3A is the encoded colon that begins the field's name. The same text serves the three
    // requests below, so they differ only in user level and in being a post or a GET.
    const std::string field = "%3ATelegestion." + agent->GetName() + ".PhoneNumber=0999&BP_12=Enable";
    (void)Page(connection, 2, field);
    EXPECT_EQ(agent->PhoneNumber(), "0123") << "a user may not";
    (void)Page(connection, 3, {}, field);
    EXPECT_EQ(agent->PhoneNumber(), "0123") << "a GET does not";
    (void)Page(connection, 3, field);
    // This success also proves the field text right: the two refusals above were not caused by a
    // misspelt name.
    EXPECT_EQ(agent->PhoneNumber(), "0999");

    ASSERT_TRUE(agent->SetPropBool(TAgentProp::ROnlyOnChange, true));
    page = Page(connection, 3);
    EXPECT_THAT(page, HasSubstr("Discriminant groups"));
    EXPECT_THAT(page, HasSubstr("Maximum duration of the communication triggered by discrimination"));
}

} // namespace
