// The appointment agent of the Dorvan remote units, on the fake clock: the next cycle start (a start ahead
// of now, or at least 900 s ahead), the slots spread over the reception modems, no proposal without a
// usable modem, the SMS "QIP>APT!;" queued on the GSM modem, a missed appointment lost and given again by SMS,
// an appointment written during the unit's call, the reset, and the agent's pages. The SMS through a real
// modem is TeleDorvanSmsTest.cpp's.

#include "telegestion/TeleDorvan.h"

#include "exchange/IEFixtures.h"
#include "kernel/K2StackSMS.h"
#include "kernel/K2Time.h"
#include "line/Net_U.h"
#include "qop/Ress_IEDorvan.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Registry.h"
#include "telegestion/Tele_Releve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Time moves only when a test advances or sets the clock. The tests play the unit and the modems
// themselves: they read the SMS from the GSM modem's queue and acknowledge exports in place of the
// unit's session.
class TeleDorvan : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        RegisterTeleClasses(registry);
        RegisterRemoteUnitClasses(registry);
        tele = static_cast<TNodFolderTelegestion*>(
            TNod::Create(TNodFolderTelegestion::StaticClass(), "Telegestion", *root));
        tele->Command(TNodCommand::Start);
        agent = static_cast<TNodAgentTeleDorvan*>(tele->CreateChild(TNodAgentTeleDorvan::StaticClass(), "T001", true));
        ASSERT_NE(agent, nullptr);
        // The modems are not started: their lines stay closed and their states are the test's.
        hardware = TNod::Create(TNodFolder::StaticClass(), "Net", *root);
        rx1 = Modem<TNodNetU>("RX1", "0140000001");
        rx2 = Modem<TNodNetU>("RX2", "0140000002");
        gsm = Modem<TNodNetModemGSM>("GSM", "");
        ASSERT_TRUE(gsm->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
        // The SMS modem is set for all tests, the reception modems are not: a test names those it
        // needs with Receive.
        ASSERT_TRUE(agent->ChildById(TDorvanAgentProp::ModemSMS)->SetValueText(gsm->GetRootPath()));
        PastStart();
    }
    // The modem is switched on and its state is forced to Run, since it is never started. The GSM
    // modem gets an empty number: it only sends and is not offered to the units.
    template <class T> T* Modem(std::string_view name, std::string_view number)
    {
        auto* modem = static_cast<T*>(TNod::Create(T::StaticClass(), name, *hardware));
        EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropModemNumber, number));
        (void)modem->SetBool(true);
        modem->SetStatus(TRunState::Run);
        return modem;
    }
    void Receive(int slot, TNod* modem)
    {
        // The slot is added to the id of the first reception alias, so the ids of these aliases
        // have to follow each other: slot 0 is ModemRx1, slot 1 the next one.
        ASSERT_TRUE(agent->ChildById(TDorvanAgentProp::ModemRx1 + slot)->SetValueText(modem->GetRootPath()));
    }
    TNodRessIESiteDorvan* Site(std::string_view identity, std::string_view phone)
    {
        TNodRessIESiteDorvan* site = CreateDorvanSite(identity, nullptr);
        EXPECT_NE(site, nullptr);
        site->Command(TNodCommand::Start);
        (void)site->SetBool(true);
        EXPECT_TRUE(site->SetPropText(TIETeleProp::PhoneNumber, phone));
        // This alias is what puts the site among those the agent serves. The agent itself stays
        // off until the test switches it on.
        EXPECT_TRUE(site->ChildById(TDorvanSiteProp::APTAgent)->SetValueText(agent->GetRootPath()));
        return site;
    }
    // One round of the agent over its sites (one site a tick).
    void Round() { Advance(100 * (static_cast<std::int64_t>(agent->Sites().size()) + 2)); }
    // The messages are taken out of the queue, so a second call returns only what was queued since
    // the first.
    std::vector<SmsRecord> TakeSms()
    {
        std::vector<SmsRecord> out;
        SmsRecord record;
        while (gsm->TakeQueuedSms(record)) out.push_back(record);
        return out;
    }
    static std::uint32_t Day(std::string_view text) { return static_cast<std::uint32_t>(TextToSeconds(text, 8)); }

    TTeleContext teleContext;
    TNodFolderTelegestion* tele = nullptr;
    TNodAgentTeleDorvan* agent = nullptr;
    TNod* hardware = nullptr;
    TNodNetU* rx1 = nullptr;
    TNodNetU* rx2 = nullptr;
    TNodNetModemGSM* gsm = nullptr;
};

TEST_F(TeleDorvan, ANewAgentStartsItsCyclesAtMidnightOfItsDay)
{
    // The fake clock stands in 15 May 2007, so a new agent's start is that day's midnight, already
    // past.
    EXPECT_EQ(agent->APTStart(), Day("20070515000000"));
    EXPECT_EQ(agent->APTInterval(), 86400);
    EXPECT_EQ(agent->APTDelay(), 300);
    EXPECT_EQ(agent->APTLabel(), "APT001");
    // An agent that is off has no next cycle and answers 0, which callers must not take for a
    // date.
    EXPECT_EQ(agent->NextCycleStart(), 0u) << "off";
    ASSERT_TRUE(agent->SetBool(true));
    // A text with "/" is a date; any other a number.
    ASSERT_TRUE(agent->SetPropText(TDorvanAgentProp::APTStart, "16/05/2007 06:00:00"));
    EXPECT_EQ(agent->APTStart(), Day("20070516060000"));
    // Values out of range are brought to the nearest limit, not refused: an interval of 60 s is
    // raised to kIntervalMin, and a delay of 5000 s below is lowered to kDelayMax.
    ASSERT_TRUE(agent->SetPropText(TDorvanAgentProp::APTInterval, "60"));
    EXPECT_EQ(agent->APTInterval(), TNodAgentTeleDorvan::kIntervalMin);
    ASSERT_TRUE(agent->SetPropText(TDorvanAgentProp::APTDelay, "5000"));
    EXPECT_EQ(agent->APTDelay(), TNodAgentTeleDorvan::kDelayMax);
}

TEST_F(TeleDorvan, TheNextCycleStartIsAheadOrAtLeast900SecondsAhead)
{
    ASSERT_TRUE(agent->SetBool(true));
    // The clock does not advance inside the loop, so one reading serves all cases and the results
    // can be compared to the second.
    const std::uint32_t now = static_cast<std::uint32_t>(Now());
    struct TCase {
        std::int64_t start; // from now
        std::int64_t expected; // from now
    };
    // A start at or after now is taken as it is. A past one moves on by whole intervals of 86400 s
    // to a start at least 900 s ahead: 899 s is too close and becomes 87299 s, while a start 3
    // days and 100 s ago gives 86300 s.
    const TCase cases[] = {
        { 600, 600 }, // ahead, even less than 900 s
        { 0, 0 },
        { -86400 + 1000, 1000 }, // the next one is 1000 s ahead
        { -86400 + 899, 899 + 86400 }, // too close: the one after
        { -3 * 86400 - 100, 86400 - 100 },
    };
    for (const TCase& c : cases) {
        // The property is a signed 32-bit value; the dates of 2007 used here fit in it, so the
        // cast loses nothing.
        ASSERT_TRUE(agent->SetPropLong(TDorvanAgentProp::APTStart, static_cast<std::int32_t>(now + c.start)));
        EXPECT_EQ(agent->NextCycleStart(), static_cast<std::uint32_t>(now + c.expected)) << c.start;
    }
    // Slots are numbered from 1 and slot 0 has no start. Slot 3 begins two delays of 300 s after
    // the cycle's start, hence the 600.
    EXPECT_EQ(agent->SlotStart(0), 0u);
    EXPECT_EQ(agent->SlotStart(3), agent->NextCycleStart() + 600);
}

TEST_F(TeleDorvan, FiveUnitsOnTwoModemsShareThreeSlotsAndGetTheirAppointmentBySms)
{
    Receive(0, rx1);
    Receive(1, rx2);
    std::vector<TNodRessIESiteDorvan*> sites;
    for (int i = 1; i <= 5; ++i) sites.push_back(Site("UNIT-" + std::to_string(i), "+3361234567" + std::to_string(i)));
    // The cycle's duration counts one delay of 300 s per unit, 5 x 300 = 1500, whatever the number
    // of modems; the slots really used below end sooner.
    EXPECT_EQ(agent->CycleDuration(), 1500);
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    const std::uint32_t start = agent->NextCycleStart();
    // The agent's start is midnight of 15 May, which is past, so with the daily interval the next
    // cycle begins on the 16th.
    ASSERT_EQ(start, Day("20070516000000"));
    struct TExpected {
        std::uint32_t date;
        const char* phone;
    };
    // The units fill a slot over all usable modems before the next slot is opened: the unit at
    // index i gets modem i % 2 and slot i / 2. Index 4 is therefore on the first modem, 2 x 300 =
    // 600 s after the start.
    const TExpected expected[] = { { start, "0140000001" }, { start, "0140000002" }, { start + 300, "0140000001" },
        { start + 300, "0140000002" }, { start + 600, "0140000001" } };
    for (std::size_t i = 0; i < 5; ++i) {
        const TDorvanAppointment& current = sites[i]->Appointment()->Current();
        EXPECT_EQ(current.date, expected[i].date) << i;
        EXPECT_EQ(current.phone, expected[i].phone) << i;
        EXPECT_TRUE(current.sms) << i;
        EXPECT_EQ(current.label, "APT001");
        EXPECT_EQ(current.kind, 1);
        // The status is already 1 although the messages are still in the modem's queue: an SMS
        // accepted into the queue completes the export.
        EXPECT_EQ(current.status, 1);
    }
    const auto sms = TakeSms();
    // One message per unit, in the order of the sites. The fifth reads 001000 because its slot
    // starts 600 s, ten minutes, after midnight.
    ASSERT_EQ(sms.size(), 5u);
    EXPECT_EQ(sms[0].number, "+33612345671");
    EXPECT_EQ(sms[0].text, "QIP>APT!;20070516000000;1;00;APT001;0140000001;6");
    EXPECT_EQ(sms[4].text, "QIP>APT!;20070516001000;1;00;APT001;0140000001;6");
    Round();
    EXPECT_TRUE(TakeSms().empty()) << "an appointment in the next cycle is not given again";
}

TEST_F(TeleDorvan, NoUsableReceptionModemNoAppointment)
{
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    EXPECT_TRUE(site->Appointment()->Current().Empty()) << "no modem named";
    Receive(0, rx1);
    // Each modem now fails for a different reason: the first runs but has no number, the second
    // has a number but is stopped. Neither may be given to a unit.
    ASSERT_TRUE(rx1->SetPropText(TNodNetU::kPropModemNumber, ""));
    Receive(1, rx2);
    rx2->SetStatus(TRunState::Stop);
    Round();
    EXPECT_TRUE(site->Appointment()->Current().Empty()) << "a modem without number, a stopped one";
    EXPECT_TRUE(TakeSms().empty());
    // One usable modem is enough: the unit gets the second one's number although the first
    // reception alias still names a modem without number.
    rx2->SetStatus(TRunState::Run);
    Round();
    EXPECT_EQ(site->Appointment()->Current().phone, "0140000002");
}

TEST_F(TeleDorvan, AnSmsTheModemRefusesLeavesTheExportForTheCall)
{
    Receive(0, rx1);
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    // The unit has no appointment yet and can only get its first one by SMS. With sending switched
    // off there is no way to give it, so nothing is even proposed.
    ASSERT_TRUE(gsm->SetPropBool(TNodNetU::kPropSmsTxEnabled, false));
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    EXPECT_TRUE(site->Appointment()->Pending().Empty()) << "no SMS modem ready: nothing proposed";
    // Sending is allowed again before the queue is filled, so that the full queue is the only
    // thing left that can stop the proposal.
    ASSERT_TRUE(gsm->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    SmsRecord filler;
    filler.SetNumber("1");
    filler.SetText("x");
    // Each filler must be accepted up to kSmsQueueMax; the queue is then exactly full and has no
    // room for the unit's message.
    for (std::size_t i = 0; i < TNodNetU::kSmsQueueMax; ++i) ASSERT_TRUE(gsm->QueueSMS(filler));
    Round();
    EXPECT_TRUE(site->Appointment()->Pending().Empty()) << "a full queue is no ready modem";
}

TEST_F(TeleDorvan, AMissedAppointmentIsLostAndGivenAgainBySms)
{
    Receive(0, rx1);
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    TNodRessIEDorvanAppointment* appointment = site->Appointment();
    ASSERT_TRUE(appointment->SetPropBool(TAppointProp::EventOnLost, true));
    ASSERT_TRUE(appointment->SetPropLong(TRessProp::Jrnl, 1));
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    const std::uint32_t first = appointment->Current().date;
    // A date of 0 would mean that no appointment was given, and the times derived from it below
    // would be meaningless.
    ASSERT_NE(first, 0u);
    (void)TakeSms();
    // The unit does not call: 300 s after its appointment it is lost.
    clock.SetKernelTime(first + 301);
    Round();
    EXPECT_EQ(appointment->CptLost(), 1u);
    // The lost appointment is replaced in the same round. The new one is a full interval of 86400
    // s later and goes by SMS, as the unit is not calling and cannot be written to.
    EXPECT_EQ(appointment->Current().date, first + 86400) << "the next cycle, by SMS";
    EXPECT_TRUE(appointment->Current().sms);
    EXPECT_EQ(TakeSms().size(), 1u);
    // The witness is read after a further second and not straight after the round that counted the
    // loss.
    Advance(1000);
    EXPECT_TRUE(appointment->Witness()) << "the cycle is broken";
}

TEST_F(TeleDorvan, AUnitInItsCallGetsItsNextAppointmentWrittenAndKeepsIt)
{
    Receive(0, rx1);
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    TNodRessIEDorvanAppointment* appointment = site->Appointment();
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    const std::uint32_t first = appointment->Current().date;
    (void)TakeSms();
    // The unit calls at its appointment: the agent proposes the next one without SMS, the session writes it.
    clock.SetKernelTime(first + 20);
    // Twenty seconds after the appointment is well inside its 300 s, so the agent does not count
    // it as lost but prepares the following one.
    Round();
    // The proposal stays in Pending, without SMS, until the unit's session has written it; Current
    // changes only at the acknowledgement.
    EXPECT_EQ(appointment->Pending().date, first + 86400);
    EXPECT_FALSE(appointment->Pending().sms);
    EXPECT_TRUE(TakeSms().empty());
    ASSERT_TRUE(appointment->ExportPending());
    // The test stands in for the session. It acknowledges the export under the sequence number it
    // has now; this turns Pending into Current and counts one appointment kept.
    ASSERT_TRUE(appointment->ExportAcknowledged(appointment->ExportSequence()));
    EXPECT_EQ(appointment->CptAck(), 1u);
    EXPECT_EQ(appointment->Current().date, first + 86400);
    // The clock still stands near the first appointment, but the current one is now a day ahead,
    // so the agent has nothing to propose.
    Round();
    EXPECT_TRUE(appointment->Pending().Empty()) << "nothing more until the next cycle";
}

TEST_F(TeleDorvan, AResetEmptiesEveryUnitsAppointmentsAndTheNextRoundProposesBySms)
{
    Receive(0, rx1);
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    (void)TakeSms();
    // The loss is made directly, without moving the clock, so that the reset has a count to clear.
    site->Appointment()->LoseAppointment();
    ASSERT_EQ(site->Appointment()->CptLost(), 1u);
    agent->RequestReset();
    // RequestReset only leaves a request; the time has to advance before it is carried out. The
    // counts are checked before the next round, which already gives new appointments.
    Advance(10);
    EXPECT_EQ(site->Appointment()->CptLost(), 0u);
    Round();
    EXPECT_FALSE(site->Appointment()->Current().Empty());
    EXPECT_TRUE(site->Appointment()->Current().sms);
    // After the reset the unit counts as one without appointment, so it gets a new SMS although
    // the first was already sent for the same cycle.
    EXPECT_EQ(TakeSms().size(), 1u);
}

TEST_F(TeleDorvan, TheSitesGridShowsEachUnitsAppointmentAndCounts)
{
    Receive(0, rx1);
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    ASSERT_TRUE(agent->SetBool(true));
    Round();
    // The grid is built straight on the agent, and the cells are read for a site without producing
    // a page.
    THTMLGridATDorvan grid(*agent);
    EXPECT_EQ(grid.CellText(site, 2), "UNIT-1");
    EXPECT_EQ(grid.CellText(site, 3), "Perte des Rendez-vous, Le prochain: 16/05/2007 00:00:00 UTC (SMS)")
        << "an appointment given by SMS is not yet confirmed by the unit";
    // An SMS in the queue counts neither as kept nor as lost: both counts wait for the
    // appointment's time.
    EXPECT_EQ(grid.CellText(site, 4), "Succeeded/Lost = 0/0");
}

TEST_F(TeleDorvan, EveryStartPointsTheSitesAgentAtTheFirstTeleReadingAgent)
{
    // This site is started while no tele-reading agent exists, so there is nothing its alias could
    // point at.
    TNodRessIESiteDorvan* lone = Site("UNIT-0", "");
    EXPECT_EQ(lone->ChildById(TIETeleProp::Agent)->GetValueText(), "") << "no tele-reading agent: the alias stays";
    TNod* first = tele->CreateChild(TNodAgentTeleReleve::StaticClass(), "T002", true);
    TNod* second = tele->CreateChild(TNodAgentTeleReleve::StaticClass(), "T003", true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // This site is started with both agents present. Its alias must name the one created first,
    // with no choice made by the test.
    TNodRessIESiteDorvan* site = Site("UNIT-1", "+33612345671");
    TNod* alias = site->ChildById(TIETeleProp::Agent);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(AliasFinalTarget(alias), first);
    // The user chooses the other one; the next start-ups (a saved tree loaded) point at the first again.
    ASSERT_TRUE(alias->SetValueText(second->GetRootPath()));
    TNod* copies = TNod::Create(TNodFolder::StaticClass(), "Copies", *root);
    // Both copies are made from the same site, whose alias names the second agent, so each start
    // has a saved choice to replace.
    for (int start = 0; start < 2; ++start) {
        TBuffer saved;
        ASSERT_TRUE(site->WriteQOD(saved, true));
        // Writing leaves the buffer's position at its end; the import reads from the current
        // position, so it has to go back to the beginning.
        saved.Seek(0);
        // The copies stay side by side in the folder, so each gets its own name, C0 and C1.
        TNod* loaded = copies->ImportChild(saved, "C" + std::to_string(start), false);
        ASSERT_NE(loaded, nullptr);
        // It is the Start command that points the alias at the first agent again; the saved value
        // is the second one's path.
        loaded->Command(TNodCommand::Start);
        EXPECT_EQ(AliasFinalTarget(loaded->ChildById(TIETeleProp::Agent)), first) << start;
    }
    // The appointment agent, set through APTAgent when the site was made, is untouched by all the
    // changes to the tele-reading alias.
    EXPECT_EQ(site->AppointmentAgent(), agent) << "the appointment agent is another alias";
}

} // namespace
