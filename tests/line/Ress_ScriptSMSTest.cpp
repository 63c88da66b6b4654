// The SMS resource: its filter and hand-over rules, what it does with a network it cannot use, its page,
// and a whole exchange with the scripted GSM modem (tests/peers/fake_modem.py) on the far end of a
// pseudo-terminal: a message stored on the SIM is shown, acknowledged and deleted; a message asked for
// through TxSend leaves as a PDU that the test decodes on its own, and is counted.

#include "line/Ress_ScriptSMS.h"

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/SmsPduReader.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

class ScriptSMS : public TModemNetTest<TNodNetModemGSM> {
protected:
    void SetUp() override
    {
        TModemNetTest::SetUp();
        modem = Add<TNodNetModemGSM>(*root, "GSM");
        sms = Add<TNodRessScriptSMS>(*root, "SMS");
        ASSERT_TRUE(sms->ChildById(TSmsProp::Net)->SetValueText(":GSM"));
    }
    void Set(std::int32_t id, std::string_view text) { ASSERT_TRUE(sms->ChildById(id)->SetValueText(text)) << id; }
    bool Out(std::int32_t id) { return sms->GetPropBool(id); }

    TNodRessScriptSMS* sms = nullptr;
};

TEST(SmsFilter, TheSenderWithoutBlanksMustEndWithTheFilter)
{
    struct TCase {
        std::string_view filter;
        std::string_view address;
        bool admitted;
    };
    const TCase cases[] = {
        { "", "+33612345678", true },
        { "", "", true },
        { "5678", "+33 6 12 34 56 78", true },
        { "5678", "5678", true },
        { "5678", "678", false },
        { "5678", "+33612345679", false },
        { "+33612345678", "0612345678", false },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SmsFilterAccepts(c.filter, c.address), c.admitted) << c.filter << " " << c.address;
}

TEST_F(ScriptSMS, ClassPropertiesAndTheHandOverRules)
{
    EXPECT_EQ(TNod::ClassCode(TNodRessScriptSMS::StaticClass()), 309);
    EXPECT_EQ(TNod::ClassCaption(TNodRessScriptSMS::StaticClass()), "SMS management script");
    const std::pair<std::int32_t, std::string_view> names[]
        = { { 33, "Net" }, { 34, "RxFilter" }, { 35, "RxAck" }, { 36, "RxReady" }, { 37, "RxAdd" }, { 38, "RxInfo" },
              { 39, "RxDate" }, { 40, "RxCount" }, { 41, "TxAdd" }, { 42, "TxInfo" }, { 43, "TxSend" },
              { 44, "TxCount" }, { 45, "TxBusy" }, { 46, "TxAck" }, { 47, "TxNak" }, { 48, "TxMax" } };
    for (const auto& [id, name] : names) {
        ASSERT_NE(sms->ChildById(id), nullptr) << name;
        EXPECT_EQ(sms->ChildById(id)->GetName(), name);
    }
    EXPECT_EQ(sms->Network(), modem);

    Set(TSmsProp::RxFilter, " 56 78 ");
    EXPECT_EQ(sms->RxFilter(), "5678") << "blanks removed";
    SmsRecord record { TSendState::None, 0, "+33 6 12 34 56 78", "Pump 2 stopped" };
    EXPECT_FALSE(sms->TakeMessage(record)) << "a message without date";
    record.time = 850000000;
    EXPECT_FALSE(sms->TakeMessage(SmsRecord { TSendState::None, 850000000, "+33612345679", "other" }));
    EXPECT_FALSE(sms->HoldsMessage());
    ASSERT_TRUE(sms->TakeMessage(record));
    EXPECT_TRUE(sms->HoldsMessage());
    EXPECT_EQ(sms->GetPropText(TSmsProp::RxAdd), "+33 6 12 34 56 78");
    EXPECT_EQ(sms->GetPropText(TSmsProp::RxInfo), "Pump 2 stopped");
    EXPECT_EQ(sms->RxDate(), SecondsToText(850000000, 8));
    EXPECT_EQ(sms->RxCount(), 1);
    EXPECT_FALSE(sms->TakeMessage(record)) << "one shown message at a time";
    EXPECT_EQ(sms->RxCount(), 1);

    // The acknowledgement clears RxReady at the next cycle and is itself taken back.
    Set(TSmsProp::RxAck, "1");
    sms->Process();
    EXPECT_FALSE(Out(TSmsProp::RxReady));
    EXPECT_FALSE(sms->GetPropBool(TSmsProp::RxAck));
    EXPECT_EQ(sms->GetPropText(TSmsProp::RxAdd), "+33 6 12 34 56 78") << "the last message stays readable";
    EXPECT_TRUE(sms->TakeMessage(record));
    EXPECT_EQ(sms->RxCount(), 2);
}

TEST_F(ScriptSMS, ASendRequestIsDroppedWhenTheNetworkCannotServeIt)
{
    // A PSTN modem is no network for short messages.
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropKind, "0"));
    EXPECT_EQ(sms->Network(), nullptr);
    Set(TSmsProp::TxAdd, "0612345678");
    Set(TSmsProp::TxInfo, "x");
    Set(TSmsProp::TxSend, "1");
    sms->Process();
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropKind, "1"));
    ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    for (int i = 0; i < 5; ++i) sms->Process();
    EXPECT_FALSE(sms->TxBusy()) << "the request went with the unusable network";
    EXPECT_FALSE(sms->TxAck());
    EXPECT_FALSE(sms->TxNak());
}

TEST_F(ScriptSMS, ThePageShowsTheMessageItsParametersAndItsMeters)
{
    Set(TSmsProp::RxFilter, "5678");
    ASSERT_TRUE(sms->TakeMessage(SmsRecord { TSendState::None, 850000000, "+33612345678", "Level <high>" }));
    TWebTestRequest status(*root);
    status.Path("/SMS").UserLevel(4);
    const std::string shown = status.Run();
    EXPECT_EQ(status.Outcome(), TWebOutcome::Page);
    EXPECT_NE(shown.find("&lt;high&gt;"), std::string::npos) << "the text is escaped";
    EXPECT_EQ(shown.find("<high>"), std::string::npos);
    EXPECT_NE(shown.find("+33612345678"), std::string::npos);
    EXPECT_EQ(shown.find("Filtering"), std::string::npos) << "the parameters have their own tab";
    TWebTestRequest parameters(*root);
    parameters.Path("/SMS-1").UserLevel(4);
    const std::string page = parameters.Run();
    for (const char* text :
        { "GSM&nbsp;network", "SMS&nbsp;reception", "Filtering&nbsp;of&nbsp;sender&nbsp;by&nbsp;address",
            "SMS&nbsp;transmission", "Maximum&nbsp;number&nbsp;of&nbsp;transmissions", "Statistics", "5678" })
        EXPECT_NE(page.find(text), std::string::npos) << text;
    TWebTestRequest statistics(*root);
    statistics.Path("/SMS-2").UserLevel(4);
    const std::string meters = statistics.Run();
    EXPECT_NE(meters.find("Meter"), std::string::npos);
    EXPECT_NE(meters.find("Transmitted&nbsp;SMS&nbsp;Count"), std::string::npos);
}

// The modem network's shared connection, and the call test of its monitor page: offered only with a
// number to call while the driver can dial, and only to a user who may write the network.
TEST_F(ScriptSMS, TheModemsSharedConnectionAndItsCallTest)
{
    TNodConnexion* cnx = modem->SharedConnexion();
    ASSERT_NE(cnx, nullptr);
    EXPECT_EQ(cnx->GetName(), "CnxAT");
    EXPECT_TRUE(cnx->GetPropBool(TCnxProp::ParityEven));
    ASSERT_TRUE(modem->SetPropBool(6, true)); // the network's monitor, and with it its page
    // The modem never answers the dial, so that the call is still going when the page is read again.
    ASSERT_TRUE(StartModem({ "pstn", "dial=silent", "seconds=40" }));
    (void)modem->SetPropText(TNodNetU::kPropKind, "0");
    (void)modem->SetBool(true);
    ASSERT_TRUE(RunUntil([&] { return modem->Hayes()->CanDial(); })) << m_modem.Output();
    const auto monitorPage = [&](std::uint8_t level, std::string_view body) {
        TWebTestRequest request(*root);
        request.Path("/GSM-7").UserLevel(level);
        if (!body.empty()) request.Body(body);
        return request.Run();
    };
    std::string page = monitorPage(4, "");
    EXPECT_NE(page.find("Network&nbsp;Protocols&nbsp;Run"), std::string::npos) << page.substr(0, 2000);
    EXPECT_EQ(page.find("Launch&nbsp;the&nbsp;Call&nbsp;Test"), std::string::npos) << "no number to call";
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropPhoneNumber, "0123456789"));
    page = monitorPage(4, "");
    EXPECT_NE(page.find("Launch&nbsp;the&nbsp;Call&nbsp;Test"), std::string::npos);
    (void)monitorPage(4, "BP_35=1"); // the button, as the browser posts it
    ASSERT_TRUE(RunUntil([&] { return modem->Hayes()->IsCalling(); })) << m_modem.Output();
    ASSERT_TRUE(RunUntil([&] {
        const auto commands = m_modem.Lines("CMD ");
        return std::find(commands.begin(), commands.end(), "ATD0123456789") != commands.end();
    })) << m_modem.Output();
    page = monitorPage(4, "");
    EXPECT_NE(page.find("Stop&nbsp;the&nbsp;Call"), std::string::npos);
    (void)monitorPage(4, "BP_36=1");
    ASSERT_TRUE(RunUntil([&] { return !modem->Hayes()->IsCalling(); })) << m_modem.Output();
}

TEST_F(ScriptSMS, AMessageOnTheSimIsShownAndASentOneLeavesAsAPdu)
{
    const std::string hello = "07913396050066F0040B913316325476F800002011301215000005C8329BFD06";
    ASSERT_TRUE(StartModem({ "gsm", "sms=" + hello, "seconds=40" }));
    ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    Set(TSmsProp::RxFilter, "45678");
    Set(TSmsProp::TxMax, "1");
    (void)modem->SetBool(true);
    ASSERT_TRUE(RunUntil([&] { return sms->RxReady(); })) << m_modem.Output();
    EXPECT_EQ(sms->RxAdd(), "+33612345678");
    EXPECT_EQ(sms->RxInfo(), "Hello");
    EXPECT_FALSE(sms->RxDate().empty());
    ASSERT_TRUE(RunUntil([&] { return !m_modem.Lines("DEL ").empty(); })) << m_modem.Output();

    Set(TSmsProp::TxAdd, "06 98 76 54 32");
    Set(TSmsProp::TxInfo, "Pump 2 stopped");
    Set(TSmsProp::TxSend, "1");
    ASSERT_TRUE(RunUntil([&] { return sms->TxAck() || sms->TxNak(); })) << m_modem.Output();
    EXPECT_TRUE(sms->TxAck());
    EXPECT_FALSE(sms->TxBusy());
    EXPECT_EQ(sms->TxCount(), 1);
    const auto pdus = m_modem.Lines("PDU ");
    ASSERT_EQ(pdus.size(), 1u) << m_modem.Output();
    TSubmitFields fields;
    ASSERT_TRUE(ReadSubmit(pdus[0], fields)) << pdus[0];
    EXPECT_EQ(fields.addressType, 0xA1) << "a national number";
    EXPECT_EQ(fields.address, "698765432");
    EXPECT_EQ(fields.text, "Pump 2 stopped");

    // TxMax 1: a second request is dropped.
    Set(TSmsProp::TxSend, "1");
    ASSERT_TRUE(RunUntil([&] { return !sms->GetPropBool(TSmsProp::TxSend); })) << m_modem.Output();
    Run(3000);
    EXPECT_FALSE(sms->TxBusy());
    EXPECT_EQ(m_modem.Lines("PDU ").size(), 1u);
    EXPECT_EQ(sms->TxCount(), 1);
    // The message still shown keeps the SIM's next ones where they are until it is acknowledged.
    Set(TSmsProp::RxAck, "1");
    Run(100);
    EXPECT_FALSE(sms->RxReady());
}

} // namespace
