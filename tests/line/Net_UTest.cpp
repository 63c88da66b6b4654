// The modem network: its classes, kinds and properties, the link phases on a real pseudo-terminal with the
// scripted modem (tests/peers/fake_modem.py) on the far end, channels by IP marker, the open answers,
// the SMS queue and counters, and its page.

#include "line/Net_U.h"

#include "comm/CommFixtures.h"
#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "kernel/Hard_Win.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Serial.h"
#include "line/HayesModemPeer.h"
#include "line/Net_AutoConf.h"
#include "platform/loop/EventLoop.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "tree/Nod_Variable.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// A receiver of short messages as the scripted SMS resource is: it holds one message until acknowledged.
class TTestSmsReceiver : public TNodFolder, public TSmsReceiver {
public:
    // The descriptor is a local static, built on the first call, so it exists before any node of
    // the class is created through it. It names TNodFolder's descriptor as its parent and MakeNod
    // as the factory.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestSmsReceiver", &TNodFolder::StaticClass(), ClassInfo(0, 9351, 98, 0),
            &MakeNod<TTestSmsReceiver> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    bool HoldsMessage() const override { return holding; }
    // A message is refused without being stored while one is held. Nothing in this class clears
    // the flag again, so after one accepted message the receiver refuses every further one until a
    // test resets holding itself.
    bool TakeMessage(const SmsRecord& record) override
    {
        if (holding) return false;
        taken.push_back(record);
        holding = true;
        return true;
    }
    bool holding = false;
    std::vector<SmsRecord> taken;
};

// An alias of the receiver subscribed to the network, as the resource's "Net" alias is.
class TAliasSubscriber : public TNodSubscriber {
public:
    // The subscriber keeps a plain reference, so the node given here must outlive it.
    explicit TAliasSubscriber(TNod& standsFor)
        : m_standsFor(standsFor)
    { }
    // Notifications are ignored: the subscription matters here just for the node it leads to.
    void NodNotify(TNod&, TNodReason) override { }
    // This is the alias, not the receiver. In the GSM test the alias is a folder beneath the
    // receiver, and the message is still expected to arrive in the receiver above it.
    TNod* SubscriberNod() override { return &m_standsFor; }

private:
    TNod& m_standsFor;
};

class NetU : public TModemNetTest<TNodNetModemGSM> {
protected:
    // The base set-up comes first because the modem is added beneath the root it provides. The
    // hook captures this fixture and appends each traced text to monitor, which the tests then
    // search.
    void SetUp() override
    {
        TModemNetTest::SetUp();
        modem = Add<TNodNetModemGSM>(*root, "GSM");
        (void)modem->SetPropBool(6, true);
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
    }
    // The driver counts as idle in either of its two watchdog states; a network without a driver
    // is not idle. Tests wait for this before they dial, since a command sequence may still be
    // running until then.
    bool Idle() const
    {
        const TNodProtocolHayes* hayes = modem->Hayes();
        return hayes != nullptr
            && (hayes->State() == THayesState::S_WatchDog || hayes->State() == THayesState::W_WatchDog);
    }
    // Compares whole lines, not parts of them, so an expected text has to match the trace exactly,
    // down to its double blanks and the single byte E9 in the network's caption.
    bool Logged(std::string_view text) const
    {
        return std::find(monitor.begin(), monitor.end(), text) != monitor.end();
    }

    std::vector<std::string> monitor;
};

TEST_F(NetU, ClassesKindsAndProperties)
{
    EXPECT_EQ(TNod::ClassCode(TNodNetU::StaticClass()), 514);
    EXPECT_EQ(TNod::ClassCode(TNodNetModemEmbedded::StaticClass()), 522);
    EXPECT_EQ(TNod::ClassCode(TNodNetModemGSM::StaticClass()), 523);
    EXPECT_EQ(TNod::ClassCaption(TNodNetU::StaticClass()), "Network Modem");
    EXPECT_EQ(TNod::ClassCaption(TNodNetModemEmbedded::StaticClass()), "Embedded Network Modem");
    EXPECT_EQ(TNod::ClassCaption(TNodNetModemGSM::StaticClass()), "GSM Network Modem");

    // Kind and caption are the defaults of a node just added: nothing has set the kind property
    // yet.
    EXPECT_EQ(modem->Kind(), 1);
    EXPECT_EQ(modem->GetCaption(), "External GSM modem");
    auto* plain = Add<TNodNetU>(*root, "PSTN");
    EXPECT_EQ(plain->Kind(), 0);
    // A plain network modem starts with no port, shown as "-", while the embedded one below
    // already names COM2 and a higher speed.
    EXPECT_EQ(plain->GetPropText(TNodNetU::kPropFormat), "-|9600 Bauds|None|8 Data Bits|1 Stop Bit");
    auto* embedded = Add<TNodNetModemEmbedded>(*root, "Embedded");
    EXPECT_EQ(embedded->Kind(), 4);
    EXPECT_EQ(embedded->GetPropText(TNodNetU::kPropFormat), "COM2|115200 Bauds|None|8 Data Bits|1 Stop Bit");

    // Kinds 4 and 5 only for the embedded modem; 2 and 3 never; a refused kind leaves it unchanged.
    for (int kind : { 2, 3, 4, 5, 8 }) {
        (void)plain->SetPropText(TNodNetU::kPropKind, std::to_string(kind));
        // The kind is read back instead of the setter's answer, because the rule tested is that
        // the old value 0 survives a refused one.
        EXPECT_EQ(plain->Kind(), 0) << kind;
    }
    (void)plain->SetPropText(TNodNetU::kPropKind, "6");
    EXPECT_EQ(plain->Kind(), 6);
    EXPECT_EQ(plain->GetCaption(), "TETRA/IP TELTRONIC MDT400 Modem");
    (void)embedded->SetPropText(TNodNetU::kPropKind, "5");
    EXPECT_EQ(embedded->Kind(), 5);

    // Property numbers and names are pinned as pairs, so renumbering or renaming one of them fails
    // here. Numbers 9, 18 and 19 are left out of the table and are not checked.
    const std::map<std::int32_t, std::string> names { { 8, "HoteIP" }, { 10, "Kind" }, { 11, "Format" },
        { 12, "PhoneNumber" }, { 13, "ModemNumber" }, { 14, "Call" }, { 15, "Reset" }, { 16, "EnabledDial" },
        { 17, "Hayes" }, { 20, "GSMPin" }, { 21, "GSMServer" }, { 22, "SMSTxEnabled" }, { 23, "SMSRxCount" },
        { 24, "SMSTxCount" } };
    for (const auto& [id, name] : names) EXPECT_EQ(modem->GetPropName(id), name) << id;
    ASSERT_NE(modem->Hayes(), nullptr);
    EXPECT_TRUE(modem->Hayes()->GetBool()) << "the driver is enabled in a new network";
    EXPECT_TRUE(modem->GetPropBool(TNodNetU::kPropEnabledDial));

    // What goes into AT commands is refused unless the command allows it.
    EXPECT_FALSE(modem->SetPropText(TNodNetU::kPropGsmPin, "12;4"));
    // Five digits are refused although each is valid on its own; the four digits of the next line
    // pass.
    EXPECT_FALSE(modem->SetPropText(TNodNetU::kPropGsmPin, "12345"));
    EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropGsmPin, "0000"));
    // The quotation mark would close the quoted argument of the AT command, and what follows the
    // semicolon would then run as a second command on the modem.
    EXPECT_FALSE(modem->SetPropText(TNodNetU::kPropGsmServer, "+33\";+CMGD=1"));
    EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropGsmServer, "+33609001390"));
    EXPECT_FALSE(modem->SetPropText(TNodNetU::kPropPhoneNumber, "06;ATZ"));
    // Blanks between the digits are accepted, unlike the semicolon and letters of the number
    // before.
    EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropPhoneNumber, "06 12 34 56 78"));
    EXPECT_TRUE(modem->SetPropText(TNodNetU::kPropHoteIP, "10.1.2.3"));
    EXPECT_EQ(modem->GetPropText(TNodNetU::kPropHoteIP), "10.1.2.3");
}

// The marker in the parameters chooses the channel: 0 and 2 give a direct one, 1 gives one of the
// own TCP stack, and 3 gives none. The protocol stays the same throughout, so the marker alone
// makes the difference.
TEST_F(NetU, ChannelsByIpMarker)
{
    ConnParams params;
    params.ProtocolId = 2;
    for (std::uint8_t marker : { 0, 2 }) {
        params.IPMarker = marker;
        auto channel = modem->CreateChannel(params);
        ASSERT_NE(channel, nullptr) << int(marker);
        EXPECT_EQ(channel->ClassName(), "TCvComDirect");
        EXPECT_EQ(channel->MaxFrame(), 7000);
    }
    params.IPMarker = 1;
    auto own = modem->CreateChannel(params);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ClassName(), "TCvTCPQor") << "a channel of the own stack";
    // The flag applies to the next CreateChannel and is consumed by it, which the check after that
    // call proves. If it stayed set, later channels with marker 1 would be affected too.
    modem->SetNextChannelDirect();
    EXPECT_NE(modem->CreateChannel(params), nullptr) << "the one-shot flag makes it direct";
    EXPECT_FALSE(modem->NextChannelDirect());
    params.IPMarker = 3;
    EXPECT_EQ(modem->CreateChannel(params), nullptr);
}

// Open reports why the network can't be used: Disabled while it is switched off, and the stored
// media error once its port has failed to open.
TEST_F(NetU, OpenAnswers)
{
    ConnParams params;
    params.ProtocolId = 2;
    EXPECT_EQ(modem->Open(nullptr, params), TStatus::Disabled) << "switched off";
    // A port that does not exist: the medium fails.
    m_hard->WriteString("TELECOM", "COM7", m_folder.File("no-tty"));
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropFormat, "COM7|9600|N|8|1"));
    ::testing::internal::CaptureStderr();
    (void)modem->SetBool(true);
    // The port is opened from the loop and not necessarily within SetBool, so some passes are run
    // before the error is read. Standard error is captured meanwhile to keep the expected
    // complaint out of the test's output.
    Run(50);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(modem->Error(), TStatus::ErrorMedia);
    // The format was set in its short form, COM7|9600|N|8|1, and is traced in its long form, so
    // this also checks that the short form was understood.
    EXPECT_TRUE(Logged("## Error When Open R\xE9seau (COM7|9600 Bauds|None|8 Data Bits|1 Stop Bit)"))
        << ::testing::PrintToString(monitor);
    EXPECT_EQ(modem->Open(nullptr, params), TStatus::ErrorMedia);
}

TEST_F(NetU, TheSmsQueueAndItsAnswersAgree)
{
    SmsRecord record { TSendState::ToSend, 0, "0612345678", "x" };
    EXPECT_FALSE(modem->QueueHasRoom()) << "with sending off nothing is queued, and room says so";
    EXPECT_FALSE(modem->QueueSMS(record));
    // The handle starts at a value that was never issued, so that the check for 0 shows the call
    // itself cleared it.
    std::uint32_t handle = 5;
    EXPECT_EQ(modem->GetSMSState(handle), TSendState::Parameters);
    EXPECT_EQ(handle, 0u);
    ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    EXPECT_TRUE(modem->QueueHasRoom());
    // The queue takes exactly 100 messages. The network is off, so none leaves in the meantime;
    // the next one is refused, and the count stays at 100.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(modem->QueueSMS(record)) << i;
    EXPECT_FALSE(modem->QueueHasRoom());
    EXPECT_FALSE(modem->QueueSMS(record));
    EXPECT_EQ(modem->QueuedCount(), 100u);
    modem->CountSmsTx();
    modem->CountSmsRx();
    EXPECT_EQ(modem->GetPropLong(TNodNetU::kPropSmsTxCount), 1);
    modem->ResetSMSCounters();
    EXPECT_EQ(modem->GetPropLong(TNodNetU::kPropSmsTxCount), 0);
    EXPECT_EQ(modem->GetPropLong(TNodNetU::kPropSmsRxCount), 0);
    // Sending is enabled and messages are waiting, but the network was never switched on, so the
    // driver has not reached its idle state.
    EXPECT_FALSE(modem->CanSendSMS()) << "the driver is not idle";
}

// Both directions of short messages in one run: the one queued before the start must leave once
// the modem is up, and the one stored in the modem must reach the receiver and then be deleted
// there.
TEST_F(NetU, AGsmModemComesUpSendsQueuedMessagesAndHandsReceivedOnes)
{
    // The message the scripted modem already stores when it starts. The checks below expect it to
    // arrive as "Hello" from +33612345678.
    const std::string hello = "07913396050066F0040B913316325476F800002011301215000005C8329BFD06";
    ASSERT_TRUE(StartModem({ "gsm", "pin=2468", "unsolicited=1", "sms=" + hello }));
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropGsmPin, "2468"));
    ASSERT_TRUE(modem->SetPropBool(TNodNetU::kPropSmsTxEnabled, true));
    auto* receiver = Add<TTestSmsReceiver>(*root, "SMS");
    auto* alias = Add<TNodFolder>(*receiver, "Net");
    // The subscription is made before the network is switched on, so a receiver is already there
    // when the stored message is read.
    TAliasSubscriber subscriber(*alias);
    ASSERT_TRUE(modem->Subscribe(subscriber));
    ASSERT_TRUE(modem->QueueSMS(SmsRecord { TSendState::ToSend, 0, "+33612345678", "Pump 2 stopped" }));
    (void)modem->SetBool(true);
    // All conditions are awaited together: the message sent, the other one taken, no stored
    // message left to read, and the driver back at rest. Stopping at the first would leave the
    // deletion or the sending unfinished for the checks below.
    ASSERT_TRUE(RunUntil(
        [&] {
            return modem->SmsTxCount() == 1 && receiver->taken.size() == 1 && modem->Hayes()->NextSmsIndex() == 0
                && Idle();
        },
        40))
        << m_modem.Output() << "\n"
        << HayesStateName(modem->Hayes()->State());
    EXPECT_EQ(modem->LinkPhase(), TNodNetU::TLinkPhase::Hayes);
    EXPECT_TRUE(Logged("=> Open  R\xE9seau (COM2|115200 Bauds|None|8 Data Bits|1 Stop Bit)"));
    EXPECT_TRUE(Logged("HAYES:AT+CPIN=****"));
    // Searches every traced line, not just the masked command, so the PIN can't slip out through
    // another trace.
    for (const auto& line : monitor) EXPECT_EQ(line.find("2468"), std::string::npos) << line;
    EXPECT_EQ(receiver->taken[0].number, "+33612345678");
    EXPECT_EQ(receiver->taken[0].text, "Hello");
    EXPECT_EQ(modem->SmsRxCount(), 1u);
    // The modem was told once to delete message 1. Without the deletion the same message could be
    // read and delivered again.
    EXPECT_EQ(m_modem.Lines("DEL "), (std::vector<std::string> { "1" }));
    EXPECT_EQ(m_modem.Lines("PDU ").size(), 1u);
    EXPECT_EQ(modem->QueuedCount(), 0u);
    // The subscriber is a local object while the network belongs to the fixture and lives longer,
    // so the network must drop its pointer before this function ends.
    modem->Unsubscribe(subscriber);
}

TEST_F(NetU, AnOpenDialsAndTheCallCarriesADirectChannel)
{
    ASSERT_TRUE(StartModem({ "pstn", "greeting=PING\n" }));
    (void)modem->SetPropText(TNodNetU::kPropKind, "0");
    // No sub-protocol after the modem: the call carries the direct channel as it is.
    (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
    (void)modem->SetBool(true);
    // The modem has to finish its start-up commands first; the call is opened from the idle
    // driver.
    ASSERT_TRUE(RunUntil([&] { return Idle(); })) << m_modem.Output();
    ConnParams params;
    params.ProtocolId = 2;
    params.Kind = TCnxKind::Customer;
    params.IPMarker = 0;
    params.SetDialNumber("0123456789");
    // Ok means the call was accepted, not that it is connected: the dialling goes on in the loop,
    // and the connection is awaited below.
    EXPECT_EQ(modem->Open(modem, params), TStatus::Ok);
    EXPECT_EQ(modem->CallMode(), 0);
    ASSERT_TRUE(RunUntil([&] { return modem->IsConnected(); })) << m_modem.Output();
    const auto commands = m_modem.Lines("CMD ");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATD0123456789"), commands.end());
    ASSERT_FALSE(modem->Channels().empty());
    EXPECT_EQ(modem->Channels().front()->ClassName(), "TCvComDirect");
    char kind = 0;
    char result = 0;
    modem->GetLineState(kind, result);
    EXPECT_EQ(kind, 'C');
    // The far end's bytes reach the protocol on the direct channel, and its answer goes back.
    ASSERT_TRUE(RunUntil([&] { return !m_modem.Lines("DATA ").empty(); })) << m_modem.Output();
    // The test protocol answers each block it gets ("ACK " + block): the line may cut "PING" in pieces.
    const auto data = m_modem.Lines("DATA ");
    ASSERT_EQ(data.size(), 1u);
    std::string echoed = data[0];
    // Removes the marker wherever it stands. If the line delivers "PI" and "NG" apart, the answers
    // "ACK PIACK NG" become "PING". Each erasure shortens the text by four characters, so the
    // search from the beginning ends.
    for (std::size_t at = echoed.find("ACK "); at != std::string::npos; at = echoed.find("ACK ")) echoed.erase(at, 4);
    EXPECT_EQ(echoed, "PING") << data[0];
    // Needed beside the check above: a plain echo of "PING" without the protocol's answer would
    // pass that one.
    EXPECT_TRUE(data[0].starts_with("ACK "));

    // A kind change ends the call at the next tick, and the driver starts again with a reset.
    (void)modem->SetPropText(TNodNetU::kPropKind, "6");
    Run(30);
    EXPECT_FALSE(modem->IsConnected());
}

TEST_F(NetU, AConnectionsCallGoesOnThroughTheAutoConfigurationToItsDirectChannel)
{
    // The usual road of an outgoing call: the modem connects, the auto-configuration (on by default)
    // finds the direct channel of the connection that dialled and hands the line to its conversation.
    ASSERT_TRUE(StartModem({ "pstn", "greeting=PING\n" }));
    (void)modem->SetPropText(TNodNetU::kPropKind, "0");
    (void)modem->SetBool(true);
    ASSERT_TRUE(RunUntil([&] { return Idle(); })) << m_modem.Output();
    auto* unit = Add<TNodConnexion>(*modem, "UNIT");
    ASSERT_NE(unit, nullptr);
    unit->Setup(false, 4, ":", "", "", 2, TCnxKind::Customer);
    (void)unit->SetBool(true);
    // The number is put into a copy, so the connection's own parameters stay without it and it
    // applies to this call.
    ConnParams params = unit->GetParams();
    params.SetDialNumber("0123456789");
    unit->OpenWithParams(30, params);
    // An open that was refused leaves the connection stopped; failing here shows its error instead
    // of a long wait for a call that was never dialled.
    ASSERT_NE(unit->Status(), TRunState::Stop) << static_cast<int>(unit->Error());
    auto* ac = dynamic_cast<TNodProtocolAutoConf*>(modem->SubProtocol(TNodNetU::kPropAutoConf));
    ASSERT_NE(ac, nullptr);
    // Reaching the exchange takes the whole chain: dialling, the modem's connect answer, and the
    // auto-configuration finding the channel.
    ASSERT_TRUE(RunUntil([&] { return ac->State() == TAutoConfState::Exchange; })) << ::testing::PrintToString(
        monitor) << "\n" << m_modem.Output();
    EXPECT_EQ(modem->LinkPhase(), TNodNetU::TLinkPhase::AutoConf);
    EXPECT_EQ(ac->Phase(), TStatus::Ok) << "connected: the exchange runs";
    EXPECT_TRUE(Logged("AUTO-CF:Exchange")) << ::testing::PrintToString(monitor);
    // The far end's greeting reaches the conversation and its answer goes back.
    ASSERT_TRUE(RunUntil([&] { return !m_modem.Lines("DATA ").empty(); })) << m_modem.Output();
    // Only the beginning is compared, since the greeting may arrive in pieces and each piece gets
    // its own answer.
    EXPECT_TRUE(m_modem.Lines("DATA ")[0].starts_with("ACK ")) << m_modem.Output();
}

// A refused PIN must not be tried again, because a SIM card locks after a few wrong entries. The
// network therefore switches itself off with PinError, and the count of AT+CPIN commands at the
// end proves there was a single try.
TEST_F(NetU, AWrongPinSwitchesTheNetworkOff)
{
    ASSERT_TRUE(StartModem({ "gsm", "pin=1111" }));
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropGsmPin, "2222"));
    (void)modem->SetBool(true);
    ASSERT_TRUE(RunUntil([&] { return !modem->IsOn() && modem->Error() == TStatus::PinError; })) << m_modem.Output();
    EXPECT_EQ(modem->Error(), TStatus::PinError) << m_modem.Output() << ::testing::PrintToString(monitor);
    const auto commands = m_modem.Lines("CMD ");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CPIN=2222"), 1);
}

// The options of the first select of a page, as "value=caption" with a "#" before the selected one.
std::vector<std::string> SelectOptions(const std::string& page)
{
    std::vector<std::string> options;
    // Options after the first closing tag belong to another list and are left out. If no closing
    // tag is found, the end is the largest position and options are read to the end of the page.
    const std::size_t end = page.find("</select>");
    for (std::size_t at = page.find("<option"); at != std::string::npos && at < end;
         at = page.find("<option", at + 1)) {
        // The 7 skips the characters of value=" so that the position is that of the value itself.
        const std::size_t valueAt = page.find("value=\"", at) + 7;
        const std::size_t close = page.find('>', at);
        const std::string value = page.substr(valueAt, page.find('"', valueAt) - valueAt);
        // The search stays inside the opening tag, so the word in a caption or in a later option
        // does not count as a selection.
        const bool selected = page.substr(at, close - at).find(" selected") != std::string::npos;
        const std::string caption = page.substr(close + 1, page.find("</option>", close) - close - 1);
        options.push_back((selected ? "#" : "") + value + "=" + caption);
    }
    return options;
}

TEST_F(NetU, ThePeerKindSelectOffersTheAllowedKindsWithTheNodesValueSelected)
{
    auto* kind = static_cast<TNodVarSmall*>(TNod::Create(TNodVarSmall::StaticClass(), "PeerKind", *root));
    const std::vector<std::string> all { "0=Divers", "1=Men", "2=PC", "3=VIREL", "4=e-VIREL", "#5=DORVAN", "6=MARDO",
        "7=BRANT", "8=BRANT-LAN", "9=VEXO", "10=Print", "11=ZNR", "12=OLMA", "13=Pager" };
    // Bit n of allowed stands for kind n. Bits 2, 5 and 13 therefore offer PC, DORVAN and Pager,
    // and 0x3FFF sets bits 0 to 13, which is the full list. Zero also means the full list, but
    // 0xC000 is not zero and names no kind, so its list is empty.
    const struct {
        std::int32_t value;
        std::uint16_t allowed;
        std::vector<std::string> options;
    } cases[] = {
        { 5, 0, all }, // 0 allows every kind
        { 5, 0x3FFF, all },
        { 13, (1u << 2) | (1u << 5) | (1u << 13), { "2=PC", "5=DORVAN", "#13=Pager" } },
        { 0, 1u << 0, { "#0=Divers" } },
        // A value outside the allowed kinds is offered nothing selected; bits 14 and 15 name no kind.
        { 7, (1u << 2) | 0xC000, { "2=PC" } },
        { 7, 0xC000, {} },
    };
    // One node serves all cases and gets a new value each time, while the buffer is new for each
    // case, so no options of an earlier case remain in the page.
    for (const auto& c : cases) {
        ASSERT_TRUE(kind->SetLong(c.value));
        THTMLBuffer html;
        TNodNetU::WritePeerKindSelect(html, "Correspondent", kind, c.allowed);
        const std::string page = html.ToString();
        EXPECT_EQ(SelectOptions(page), c.options) << c.allowed << "\n" << page;
        EXPECT_NE(page.find("Correspondent"), std::string::npos) << "the row's caption";
        EXPECT_NE(page.find("name=\"" + kind->GetRootPath() + "\""), std::string::npos) << "posted to the node";
    }
    THTMLBuffer html;
    TNodNetU::WritePeerKindSelect(html, "Correspondent", nullptr, 0);
    EXPECT_EQ(html.ToString(), "") << "no node, no row";
}

TEST_F(NetU, ThePageShowsTheModemRowsAndMasksThePin)
{
    ASSERT_TRUE(modem->SetPropText(TNodNetU::kPropGsmPin, "9876"));
    TWebTestRequest request(*root);
    request.Path("/GSM").UserLevel(4);
    const std::string page = request.Run();
    EXPECT_EQ(request.Outcome(), TWebOutcome::Page);
    for (const char* text : { "Modem Type", "External GSM modem", "PIN Code", "Server Center Nr.",
             "Allowed SMS Emission", "Received SMS Count", "Reception quality", "Hayes" }) {
        std::string shown = text; // blanks are written as &nbsp;
        // The position needs no step forward: the text put in contains no blank, so the next
        // search from the same place finds the following one. "PIN Code" becomes "PIN&nbsp;Code".
        for (std::size_t at = shown.find(' '); at != std::string::npos; at = shown.find(' ', at))
            shown.replace(at, 1, "&nbsp;");
        EXPECT_NE(page.find(shown), std::string::npos) << text;
    }
    // Searches the whole page, so the PIN may not appear in the value of an input field either.
    EXPECT_EQ(page.find("9876"), std::string::npos) << "the PIN never reaches a page";
}

} // namespace
