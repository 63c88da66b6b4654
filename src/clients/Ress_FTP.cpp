/*
 * Copies files between the node tree and a remote FTP server, for a local folder or a set.
 * StartAction, reached from the inputs or the page buttons, checks the request and builds the
 * sequence that describes the transfer, but opens nothing. A later tick runs Process, which
 * installs a callback on the connection and starts it; from then on OnSession moves the status,
 * lends the sequence to the socket and ends the action with its result. The resource owns the
 * sequence, so the socket's report must let go of it before it is freed. An action other than None
 * blocks a new one.
 */
#include "clients/Ress_FTP.h"

#include "comm/NodSecret.h"
#include "html/HTMLBuffer.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"
#include "web/K2QIL.h"
#include "web/WEB_HTMLExplore.h"

#include <algorithm>

namespace {

// Shared by the parameters from Login to Active, so that they are declared alike; the inputs and
// outputs pass 0 instead.
constexpr std::uint8_t kFlagsSaved = 0xB7; // 183

// Gives the name a node is listed under: the web name for a web node, the display name for others.
// It is more than a getter, since it also resets a web file's error code. FillList calls it for a
// send and for a reload, so the reset comes while the list is built, before a session opens.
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

// The inputs and outputs first (Refresh and Receiv only where the resource receives), then the parameters.
constinit const TNodPropDecl TNodRessFTP::kProps[] = {
    NodProp(TFtpRessProp::Send, "Send", TNodPropIOInBoolean::StaticClass, 0).Io(6),
    NodProp(TFtpRessProp::Refresh, "Refresh", TNodPropIOInBoolean::StaticClass, 0)
        .Io(10)
        .When<&TNodRessFTP::HasReceive>(),
    NodProp(TFtpRessProp::Receiv, "Receiv", TNodPropIOInBoolean::StaticClass, 0).Io(8).When<&TNodRessFTP::HasReceive>(),
    NodProp(TFtpRessProp::Abort, "Abort", TNodPropIOInBoolean::StaticClass, 0).Io(12),
    NodProp(TFtpRessProp::Action, "Action", TNodPropIOOutVirtualInteger::StaticClass, 0)
        .Io(6)
        .Get<&TNodRessFTP::ActionNumber>()
        .Set<&TNodRessFTP::WriteAction>(),
    // Read-only outputs: what the session says, not what a writer would like.
    NodProp(TFtpRessProp::Status, "Status", TNodPropIOOutVirtualInteger::StaticClass, 0)
        .Io(8)
        .Get<&TNodRessFTP::StatusNumber>(),
    NodProp(TFtpRessProp::Error, "Error", TNodPropIOOutVirtualInteger::StaticClass, 0)
        .Io(10)
        .Get<&TNodRessFTP::ErrorNumber>(),
    NodProp(TFtpRessProp::Login, "Login", TNodPropStr127::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::PSW, "PSW", TNodPropStr63::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::Connexion, "Connexion", TNodAlias::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::HoteRoot, "HoteRoot", TNodAlias::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::PeerRoot, "PeerRoot", TNodPropStr127::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::EventOk, "EventOk", TNodPropBoolean::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::EventError, "EventError", TNodPropBoolean::StaticClass, kFlagsSaved),
    NodProp(TFtpRessProp::Active, "Active", TNodPropBoolean::StaticClass, kFlagsSaved),
};
// FillList is pure virtual, so this class serves as a base only; the folder and set classes supply
// the list and are the ones registered.
DORVAN_NOD_CLASS_DEF(TNodRessFTP, TNodFolder, ClassInfoDefault(0, 0))

TNodRessFTP::~TNodRessFTP() { DropSequence(); }

// Ties the transfers to the life of the node. Ticks run from Start to Stop, and without them an
// accepted action would keep its sequence and never open a session.
void TNodRessFTP::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        if (TNod* alias = ChildById(TFtpRessProp::Connexion))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        if (TNod* alias = ChildById(TFtpRessProp::HoteRoot)) {
            // FillList of the set class works on a TNodSet, so its alias is narrowed to sets.
            // HasReceive is false for that class, which is what tells the two apart here.
            if (!HasReceive()) alias->As<TNodAlias>()->SetTargetClass(TNodSet::StaticClass());
        }
        break;
    case TNodCommand::Start:
        // Stop leaves m_action as it was, and StartAction refuses while it is not None, so this
        // reset is what lets a restarted resource accept a request.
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

void TNodRessFTP::WriteAction(const QodValue& value)
{
    // Clamped before the cast, so a written 9 becomes 4 and -3 becomes 0.
    SetAction(static_cast<TFtpAction>(std::clamp<std::int32_t>(QodGetLong(value), 0, 4)));
}

bool TNodRessFTP::InputTrue(TNod& node) const
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(&node);
    return input != nullptr && input->Read();
}

// Turns a change of one of the four inputs into an action. The value is read here, so an input
// that falls back to false starts nothing. These inputs return before the base class is called;
// nodes that are not direct children go on to it whatever their ID.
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

// Follows the alias at each call, so a changed alias takes effect at once. Null means no target,
// or a target that is not a TCP connection. m_callbackOn remembers the connection in use, since
// the alias may point elsewhere by the time a session ends.
TNodConnexion* TNodRessFTP::Connexion()
{
    TNod* target = AliasFinalTarget(ChildById(TFtpRessProp::Connexion));
    return target != nullptr ? target->As<TNodConnexionTCP>() : nullptr;
}

TNod* TNodRessFTP::HoteRoot() { return AliasFinalTarget(ChildById(TFtpRessProp::HoteRoot)); }

// Refusals are silent. The new sequence is built in a local variable and reaches m_sequence after
// the last check, so a missing connection, a missing local root or an empty list leaves the
// resource idle and ready for another request.
void TNodRessFTP::StartAction(TFtpAction action)
{
    if (action == TFtpAction::Abort) {
        if (m_action != TFtpAction::None) {
            SetAction(TFtpAction::None);
            // EndSession compares the socket's borrowed pointer with m_sequence, so it must run
            // before DropSequence frees the object.
            EndSession(Connexion(), TStatus::Abort);
        }
        DropSequence();
        return;
    }
    // A running action is not replaced: a send asked for during a receive is dropped, not queued.
    if (action == TFtpAction::None || m_action != TFtpAction::None) return;
    if (action == TFtpAction::Receive && !HasReceive()) return;
    DropSequence();
    TNodConnexion* connection = Connexion();
    TNod* local = HoteRoot();
    if (connection == nullptr || local == nullptr) return;
    auto sequence = std::make_unique<TFTPCustomSeq>(this, local->GetRootPath(), GetPropText(TFtpRessProp::PeerRoot),
        GetPropText(TFtpRessProp::PSW), GetPropText(TFtpRessProp::Login), action);
    sequence->SetActive(GetPropBool(TFtpRessProp::Active));
    // A receive takes its files from the server and needs no list. The other actions name theirs
    // here, and with nothing to name no session is opened.
    if (action != TFtpAction::Receive) {
        FillList(*sequence, *local);
        if (sequence->FileCount() == 0) return;
    }
    // From here Process has work to do, as it returns early while m_sequence is null. The
    // connection is started at a later tick, not inside this call.
    m_sequence = std::move(sequence);
    SetAction(action);
}

void TNodRessFTP::Process()
{
    if (m_sessionOpen || m_sequence == nullptr) return;
    TNodConnexion* connection = Connexion();
    // The count rises at Opened and returns to 0 at a data request, so three openings without one
    // make it 3 and pass the limit.
    if (connection == nullptr || m_openCount > 2) {
        // Sessions that open and never report: the files are dropped and the next session ends at once.
        m_sequence->ClearList();
        m_openCount = 0;
        if (connection == nullptr) return;
    }
    if (connection->HasCallback() && m_callbackOn != connection) return; // another user's conversation
    // A connection not yet at rest is left alone; the sequence stays and the next tick looks
    // again.
    if (connection->Status() != TRunState::Stop) return;
    // Recorded before SetStatus, because events may arrive during that call, and EndSession relies
    // on m_callbackOn to know whether the callback is ours.
    m_callbackOn = connection;
    connection->SetCallback(
        [this](TNodConnexion& c, TNetSocket&, TSocketReport& report, TSocketEvent kind) { OnSession(c, report, kind); },
        CallbackCode());
    SetStatusByte(1);
    connection->SetStatus(TRunState::Start);
    // If Closed already came inside SetStatus, OnSession has freed the sequence and set the
    // result. The null test then keeps this branch from overwriting that result with NoConnexion.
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

// Mirrors the connection's events in the status byte: 1 while opening, 2 while the session works,
// 0 at rest. The sequence is lent to the socket at Opened and taken back at Closed, where the
// action also gets its result.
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
        // A data request shows that the session got past its opening, so the count of fruitless
        // openings starts again; Running alone does not reset it.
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
        // Must come before the reset of the sequence and of the status byte, as it reads both.
        // Status 2 with step End gives the sequence's own Result, status 2 with another step keeps
        // NoConnexion, and a sequence already gone gives Ok.
        if (m_sequence == nullptr)
            error = TStatus::Ok;
        else if (m_status == 2 && m_sequence->Step() == TFTPCustomSeq::TStep::End)
            error = m_sequence->Result();
        m_sequence.reset();
        SetError(error);
        SetStatusByte(0);
        // The action returns to None last, so whoever sees it idle finds error and status already
        // settled.
        SetAction(TFtpAction::None);
        return;
    }
    }
}

// Does nothing when there is no sequence. The report is compared with our own pointer first,
// because the connection may be carrying another user's object, which must stay.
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

// Ends a session from our side. The callback comes off before Close, so the closing does not
// return through OnSession, and flags and status are therefore reset here. A connection without
// our callback is not closed. Error, action and sequence are left to the caller.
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

// Like the two setters after it, reports a real change only, so setting the same value again
// raises no ChangedById.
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
        // Ok is also the rest value of the error, so a zero m_lastOpen is what tells that no
        // session has opened yet. The date shown is that of the opening, not of the end.
        if (m_lastOpen == 0) return "---";
        return "Transfer successful (" + DateToText(SecondsToDate(m_lastOpen), 2) + ")";
    }
    if (m_error == TStatus::Wait) return "Transfer in process";
    return "Transfer failure: " + StatusText(m_error);
}

// ---- pages ---------------------------------------------------------------------------------------------

void TNodRessFTP::WriteHTMLPage(THTMLPage& html)
{
    // Level 2 may use the buttons and level 3 also reaches the parameters; a lower level that asks
    // for the parameter page gets the action page.
    const std::uint8_t level = html.UserLevel();
    std::int32_t tab = html.PageMode() == kFtpParameterPage && level >= 3 ? kFtpParameterPage : kFtpActionPage;
    // Posted fields reach the properties each at its own write level; the buttons are posted commands.
    const int code = html.ProcessPostedForm();
    // The level is tested here as well as where the buttons are drawn, because a code can be
    // posted without its button. A plain reload of the page by GET starts nothing.
    if (tab == kFtpActionPage && html.IsPostRequest() && level >= 2) {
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
    html.PageBegin(GetCaption(), 0);
    html.FormBeginPlain(GetCaption(), this, 0, tab);
    html.TabStripBegin();
    html.WriteNodTab(GetName(), this, 0, "", kFtpActionPage);
    if (level >= 3) html.WriteNodTab("Parameters", this, 0, "", kFtpParameterPage);
    html.TabStripEndForm(300);
    if (tab == kFtpParameterPage)
        WriteParameterTab(html);
    else
        WriteActionTab(html);
    html.PageEnd();
}

void TNodRessFTP::WriteActionTab(THTMLPage& html)
{
    // The same three values that ValueText does not call a failure; the two lists must change
    // together.
    const bool faulty = m_error != TStatus::Ok && m_error != TStatus::Wait && m_error != TStatus::End;
    html.FieldRowBegin("Status:");
    if (faulty) html.Tag("<span class=\"fault\" style=\"border:1px solid red;padding:1px 4px;color:#b00000\">");
    html.Text(ValueText());
    if (faulty) html.Tag("</span>");
    html.FieldRowEnd();
    html.WriteSeparatorRow();
    if (html.UserLevel() < 2) return;
    html.WriteButtonRow("", "Send the files", 150, TFtpCommandCode::Send);
    if (HasReceive()) {
        html.WriteButtonRow("", "Receive the files", 150, TFtpCommandCode::Receive);
        html.WriteButtonRow("", "Reload the files", 150, TFtpCommandCode::Reload);
    }
    html.WriteButtonRow("", "Stop", 150, TFtpCommandCode::Stop);
}

void TNodRessFTP::WriteParameterTab(THTMLPage& html)
{
    html.WriteSectionRow("Communication");
    if (TNod* alias = ChildById(TFtpRessProp::Connexion))
        WriteConnexionSelect(html, kTextFtpConnection, *alias, TProtocolSet { kProtocolFTP },
            TNodConnexion::StaticClass(), TCnxKindSet { 1u << static_cast<unsigned>(TCnxKind::Customer) });
    html.WriteSectionRow("Access rights to FTP server");
    html.WriteNodValueRow("User", 40, "", ChildById(TFtpRessProp::Login), true, false);
    html.WriteNodValueRow("Password", 20, "", ChildById(TFtpRessProp::PSW), true, true);
    html.WriteSectionRow("Data");
    // The local folder (or set) by the explorer's picker: typed, or dragged from the picture explorer's
    // folders; a tree without explorer keeps the plain box.
    if (ExplorerFolder() != nullptr)
        html.WritePickerRowIntl(HasReceive() ? kTextFolderInVaxo : kTextSetInVaxo, TFtpRessProp::HoteRoot, 50);
    else
        html.WriteNodValueRow(
            HasReceive() ? "Folder in v@xo" : "Set in v@xo", 50, "", ChildById(TFtpRessProp::HoteRoot), true, false);
    html.WriteNodValueRow("Folder in server", 50, "", ChildById(TFtpRessProp::PeerRoot), true, false);
    html.WriteNodCheckBoxRow("Active data links (PORT)", true, ChildById(TFtpRessProp::Active));
    html.WriteSectionRow("Event");
    html.WriteNodCheckBoxRow("If transfer successful", true, ChildById(TFtpRessProp::EventOk));
    html.WriteNodCheckBoxRow("If transfer failure", true, ChildById(TFtpRessProp::EventError));
    // Code 1 is none of the command codes 25, 26, 27 and 29, so this button stores the posted
    // fields and starts no action.
    html.WriteButtonRow("", "Validate", 100, 1);
}

// ---- FTP Folder -----------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessFTPFolder, TNodRessFTP, ClassInfo(0, 353, kDefaultIcon, kTextFtpFolderCaption))

void TNodRessFTPFolder::FillList(TFTPCustomSeq& sequence, TNod& local)
{
    // Direct children only: a subfolder is offered as one entry and its content is not listed. The
    // exclusions come before NameOfNode, which would reset the error code of a web file.
    for (TNod* child = local.FirstChild(); child != nullptr; child = child->NextSibling()) {
        // The name property of a web folder is no file of its own.
        if (local.As<TNodForWEB>() != nullptr && child->As<TNodPropVirtual>() != nullptr) continue;
        // A password or a PIN is no file to send.
        if (NodIsSecret(*child)) continue;
        // A refusal by AddFile ends the list; the entries added before it stay in the sequence.
        if (!sequence.AddFile({ NameOfNode(*child), child->GetRootPath() })) break;
    }
}

// ---- FTP Set --------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessFTPSet, TNodRessFTP, ClassInfo(0, 354, kDefaultIcon, kTextFtpSetCaption))

void TNodRessFTPSet::FillList(TFTPCustomSeq& sequence, TNod& local)
{
    auto* set = local.As<TNodSet>();
    // An alias to something other than a set gives an empty list, and StartAction then returns
    // without starting.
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
