/*
 * Keeps the settings and live status of a remote site that is called through a telephone agent or
 * joined over a local connection, journals the events it sends and draws its web tabs. A wish to
 * call the site or to correct its clock is only noted as a flag; TakeCallRequest and TakeClockSync
 * hand the flag out and clear it. Process-class variables placed below a site report class and
 * witness changes up to it, and the site folds them into a bit mask behind the outputs C0 to C9.
 * Setters signal a change only after the field holds the new value, so whoever reacts reads the
 * new state. The QOP import site builds on the same class with its own options, a trimmed identity
 * and one more setting.
 */
#include "exchange/Ress_IESiteTele.h"

#include "comm/CommContext.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_TeleLink.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNet.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

// One limit for identity, login, status text, titles and journal captions, so a label cut for one
// of them fits the others.
constexpr std::size_t kNameMax = 63;
constexpr std::size_t kPhoneMax = 47;
constexpr int kDateFormat = 8;
constexpr std::int32_t kSyncSeconds = 60;
constexpr std::uint8_t kNotSaved = 0x97; // readable, neither written nor saved
// Bounds both the clamp in WriteKind and the option loop in WriteParametersTab, where kind n is
// offered when bit n of m_peerKindMask is set.
constexpr int kPeerKindMax = 13; // "Divers" (0) .. "Pager" (13)
constexpr std::int32_t kKindWidth = 150;
constexpr std::int32_t kInstallerLevel = 3;
constexpr int kProtocolQop = 3;
constexpr int kCommandCode = 7; // a posted command button (C_aaaabbbb)

// Zero stands for "no date yet" and gives an empty text; without the test it would be shown as the
// first moment of the clock.
std::string DateText(std::uint32_t date)
{
    return date == 0 ? std::string() : SecondsToText(static_cast<TKernelTime>(date), kDateFormat);
}

// The class outputs C0..C9, one row each, made only on the sites that ask for them.
template <int N> constexpr TNodPropDecl ClassRow()
{
    // N indexes this table and is also the offset from the C0 id and from I/O number 5, so the ten
    // ids must stay consecutive. ClassRow<3> gives the name C3, the id C0 + 3 and the I/O number
    // 8.
    constexpr std::string_view kNames[] = { "C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9" };
    return NodProp(TIETeleProp::C0 + N, kNames[N], TNodPropIOOutVirtualDigital::StaticClass, kNotSaved)
        .template Get<&TNodRessIESiteTele::ReadClassOutput>()
        .Io(static_cast<std::int16_t>(5 + N), 1)
        .template When<&TNodRessIESiteTele::HasClassOutputs>();
}

} // namespace

// ---- the tele-site -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteTele::kProps[] = {
    NodProp(TIETeleProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESiteTele::m_identity>()
        .Set<&TNodRessIESiteTele::WriteIdentity>(),
    NodProp(TIETeleProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESiteTele::KindNumber>()
        .Set<&TNodRessIESiteTele::WriteKind>(),
    NodProp(TIETeleProp::Login, "Login", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_login>()
        .Cut(kNameMax),
    NodProp(TIETeleProp::PSW, "PSW", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESiteTele::ReadPassword>()
        .Set<&TNodRessIESiteTele::WritePassword>()
        .Secret(),
    NodProp(TIETeleProp::DiffQN, "DiffQN", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_diffQN>()
        .Range(0, 2),
    NodProp(TIETeleProp::RecordJrnl, "RecordJrnl", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_recordJrnl>(),
    NodProp(TIETeleProp::RecordStatus, "RecordStatus", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_recordStatus>(),
    NodProp(TIETeleProp::RecordLine, "RecordLine", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_recordLine>(),
    NodProp(TIETeleProp::DateSyncro, "DateSyncro", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_dateSyncro>(),
    NodProp(TIETeleProp::Agent, "Agent", TNodAliasTeleAgent::StaticClass, kRessPropSaved),
    NodProp(TIETeleProp::PhoneNumber, "PhoneNumber", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_phoneNumber>()
        .Cut(kPhoneMax),
    NodProp(TIETeleProp::Call, "Call", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(2),
    NodProp(TIETeleProp::AutoStart, "AutoStart", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTele::m_autoStart>(),
    NodProp(TIETeleProp::AgentStatus, "AgentStatus", TNodPropVirtualString::StaticClass, kNotSaved)
        .Get<&TNodRessIESiteTele::m_agentStatus>(),
    NodProp(TIETeleProp::AgentStatusId, "AgentStatusId", TNodPropVirtualSmall::StaticClass, kNotSaved)
        .Get<&TNodRessIESiteTele::m_agentStatusId>(),
    NodProp(TIETeleProp::AgentStatusDate, "AgentStatusDate", TNodPropVirtualString::StaticClass, kNotSaved)
        .Get<&TNodRessIESiteTele::AgentStatusDateText>(),
    NodProp(TIETeleProp::AgentCallDate, "AgentCallDate", TNodPropVirtualString::StaticClass, kNotSaved)
        .Get<&TNodRessIESiteTele::AgentCallDateText>(),
    NodProp(TIETeleProp::AgentTenta, "AgentTenta", TNodPropVirtualShort::StaticClass, kNotSaved)
        .Get<&TNodRessIESiteTele::m_agentTenta>(),
    ClassRow<0>(),
    ClassRow<1>(),
    ClassRow<2>(),
    ClassRow<3>(),
    ClassRow<4>(),
    ClassRow<5>(),
    ClassRow<6>(),
    ClassRow<7>(),
    ClassRow<8>(),
    ClassRow<9>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESiteTele, TNodRessIESite, ClassInfoFixed(1, 0, kDefaultIcon, TIEText::SiteCaption))

TNodRessIESiteTele::TNodRessIESiteTele() { m_teleOptions = TIETeleOption::ClassOutputs; }

// Create prepares the class outputs and Start resets what was learned from the agent; the base
// class handles the command first in both cases.
void TNodRessIESiteTele::StateChanged(TNodCommand kind)
{
    TNodRessIESite::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The ten outputs begin with their I/O disabled. The number 5 + c must match the one given
        // to Io() in ClassRow, so a change there has to be made here too.
        for (int c = 0; c <= 9; ++c) (void)RessSetIOEnable(*this, TIETeleProp::C0 + c, false, 1, 5 + c);
        break;
    case TNodCommand::Start: {
        // The identity is set again so that a subclass's rule (trimmed) applies to a loaded one.
        const std::string identity = m_identity;
        // Emptied first because SetIdentity returns early when the text equals the stored one;
        // without this a loaded identity would never pass through the subclass rule. An empty
        // identity still takes the early return and signals nothing.
        m_identity.clear();
        SetIdentity(identity);
        // The agent fields are not saved, so each start begins with an unknown status until
        // SetAgentStatus brings a report. They are written directly here, with no change signal
        // from these lines.
        m_agentStatus = "??";
        m_agentTenta = 0;
        m_agentCallDate = 0;
        m_agentStatusDate = 0;
        m_agentStatusId = 0;
        break;
    }
    default:
        break;
    }
}

void TNodRessIESiteTele::WriteKind(const QodValue& value)
{
    // Out-of-range numbers are pulled to the nearest end, so 20 is stored as 13 and -1 as 0. The
    // comparison comes after the clamp: writing 20 to a site that already has kind 13 changes
    // nothing.
    const auto kind = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, kPeerKindMax));
    if (kind == m_kind) return;
    m_kind = kind;
    ChangedById(TIETeleProp::Kind);
}

// Goes through SetIdentity rather than the field, so a value written through the property obeys
// the same subclass rule as one set from code.
void TNodRessIESiteTele::WriteIdentity(const QodValue& value) { SetIdentity(QodValueToText(value)); }

// Signals only a real change. The cut to 63 is made here, whatever the caller passes.
void TNodRessIESiteTele::SetIdentity(std::string_view text)
{
    if (text == m_identity) return;
    m_identity = NodText::Cut(text, kNameMax);
    ChangedById(TIETeleProp::Identity);
}

bool TNodRessIESiteTele::ReadPassword(QodValue& value)
{
    QodSetString(value, m_psw);
    return true;
}

bool TNodRessIESiteTele::WritePassword(std::int32_t id, const QodValue& value)
{
    // kPasswordMax is also the size given to the password field in WriteParametersTab, so the two
    // limits move together.
    return StorePropStrCut(id, value, m_psw, kPasswordMax);
}

void TNodRessIESiteTele::SetPassword(std::string_view text) { (void)SetPropText(TIETeleProp::PSW, text); }

std::string TNodRessIESiteTele::AgentStatusDateText() const { return DateText(m_agentStatusDate); }
std::string TNodRessIESiteTele::AgentCallDateText() const { return DateText(m_agentCallDate); }

// One getter serves all ten rows: the distance of the id from C0 is the class number, so the id C0
// + 4 reads class 4.
bool TNodRessIESiteTele::ReadClassOutput(std::int32_t id, QodValue& value)
{
    QodSetBool(value, ClassOutput(id - TIETeleProp::C0));
    return true;
}

bool TNodRessIESiteTele::IsCallable() const { return Active() && !m_phoneNumber.empty(); }

// Asks and consumes in one step: a true answer clears the noted request, so the caller must then
// act on it. While the site is inactive or has no phone number the answer is false and the request
// is kept for later.
bool TNodRessIESiteTele::TakeCallRequest()
{
    if (!IsCallable()) return false;
    auto* call = const_cast<TNodRessIESiteTele*>(this)->ChildById(TIETeleProp::Call);
    // The input stays null when the Call child is missing or is not a boolean input; then only the
    // noted request counts.
    auto* input = call != nullptr ? call->As<TNodPropIOInBoolean>() : nullptr;
    // A noted request wins without reading the input. With none noted, an input that reads true is
    // enough by itself.
    if (!m_callRequest && !(input != nullptr && input->Read())) return false;
    m_callRequest = false;
    return true;
}

// Returns the request once: a second call gives false until SiteLine notes a new time difference.
bool TNodRessIESiteTele::TakeClockSync()
{
    const bool asked = m_clockSyncRequest;
    m_clockSyncRequest = false;
    return asked;
}

TIERecordFlags TNodRessIESiteTele::RecordFlags() const
{
    // The bit positions are fixed by number and are not contiguous; bits 1, 3, 5 and 6 are not
    // assigned here.
    TIERecordFlags flags;
    flags.bits[0] = m_recordJrnl;
    flags.bits[2] = m_recordLine;
    flags.bits[4] = m_recordStatus;
    flags.bits[7] = Build();
    return flags;
}

// Takes over one report from the agent. A date is stored and signalled only when it differs, so
// repeating the same report raises no new date signals.
void TNodRessIESiteTele::SetAgentStatus(std::string_view text, std::int32_t attempts, std::uint8_t statusId,
    std::uint32_t statusDate, std::uint32_t callDate)
{
    UpdateStr(TIETeleProp::AgentStatus, text, kNameMax, m_agentStatus);
    if (statusDate != m_agentStatusDate) {
        m_agentStatusDate = statusDate;
        // The property is the formatted text while the field is the raw number, so the signal
        // carries the id of the text property that AgentStatusDateText feeds.
        ChangedById(TIETeleProp::AgentStatusDate);
    }
    UpdateSmall(TIETeleProp::AgentStatusId, static_cast<std::int8_t>(statusId), m_agentStatusId);
    if (callDate != m_agentCallDate) {
        m_agentCallDate = callDate;
        ChangedById(TIETeleProp::AgentCallDate);
    }
    // Clamped before the narrowing cast: 70000 attempts cast straight to 16 bits would come out as
    // 4464. Negative counts become 0.
    UpdateShort(
        TIETeleProp::AgentTenta, static_cast<std::int16_t>(std::clamp(attempts, 0, kAgentTentaMax)), m_agentTenta);
}

// Takes one line sent by the site. The label becomes the title and the text the remark; the same
// text may also be a marker that opens or closes a build, and only the closing one uses the count.
void TNodRessIESiteTele::SiteLine(std::string_view label, std::string_view text, std::int32_t count, std::uint32_t date)
{
    (void)SetPropText(TRessProp::Title, NodText::Cut(label, kNameMax));
    SetRemark(text);
    // The tree's own clock is preferred, with the system's local time used when the site hangs
    // under no root.
    const std::int64_t now = Root() != nullptr ? Root()->ClockLocal() : NowLocal();
    // The date is widened to a signed 64-bit value before the subtraction, since a site clock
    // behind ours gives a negative difference that unsigned arithmetic would wrap. With now at
    // 1060, a date of 1000 differs by 60 and asks for a correction, while 1001 differs by 59 and
    // does not.
    if (m_dateSyncro && std::llabs(static_cast<std::int64_t>(date) - now) >= kSyncSeconds) m_clockSyncRequest = true;
    if (StrSameText(text, "BuildBegin"))
        BeginBuild();
    else if (StrSameText(text, "BuildEnd"))
        EndBuild(count);
}

// Copies an event received from the site into the local journal. True means it was added; false
// covers a missing journal, a zero state type, a site that is not running, a duplicate and a
// refused insertion alike.
bool TNodRessIESiteTele::JournalReceivedEvent(
    std::string_view label, TNodRess* resource, std::uint8_t stateType, std::string_view text, std::uint32_t date)
{
    TNodJrnl* journal = Journal();
    if (journal == nullptr || stateType == 0 || State() != TNodState::Running) return false;
    // An event with no known resource is booked on the site itself, which then supplies the URL,
    // attributes, zones and class.
    TNodRess& source = resource != nullptr ? *resource : static_cast<TNodRess&>(*this);
    JrnlEventRecord record;
    JrnlEventClear(record);
    // An undated event takes the tree's current time, or stays at 0 when there is no root.
    record.DateOrg = date != 0 ? date : static_cast<std::uint32_t>(Root() != nullptr ? Root()->ClockLocal() : 0);
    record.URL = JrnlSourceURL(&source, source.QNVarNumber(), label);
    record.Site = NodText::Cut(StrTrim(Title()), kNameMax);
    record.Caption = NodText::Cut(label, kNameMax);
    record.State = std::string(text);
    record.Kind = static_cast<JrnlEventKind>(stateType);
    record.GroupSet = source.GetAttribSet();
    const TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(&source);
    // The equipment number is an index into the folder, so it is kept only when it lies below the
    // folder's count; otherwise -1 records that there is no family.
    record.Family = equipment != nullptr && source.Equipment() >= 0 && source.Equipment() < equipment->Count()
        ? source.Equipment()
        : std::int16_t { -1 };
    record.Zones = NodText::Cut(source.GetZonePath(), 127);
    record.Class = source.ClassNumber();
    // m_diffQN decides what is passed on: 0 nothing, 1 everything but disappearances, 2
    // disappearances as well. System events are held back at every setting.
    record.Diff = stateType != TRessEventKind::System
        && (m_diffQN == 2 || (m_diffQN == 1 && stateType != TRessEventKind::Disappearance));
    record.ToDo = std::string(1, source.GetStateChar());
    // Cut before the duplicate test, so that the record compared is the same as the one that would
    // be added.
    JrnlEventCut(record);
    if (journal->ContainsEvent(record)) return false;
    return journal->AddEvent(&source, record) != nullptr;
}

// Changes one bit of the mask and signals only that output. It does not check the range:
// UpdateClassOutput and RecomputeClassOutputs keep cls between 0 and 9.
void TNodRessIESiteTele::SetClassBit(int cls, bool on)
{
    // Class 3 gives bit 0x0008; with outputs at 0x0024, switching it on gives 0x002C and switching
    // it off leaves 0x0024, which signals nothing.
    const auto bit = static_cast<std::uint16_t>(1u << cls);
    const std::uint16_t outputs = on ? (m_classOutputs | bit) : (m_classOutputs & ~bit);
    if (outputs == m_classOutputs) return;
    m_classOutputs = outputs;
    ChangedById(TIETeleProp::C0 + cls);
}

// Applies one variable's new witness state to its class output. Switching on needs no search, as
// one lit variable is enough; switching off needs all the variables looked at.
void TNodRessIESiteTele::UpdateClassOutput(bool witness, int cls)
{
    // The range is tested first, so ClassOutput is not asked about a class that has no output.
    if (cls < 0 || cls > 9 || ClassOutput(cls) == witness) return;
    if (!witness) {
        bool held = false;
        ForEachVariable([&](TNodRessImportExport& variable) {
            auto* process = variable.As<TNodRessIEProcessClass>();
            // The variable that has just gone off already reads false here, so it cannot hold its
            // own output. If two variables of class 2 were lit and one goes out, the other keeps
            // C2 on.
            held = held || (process != nullptr && process->ClassNumber() == cls && process->Witness());
        });
        if (held) return;
    }
    SetClassBit(cls, witness);
}

// Rebuilds the whole mask from the variables. It is needed when a variable changes class, because
// the class it left is no longer known and that output may have to go off.
void TNodRessIESiteTele::RecomputeClassOutputs()
{
    std::uint16_t wanted = 0;
    ForEachVariable([&](TNodRessImportExport& variable) {
        auto* process = variable.As<TNodRessIEProcessClass>();
        // Classes outside 0 to 9 have no output and must not reach the shift below. Lit variables
        // of classes 2 and 5 give the mask 0x0024.
        if (process != nullptr && process->Witness() && process->ClassNumber() >= 0 && process->ClassNumber() <= 9)
            wanted |= static_cast<std::uint16_t>(1u << process->ClassNumber());
    });
    // Each bit goes through SetClassBit, so outputs whose state is unchanged raise no signal.
    for (int c = 0; c <= 9; ++c) SetClassBit(c, (wanted & (1u << c)) != 0);
}

void TNodRessIESiteTele::PropChanged(TNod& node)
{
    // Only the site's direct children matter here, since the same ids could occur on nodes deeper
    // in the tree.
    if (node.Parent() == this) {
        // Turning synchronisation on notes a call only with AutoStart set and no connection up; a
        // connected site needs no call.
        if (node.ID() == TRessProp::Synchro && Synchro() && m_autoStart && !Connected()) m_callRequest = true;
        // Only a change to true notes a request. A return to false leaves it standing until it is
        // taken or stopped.
        if (node.ID() == TIETeleProp::Call && node.GetBool()) {
            m_callRequest = true;
            SetRemark(IntlText(TIETeleText::WaitingAgent));
        }
    }
    TNodRessIESite::PropChanged(node);
}

// ---- the page ------------------------------------------------------------------------------------------------

void TNodRessIESiteTele::WriteExtraActions(THTMLPage& html)
{
    TNodRessIESite::WriteExtraActions(html);
    if (html.UserLevel() < kInstallerLevel) return;
    html.WriteNodTabIntl(TIETeleText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.WriteNodTabIntl(TIETeleText::TabCommunication, this, 0, "", TIETelePage::Communication);
}

// Routes the tabs: the two installer tabs are drawn wholly here, any other goes to the base class,
// and the status tab then gets this site's rows below the base's.
void TNodRessIESiteTele::ParameterPage(THTMLPage& html)
{
    const std::int32_t tab = html.PageMode();
    if (tab == TRessPage::Parameters || tab == TIETelePage::Communication) {
        // The installer's tabs: nothing for a lower level, even when asked by address.
        if (html.UserLevel() < kInstallerLevel) return;
        // Needs both the right to write and the page's edit mode; a user with only one of them
        // sees the values as text or locked fields.
        const bool editable = html.MayWrite(*this) && html.EditMode();
        if (tab == TRessPage::Parameters)
            WriteParametersTab(html, editable);
        else
            WriteCommunicationTab(html, editable);
        return;
    }
    TNodRessIESite::ParameterPage(html);
    if (tab == TRessPage::Status) WriteStatusRows(html);
}

void TNodRessIESiteTele::WriteStatusRows(THTMLPage& html)
{
    html.FormTableBeginDefault();
    html.WriteTextRow(HTMLIntlText(TIETeleText::StatusColon), GetDisplayValue());
    // The call row makes sense only with a number to dial and a telephone link installed, so it is
    // left out when either is missing.
    if (!m_phoneNumber.empty() && CommContext().teleActions != nullptr) {
        html.FieldRowBegin(HTMLIntlText(TIETeleText::CallTheSite));
        if (html.MayWrite(*this) && html.EditMode()) {
            // One button changes role with the pending request, so a user can withdraw a call that
            // has not been taken yet.
            if (m_callRequest)
                html.WriteCommandButton(TIETelePage::StopCommand, 0, 80, 0, IntlText(TIETeleText::Stop));
            else
                html.WriteCommandButton(TIETelePage::CallCommand, 0, 80, 0, IntlText(TIETeleText::Call));
        } else if (m_callRequest) {
            html.Text(IntlText(TIETeleText::CallRequested));
        }
        html.FieldRowEnd();
    }
    if (m_callRequest) html.WriteTextRow(HTMLIntlText(TIETeleText::CallRequested), "");
    html.WriteSectionRowIntl(TIETeleText::LastReading);
    html.WriteTextRow(HTMLIntlText(TRessText::MenuStatus), m_agentStatus);
    html.WriteTextRow(HTMLIntlText(TIETeleText::Attempt), std::to_string(m_agentTenta));
    // Start zeroes the call date, so both date rows stay out until a nonzero one has been
    // reported.
    if (m_agentCallDate != 0) {
        html.WriteTextRow(HTMLIntlText(TIETeleText::StartingDate), SecondsToText(m_agentCallDate, 2));
        html.WriteTextRow(HTMLIntlText(TIETeleText::StatusDate), SecondsToText(m_agentStatusDate, 2));
    }
    html.TableEnd();
}

// Draws two form tables side by side in the cells of an outer table. Each inner table must be
// ended before its cell is closed, or the columns would nest.
void TNodRessIESiteTele::WriteParametersTab(THTMLPage& html, bool editable)
{
    html.Tag("<table width=100%><tr><td valign=\"top\" width=50%>");
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TIETeleText::SiteHeading);
    // An empty mask means the class offers no choice of kind, so the row is left out even though
    // m_kind has a value.
    if (m_peerKindMask != 0) {
        if (editable) {
            std::string kinds;
            // The site's own kind is offered too when the class would not (a kind set by a caller or a load):
            // a post of the page keeps it rather than taking the first kind offered.
            for (int kind = 0; kind <= kPeerKindMax; ++kind) {
                if ((m_peerKindMask & (1u << kind)) == 0 && kind != m_kind) continue;
                // Builds entries of the form number=text, each closed by a bar, with # before the
                // selected one. Mask 5 with kind 2 selected gives "0=...|#2=...|".
                kinds += (kind == m_kind ? "#" : "") + std::to_string(kind) + "=" + PeerKindText(kind) + "|";
            }
            html.WriteNodOptionSelectRow(IntlText(TIETeleText::Kind), kinds, ChildById(TIETeleProp::Kind), kKindWidth);
        } else {
            html.WriteTextRow(HTMLIntlText(TIETeleText::Kind), PeerKindText(m_kind));
        }
    }
    html.WriteNodValueRow(
        HTMLIntlText(TIETeleText::Identity), 30, "", ChildById(TIETeleProp::Identity), editable, false);
    if (HasSiteOption(TIESiteOption::LogIn))
        html.WriteNodValueRow(HTMLIntlText(TIETeleText::LogIn), 30, "", ChildById(TIETeleProp::Login), editable, false);
    // The password is never written into the page: a masked field, empty; an empty post keeps it.
    html.WriteNodValueRow(HTMLIntlText(TIETeleText::Password), static_cast<std::int32_t>(kPasswordMax), "",
        ChildById(TIETeleProp::PSW), editable, true);
    // The two build check boxes hang on separate options: the first is shown unless its option is
    // set, the second only if its option is set. The QOP import site sets both and so shows only
    // the second.
    if (!HasSiteOption(TIESiteOption::NoSelfConfiguration))
        html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::SelfConfiguration), editable, ChildById(TIESiteProp::Build));
    if (HasSiteOption(TIESiteOption::BuildBySrc))
        html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::AllowRebuild), editable, ChildById(TIESiteProp::BuildBySrc));
    // Called while the left-hand table is open, so an override may add rows but must not end the
    // table.
    WriteParameterRows(html, editable);
    html.WriteSectionRowIntl(TIETeleText::Collected);
    html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::CollectLog), editable, ChildById(TIETeleProp::RecordJrnl));
    html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::CollectStatus), editable, ChildById(TIETeleProp::RecordStatus));
    html.WriteNodCheckBoxRow(
        HTMLIntlText(TIETeleText::CollectHistorical), editable, ChildById(TIETeleProp::RecordLine));
    html.TableEnd();
    html.Tag("</td><td valign=\"top\" width=50%>");
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TIETeleText::Preferences);
    const std::int32_t diffTexts[] = { TIETeleText::DiffNo, TIETeleText::DiffAppearance, TIETeleText::DiffBoth };
    // Keeps the index inside the three texts even if the field was loaded with another value.
    const int diff = std::clamp<int>(m_diffQN, 0, 2);
    if (editable) {
        std::string list;
        for (int n = 0; n <= 2; ++n)
            list += (n == diff ? "#" : "") + std::to_string(n) + "=" + IntlText(diffTexts[n]) + "|";
        html.WriteNodOptionSelectRow(IntlText(TIETeleText::DiffQN), list, ChildById(TIETeleProp::DiffQN), kKindWidth);
    } else {
        html.WriteTextRow(HTMLIntlText(TIETeleText::DiffQN), HTMLIntlText(diffTexts[diff]));
    }
    html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::DateSyncro), editable, ChildById(TIETeleProp::DateSyncro));
    html.TableEnd();
    html.Tag("</td></tr></table>");
}

void TNodRessIESiteTele::WriteCommunicationTab(THTMLPage& html, bool editable)
{
    html.FormTableBeginDefault();
    TTeleActionLink* actions = CommContext().teleActions;
    // The switched-line section needs both a site class that allows it and an installed telephone
    // link, which draws the agent choice.
    if ((m_teleOptions & TIETeleOption::NoSwitchedLine) == 0 && actions != nullptr) {
        html.WriteSectionRowIntl(TIETeleText::PSTN);
        html.FieldRowBegin(HTMLIntlText(TIETeleText::Agent));
        TNod* alias = ChildById(TIETeleProp::Agent);
        auto* agentAlias = alias != nullptr ? alias->As<TNodAlias>() : nullptr;
        // The choice needs a real alias node to write to; without one, or without edit rights, the
        // current text is shown, with "---" for an empty one.
        if (agentAlias != nullptr && editable)
            actions->WriteAgentSelectOfCode(html, *agentAlias, m_agentClassCode, m_siteProtocols);
        else
            html.Text(alias != nullptr && !alias->GetValueText().empty() ? alias->GetValueText() : "---");
        html.FieldRowEnd();
        html.WriteNodValueRow(
            HTMLIntlText(TIETeleText::Telephone), 20, "", ChildById(TIETeleProp::PhoneNumber), editable, false);
        html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::AutoStart), editable, ChildById(TIETeleProp::AutoStart));
    }
    html.WriteSectionRowIntl(TIETeleText::Local);
    // Only the caption depends on the protocol here; the list itself is filtered by the full
    // protocol set passed below.
    const std::int32_t caption
        = m_siteProtocols.Contains(kProtocolQop) ? TIETeleText::QOPConnexion : TIETeleText::TRSIIConnexion;
    if (TNod* link = ChildById(TIESiteProp::Connexion)) {
        if (editable)
            WriteConnexionSelect(html, caption, *link, m_siteProtocols, TNodConnexion::StaticClass(), TCnxKindSet {});
        else
            html.WriteTextRow(HTMLIntlText(caption), link->GetValueText().empty() ? "---" : link->GetValueText());
    }
    WriteCommunicationRows(html, editable);
    html.TableEnd();
}

// Button posts on the status tab end here, whether carried out or refused; every other code or
// page goes on to the base class.
void TNodRessIESiteTele::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The status tab's Call and Stop: a POST by a user who may write the site.
    if (code == kCommandCode && html.PageMode() == TRessPage::Status) {
        // Both conditions are tested again at the time of the command, because the rights used to
        // draw the button belong to an earlier request.
        if (!html.IsPostRequest() || !html.MayWrite(*this)) return;
        if (html.CommandA() == TIETelePage::CallCommand) RequestCall();
        if (html.CommandA() == TIETelePage::StopCommand) StopCall();
        return;
    }
    TNodRessIESite::OnWebCommand(html, text, code);
}

// ---- process-class variables -------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodRessIEProcessClass, TNodRessImportExport, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRessIEProcessClass::PropChanged(TNod& node)
{
    TNodRessImportExport::PropChanged(node);
    if (node.Parent() != this) return;
    TNodRessIESiteTele* site = nullptr;
    // Climbs to the nearest site above, so a variable may sit in folders below it. A variable
    // outside such a site has no outputs to update and stops at the next test.
    for (TNod* up = Parent(); up != nullptr && site == nullptr; up = up->Parent()) site = up->As<TNodRessIESiteTele>();
    if (site == nullptr) return;
    // A class change rebuilds the whole mask, while a witness change needs only the variable's
    // present class looked at.
    if (node.ID() == TRessProp::Class) site->RecomputeClassOutputs();
    if (node.ID() == TRessProp::Witness) site->UpdateClassOutput(Witness(), ClassNumber());
}

// ---- QOP addresses and sites -------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPropIEAddressQOP::kProps[] = {
    NodProp(1, "Address", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodPropIEAddressQOP::m_path>()
        .Cut(kPathMax),
};
DORVAN_NOD_CLASS_DEF(TNodPropIEAddressQOP, TNodPropIEAddress,
    ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, TIETeleText::VariableAddress))

void TNodPropIEAddressQOP::SetPath(std::string_view path) { UpdateStr(1, path, kPathMax, m_path); }

// Shows the path as plain text with no input field; SetPath and the property are the ways to
// change it here.
void TNodPropIEAddressQOP::WriteEditor(THTMLPage& html)
{
    html.WriteSectionRowIntl(TIETeleText::VariableAddress);
    html.WriteTextRow("Address", m_path);
}

constinit const TNodPropDecl TNodRessIESiteTeleQOPImport::kProps[] = {
    NodProp(TIEQOPImportProp::AdoptLogin, "AdoptLogin", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteTeleQOPImport::m_adoptLogin>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESiteTeleQOPImport, TNodRessIESiteTele, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRessIESiteTeleQOPImport::SetAdoptLogin(bool on) { (void)SetPropBool(TIEQOPImportProp::AdoptLogin, on); }

// The base rows come first, so AdoptLogin stands last before the heading of the collected data.
void TNodRessIESiteTeleQOPImport::WriteParameterRows(THTMLPage& html, bool editable)
{
    TNodRessIESiteTele::WriteParameterRows(html, editable);
    html.WriteNodCheckBoxRow(HTMLIntlText(TIETeleText::AdoptLogin), editable, ChildById(TIEQOPImportProp::AdoptLogin));
}

TNodRessIESiteTeleQOPImport::TNodRessIESiteTeleQOPImport()
{
    // Set in the constructor, so the options are in place before any page is drawn or command
    // handled.
    AddSiteOptions(TIESiteOption::NoSelfConfiguration | TIESiteOption::BuildBySrc);
}

void TNodRessIESiteTeleQOPImport::StateChanged(TNodCommand kind)
{
    TNodRessIESiteTele::StateChanged(kind);
    // Rebuilding is allowed by default on a newly created site. Other commands leave the value
    // alone, so starting does not undo a user's choice.
    if (kind == TNodCommand::Create) (void)SetPropBool(TIESiteProp::BuildBySrc, true);
}

// Trimmed before the base compares, so " abc " written over a stored "abc" counts as no change,
// and blanks in front do not use up the 63 characters. A text of blanks alone becomes empty.
void TNodRessIESiteTeleQOPImport::SetIdentity(std::string_view text)
{
    TNodRessIESiteTele::SetIdentity(NodText::Cut(StrTrim(text), 63));
}

// Goes through the Login property, so the cut declared in its row is not bypassed by writing the
// field.
void TNodRessIESiteTeleQOPImport::SetLogin(std::string_view text) { (void)SetPropText(TIETeleProp::Login, text); }

// Hands the registry the four classes defined above, with the general site ahead of the import
// site derived from it.
void RegisterIESiteTeleClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressQOP::StaticClass());
    registry.Register(TNodRessIEProcessClass::StaticClass());
    registry.Register(TNodRessIESiteTele::StaticClass());
    registry.Register(TNodRessIESiteTeleQOPImport::StaticClass());
}
