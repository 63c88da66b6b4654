// Sessions: numbers and paths, variables in their fixed slots, the idle and lifetime expiry swept once a
// minute, the user's bookkeeping, and the page builder's binding rules.

#include "web/WebFixtures.h"

#include <set>

namespace {

using Sessions = TWebTest;

TEST_F(Sessions, NumbersAreRandom31BitAndPathsTenDigits)
{
    EXPECT_EQ(WebSessionPath(1234567), "/WSID0001234567");
    EXPECT_EQ(WebSessionPath(0), "");
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t number = WebRandomSessionNumber();
        ASSERT_NE(number, 0u);
        ASSERT_LT(number, 0x80000000u);
        seen.insert(number);
    }
    EXPECT_GT(seen.size(), 195u) << "200 draws of 31 random bits hardly repeat";
    TSessionItem* a = sessions->OpenSession(admin);
    TSessionItem* b = sessions->OpenSession(admin);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Number(), b->Number());
    EXPECT_EQ(WebSessionFind(a->Number()), a);
    EXPECT_EQ(sessions->FindSession(0, admin), b) << "newest first";
    EXPECT_EQ(admin->SessionCount(), 2);
    EXPECT_TRUE(sessions->KillSession(a->Number()));
    EXPECT_FALSE(sessions->KillSession(0));
    EXPECT_EQ(admin->SessionCount(), 1);
}

TEST_F(Sessions, VariablesLiveInFixedSlotsWithNamesCutTo19)
{
    TSessionItem* s = sessions->OpenSession(guest);
    ASSERT_NE(s, nullptr);
    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXY"; // 25 characters
    EXPECT_TRUE(s->SessionVarSet(longName, "one"));
    EXPECT_TRUE(s->SessionVarSet("short", "two"));
    std::string value;
    EXPECT_TRUE(s->SessionVarGet(longName.substr(0, 19), "", 255, value));
    EXPECT_EQ(value, "one");
    EXPECT_TRUE(s->SessionVarGet("SHORT", "", 2, value)) << "names ignore case";
    EXPECT_EQ(value, "tw") << "cut to the width asked";
    EXPECT_FALSE(s->SessionVarGet("none", "dflt", 255, value));
    EXPECT_EQ(value, "dflt");
    EXPECT_EQ(s->SlotCount(), 2u);
    EXPECT_TRUE(s->SessionVarRemove(longName));
    EXPECT_TRUE(s->SessionVarSet("third", "3\r\n"));
    EXPECT_EQ(s->SlotCount(), 2u) << "a freed slot is used again";
    EXPECT_EQ(s->SessionVarText(), "third=3__\rshort=two\r");
    EXPECT_TRUE(s->SessionVarSet("v", std::string(300, 'x')));
    EXPECT_TRUE(s->SessionVarGet("v", "", 1000, value));
    EXPECT_EQ(value.size(), 255u);
    EXPECT_TRUE(s->SessionVarRemove(""));
    EXPECT_EQ(s->SlotCount(), 0u) << "an empty name removes every variable";
}

TEST_F(Sessions, IdleSessionsEndAfter930SecondsOneSweepAtATime)
{
    TSessionItem* first = sessions->OpenSession(admin);
    TSessionItem* second = sessions->OpenSession(admin);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The clock starts at 05:33:29; the sweeps run at every change of minute.
    Seconds(900); // 05:48:29
    EXPECT_EQ(sessions->SessionCount(), 2u);
    Seconds(40); // the sweep of 05:49:00 finds both idle for 931 s
    EXPECT_EQ(sessions->SessionCount(), 1u) << "one session a sweep";
    Seconds(61);
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_EQ(admin->SessionCount(), 0);
}

TEST_F(Sessions, ShortLifetimeEndsTheSessionEarlierAndRequestsRenewIt)
{
    QodValue v;
    QodSetShort(v, 10);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::SessionTL, v));
    const THttpAnswer login = Get("/Net?WLOG=Visitor:guestpw");
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    EXPECT_EQ(sessions->Sessions().front()->LifeTime(), 600);
    Seconds(500);
    (void)Get(WebSessionPath(number) + "/Net"); // renews
    Seconds(500);
    EXPECT_NE(WebSessionFind(number), nullptr) << "renewed 500 s ago";
    Seconds(170);
    EXPECT_EQ(WebSessionFind(number), nullptr) << "600 s after the last request, within a minute's sweep";
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net").body, "PAGE Net mode=0 query= level=0")
        << "an expired number serves the request anonymously";
}

TEST_F(Sessions, SessionOfTheSystemAccountIsRefusedAndFreed)
{
    auto* system = static_cast<TNodUser*>(users->ChildByName("System"));
    TSessionItem* session = sessions->OpenSession(system);
    ASSERT_NE(session, nullptr);
    const std::uint32_t number = session->Number();
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net").body, "PAGE Net mode=0 query= level=0");
    EXPECT_EQ(WebSessionFind(number), nullptr);
}

TEST_F(Sessions, LogOffEndsTheSession)
{
    (void)Get("/Net?WLOG=Admin:Secret1");
    ASSERT_EQ(sessions->SessionCount(), 1u);
    const std::uint32_t number = sessions->Sessions().front()->Number();
    EXPECT_EQ(Get(WebSessionPath(number) + "/Net?DoLogOff").body, "PAGE Net mode=0 query=DoLogOff=& level=0");
    EXPECT_EQ(sessions->SessionCount(), 0u);
}

TEST_F(Sessions, FolderStopFreesEverySessionAndItsValueCountsThem)
{
    (void)sessions->OpenSession(admin);
    (void)sessions->OpenSession(guest);
    EXPECT_EQ(sessions->GetLong(), 2);
    Run(10); // the first scheduler pass starts the tree
    sessions->Command(TNodCommand::Stop);
    EXPECT_EQ(sessions->SessionCount(), 0u);
    EXPECT_EQ(guest->SessionCount(), 0);
}

TEST_F(Sessions, RecordingOfAUserGoesToTheFolderWhenItsSessionCloses)
{
    QodValue on;
    QodSetBool(on, true);
    ASSERT_TRUE(guest->SetPropValue(TUserProp::LogRecord, on));
    TSessionItem* session = sessions->OpenSession(guest);
    ASSERT_NE(guest->Recording(), nullptr);
    guest->RecordAction(*label, 9);
    ASSERT_TRUE(sessions->KillSession(session->Number()));
    EXPECT_EQ(guest->Recording(), nullptr);
    auto* record = sessions->FirstChildOfClass(TNodVarBLOBText::StaticClass());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetName().substr(0, 2), "SR");
    const std::string text = static_cast<TNodVarBLOB*>(record)->Buffer()->ToString();
    EXPECT_NE(text.find("\tConnection\tVisitor\t\t:System.User.U1\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\tModify\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\tdisconnection\r"), std::string::npos) << text;
    sessions->ClearRecordings();
    EXPECT_EQ(sessions->FirstChildOfClass(TNodVarBLOBText::StaticClass()), nullptr);
}

} // namespace
