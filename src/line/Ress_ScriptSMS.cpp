/*
 * Moves short messages between a resource's inputs and outputs and the SMS queue of a GSM modem
 * network. Reception is pushed in: TakeMessage fills the outputs and refuses further messages
 * until Process, run on each tick, sees the acknowledgement. Transmission is driven by Process: a
 * request is latched, handed to the network, then followed through m_handle, which is non-zero
 * while a message is being followed. Start resets the shown message and the outcome and turns the
 * tick on; Stop releases the followed message and turns it off.
 */
#include "line/Ress_ScriptSMS.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::int32_t kIconSms = 98;
constexpr int kTabStatus = 0;
constexpr int kTabParameters = 1;
constexpr int kTabStatistics = 2;
constexpr std::uint8_t kInstallerLevel = 3;
constexpr int kTextGsmNetwork = 76520; // "GSM network"

bool IsGsmKind(std::uint8_t kind) { return kind == 1 || kind == 3 || kind == 5; }

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

} // namespace

// Blanks go before the cut, so they do not use up the length limit. The filter "5678" accepts "+12
// 34 56 78", compared as "+12345678". The filter itself is not stripped here: the caller passes it
// without blanks, as WriteRxFilter stores it.
bool SmsFilterAccepts(std::string_view filter, std::string_view address)
{
    const std::string sender = WithoutBlanks(address).substr(0, SmsRecord::kNumberMax);
    return sender.size() >= filter.size() && std::string_view(sender).ends_with(filter);
}

// The network, the filter and the limit, then the inputs and outputs; every write of a count or of the
// filter is announced, changed or not.
constinit const TNodPropDecl TNodRessScriptSMS::kProps[] = {
    NodProp(TSmsProp::Net, "Net", TNodAlias::StaticClass, kFlagsSaved),
    NodProp(TSmsProp::RxFilter, "RxFilter", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodRessScriptSMS::m_rxFilter>()
        .Set<&TNodRessScriptSMS::WriteRxFilter>(),
    NodProp(TSmsProp::TxMax, "TxMax", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Member<&TNodRessScriptSMS::m_txMax>()
        .Range(0, kCountMax)
        .NotifiesEveryWrite(),
    NodProp(TSmsProp::RxAck, "RxAck", TNodPropIOInBoolean::StaticClass, kFlagsSaved).Io(0),
    NodProp(TSmsProp::RxReady, "RxReady", TNodPropIOOutVirtualDigital::StaticClass, kFlagsSaved)
        .Io(1)
        .Get<&TNodRessScriptSMS::m_rxReady>(),
    NodProp(TSmsProp::RxAdd, "RxAdd", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(2)
        .Get<&TNodRessScriptSMS::m_rxAdd>(),
    NodProp(TSmsProp::RxInfo, "RxInfo", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(3)
        .Get<&TNodRessScriptSMS::m_rxInfo>(),
    NodProp(TSmsProp::RxDate, "RxDate", TNodPropIOOutVirtualString::StaticClass, kFlagsSaved)
        .Io(4)
        .Get<&TNodRessScriptSMS::m_rxDate>(),
    NodProp(TSmsProp::RxCount, "RxCount", TNodPropIOOutVirtualInteger::StaticClass, kFlagsSaved)
        .Io(5)
        .Member<&TNodRessScriptSMS::m_rxCount>()
        .Range(0, kCountMax)
        .NotifiesEveryWrite(),
    NodProp(TSmsProp::TxAdd, "TxAdd", TNodPropIOInString::StaticClass, kFlagsSaved).Io(6),
    NodProp(TSmsProp::TxInfo, "TxInfo", TNodPropIOInString::StaticClass, kFlagsSaved).Io(7),
    NodProp(TSmsProp::TxSend, "TxSend", TNodPropIOInBoolean::StaticClass, kFlagsSaved).Io(8),
    NodProp(TSmsProp::TxCount, "TxCount", TNodPropIOOutVirtualInteger::StaticClass, kFlagsSaved)
        .Io(9)
        .Member<&TNodRessScriptSMS::m_txCount>()
        .Range(0, kCountMax)
        .NotifiesEveryWrite(),
    NodProp(TSmsProp::TxBusy, "TxBusy", TNodPropIOOutVirtualDigital::StaticClass, kFlagsSaved)
        .Io(10)
        .Get<&TNodRessScriptSMS::TxBusy>(),
    NodProp(TSmsProp::TxAck, "TxAck", TNodPropIOOutVirtualDigital::StaticClass, kFlagsSaved)
        .Io(11)
        .Get<&TNodRessScriptSMS::m_txAck>(),
    NodProp(TSmsProp::TxNak, "TxNak", TNodPropIOOutVirtualDigital::StaticClass, kFlagsSaved)
        .Io(12)
        .Get<&TNodRessScriptSMS::m_txNak>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessScriptSMS, TNodRessScript, ClassInfo(0, 309, kIconSms, kTextScriptSMSCaption))

void TNodRessScriptSMS::StateChanged(TNodCommand kind)
{
    TNodRessScript::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The class alone does not tell a GSM modem from another one, so Network() still tests the
        // kind at each use.
        if (TNod* alias = ChildById(TSmsProp::Net)) alias->As<TNodAlias>()->SetTargetClass(TNodNetU::StaticClass());
        break;
    case TNodCommand::Start:
        // A message left unacknowledged before the start is dropped here. The two counters are
        // kept, so TxMax limits the total over all starts, not the messages of one run.
        ClearShown();
        SetOutcome(false, false);
        m_sendRequest = false;
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Process();
        break;
    case TNodCommand::Stop:
    case TNodCommand::Destroy:
        // The message is given back to the network even when it is still waiting to go. The handle
        // is cleared also when the network can no longer be found, so a later start does not
        // follow an old one.
        if (m_handle != 0) {
            if (TNodNetU* network = Network()) network->ReleaseSMS(m_handle);
            m_handle = 0;
        }
        if (kind == TNodCommand::Stop) TickEnable(false);
        break;
    default:
        break;
    }
}

// The sender is compared without its blanks, so a filter that kept one could never match: "12 34"
// is stored as "1234".
void TNodRessScriptSMS::WriteRxFilter(std::int32_t id, const QodValue& value)
{
    m_rxFilter = WithoutBlanks(QodValueToText(value)).substr(0, kFilterMax);
    ChangedById(id);
}

// The alias is followed anew at each call and no pointer is kept, so a changed target or a changed
// modem kind takes effect at the next call. Callers must expect nil at any tick, also in the
// middle of a transmission.
TNodNetU* TNodRessScriptSMS::Network()
{
    TNod* child = ChildById(TSmsProp::Net);
    auto* alias = child != nullptr ? child->As<TNodAlias>() : nullptr;
    TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
    auto* network = target != nullptr ? target->As<TNodNetU>() : nullptr;
    return network != nullptr && IsGsmKind(network->Kind()) ? network : nullptr;
}

std::string TNodRessScriptSMS::InputText(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInString*>(ChildById(id));
    return input != nullptr ? input->Read() : std::string();
}

// The input is set back before the caller acts, so one true value counts as one request instead of
// one per tick. A missing child or one of another type reads as false.
bool TNodRessScriptSMS::TakeInput(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(ChildById(id));
    if (input == nullptr || !input->Read()) return false;
    QodValue value;
    QodSetBool(value, false);
    (void)input->SetValue(value);
    return true;
}

// Both false means no result yet; the callers never pass both true. Only a real change is
// announced, which lets Process call this on every tick while it waits for the modem.
void TNodRessScriptSMS::SetOutcome(bool ack, bool nak)
{
    if (ack != m_txAck) {
        m_txAck = ack;
        ChangedById(TSmsProp::TxAck);
    }
    if (nak != m_txNak) {
        m_txNak = nak;
        ChangedById(TSmsProp::TxNak);
    }
}

void TNodRessScriptSMS::ClearShown()
{
    m_rxReady = false;
    m_rxAdd.clear();
    m_rxInfo.clear();
    m_rxDate.clear();
    for (std::int32_t id : { TSmsProp::RxReady, TSmsProp::RxAdd, TSmsProp::RxInfo, TSmsProp::RxDate }) ChangedById(id);
}

// A refusal leaves the outputs and the counter as they were. A record with time 0 is refused like
// one from a filtered sender.
bool TNodRessScriptSMS::TakeMessage(const SmsRecord& record)
{
    if (m_rxReady || record.time == 0 || !SmsFilterAccepts(m_rxFilter, record.number)) return false;
    m_rxDate = SecondsToText(record.time, 8);
    m_rxAdd = record.number.substr(0, SmsRecord::kNumberMax);
    m_rxInfo = record.text.substr(0, SmsRecord::kTextMax);
    // At kCountMax the counter stands still, but the message is still taken.
    if (m_rxCount < kCountMax) ++m_rxCount;
    m_rxReady = true;
    // RxReady is announced last, so whoever reacts to it finds the date, sender and text of the
    // new message already announced.
    for (std::int32_t id :
        { TSmsProp::RxDate, TSmsProp::RxAdd, TSmsProp::RxInfo, TSmsProp::RxCount, TSmsProp::RxReady })
        ChangedById(id);
    return true;
}

// A tick either follows the current message or tries to hand over a new one, never both: after one
// ends, the next goes at the following tick at the earliest.
void TNodRessScriptSMS::Process()
{
    // TakeInput stands first so that an acknowledgement given with no message shown is used up
    // too, and cannot dismiss the next message. Only RxReady falls; sender, date and text stay
    // readable.
    if (TakeInput(TSmsProp::RxAck) && m_rxReady) {
        m_rxReady = false;
        ChangedById(TSmsProp::RxReady);
    }
    // The request outlives the input, which is already false again. Several requests made before
    // the hand-over merge into one; one made during a transmission waits for its end.
    if (TakeInput(TSmsProp::TxSend)) m_sendRequest = true;

    TNodNetU* network = Network();
    if (m_handle != 0) {
        // Without its network the handle means nothing, so it is dropped with no release and no
        // result: TxAck and TxNak both stay false.
        if (network == nullptr) {
            m_handle = 0;
        } else {
            // GetSMSState takes the handle by reference; the copy keeps m_handle intact for
            // ReleaseSMS below.
            std::uint32_t handle = m_handle;
            TSendState state = network->GetSMSState(handle);
            // Only an unfinished state can time out. Handed over at uptime 100, a message still in
            // Sending at 160 becomes TimeOut and ends with TxNak, while one found Sent at 160
            // counts as sent.
            if ((state == TSendState::ToSend || state == TSendState::Sending) && Uptime() >= m_txDeadline)
                state = TSendState::TimeOut;
            if (state != TSendState::ToSend && state != TSendState::Sending) {
                network->ReleaseSMS(m_handle);
                m_handle = 0;
                if (state == TSendState::Sent && m_txCount < kCountMax) {
                    ++m_txCount;
                    ChangedById(TSmsProp::TxCount);
                }
                SetOutcome(state == TSendState::Sent, state != TSendState::Sent);
            }
        }
    } else if (m_sendRequest) {
        // A request that cannot be served is dropped, not kept, and the last result stays shown.
        // With TxMax 3 the request is dropped once TxCount is 3; failed messages do not count
        // towards it.
        if (network == nullptr || (m_txMax != 0 && m_txCount >= m_txMax)) {
            m_sendRequest = false;
        } else {
            // The previous result is cleared as soon as the new request is tried, even if the
            // modem cannot take it yet.
            SetOutcome(false, false);
            if (network->CanSendSMS()) {
                SmsRecord record;
                record.sendState = TSendState::ToSend;
                record.time = Now();
                // Number and text are read at the hand-over, not when TxSend was set, so a change
                // made while waiting for the modem is what goes out.
                record.SetNumber(InputText(TSmsProp::TxAdd));
                record.SetText(InputText(TSmsProp::TxInfo));
                m_handle = network->SendSMS(record);
                // A zero handle means the network did not take the message: the request stays and
                // is tried again at the next tick. The deadline runs from the hand-over, so
                // waiting for the modem has no time limit.
                if (m_handle != 0) {
                    m_sendRequest = false;
                    m_txDeadline = Uptime() + kTxSeconds;
                }
            }
        }
    }
    // TxBusy is computed from m_handle, so the last announced value is kept apart to announce
    // changes only.
    const bool busy = m_handle != 0;
    if (busy != m_txBusyShown) {
        m_txBusyShown = busy;
        ChangedById(TSmsProp::TxBusy);
    }
}

// ---- page ------------------------------------------------------------------------------------------------

void TNodRessScriptSMS::WriteParameters(THTMLPage& html)
{
    if (TNod* net = ChildById(TSmsProp::Net))
        WriteNetSelect(html, kTextGsmNetwork, *net, TNodNetU::StaticClass(), false);
    html.WriteSectionRow("SMS reception");
    html.WriteNodValueRow("Filtering of sender by address", 20, "", ChildById(TSmsProp::RxFilter), true, false);
    html.WriteSectionRow("SMS transmission");
    html.WriteNodValueRow("Maximum number of transmissions", 10, "", ChildById(TSmsProp::TxMax), true, false);
}

void TNodRessScriptSMS::WriteHTMLPage(THTMLPage& html)
{
    const bool installer = html.UserLevel() >= kInstallerLevel;
    int tab = html.PageMode();
    // Below installer level the tab asked for is ignored, and an unknown number falls back to the
    // status tab as well.
    if (!installer || tab < kTabStatus || tab > kTabStatistics) tab = kTabStatus;
    (void)html.ProcessPostedForm();

    const std::string title = TNod::ClassCaption(Class()) + " \"" + GetName() + "\"";
    html.PageBegin(title, 0);
    // The tool bar's "Script..." opens the task's page, as on every script resource.
    WriteScriptButton(html);
    if (installer && TaskNod() != nullptr)
        html.FormBeginHeader(title, 0, THeaderButtons(), tab, this);
    else
        html.FormBeginPlain(title, this, 0, tab);
    html.TabStripBegin();
    html.WriteNodTab("Status", this, 0, "", kTabStatus);
    if (installer) {
        html.WriteNodTab("Parameters", this, 0, "", kTabParameters);
        html.WriteNodTab("Statistics", this, 0, "", kTabStatistics);
    }
    html.TabStripEndForm(250);
    switch (tab) {
    case kTabParameters:
        WriteParameters(html);
        break;
    case kTabStatistics:
        html.WriteSectionRow("Meter");
        html.WriteNodValueRow("Received SMS Count", 10, "", ChildById(TSmsProp::RxCount), true, false);
        html.WriteNodValueRow("Transmitted SMS Count", 10, "", ChildById(TSmsProp::TxCount), true, false);
        break;
    default: {
        const TNodNetU* network = Network();
        html.WriteTextRow("GSM network", network != nullptr ? network->GetCaption() : std::string("---"));
        html.WriteSectionRow("SMS reception");
        html.WriteTextRow("Message waiting", m_rxReady ? "Yes" : "No");
        html.WriteTextRow("Sender", m_rxAdd);
        html.WriteTextRow("Date", m_rxDate);
        html.WriteTextRow("Text", m_rxInfo);
        html.WriteSectionRow("SMS transmission");
        html.WriteTextRow("Transmission in progress", m_handle != 0 ? "Yes" : "No");
        // The dashes stand for no result: nothing sent since the start, a transmission under way,
        // or one whose network disappeared.
        html.WriteTextRow("Last transmission", m_txAck ? "Sent" : m_txNak ? "Failed" : "---");
        break;
    }
    }
    html.PageEnd();
}

void RegisterScriptSMSClass(TNodClassRegistry& registry) { registry.Register(TNodRessScriptSMS::StaticClass()); }
