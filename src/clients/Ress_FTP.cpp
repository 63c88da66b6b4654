#include "clients/Ress_FTP.h"

#include "comm/NodSecret.h"
#include "html/HTMLBuffer.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/K2QIL.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7; // 183

std::string NameOfNode(TNod& node)
{
    if (auto* web = node.As<TNodForWEB>()) {
        // A file that goes out clears its error mark: it is the one the server will have.
        if (auto* file = node.As<TNodWEBFile>()) file->SetErrorCode(0);
        return NodText::Cut(web->GetWebName(), 255);
    }
    return NodText::Cut(node.GetDisplayName(), 255);
}

} // namespace

const TNodClass& TNodRessFTP::StaticClass()
{
    static const TNodClass cls { "TNodRessFTP", &TNodFolder::StaticClass(), ClassInfoDefault(0, 0), nullptr };
    return cls;
}

TNodRessFTP::~TNodRessFTP() { DropSequence(); }

void TNodRessFTP::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        struct TIORow {
            std::int32_t id;
            const TNodClass& cls;
            std::int16_t position;
        };
        const TIORow rows[] = {
            { TFtpRessProp::Send, TNodPropIOInBoolean::StaticClass(), 6 },
            { TFtpRessProp::Refresh, TNodPropIOInBoolean::StaticClass(), 10 },
            { TFtpRessProp::Receiv, TNodPropIOInBoolean::StaticClass(), 8 },
            { TFtpRessProp::Abort, TNodPropIOInBoolean::StaticClass(), 12 },
            { TFtpRessProp::Action, TNodPropIOOutVirtualInteger::StaticClass(), 6 },
            { TFtpRessProp::Status, TNodPropIOOutVirtualInteger::StaticClass(), 8 },
            { TFtpRessProp::Error, TNodPropIOOutVirtualInteger::StaticClass(), 10 },
        };
        for (const TIORow& row : rows) {
            const bool receiveOnly = row.id == TFtpRessProp::Refresh || row.id == TFtpRessProp::Receiv;
            if (receiveOnly && !HasReceive()) continue;
            (void)NodDeclareIOByName(*this, row.id, row.cls, GetPropName(row.id), true, 1, row.position);
        }
        (void)AddProp(TFtpRessProp::Login, TNodPropStr127::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TFtpRessProp::PSW, TNodPropStr63::StaticClass(), kFlagsSaved, 0);
        if (TNod* alias = AddProp(TFtpRessProp::Connexion, TNodAlias::StaticClass(), kFlagsSaved, 0))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        if (TNod* alias = AddProp(TFtpRessProp::HoteRoot, TNodAlias::StaticClass(), kFlagsSaved, 0)) {
            if (!HasReceive()) alias->As<TNodAlias>()->SetTargetClass(TNodSet::StaticClass());
        }
        (void)AddProp(TFtpRessProp::PeerRoot, TNodPropStr127::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TFtpRessProp::EventOk, TNodPropBoolean::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TFtpRessProp::EventError, TNodPropBoolean::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TFtpRessProp::Active, TNodPropBoolean::StaticClass(), kFlagsSaved, 0);
        break;
    }
    case TNodCommand::Start:
        SetAction(TFtpAction::None);
        SetStatusByte(0);
        SetError(TStatus::Ok);
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Process();
        break;
    case TNodCommand::Stop:
        if (m_sequence != nullptr) m_sequence->ClearList();
        EndSession(Connexion(), TStatus::Abort);
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        DropSequence();
        break;
    default:
        break;
    }
}

std::string TNodRessFTP::GetPropName(std::int32_t id) const
{
    switch (id) {
    case TFtpRessProp::Send:
        return "Send";
    case TFtpRessProp::Refresh:
        return "Refresh";
    case TFtpRessProp::Receiv:
        return "Receiv";
    case TFtpRessProp::Abort:
        return "Abort";
    case TFtpRessProp::Action:
        return "Action";
    case TFtpRessProp::Status:
        return "Status";
    case TFtpRessProp::Error:
        return "Error";
    case TFtpRessProp::Login:
        return "Login";
    case TFtpRessProp::PSW:
        return "PSW";
    case TFtpRessProp::Connexion:
        return "Connexion";
    case TFtpRessProp::HoteRoot:
        return "HoteRoot";
    case TFtpRessProp::PeerRoot:
        return "PeerRoot";
    case TFtpRessProp::EventOk:
        return "EventOk";
    case TFtpRessProp::EventError:
        return "EventError";
    case TFtpRessProp::Active:
        return "Active";
    default:
        return TNodFolder::GetPropName(id);
    }
}

bool TNodRessFTP::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TFtpRessProp::Action:
        QodSetLong(value, static_cast<std::int32_t>(m_action));
        return true;
    case TFtpRessProp::Status:
        QodSetLong(value, m_status);
        return true;
    case TFtpRessProp::Error:
        QodSetLong(value, StatusCode(m_error));
        return true;
    default:
        return TNodFolder::GetPropValue(id, value);
    }
}

bool TNodRessFTP::SetPropValue(std::int32_t id, const QodValue& value)
{
    switch (id) {
    case TFtpRessProp::Action:
        SetAction(static_cast<TFtpAction>(std::clamp<std::int32_t>(QodGetLong(value), 0, 4)));
        return true;
    case TFtpRessProp::Status:
    case TFtpRessProp::Error:
        // Read-only outputs: what the session says, not what a writer would like.
        return false;
    default:
        return TNodFolder::SetPropValue(id, value);
    }
}

bool TNodRessFTP::InputTrue(TNod& node) const
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(&node);
    return input != nullptr && input->Read();
}

void TNodRessFTP::PropChanged(TNod& node)
{
    if (node.Parent() == this && &node != this) {
        switch (node.ID()) {
        case TFtpRessProp::Send:
            if (InputTrue(node)) StartAction(TFtpAction::Send);
            return;
        case TFtpRessProp::Refresh:
            if (InputTrue(node)) StartAction(TFtpAction::Reload);
            return;
        case TFtpRessProp::Receiv:
            if (InputTrue(node)) StartAction(TFtpAction::Receive);
            return;
        case TFtpRessProp::Abort:
            if (InputTrue(node)) StartAction(TFtpAction::Abort);
            return;
        default:
            break;
        }
    }
    TNodFolder::PropChanged(node);
}

TNodConnexion* TNodRessFTP::Connexion()
{
    TNod* target = AliasFinalTarget(ChildById(TFtpRessProp::Connexion));
    return target != nullptr ? target->As<TNodConnexionTCP>() : nullptr;
}

TNod* TNodRessFTP::HoteRoot() { return AliasFinalTarget(ChildById(TFtpRessProp::HoteRoot)); }

void TNodRessFTP::StartAction(TFtpAction action)
{
    if (action == TFtpAction::Abort) {
        if (m_action != TFtpAction::None) {
            SetAction(TFtpAction::None);
            EndSession(Connexion(), TStatus::Abort);
        }
        DropSequence();
        return;
    }
    if (action == TFtpAction::None || m_action != TFtpAction::None) return;
    if (action == TFtpAction::Receive && !HasReceive()) return;
    DropSequence();
    TNodConnexion* connection = Connexion();
    TNod* local = HoteRoot();
    if (connection == nullptr || local == nullptr) return;
    auto sequence = std::make_unique<TFTPCustomSeq>(this, local->GetRootPath(), GetPropText(TFtpRessProp::PeerRoot),
        GetPropText(TFtpRessProp::PSW), GetPropText(TFtpRessProp::Login), action);
    sequence->SetActive(GetPropBool(TFtpRessProp::Active));
    if (action != TFtpAction::Receive) {
        FillList(*sequence, *local);
        if (sequence->FileCount() == 0) return;
    }
    m_sequence = std::move(sequence);
    SetAction(action);
}

void TNodRessFTP::Process()
{
    if (m_sessionOpen || m_sequence == nullptr) return;
    TNodConnexion* connection = Connexion();
    if (connection == nullptr || m_openCount > 2) {
        // Sessions that open and never report: the files are dropped and the next session ends at once.
        m_sequence->ClearList();
        m_openCount = 0;
        if (connection == nullptr) return;
    }
    if (connection->HasCallback() && m_callbackOn != connection) return; // another user's conversation
    if (connection->Status() != TRunState::Stop) return;
    m_callbackOn = connection;
    connection->SetCallback(
        [this](TNodConnexion& c, TNetSocket&, TSocketReport& report, TSocketEvent kind) { OnSession(c, report, kind); },
        CallbackCode());
    SetStatusByte(1);
    connection->SetStatus(TRunState::Start);
    if (connection->Status() == TRunState::Stop && !m_sessionOpen && m_sequence != nullptr) {
        // The line could not even be asked for: the action ends here.
        (void)connection->ClearCallback(CallbackCode());
        m_callbackOn = nullptr;
        DropSequence();
        SetError(TStatus::NoConnexion);
        SetStatusByte(0);
        SetAction(TFtpAction::None);
    }
}

void TNodRessFTP::OnSession(TNodConnexion& connection, TSocketReport& report, TSocketEvent kind)
{
    switch (kind) {
    case TSocketEvent::Opened:
        m_sessionOpen = true;
        report.Object = m_sequence.get();
        if (m_openCount < 0xFFFF) ++m_openCount;
        m_lastOpen = NowLocal();
        SetError(TStatus::Wait);
        SetStatusByte(1);
        return;
    case TSocketEvent::Running:
    case TSocketEvent::DataRequest:
        if (kind == TSocketEvent::DataRequest) m_openCount = 0;
        SetStatusByte(2);
        return;
    case TSocketEvent::Closed: {
        report.Object = nullptr;
        (void)connection.ClearCallback(CallbackCode());
        m_callbackOn = nullptr;
        m_sessionOpen = false;
        // A sequence that came to its end says how it went; a session that ended before is a lost line.
        TStatus error = TStatus::NoConnexion;
        if (m_sequence == nullptr)
            error = TStatus::Ok;
        else if (m_status == 2 && m_sequence->Step() == TFTPCustomSeq::TStep::End)
            error = m_sequence->Result();
        m_sequence.reset();
        SetError(error);
        SetStatusByte(0);
        SetAction(TFtpAction::None);
        return;
    }
    }
}

void TNodRessFTP::DropSequence()
{
    if (m_sequence == nullptr) return;
    // The socket borrows the sequence through its report: it lets go first.
    if (TNodConnexion* connection = Connexion()) {
        if (TNetSocket* socket = connection->Socket(); socket != nullptr && socket->Report().Object == m_sequence.get())
            socket->Report().Object = nullptr;
    }
    m_sequence.reset();
}

void TNodRessFTP::EndSession(TNodConnexion* connection, TStatus reason)
{
    if (connection != nullptr && connection == m_callbackOn && connection->ClearCallback(CallbackCode())) {
        m_callbackOn = nullptr;
        if (TNetSocket* socket = connection->Socket(); socket != nullptr && socket->Report().Object == m_sequence.get())
            socket->Report().Object = nullptr;
        connection->Close(reason);
    }
    m_callbackOn = nullptr;
    m_sessionOpen = false;
    SetStatusByte(0);
}

void TNodRessFTP::SetAction(TFtpAction action)
{
    if (m_action == action) return;
    m_action = action;
    ChangedById(TFtpRessProp::Action);
}

void TNodRessFTP::SetStatusByte(std::uint8_t status)
{
    if (m_status == status) return;
    m_status = status;
    ChangedById(TFtpRessProp::Status);
}

void TNodRessFTP::SetError(TStatus error)
{
    if (m_error == error) return;
    m_error = error;
    ChangedById(TFtpRessProp::Error);
}

std::string TNodRessFTP::ValueText() const
{
    if (m_error == TStatus::Ok || m_error == TStatus::End) {
        if (m_lastOpen == 0) return "---";
        return "Transfer successful (" + DateToText(SecondsToDate(m_lastOpen), 2) + ")";
    }
    if (m_error == TStatus::Wait) return "Transfer in process";
    return "Transfer failure: " + StatusText(m_error);
}

// ---- pages ---------------------------------------------------------------------------------------------

void TNodRessFTP::WriteHTMLPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    const std::uint8_t level = html->UserLevel();
    std::int32_t tab = html->PageMode() == kFtpParameterPage && level >= 3 ? kFtpParameterPage : kFtpActionPage;
    // Posted fields reach the properties each at its own write level; the buttons are posted commands.
    const int code = html->ProcessPostedForm();
    if (tab == kFtpActionPage && html->IsPostRequest() && level >= 2) {
        switch (code) {
        case TFtpCommandCode::Send:
            StartAction(TFtpAction::Send);
            break;
        case TFtpCommandCode::Receive:
            StartAction(TFtpAction::Receive);
            break;
        case TFtpCommandCode::Reload:
            StartAction(TFtpAction::Reload);
            break;
        case TFtpCommandCode::Stop:
            StartAction(TFtpAction::Abort);
            break;
        default:
            break;
        }
    }
    html->PageBegin(GetCaption(), 0);
    html->FormBeginPlain(GetCaption(), this, 0, tab);
    html->TabStripBegin();
    html->WriteNodTab(GetName(), this, 0, "", kFtpActionPage);
    if (level >= 3) html->WriteNodTab("Parameters", this, 0, "", kFtpParameterPage);
    html->TabStripEndForm(300);
    if (tab == kFtpParameterPage)
        WriteParameterTab();
    else
        WriteActionTab();
    html->PageEnd();
}

void TNodRessFTP::WriteActionTab()
{
    THTMLBuffer* html = HTMLCurrent();
    const bool faulty = m_error != TStatus::Ok && m_error != TStatus::Wait && m_error != TStatus::End;
    html->FieldRowBegin("Status:");
    if (faulty) html->Tag("<span class=\"fault\" style=\"border:1px solid red;padding:1px 4px;color:#b00000\">");
    html->Text(ValueText());
    if (faulty) html->Tag("</span>");
    html->FieldRowEnd();
    html->WriteSeparatorRow();
    if (html->UserLevel() < 2) return;
    html->WriteButtonRow("", "Send the files", 150, TFtpCommandCode::Send);
    if (HasReceive()) {
        html->WriteButtonRow("", "Receive the files", 150, TFtpCommandCode::Receive);
        html->WriteButtonRow("", "Reload the files", 150, TFtpCommandCode::Reload);
    }
    html->WriteButtonRow("", "Stop", 150, TFtpCommandCode::Stop);
}

void TNodRessFTP::WriteParameterTab()
{
    THTMLBuffer* html = HTMLCurrent();
    html->WriteSectionRow("Communication");
    if (TNod* alias = ChildById(TFtpRessProp::Connexion))
        WriteConnexionSelect(kTextFtpConnection, *alias, TProtocolSet { kProtocolFTP }, TNodConnexion::StaticClass(),
            TCnxKindSet { 1u << static_cast<unsigned>(TCnxKind::Customer) });
    html->WriteSectionRow("Access rights to FTP server");
    html->WriteNodValueRow("User", 40, "", ChildById(TFtpRessProp::Login), true, false);
    html->WriteNodValueRow("Password", 20, "", ChildById(TFtpRessProp::PSW), true, true);
    html->WriteSectionRow("Data");
    html->WriteNodValueRow(
        HasReceive() ? "Folder in v@xo" : "Set in v@xo", 50, "", ChildById(TFtpRessProp::HoteRoot), true, false);
    html->WriteNodValueRow("Folder in server", 50, "", ChildById(TFtpRessProp::PeerRoot), true, false);
    html->WriteNodCheckBoxRow("Active data links (PORT)", true, ChildById(TFtpRessProp::Active));
    html->WriteSectionRow("Event");
    html->WriteNodCheckBoxRow("If transfer successful", true, ChildById(TFtpRessProp::EventOk));
    html->WriteNodCheckBoxRow("If transfer failure", true, ChildById(TFtpRessProp::EventError));
    html->WriteButtonRow("", "Validate", 100, 1);
}

// ---- FTP Folder -----------------------------------------------------------------------------------------

const TNodClass& TNodRessFTPFolder::StaticClass()
{
    static const TNodClass cls { "TNodRessFTPFolder", &TNodRessFTP::StaticClass(),
        ClassInfo(0, 353, kDefaultIcon, kTextFtpFolderCaption), &MakeNod<TNodRessFTPFolder> };
    return cls;
}

void TNodRessFTPFolder::FillList(TFTPCustomSeq& sequence, TNod& local)
{
    for (TNod* child = local.FirstChild(); child != nullptr; child = child->NextSibling()) {
        // The name property of a web folder is no file of its own.
        if (local.As<TNodForWEB>() != nullptr && child->As<TNodPropVirtual>() != nullptr) continue;
        // A password or a PIN is no file to send.
        if (NodIsSecret(*child)) continue;
        if (!sequence.AddFile({ NameOfNode(*child), child->GetRootPath() })) break;
    }
}

// ---- FTP Set --------------------------------------------------------------------------------------------

const TNodClass& TNodRessFTPSet::StaticClass()
{
    static const TNodClass cls { "TNodRessFTPSet", &TNodRessFTP::StaticClass(),
        ClassInfo(0, 354, kDefaultIcon, kTextFtpSetCaption), &MakeNod<TNodRessFTPSet> };
    return cls;
}

void TNodRessFTPSet::FillList(TFTPCustomSeq& sequence, TNod& local)
{
    auto* set = local.As<TNodSet>();
    if (set == nullptr) return;
    for (TNod* member : set->Members())
        if (member != nullptr && !NodIsSecret(*member)
            && !sequence.AddFile({ NameOfNode(*member), member->GetRootPath() }))
            break;
}

void RegisterFtpResourceClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessFTPFolder::StaticClass());
    registry.Register(TNodRessFTPSet::StaticClass());
}
