// The tele-site: identity, the password kept secret, SITE lines, agent status, call requests, received
// events journalled once, and the class outputs C0-C9 of its process-class variables.

#include "exchange/IEFixtures.h"
#include "kernel/K2QOD.h"

namespace {

// A process-class variable whose witness the test proposes.
class TNodRessIEProcessClassTest : public TNodRessIEProcessClass {
public:
    DORVAN_NOD_CLASS(TNodRessIEProcessClassTest);
    // Only stores the proposal. The witness doesn't move until Process() runs, so the tests
    // advance the clock after calling this.
    void Propose(bool on) { m_on = on; }
    void Process() override
    {
        TNodRessIEProcessClass::Process();
        // Given after the base class has processed, and repeated in each cycle from m_on, so a
        // proposal lasts until the next Propose().
        SetWitnessInput(m_on);
    }

private:
    bool m_on = false;
};
DORVAN_NOD_CLASS_DEF(TNodRessIEProcessClassTest, TNodRessIEProcessClass, ClassInfoFixed(1, 0, kDefaultIcon, 0))

class RessIESiteTele : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        // Must follow the base SetUp and come before P1 and P2 are made from this class in the
        // class output test.
        registry.Register(TNodRessIEProcessClassTest::StaticClass());
        site = Make<TNodRessIESiteTele>("Tele");
        ASSERT_NE(site, nullptr);
        PastStart();
    }
    TNodRessIESiteTele* site = nullptr;
};

TEST_F(RessIESiteTele, TheSameIdentityChangesAndAnnouncesNothing)
{
    site->SetIdentity("STATION-1");
    const std::uint32_t stamp = site->ChildById(TIETeleProp::Identity)->ChangeStamp();
    // Two seconds pass so that a stamp taken anew from the clock would differ. Without this step,
    // equal stamps would not show that the second write was ignored.
    Advance(2000);
    site->SetIdentity("STATION-1");
    EXPECT_EQ(site->ChildById(TIETeleProp::Identity)->ChangeStamp(), stamp);
    EXPECT_EQ(site->GetSiteLabel(), "STATION-1");
}

TEST_F(RessIESiteTele, AQopSiteTrimsItsIdentityAndAddressesVariablesByPath)
{
    auto* qop = Make<TNodRessIESiteTeleQOPImport>("Qop");
    ASSERT_NE(qop, nullptr);
    qop->SetIdentity("  NORD  ");
    EXPECT_EQ(qop->Identity(), "NORD");
    EXPECT_TRUE(qop->BuildBySrc());
    auto* variable = MakeIn<TNodRessIEInteger>(*qop, "V");
    ASSERT_NE(variable->AddressProp(), nullptr);
    ASSERT_TRUE(variable->AddressProp()->As<TNodPropIEAddressQOP>() != nullptr);
    variable->AddressProp()->As<TNodPropIEAddressQOP>()->SetPath(":Plant.Level");
    EXPECT_EQ(variable->GetImportAddress(), ":Plant.Level");
    EXPECT_EQ(variable->GetExportAddress(), ":Plant.Level");
    // The same variable class gets an address property under the QOP site and none here, so it is
    // the owning site that decides, and AddressProp() can be null.
    EXPECT_EQ(MakeIn<TNodRessIEInteger>(*site, "Plain")->AddressProp(), nullptr)
        << "a plain tele-site's variables have no address";
}

TEST_F(RessIESiteTele, ThePasswordIsSecretAndCut)
{
    // 19 characters go in: ten digits, six letters a to f, then XYZ. The first 15 are kept, so the
    // text ends at "e", and "fXYZ" is dropped without an error.
    site->SetPassword("0123456789abcdefXYZ");
    EXPECT_EQ(site->Password(), "0123456789abcde") << "cut to 15";
    TNod* psw = site->ChildById(TIETeleProp::PSW);
    ASSERT_NE(psw, nullptr);
    EXPECT_TRUE(psw->IsSecret()) << "monitors, the console, FTP and the explorer mask it";
}

TEST_F(RessIESiteTele, SiteLinesSetTitleRemarkClockAndTheBuild)
{
    // Read once for the whole table. It stays valid because nothing below advances the clock.
    const auto now = static_cast<std::uint32_t>(root->ClockLocal());
    struct TCase {
        const char* text;
        std::uint32_t date;
        bool clockSync;
    };
    // The request depends on the distance between the line's date and the local clock, in either
    // direction. 59 s behind is tolerated, exactly 60 s behind or ahead asks for a
    // synchronisation, and a date of 0 is far enough away to ask as well.
    const TCase cases[] = { { "ok", now, false }, { "ok", now - 59, false }, { "ok", now - 60, true },
        { "ok", now + 60, true }, { "ok", 0, true } };
    for (const TCase& c : cases) {
        site->SiteLine("Station Nord", c.text, 0, c.date);
        EXPECT_EQ(site->TakeClockSync(), c.clockSync) << c.date;
        // Taking the request clears it. This also keeps the cases apart, since a request left over
        // from one line would show up in the next.
        EXPECT_FALSE(site->TakeClockSync()) << "taken once";
    }
    EXPECT_EQ(site->Title(), "Station Nord");
    EXPECT_EQ(site->Remark(), "ok");
    // A description in lower case still opens and closes the build.
    ASSERT_TRUE(site->SetPropBool(TIESiteProp::Build, true));
    // Both variables exist before the build opens. Just one of them is reported as found, so the
    // end of the build has one to keep and one to free.
    auto* kept = MakeIn<TNodRessIEDigital>(*site, "Kept");
    (void)MakeIn<TNodRessIEDigital>(*site, "Gone");
    // The Build property set above is what lets this line open a build.
    site->SiteLine("Station Nord", "buildbegin", 0, now);
    EXPECT_TRUE(site->IsBuilding());
    site->AddFound(*kept);
    // The third argument is the number of variables announced. It is 1 and one was found, so the
    // counts match and "Gone", which was not reported, is freed.
    site->SiteLine("Station Nord", "buildend", 1, now);
    EXPECT_FALSE(site->IsBuilding());
    EXPECT_EQ(site->ChildByName("Gone"), nullptr);
    EXPECT_NE(site->ChildByName("Kept"), nullptr);
}

TEST_F(RessIESiteTele, RecordFlagsAndAgentStatus)
{
    for (std::int32_t id : { TIETeleProp::RecordJrnl, TIETeleProp::RecordStatus })
        ASSERT_TRUE(site->SetPropBool(id, false));
    // With the journal and status records switched off, the one flag left set is at index 2.
    const TIERecordFlags flags = site->RecordFlags();
    for (std::size_t i = 0; i < flags.bits.size(); ++i) EXPECT_EQ(flags.bits[i], i == 2) << i;

    struct TCase {
        std::int32_t attempts;
        std::int16_t stored;
    };
    // The count arrives as 32 bits and is stored as 16, so it is clamped to 0..32767. A plain cast
    // would turn 40000 into -25536.
    for (const TCase c : { TCase { 3, 3 }, TCase { 40000, 32767 }, TCase { -2, 0 } }) {
        site->SetAgentStatus("Busy", c.attempts, 4, 0, 0);
        EXPECT_EQ(site->AgentTenta(), c.stored) << c.attempts;
    }
    EXPECT_EQ(site->AgentStatus(), "Busy");
    // Its agent is named through the alias class by which an agent finds the sites that point to it.
    TNod* agent = site->ChildById(TIETeleProp::Agent);
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->IsOfClass(TNodAliasTeleAgent::StaticClass()));
}

TEST_F(RessIESiteTele, CallsAreTakenOnceTheSiteIsCallable)
{
    // A refused take doesn't consume the request. It is still there once the phone number is set,
    // so the second take succeeds without another RequestCall(), and the third finds nothing.
    site->RequestCall();
    EXPECT_FALSE(site->TakeCallRequest()) << "no phone number yet: the request waits";
    ASSERT_TRUE(site->SetPropText(TIETeleProp::PhoneNumber, "0102030405"));
    EXPECT_TRUE(site->TakeCallRequest());
    EXPECT_FALSE(site->TakeCallRequest());
    ASSERT_TRUE(site->SetPropBool(TIETeleProp::AutoStart, true));
    auto* variable = MakeIn<TNodRessIEDigital>(*site, "V");
    // No RequestCall() here: the pending import raises the site's Synchro in the next cycle, and
    // with AutoStart on that alone leads to a call request.
    variable->RequestImport();
    Advance(200);
    EXPECT_TRUE(site->Synchro());
    EXPECT_TRUE(site->TakeCallRequest()) << "a waiting variable calls an unconnected AutoStart site";
}

TEST_F(RessIESiteTele, ReceivedEventsAreJournalledOnceWithTheNotificationOfDiffQN)
{
    TNodJrnl* journal = MakeJournal();
    // The journal needs time to become ready, and the assertion below stops the test if it isn't,
    // since the later checks read its newest event.
    Advance(500);
    ASSERT_TRUE(journal->JrnlReady());
    auto* variable = MakeIn<TNodRessIEDigital>(*site, "Pump");
    struct TCase {
        int diffQN;
        std::uint8_t type;
        bool notified;
    };
    // DiffQN 1 notifies for type 2 and not for type 3, while DiffQN 2 notifies for type 3 and not
    // for type 4. With 0, type 2 isn't notified. The event is journalled in all five cases; the
    // Diff mark alone changes.
    const TCase cases[] = { { 1, 2, true }, { 1, 3, false }, { 2, 3, true }, { 0, 2, false }, { 2, 4, false } };
    std::uint32_t date = 1000;
    for (const TCase& c : cases) {
        ASSERT_TRUE(site->SetPropSmall(TIETeleProp::DiffQN, static_cast<std::int8_t>(c.diffQN)));
        // A new date for each case, 1001 to 1005. Types 2 and 3 both occur twice with the same
        // name and text, and with an equal date the second event would be dropped as a duplicate.
        ++date;
        ASSERT_TRUE(site->JournalReceivedEvent("Pump", variable, c.type, "On", date)) << c.diffQN << "/" << int(c.type);
        EXPECT_EQ(journal->NewestEvent()->Record().Diff, c.notified) << c.diffQN << "/" << int(c.type);
        EXPECT_FALSE(site->JournalReceivedEvent("Pump", variable, c.type, "On", date)) << "a duplicate is dropped";
    }
    // The last event had type 4, so this refusal comes from the type and not from the duplicate
    // check.
    EXPECT_FALSE(site->JournalReceivedEvent("Pump", variable, 0, "On", date)) << "state type 0 posts nothing";
}

TEST_F(RessIESiteTele, AClassOutputStaysWhileAnotherVariableOfItsClassHoldsItsWitness)
{
    auto* first = MakeIn<TNodRessIEProcessClassTest>(*site, "P1");
    auto* second = MakeIn<TNodRessIEProcessClassTest>(*site, "P2");
    for (auto* p : { first, second }) ASSERT_TRUE(p->SetPropShort(TRessProp::Class, 4));
    first->Propose(true);
    second->Propose(true);
    Advance(300);
    EXPECT_TRUE(site->ClassOutput(4));
    // The output behaves as an OR over the variables of the class: it falls once the last witness
    // held in it is gone.
    first->Propose(false);
    Advance(300);
    EXPECT_TRUE(site->ClassOutput(4)) << "P2 still holds C4";
    second->Propose(false);
    Advance(300);
    EXPECT_FALSE(site->ClassOutput(4));
    second->Propose(true);
    Advance(300);
    // P2's witness is on at this point. No cycle runs between the write and the checks, so C4 must
    // fall and C7 rise within the property write itself.
    ASSERT_TRUE(second->SetPropShort(TRessProp::Class, 7));
    EXPECT_FALSE(site->ClassOutput(4)) << "a class change recomputes every output";
    EXPECT_TRUE(site->ClassOutput(7));
}

} // namespace
