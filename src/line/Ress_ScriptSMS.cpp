#include "line/Ress_ScriptSMS.h"

#include "comm/Net.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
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

// Transmit states of the modem network (see its SMS operations).
constexpr std::uint8_t kStateToSend = 1;
constexpr std::uint8_t kStateSending = 2;
constexpr std::uint8_t kStateSent = 3;
constexpr std::uint8_t kStateTimeOut = 4;

bool IsGsmKind(std::uint8_t kind) { return kind == 1 || kind == 3 || kind == 5; }

std::string WithoutBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

} // namespace

bool SmsFilterAccepts(std::string_view filter, std::string_view address)
{
    const std::string sender = WithoutBlanks(address).substr(0, SmsRecord::kNumberMax);
    return sender.size() >= filter.size() && std::string_view(sender).ends_with(filter);
}

const TNodClass& TNodRessScriptSMS::StaticClass()
{
    static const TNodClass cls { "TNodRessScriptSMS", &TNodRessScript::StaticClass(),
        ClassInfo(0, 309, kIconSms, kTextScriptSMSCaption), &MakeNod<TNodRessScriptSMS> };
    return cls;
}

void TNodRessScriptSMS::StateChanged(TNodCommand kind)
{
    TNodRessScript::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        if (auto* alias = AddProp(TSmsProp::Net, TNodAlias::StaticClass(), kFlagsSaved, 0))
            alias->As<TNodAlias>()->SetTargetClass(TNodNetU::StaticClass());
        (void)AddProp(TSmsProp::RxFilter, TNodPropVirtualString::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TSmsProp::TxMax, TNodPropVirtualLong::StaticClass(), kFlagsSaved, 0);
        struct TIORow {
            std::int32_t id;
            const TNodClass& cls;
        };
        const TIORow rows[] = {
            { TSmsProp::RxAck, TNodPropIOInBoolean::StaticClass() },
            { TSmsProp::RxReady, TNodPropIOOutVirtualDigital::StaticClass() },
            { TSmsProp::RxAdd, TNodPropIOOutVirtualString::StaticClass() },
            { TSmsProp::RxInfo, TNodPropIOOutVirtualString::StaticClass() },
            { TSmsProp::RxDate, TNodPropIOOutVirtualString::StaticClass() },
            { TSmsProp::RxCount, TNodPropIOOutVirtualInteger::StaticClass() },
            { TSmsProp::TxAdd, TNodPropIOInString::StaticClass() },
            { TSmsProp::TxInfo, TNodPropIOInString::StaticClass() },
            { TSmsProp::TxSend, TNodPropIOInBoolean::StaticClass() },
            { TSmsProp::TxCount, TNodPropIOOutVirtualInteger::StaticClass() },
            { TSmsProp::TxBusy, TNodPropIOOutVirtualDigital::StaticClass() },
            { TSmsProp::TxAck, TNodPropIOOutVirtualDigital::StaticClass() },
            { TSmsProp::TxNak, TNodPropIOOutVirtualDigital::StaticClass() },
        };
        std::int16_t position = 0;
        for (const TIORow& row : rows)
            (void)NodDeclareIOByName(*this, row.id, row.cls, GetPropName(row.id), true, 1, position++);
        break;
    }
    case TNodCommand::Start:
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

std::string TNodRessScriptSMS::GetPropName(std::int32_t id) const
{
    switch (id) {
    case TSmsProp::Net:
        return "Net";
    case TSmsProp::RxFilter:
        return "RxFilter";
    case TSmsProp::RxAck:
        return "RxAck";
    case TSmsProp::RxReady:
        return "RxReady";
    case TSmsProp::RxAdd:
        return "RxAdd";
    case TSmsProp::RxInfo:
        return "RxInfo";
    case TSmsProp::RxDate:
        return "RxDate";
    case TSmsProp::RxCount:
        return "RxCount";
    case TSmsProp::TxAdd:
        return "TxAdd";
    case TSmsProp::TxInfo:
        return "TxInfo";
    case TSmsProp::TxSend:
        return "TxSend";
    case TSmsProp::TxCount:
        return "TxCount";
    case TSmsProp::TxBusy:
        return "TxBusy";
    case TSmsProp::TxAck:
        return "TxAck";
    case TSmsProp::TxNak:
        return "TxNak";
    case TSmsProp::TxMax:
        return "TxMax";
    default:
        return TNodRessScript::GetPropName(id);
    }
}

bool TNodRessScriptSMS::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TSmsProp::RxFilter:
        QodSetString(value, m_rxFilter);
        return true;
    case TSmsProp::RxReady:
        QodSetBool(value, m_rxReady);
        return true;
    case TSmsProp::RxAdd:
        QodSetString(value, m_rxAdd);
        return true;
    case TSmsProp::RxInfo:
        QodSetString(value, m_rxInfo);
        return true;
    case TSmsProp::RxDate:
        QodSetString(value, m_rxDate);
        return true;
    case TSmsProp::RxCount:
        QodSetLong(value, m_rxCount);
        return true;
    case TSmsProp::TxCount:
        QodSetLong(value, m_txCount);
        return true;
    case TSmsProp::TxBusy:
        QodSetBool(value, m_handle != 0);
        return true;
    case TSmsProp::TxAck:
        QodSetBool(value, m_txAck);
        return true;
    case TSmsProp::TxNak:
        QodSetBool(value, m_txNak);
        return true;
    case TSmsProp::TxMax:
        QodSetLong(value, m_txMax);
        return true;
    default:
        return TNodRessScript::GetPropValue(id, value);
    }
}

bool TNodRessScriptSMS::SetPropValue(std::int32_t id, const QodValue& value)
{
    switch (id) {
    case TSmsProp::RxFilter:
        m_rxFilter = WithoutBlanks(QodValueToText(value)).substr(0, kFilterMax);
        ChangedById(id);
        return true;
    case TSmsProp::RxCount:
        m_rxCount = std::clamp(QodGetLong(value), 0, kCountMax);
        ChangedById(id);
        return true;
    case TSmsProp::TxCount:
        m_txCount = std::clamp(QodGetLong(value), 0, kCountMax);
        ChangedById(id);
        return true;
    case TSmsProp::TxMax:
        m_txMax = std::clamp(QodGetLong(value), 0, kCountMax);
        ChangedById(id);
        return true;
    default:
        return TNodRessScript::SetPropValue(id, value);
    }
}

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

bool TNodRessScriptSMS::TakeInput(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(ChildById(id));
    if (input == nullptr || !input->Read()) return false;
    QodValue value;
    QodSetBool(value, false);
    (void)input->SetValue(value);
    return true;
}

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

bool TNodRessScriptSMS::TakeMessage(const SmsRecord& record)
{
    if (m_rxReady || record.time == 0 || !SmsFilterAccepts(m_rxFilter, record.number)) return false;
    m_rxDate = SecondsToText(record.time, 8);
    m_rxAdd = record.number.substr(0, SmsRecord::kNumberMax);
    m_rxInfo = record.text.substr(0, SmsRecord::kTextMax);
    if (m_rxCount < kCountMax) ++m_rxCount;
    m_rxReady = true;
    for (std::int32_t id :
        { TSmsProp::RxDate, TSmsProp::RxAdd, TSmsProp::RxInfo, TSmsProp::RxCount, TSmsProp::RxReady })
        ChangedById(id);
    return true;
}

void TNodRessScriptSMS::Process()
{
    if (TakeInput(TSmsProp::RxAck) && m_rxReady) {
        m_rxReady = false;
        ChangedById(TSmsProp::RxReady);
    }
    if (TakeInput(TSmsProp::TxSend)) m_sendRequest = true;

    TNodNetU* network = Network();
    if (m_handle != 0) {
        if (network == nullptr) {
            m_handle = 0;
        } else {
            std::uint32_t handle = m_handle;
            std::uint8_t state = network->GetSMSState(handle);
            if ((state == kStateToSend || state == kStateSending) && Uptime() >= m_txDeadline) state = kStateTimeOut;
            if (state != kStateToSend && state != kStateSending) {
                network->ReleaseSMS(m_handle);
                m_handle = 0;
                if (state == kStateSent && m_txCount < kCountMax) {
                    ++m_txCount;
                    ChangedById(TSmsProp::TxCount);
                }
                SetOutcome(state == kStateSent, state != kStateSent);
            }
        }
    } else if (m_sendRequest) {
        if (network == nullptr || (m_txMax != 0 && m_txCount >= m_txMax)) {
            m_sendRequest = false;
        } else {
            SetOutcome(false, false);
            if (network->CanSendSMS()) {
                SmsRecord record;
                record.sendState = kStateToSend;
                record.time = Now();
                record.SetNumber(InputText(TSmsProp::TxAdd));
                record.SetText(InputText(TSmsProp::TxInfo));
                m_handle = network->SendSMS(record);
                if (m_handle != 0) {
                    m_sendRequest = false;
                    m_txDeadline = Uptime() + kTxSeconds;
                }
            }
        }
    }
    const bool busy = m_handle != 0;
    if (busy != m_txBusyShown) {
        m_txBusyShown = busy;
        ChangedById(TSmsProp::TxBusy);
    }
}

// ---- page ------------------------------------------------------------------------------------------------

void TNodRessScriptSMS::WriteParameters()
{
    THTMLBuffer* html = HTMLCurrent();
    if (TNod* net = ChildById(TSmsProp::Net)) WriteNetSelect(kTextGsmNetwork, *net, TNodNetU::StaticClass(), false);
    html->WriteSectionRow("SMS reception");
    html->WriteNodValueRow("Filtering of sender by address", 20, "", ChildById(TSmsProp::RxFilter), true, false);
    html->WriteSectionRow("SMS transmission");
    html->WriteNodValueRow("Maximum number of transmissions", 10, "", ChildById(TSmsProp::TxMax), true, false);
}

void TNodRessScriptSMS::WriteHTMLPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    const bool installer = html->UserLevel() >= kInstallerLevel;
    int tab = html->PageMode();
    if (!installer || tab < kTabStatus || tab > kTabStatistics) tab = kTabStatus;
    (void)html->ProcessPostedForm();

    const std::string title = TNod::ClassCaption(Class()) + " \"" + GetName() + "\"";
    html->PageBegin(title, 0);
    // The tool bar's "Script..." opens the task's page, as on every script resource.
    WriteScriptButton();
    if (installer && TaskNod() != nullptr)
        html->FormBeginHeader(title, 0, THeaderButtons(), tab, this);
    else
        html->FormBeginPlain(title, this, 0, tab);
    html->TabStripBegin();
    html->WriteNodTab("Status", this, 0, "", kTabStatus);
    if (installer) {
        html->WriteNodTab("Parameters", this, 0, "", kTabParameters);
        html->WriteNodTab("Statistics", this, 0, "", kTabStatistics);
    }
    html->TabStripEndForm(250);
    switch (tab) {
    case kTabParameters:
        WriteParameters();
        break;
    case kTabStatistics:
        html->WriteSectionRow("Meter");
        html->WriteNodValueRow("Received SMS Count", 10, "", ChildById(TSmsProp::RxCount), true, false);
        html->WriteNodValueRow("Transmitted SMS Count", 10, "", ChildById(TSmsProp::TxCount), true, false);
        break;
    default: {
        const TNodNetU* network = Network();
        html->WriteTextRow("GSM network", network != nullptr ? network->GetCaption() : std::string("---"));
        html->WriteSectionRow("SMS reception");
        html->WriteTextRow("Message waiting", m_rxReady ? "Yes" : "No");
        html->WriteTextRow("Sender", m_rxAdd);
        html->WriteTextRow("Date", m_rxDate);
        html->WriteTextRow("Text", m_rxInfo);
        html->WriteSectionRow("SMS transmission");
        html->WriteTextRow("Transmission in progress", m_handle != 0 ? "Yes" : "No");
        html->WriteTextRow("Last transmission", m_txAck ? "Sent" : m_txNak ? "Failed" : "---");
        break;
    }
    }
    html->PageEnd();
}

void RegisterScriptSMSClass(TNodClassRegistry& registry) { registry.Register(TNodRessScriptSMS::StaticClass()); }
