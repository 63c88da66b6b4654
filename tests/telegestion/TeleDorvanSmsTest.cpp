// The appointment SMS through a real GSM modem: the scripted modem (tests/peers/fake_modem.py) on a
// pseudo-terminal pair takes the PDU, which the test decodes on its own (line/SmsPduReader.h): the unit's
// number and "QIP>APT!;" followed by the appointment's text.

#include "comm/CommFixtures.h"
#include "exchange/Ress_IE.h"
#include "journal/JrnlContext.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_U.h"
#include "line/SmsPduReader.h"
#include "qop/Ress_IEDorvan.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "telegestion/TeleContext.h"
#include "telegestion/TeleDorvan.h"
#include "telegestion/Tele_Folder.h"

#include <gtest/gtest.h>

namespace {

// The fixture builds the path an appointment takes: an agent with one reception line, whose number
// goes into the text, and a GSM modem that sends it. Only the GSM modem is connected to the
// scripted peer.
class TeleDorvanSms : public TModemNetTest<TNodNetModemGSM> {
protected:
    void SetUp() override
    {
        TModemNetTest::SetUp();
        resources = Add<TNodFolderRessource>(*root, "RESS");
        resources->Command(TNodCommand::Start);
        tele = Add<TNodFolderTelegestion>(*root, "Telegestion");
        tele->Command(TNodCommand::Start);
        modem = Add<TNodNetModemGSM>(*root, "GSM");
        (void)modem->SetPropBool(6, true);
        // The reception modem stays closed; its number and state are the test's.
        TNod* folder = Add<TNodFolder>(*root, "Lines");
        reception = Add<TNodNetU>(*folder, "RX1");
        ASSERT_TRUE(reception->SetPropText(TNodNetU::kPropModemNumber, "0140000001"));
        ASSERT_TRUE(reception->SetBool(true));
        // The agent gives appointments only on a reception modem that has a number and is running.
        // The line is never opened here, so its state is set by hand.
        reception->SetStatus(TRunState::Run);
        agent = static_cast<TNodAgentTeleDorvan*>(tele->CreateChild(TNodAgentTeleDorvan::StaticClass(), "T001", true));
        ASSERT_NE(agent, nullptr);
        ASSERT_TRUE(agent->ChildById(TDorvanAgentProp::ModemRx1)->SetValueText(reception->GetRootPath()));
        ASSERT_TRUE(agent->ChildById(TDorvanAgentProp::ModemSMS)->SetValueText(modem->GetRootPath()));
    }

    TJrnlContext journalContext;
    TResourcesContext resourcesContext;
    TTeleContext teleContext;
    TNodFolderRessource* resources = nullptr;
    TNodFolderTelegestion* tele = nullptr;
    TNodNetU* reception = nullptr;
    TNodAgentTeleDorvan* agent = nullptr;
};

TEST_F(TeleDorvanSms, AUnitWithoutAppointmentGetsItsFirstOneBySms)
{
    ASSERT_TRUE(StartModem({ "gsm", "seconds=60" }));
    ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    (void)modem->SetBool(true);
    // The agent proposes nothing to this unit while no SMS modem is ready, so the test first waits
    // until the GSM modem can send.
    ASSERT_TRUE(RunUntil([&] { return modem->CanSendSMS(); })) << m_modem.Output();
    TNodRessIESiteDorvan* site = CreateDorvanSite("UNIT-1", nullptr);
    ASSERT_NE(site, nullptr);
    site->Command(TNodCommand::Start);
    ASSERT_TRUE(site->SetBool(true));
    ASSERT_TRUE(site->SetPropText(TIETeleProp::PhoneNumber, "+33612345671"));
    ASSERT_TRUE(site->ChildById(TDorvanSiteProp::APTAgent)->SetValueText(agent->GetRootPath()));
    // The agent is switched on last, when the unit has its phone number and its agent alias and
    // can be served in the first round.
    ASSERT_TRUE(agent->SetBool(true));
    // Two conditions: the peer has seen a PDU, and the modem's own queue is empty. The first alone
    // would not show that the sending side has finished with the message.
    ASSERT_TRUE(RunUntil([&] { return !m_modem.Lines("PDU ").empty() && modem->QueuedCount() == 0; }, 60))
        << m_modem.Output();
    const auto pdus = m_modem.Lines("PDU ");
    ASSERT_EQ(pdus.size(), 1u) << m_modem.Output();
    TSubmitFields fields;
    ASSERT_TRUE(ReadSubmit(pdus[0], fields)) << pdus[0];
    // The number was set with a leading +. A PDU carries the international form in the type of
    // address and not among the digits, so the decoded address has no +.
    EXPECT_EQ(fields.address, "33612345671");
    // The text carries the start of the next cycle, 16 May 2007 at midnight, the agent's label and
    // the number of RX1, the line the unit has to call.
    EXPECT_EQ(fields.text, "QIP>APT!;20070516000000;1;00;APT001;0140000001;6");
    const TDorvanAppointment& current = site->Appointment()->Current();
    EXPECT_TRUE(current.sms);
    EXPECT_EQ(current.status, 1) << "the SMS the modem took completes the export";
    // The modem's acceptance is enough: the appointment has become the current one and nothing is
    // left to write during a call.
    EXPECT_FALSE(site->Appointment()->ExportPending());
}

} // namespace
