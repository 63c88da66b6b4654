// The tele-reading agent on tele-sites, without a line: a site's call request becomes one action with the
// reading jobs the agent asks, reported into the site; Call calls every callable site once; the protocol
// keeps the four it knows; among actions waiting for the modem the fewest attempts go first; a line lost
// with a job unfinished ends with 15, and once every job is settled the reading is confirmed.

#include "exchange/IEFixtures.h"
#include "exchange/Ress_IESiteTele.h"
#include "kernel/K2Time.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Registry.h"
#include "telegestion/Tele_Releve.h"

#include <array>

namespace {

class TeleReleve : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        RegisterTeleClasses(registry);
        tele = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *root));
        tele->Command(TNodCommand::Start);
        agent = static_cast<TNodAgentTeleReleve*>(tele->CreateChild(TNodAgentTeleReleve::StaticClass(), "T001", true));
        ASSERT_NE(agent, nullptr);
        (void)agent->SetBool(true);
        north = Site("North", "0111");
        south = Site("South", "0222");
        PastStart();
    }
    TNodRessIESiteTele* Site(std::string_view name, std::string_view number)
    {
        auto* site = Make<TNodRessIESiteTele>(name);
        EXPECT_NE(site, nullptr);
        EXPECT_TRUE(site->SetPropText(TIETeleProp::PhoneNumber, number));
        EXPECT_TRUE(site->ChildById(TIETeleProp::Agent)->SetValueText(agent->GetRootPath()));
        return site;
    }
    std::vector<TATActionTeleReleve*> Actions()
    {
        std::vector<TATActionTeleReleve*> all;
        tele->ForEachAction([&](const TATAction& action) {
            if (auto* releve = dynamic_cast<const TATActionTeleReleve*>(&action))
                all.push_back(const_cast<TATActionTeleReleve*>(releve));
        });
        return all;
    }

    TTeleContext teleContext;
    TNodFolderTelegestion* tele = nullptr;
    TNodAgentTeleReleve* agent = nullptr;
    TNodRessIESiteTele* north = nullptr;
    TNodRessIESiteTele* south = nullptr;
};

TEST_F(TeleReleve, ASitesRequestBecomesOneReadingWithTheAgentsJobs)
{
    ASSERT_TRUE(agent->SetPropBool(TAgentProp::ReleveLine, false));
    north->RequestCall();
    Advance(500);
    ASSERT_EQ(Actions().size(), 1u);
    TATActionTeleReleve* action = Actions().front();
    EXPECT_EQ(action->Site(), north);
    EXPECT_EQ(action->Part(0), 1) << "the journal";
    EXPECT_EQ(action->Part(2), 0) << "no historical lines";
    EXPECT_EQ(action->Part(4), 1);
    EXPECT_EQ(action->Part(7), 1);
    EXPECT_GT(action->ExpireAt(), Uptime() + kReleveLifeSeconds - 10) << "eight hours for the reading";
    ConnParams params;
    action->FillParams(params);
    EXPECT_EQ(params.DialNumber, "0111");
    EXPECT_EQ(params.TeleActionId, action->Number());
    EXPECT_FALSE(north->AgentStatus().empty()) << "the progress is written into the site";
    // What the line protocol of the call sees of it: its parts and its site.
    std::array<std::uint8_t, 8> parts {};
    ASSERT_TRUE(tele->ReadingParts(action->Number(), parts));
    EXPECT_EQ(parts, (std::array<std::uint8_t, 8> { 1, 0, 0, 0, 1, 0, 0, 1 }));
    EXPECT_EQ(tele->ActionTarget(action->Number()), north);
    EXPECT_FALSE(tele->ReadingParts(action->Number() + 100, parts)) << "no such action";
    Advance(500);
    EXPECT_EQ(Actions().size(), 1u) << "a pending reading blocks another for the same site";
}

TEST_F(TeleReleve, CallCallsEveryCallableSiteOnceAndTheProtocolKeepsFour)
{
    Site("Silent", "");
    TNod* button = TNod::Create(TNodVarBoolean::StaticClass(), "CallAll", *plant);
    button->Command(TNodCommand::Start);
    // The agent's Call follows the operator's Boolean through its link.
    ASSERT_TRUE(agent->ChildById(TAgentProp::ReleveCall)->ChildById(kLinkId)->SetValueText(button->GetRootPath()));
    Advance(200);
    ASSERT_TRUE(button->SetBool(true));
    Advance(100);
    EXPECT_EQ(Actions().size(), 2u) << "North and South; the site without number is not called";
    ASSERT_TRUE(button->SetBool(false));
    ASSERT_TRUE(button->SetBool(true));
    Advance(100);
    EXPECT_EQ(Actions().size(), 2u) << "no second action while one is pending";

    for (const auto& [written, stored] : { std::pair { 2, 2 }, { 3, 3 }, { 29, 29 }, { 14, 0 } }) {
        ASSERT_TRUE(agent->SetPropLong(TAgentProp::ReleveProtocol, 2));
        (void)agent->SetPropLong(TAgentProp::ReleveProtocol, written);
        EXPECT_EQ(agent->GetPropLong(TAgentProp::ReleveProtocol), stored) << written;
    }
}

TEST_F(TeleReleve, TheFewestAttemptsDialFirstAndTheJobsDecideTheEnd)
{
    north->RequestCall();
    south->RequestCall();
    Advance(500);
    ASSERT_EQ(Actions().size(), 2u);
    // Both steps due (the clock moves on without a scheduler pass).
    clock.Advance(1500, {});
    TATActionTeleReleve* first = Actions()[0];
    TATActionTeleReleve* second = Actions()[1];
    EXPECT_TRUE(first->CanCall() != second->CanCall()) << "one dials, the other waits its turn";
    TATActionTeleReleve* waiting = first->CanCall() ? second : first;
    TATActionTeleReleve* dialling = waiting == first ? second : first;
    dialling->CountAttempt();
    EXPECT_TRUE(waiting->CanCall()) << "fewer attempts go first";

    // A line lost with the historical lines unfinished: 15.
    dialling->SetPart(0, 3);
    dialling->SetPart(2, 2);
    dialling->OnLinkEvent(TLinkEvent::Lost);
    EXPECT_EQ(dialling->Phase(), TActionPhase::Failed);
    EXPECT_EQ(dialling->Result(), 15);

    // Every job settled (one failed): confirmed at the next step.
    for (int part : { 0, 2, 4, 7 }) waiting->SetPart(part, part == 4 ? 4 : 3);
    waiting->OnLinkEvent(TLinkEvent::Step);
    EXPECT_EQ(waiting->Phase(), TActionPhase::Confirmed);
}

} // namespace
