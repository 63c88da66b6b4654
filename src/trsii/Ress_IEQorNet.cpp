/*
 * Models a peer unit that is reached over TRSII: a site holds the connection's settings, and its
 * variables are found by the resource number in their address. Incoming values arrive as text,
 * boolean, integer or real, and every form ends in the text setter, which stores the status and
 * then derives the output from it. In the other direction, Process() reads a linked text, keeps it
 * as the input and requests an export, and GetExportAsText() later hands that input over. Property
 * changes pass through comparing setters, so an unchanged value raises no notification.
 */
#include "trsii/Ress_IEQorNet.h"

#include "exchange/Ress_IETyped.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "trsii/Ress_QNPA.h"
#include "trsii/Ress_QNR.h"

#include <algorithm>
#include <array>

namespace {

// Writing and reading the last event date must use the same format, or a saved date would not come
// back as it was.
constexpr int kDateFormat = 8; // YYYYMMDDHHMMSS
constexpr std::int32_t kPropFault = 21;
constexpr std::int32_t kPropSynchro = 22;
// The TRSII command variable: its address names the resource it speaks to, it is never that resource.
constexpr std::int32_t kClassCmdTrsII = 660;
// The Simulation tab is offered to administrators; its rows are written for installers.
constexpr std::uint8_t kSimulationTabLevel = 4;
// A level 3 user gets no tab from WriteExtraActions(), yet does get the rows when the page is
// requested in Simulation mode.
constexpr std::uint8_t kSimulationRowsLevel = 3;

// The field is a view, so it must refer to text that outlives the table; the string literals below
// do.
struct TPeerRow {
    std::string_view field;
    std::uint8_t kind;
};
// Fields are stored in upper case because the lookup upper-cases its argument first; a row written
// "2b" could not match. Keep the array size equal to the number of rows: a spare element would
// have an empty field and so match an empty argument.
constexpr std::array<TPeerRow, 17> kPeers { {
    { "29", TQNPeer::Brant },
    { "2A", TQNPeer::Brant },
    { "15", TQNPeer::PC },
    { "16", TQNPeer::EVirel },
    { "10", TQNPeer::Virel },
    { "11", TQNPeer::Virel },
    { "13", TQNPeer::Virel },
    { "20", TQNPeer::Mardo },
    { "21", TQNPeer::Mardo },
    { "22", TQNPeer::Mardo },
    { "23", TQNPeer::Mardo },
    { "24", TQNPeer::Mardo },
    { "26", TQNPeer::Mardo },
    { "27", TQNPeer::Mardo },
    { "28", TQNPeer::Mardo },
    { "2B", TQNPeer::Dorvan },
    { "2C", TQNPeer::Vexo },
} };

} // namespace

// Compares the whole field without regard to case: "2a" becomes "2A" and gives Brant, while "2A0"
// matches no row and gives Divers.
std::uint8_t QNPeerKindOf(std::string_view field)
{
    const std::string upper = StrUpper(field);
    // The first matching row wins, so a field listed twice would keep the kind of its earlier row.
    for (const TPeerRow& row : kPeers)
        if (row.field == upper) return row.kind;
    return TQNPeer::Divers;
}

// ---- the address -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPropIEAddressQN::kProps[] = {
    NodProp(kPropAddress, "Address", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodPropIEAddressQN::m_address>()
        .Range(0, kAddressMax),
    NodProp(kPropCmdActif, "CmdActif", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodPropIEAddressQN::m_cmdActif>(),
};
DORVAN_NOD_CLASS_DEF(TNodPropIEAddressQN, TNodPropIEAddress,
    ClassInfoFixed(static_cast<std::uint8_t>(TQodType::Short), 0, kDefaultIcon, TQNText::SiteVariable))

void TNodPropIEAddressQN::ParseAddress(std::string_view text)
{
    (void)SetPropShort(kPropAddress, static_cast<std::int16_t>(std::clamp(StrToIntS(StrTrim(text)), 0, 999)));
}

// The number can be changed only when the page is in edit mode and the user may write this node;
// otherwise the row is still shown, but read-only.
void TNodPropIEAddressQN::WriteEditor(THTMLPage& html)
{
    html.WriteSectionRowIntl(TQNText::SiteVariable);
    html.WriteNodValueRow(HTMLIntlText(TQNText::ResourceNumber), 5, "", ChildById(kPropAddress),
        html.EditMode() && html.MayWrite(*this), false);
}

// ---- the site ------------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteQN::kProps[] = {
    NodProp(TQNSiteProp::Reference, "Reference", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQN::m_reference>()
        .Cut(kTextMax),
    NodProp(TQNSiteProp::JrnlDir, "JrnlDir", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQN::m_jrnlDir>()
        .Cut(kTextMax),
    NodProp(TQNSiteProp::MultiM, "MultiM", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQN::m_multiM>(),
    NodProp(TQNSiteProp::MaxReadRess, "MaxReadRess", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQN::m_maxReadRess>()
        .Range(1, 1000),
    NodProp(TQNSiteProp::Correlation, "Correlation", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESiteQN::m_correlation>(),
    NodProp(TQNSiteProp::LastEventDate, "LastEventDate", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESiteQN::LastEventDateText>()
        .Set<&TNodRessIESiteQN::WriteLastEventDate>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESiteQN, TNodRessIESiteTele, ClassInfo(1, 622, kDefaultIcon, TQNText::SiteCaption))

TNodRessIESiteQN::TNodRessIESiteQN()
{
    // Before the properties exist: the class outputs C0..C9 and the DoExport and DoImport inputs.
    SetTeleOptions(TIETeleOption::ClassOutputs);
    AddSiteOptions(TIESiteOption::DoExport | TIESiteOption::DoImport);
    // The page's Kind select offers the units that speak TRSII: e-VIREL, DORVAN, MARDO, BRANT and VEXO.
    SetPeerKindMask(1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 9);
    // Its connections speak TRSII, with or without sequence numbers.
    SetSiteProtocols(TProtocolSet { 2, 29 });
}

void TNodRessIESiteQN::StateChanged(TNodCommand kind)
{
    TNodRessIESiteTele::StateChanged(kind);
    // The defaults below belong to creation alone. Applied on another command, they would
    // overwrite the Build flag and the reference the site already holds.
    if (kind != TNodCommand::Create) return;
    (void)RessSetIOEnable(*this, kPropFault, false, 0, 0);
    (void)RessSetIOEnable(*this, kPropSynchro, false, 0, 0);
    // A new site builds its variable list at its first session.
    (void)SetPropBool(TIESiteProp::Build, true);
    // A placeholder that WriteParameterRows() shows as the release until a real reference is set.
    SetReference("?");
}

// Trims before cutting, so that leading blanks do not use up part of the permitted length.
void TNodRessIESiteQN::SetIdentity(std::string_view text)
{
    TNodRessIESiteTele::SetIdentity(NodText::Cut(StrTrim(text), kTextMax));
}

void TNodRessIESiteQN::SetReference(std::string_view text)
{
    UpdateStr(TQNSiteProp::Reference, text, kTextMax, m_reference);
}

void TNodRessIESiteQN::SetLastEventDate(TKernelTime date)
{
    // The same date again is no change and must not raise a notification.
    if (date == m_lastEventDate) return;
    m_lastEventDate = date;
    ChangedById(TQNSiteProp::LastEventDate);
}

// Zero stands for "no event yet" and is written as empty text rather than as a date.
// WriteLastEventDate() turns empty text back into zero, so the two must keep the same convention.
std::string TNodRessIESiteQN::LastEventDateText() const
{
    return m_lastEventDate == 0 ? std::string() : SecondsToText(m_lastEventDate, kDateFormat);
}

// The text is trimmed first, so a value made only of blanks also counts as no date.
void TNodRessIESiteQN::WriteLastEventDate(const QodValue& value)
{
    const std::string text = StrTrim(QodValueToText(value));
    SetLastEventDate(text.empty() ? 0 : TextToSeconds(text, kDateFormat));
}

// Returns the first variable, in the site's own order, whose address holds this number, or null
// when there is none. Variables with another type of address are passed over.
TNodRessImportExport* TNodRessIESiteQN::FindByResourceNumber(std::int32_t number)
{
    TNodRessImportExport* found = nullptr;
    ForEachVariable([&](TNodRessImportExport& variable) {
        // The walk has no way to stop early, so later variables are skipped once one is found;
        // without this test the last match would win instead of the first.
        if (found != nullptr) return;
        const TNodPropIEAddress* address = variable.AddressProp();
        const auto* qn
            = address != nullptr ? const_cast<TNodPropIEAddress*>(address)->As<TNodPropIEAddressQN>() : nullptr;
        // The command variable is left out because its address names the resource it speaks to.
        // Without the class test, it could be returned in place of the resource with that number.
        if (qn != nullptr && qn->Address() == number && variable.Class().Code() != kClassCmdTrsII) found = &variable;
    });
    return found;
}

// Builds in one walk what FindByResourceNumber() would answer for each number from 0 to
// kAddressMax, which suits a caller that has many numbers to resolve. The index is the resource
// number and a null slot means no variable has it. The pointers are not owned, and the table does
// not follow later changes to the site's variables.
std::vector<TNodRessImportExport*> TNodRessIESiteQN::VariablesByResourceNumber()
{
    // One more than kAddressMax, because both 0 and kAddressMax are valid indexes.
    std::vector<TNodRessImportExport*> found(static_cast<std::size_t>(TNodPropIEAddressQN::kAddressMax) + 1, nullptr);
    ForEachVariable([&](TNodRessImportExport& variable) {
        const TNodPropIEAddress* address = variable.AddressProp();
        const auto* qn
            = address != nullptr ? const_cast<TNodPropIEAddress*>(address)->As<TNodPropIEAddressQN>() : nullptr;
        // The bounds are checked before the address is used as an index; a value outside the table
        // is skipped, not clamped onto another resource's slot.
        if (qn == nullptr || qn->Address() < 0 || qn->Address() > TNodPropIEAddressQN::kAddressMax) return;
        if (variable.Class().Code() == kClassCmdTrsII) return;
        TNodRessImportExport*& slot = found[static_cast<std::size_t>(qn->Address())];
        // Keeps the first variable when two share a number, in agreement with
        // FindByResourceNumber().
        if (slot == nullptr) slot = &variable;
    });
    return found;
}

// Returns the site ready to use, or null when there is no resource folder or no site could be
// obtained. Identity, password, kind and build flag are set on whatever site the folder returns,
// so on a Brant station a second call overwrites those of the first.
TNodRessIESiteQN* CreateQNPeerSite(
    std::string_view identity, std::string_view password, std::uint8_t peerKind, bool build)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return nullptr;
    const TNodHard* hard = TcpipContext().hard;
    // With no hardware node known, the default kind decides which branch is taken.
    const std::uint8_t softKind = hard != nullptr ? hard->SoftKind() : TNodHard::kDefaultSoftKind;
    TNodRess* made = nullptr;
    if (softKind == kSoftKindBrant) {
        // A Brant station has one site for its unit, whoever calls: found again by its name.
        const TNodClassRegistry* registry = folder->Root() != nullptr ? folder->Root()->Registry() : nullptr;
        // The general site class is the fallback. The Brant class replaces it only if it is
        // registered and derives from the general one, since the result is used as a
        // TNodRessIESiteQN below.
        const TNodClass* cls = &TNodRessIESiteQN::StaticClass();
        if (registry != nullptr && registry->IsRegistered(kClassBrantLWan)) {
            const TNodClass& brant = registry->NodClassFromCode(kClassBrantLWan);
            if (brant.InheritsFrom(TNodRessIESiteQN::StaticClass())) cls = &brant;
        }
        made = folder->CreateResource(*cls, nullptr, 0, "BRANT");
    } else {
        made = folder->CreateResourceAutoName(TNodRessIESiteQN::StaticClass());
    }
    // The cast also gives null when the node obtained is of some other type, for instance one
    // already bearing the fixed name.
    auto* site = made != nullptr ? made->As<TNodRessIESiteQN>() : nullptr;
    if (site == nullptr) return nullptr;
    // Must come before the title, which is copied from the stored identity and so takes its
    // trimmed and cut form.
    site->SetIdentity(identity);
    (void)site->SetPropText(TRessProp::Title, NodText::Cut(site->Identity(), kNodCaptionMax));
    site->SetPassword(NodText::Cut(password, TNodRessIESiteQN::kTextMax));
    (void)site->SetPropLong(TIETeleProp::Kind, peerKind);
    (void)site->SetPropBool(TIESiteProp::Build, build);
    // The Build value set just above replaces the true that StateChanged() gives a new site, so
    // the caller has the last word.
    return site;
}

void TNodRessIESiteQN::WriteSiteRows(THTMLPage& html)
{
    TNodRessIESiteTele::WriteSiteRows(html);
    html.FormTableBeginDefault();
    // Whether the unit answers, since when and how often: what an installer looks for first.
    html.WriteSectionRowIntl(TQNText::SiteCaption);
    html.WriteTextRow(
        HTMLIntlText(TIEText::Status), HTMLIntlText(Connected() ? TIEText::Connected : TIEText::Unconnected));
    // A zero date means no exchange has taken place, so the row is left out instead of showing a
    // meaningless date.
    if (DateExchange() != 0)
        html.WriteTextRow(
            HTMLIntlText(TQNText::LastExchange), SecondsToText(static_cast<TKernelTime>(DateExchange()), 2));
    html.WriteTextRow(HTMLIntlText(TQNText::ExchangeCount), std::to_string(CountExchange()));
    // The value rows below use this only to choose between editable and read-only, whereas the
    // check boxes are left out altogether for a user who may not write.
    const bool installer = html.MayWrite(*this);
    if (ShowsLineRows()) {
        html.WriteNodValueRow(
            HTMLIntlText(TQNText::MaxReadRess), 5, "", ChildById(TQNSiteProp::MaxReadRess), installer, false);
        html.WriteNodValueRow(
            HTMLIntlText(TQNText::JrnlDir), 15, "", ChildById(TQNSiteProp::JrnlDir), installer, false);
    }
    if (installer) {
        if (ShowsLineRows())
            html.WriteNodCheckBoxRow(HTMLIntlText(TQNText::MultiM), true, ChildById(TQNSiteProp::MultiM));
        html.WriteNodCheckBoxRow(HTMLIntlText(TQNText::Correlation), true, ChildById(TQNSiteProp::Correlation));
    }
    html.TableEnd();
}

void TNodRessIESiteQN::WriteParameterRows(THTMLPage& html, bool editable)
{
    TNodRessIESiteTele::WriteParameterRows(html, editable);
    html.WriteTextRow(HTMLIntlText(TQNText::Release), m_reference);
}

// ---- the QOR-NET resource ----------------------------------------------------------------------------------

std::string QNOutputOf(std::string_view status, char code)
{
    std::string candidate;
    // The last colon is the one that counts: "Zone 3: Door: Open" gives "Open". A text that ends
    // with a colon leaves the candidate empty and falls through to the code.
    const std::size_t colon = status.rfind(':');
    if (colon != std::string_view::npos) candidate = StrTrim(status.substr(colon + 1));
    // Without text after a colon, the code decides: '.' gives "0", and 'A' or 'P' in either case
    // gives "1". Any other code takes the last eight characters of the status, trimmed: "Door 12
    // closed" has 14 characters, so the cut starts at 6 and gives "2 closed". A status of eight
    // characters or fewer is taken whole.
    if (candidate.empty()) {
        if (code == '.')
            candidate = "0";
        else if (code == 'A' || code == 'P' || code == 'a' || code == 'p')
            candidate = "1";
        else
            candidate = StrTrim(status.substr(status.size() > 8 ? status.size() - 8 : 0));
    }
    // A text taken from after a colon can still be too long, so the limit is applied to every
    // outcome.
    return candidate.substr(0, TNodRessIEQorNet::kTextMax);
}

// The texts are bound directly to their members with a length limit. QNCode is held as a single
// character, so it goes through a pair of functions that convert it to and from text.
constinit const TNodPropDecl TNodRessIEQorNet::kProps[] = {
    NodProp(TQNRessProp::InLink, "InLink", TNodPropIOInString::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TQNRessProp::Input, "Input", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEQorNet::m_input>()
        .Cut(kTextMax)
        .Io(18, 1),
    // Given by the unit at each build: not saved.
    NodProp(TQNRessProp::QNKind, "QNKind", TNodPropVirtualShort::StaticClass, 0x97)
        .Member<&TNodRessIEQorNet::m_qnKind>(),
    NodProp(TQNRessProp::Output, "Output", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEQorNet::m_output>()
        .Cut(kTextMax)
        .Io(6, 1),
    NodProp(TQNRessProp::QNStatus, "QNStatus", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessIEQorNet::m_qnStatus>()
        .Cut(kTextMax)
        .Io(8, 1),
    NodProp(TQNRessProp::QNCode, "QNCode", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIEQorNet::QNCodeText>()
        .Set<&TNodRessIEQorNet::WriteQNCode>()
        .Io(10, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessIEQorNet, TNodRessIEProcessClass, ClassInfo(1, 650, kDefaultIcon, TQNText::ResourceCaption))

TNodRessIEQorNet::TNodRessIEQorNet()
{
    // Import/export or import: a remote resource is never only written.
    AddVariableOptions(TIEOption::NoExportChoice);
}

void TNodRessIEQorNet::StateChanged(TNodCommand kind)
{
    TNodRessIEProcessClass::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, kPropFault, false, 1, 13);
        (void)RessSetIOEnable(*this, kPropSynchro, false, 1, 15);
        (void)RessSetIOEnable(*this, TQNRessProp::Input, false, 1, 18);
        (void)RessSetIOEnable(*this, TQNRessProp::QNStatus, false, 1, 8);
        (void)RessSetIOEnable(*this, TQNRessProp::QNCode, false, 1, 10);
        // Comes after the calls above because it sets the input's state again, this time according
        // to the Kind.
        OnKindChanged();
    }
    // The witness text is set on start as well as on creation, so a resource that is started
    // without having just been created gets it too.
    if (kind == TNodCommand::Create || kind == TNodCommand::Start) SetWitnessSourceText(TQNText::QNCodeWitness);
}

void TNodRessIEQorNet::ChildRemoved(TNod& child)
{
    // The cached link is dropped before the base class handles the removal, so that m_inLink does
    // not go on referring to a child that has left.
    m_inLink.Forget(child);
    TNodRessIEProcessClass::ChildRemoved(child);
}

// Kind 1 switches the two rows off and any other kind switches them on. Process() follows the same
// split by reading the link for kinds 0 and 2.
void TNodRessIEQorNet::OnKindChanged()
{
    // Only the input's rows follow the Kind: an import never takes a text to send.
    const std::uint8_t shown = Kind() == 1 ? 0 : 1;
    (void)NodSetIOEnable(*this, TQNRessProp::InLink, shown);
    (void)NodSetIOEnable(*this, TQNRessProp::Input, shown);
}

void TNodRessIEQorNet::SetQNCode(char code)
{
    if (code == m_qnCode) return;
    m_qnCode = code;
    ChangedById(TQNRessProp::QNCode);
}

// Only the first character is kept, so "AB" stores 'A'. Empty text stores a blank, because the
// code is always one character.
void TNodRessIEQorNet::WriteQNCode(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    SetQNCode(text.empty() ? ' ' : text[0]);
}

void TNodRessIEQorNet::SetQNStatus(std::string_view text)
{
    // The new text is cut before the comparison because the stored one was cut too; otherwise an
    // overlong status would look different at every event. Letter case is ignored here: "OPEN"
    // after "Open" leaves the stored text as it is.
    if (StrSameText(text.substr(0, kTextMax), m_qnStatus)) return;
    UpdateStr(TQNRessProp::QNStatus, text, kTextMax, m_qnStatus);
}

// Takes a status and a code from a dated event. The status is updated first, and even when the
// code stays the same; the witness moves only when the code changes. The output is not touched
// here, as DeriveOutput() is a separate step.
void TNodRessIEQorNet::UpdateFromEvent(TKernelTime eventTime, char code, std::string_view text)
{
    SetQNStatus(text);
    if (code == m_qnCode) return;
    SetQNCode(code);
    // The event time is local and the witness expects UTC. The codes that light it must stay the
    // same as in Process(), which sets the witness again on each pass and would otherwise undo
    // this state.
    SetWitnessInputAt(code == '+' || code == '-' || code == 'A', static_cast<std::uint32_t>(LocalToUtc(eventTime)));
}

// Uses the stored status and code, so both must be up to date before the call.
void TNodRessIEQorNet::DeriveOutput()
{
    UpdateStr(TQNRessProp::Output, QNOutputOf(m_qnStatus, m_qnCode), kTextMax, m_output);
}

bool TNodRessIEQorNet::GetImportRequest(std::int32_t& code) const
{
    code = 2; // a status read
    return true;
}

bool TNodRessIEQorNet::GetExportRequest(std::int32_t& code) const
{
    code = 1; // a status write
    return true;
}

// The base class decides whether an export is pending and receives the sequence number; only its
// text is replaced, by the input last taken from the link. The base call therefore has to come
// first.
bool TNodRessIEQorNet::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    const bool pending = TNodRessIEProcessClass::GetExportAsText(text, maxLength, seq);
    text = NodText::Cut(m_input, maxLength);
    return pending;
}

// Like the integer and real forms, turns the value into text and goes on through
// SetImportedFromString(), so that status and output are updated in one place.
bool TNodRessIEQorNet::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(IEBoolText(value), seq);
}

bool TNodRessIEQorNet::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}

// The sequence number comes first here, unlike in the other setters.
bool TNodRessIEQorNet::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromString(FloatToStrS(value), seq);
}

bool TNodRessIEQorNet::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    // When the base class refuses the import, the status and output keep their former values.
    if (!TNodRessIEProcessClass::SetImportedFromString(text, seq)) return false;
    // An import replaces the text even when only its letters' case differs (an event does not).
    if (text.substr(0, kTextMax) != m_qnStatus) UpdateStr(TQNRessProp::QNStatus, text, kTextMax, m_qnStatus);
    // Must follow the status update: importing "Door: Open" stores the whole text as the status
    // and then gives the output "Open". Run earlier, it would work from the previous status.
    DeriveOutput();
    return true;
}

// Expands the resource's own display pattern, or "^1", the status alone, when there is none. The
// tags count from 1 and the array from 0, so "^3 (^2)" shows the output followed by the code in
// brackets.
std::string TNodRessIEQorNet::GetValueText()
{
    QodValue hyper;
    std::string pattern = GetPropValue(TIEProp::HyperStatus, hyper) ? QodValueToText(hyper) : std::string();
    if (pattern.empty()) pattern = "^1";
    TStrParams params;
    StrParamsClear(params);
    params[0] = m_qnStatus;
    params[1] = QNCodeText();
    params[2] = m_output;
    return StrExpandParams(pattern, params);
}

// ---- the QOR-NET resource's page --------------------------------------------------------------------------

void TNodRessIEQorNet::WriteExtraActions(THTMLPage& html)
{
    TNodRessIEProcessClass::WriteExtraActions(html);
    if (html.UserLevel() >= kSimulationTabLevel)
        html.WriteNodTabIntl(TIEText::Simulation, this, 0, "", TIEPage::Simulation);
}

void TNodRessIEQorNet::ParameterPage(THTMLPage& html)
{
    if (html.PageMode() != TIEPage::Simulation) return TNodRessIEProcessClass::ParameterPage(html);
    // The tab is offered to administrators; its rows are an installer's to change.
    if (html.UserLevel() < kSimulationRowsLevel) return;
    // Having the level to see the rows is not enough to change them: the page must be in edit mode
    // and the user must have write access to this node.
    const bool editable = html.EditMode() && html.MayWrite(*this);
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TQNText::Forcing);
    html.WriteNodValueRow("Output", 16, "", ChildById(TQNRessProp::Output), editable, false);
    html.WriteNodValueRow("QNStatus", 16, "", ChildById(TQNRessProp::QNStatus), editable, false);
    html.WriteNodValueRow("QNCode", 1, "", ChildById(TQNRessProp::QNCode), editable, false);
    html.TableEnd();
}

// These tags describe the parameters filled in by GetValueText(), so the two must be changed
// together.
void TNodRessIEQorNet::WriteTagHelp(THTMLPage& html)
{
    html.WriteTextRow("^1", HTMLIntlText(TQNText::TagQNStatus));
    html.WriteTextRow("^2", HTMLIntlText(TQNText::TagQNCode));
    html.WriteTextRow("^3", HTMLIntlText(TIEText::TagOutput));
    html.WriteTextRow("^T", HTMLIntlText(TIEText::TagTabulation));
}

void TNodRessIEQorNet::Process()
{
    TNodRessIEProcessClass::Process();
    if (Kind() == 0 || Kind() == 2) {
        auto* link = m_inLink.Get(*this, TQNRessProp::InLink);
        // A missing link reads as empty text. The cut matters for the comparison below: m_input is
        // held to the same limit, and an uncut long text would differ on every pass and be
        // exported again and again.
        const std::string text = NodText::Cut(link != nullptr ? link->Read() : std::string(), kTextMax);
        if (text != m_input) {
            // The input is stored before the export is requested, because GetExportAsText() takes
            // its text from m_input. An emptied link counts as a change here and is exported as
            // empty text.
            UpdateStr(TQNRessProp::Input, text, kTextMax, m_input);
            RequestExport();
        }
    }
    // Runs for every kind, so the witness also follows a code that was set without an event, such
    // as from the Simulation page.
    SetWitnessInput(m_qnCode == '+' || m_qnCode == '-' || m_qnCode == 'A');
}

void TNodRessIEQorNet::SetFromText(int flag, std::string_view text)
{
    RessSetInputFromText(m_inLink.Get(*this, TQNRessProp::InLink), flag, text);
}

// ---- the TRSII command variable ------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessCmdTrsII::kProps[] = {
    NodProp(TQNCmdProp::InLink, "InLink", TNodPropIOInString::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TQNCmdProp::Input, "Input", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessCmdTrsII::m_input>()
        .Cut(kTextMax)
        .Io(18, 1),
    NodProp(TQNCmdProp::Output, "Output", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessCmdTrsII::m_output>()
        .Cut(kTextMax)
        .Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessCmdTrsII, TNodRessImportExport, ClassInfo(1, kClassCmdTrsII, kDefaultIcon, TQNText::CmdCaption))

TNodRessCmdTrsII::TNodRessCmdTrsII()
{
    AddClassOptions(TRessOption::NoJournal | TRessOption::NoWitness | TRessOption::NoDelays);
    AddVariableOptions(TIEOption::DoExport);
}

void TNodRessCmdTrsII::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    AddVariableOptions(TIEOption::NoModeSection);
    // Kind 0 is one of the two for which Process() reads the link and sends commands.
    SetKind(0);
}

void TNodRessCmdTrsII::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRessImportExport::ChildRemoved(child);
}

// Refuses the request, with the code set to 0 so that the caller's variable is not left unset: a
// command has nothing to poll.
bool TNodRessCmdTrsII::GetImportRequest(std::int32_t& code) const
{
    code = 0;
    return false;
}

bool TNodRessCmdTrsII::GetExportRequest(std::int32_t& code) const
{
    code = 4; // a free command line
    return true;
}

// Works as in the resource class: the base class reports the pending state, and the text sent is
// the stored command line.
bool TNodRessCmdTrsII::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    const bool pending = TNodRessImportExport::GetExportAsText(text, maxLength, seq);
    text = NodText::Cut(m_input, maxLength);
    return pending;
}

// The three typed forms join the text form here as well, so a reply is stored in the same way
// whatever its type.
bool TNodRessCmdTrsII::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(IEBoolText(value), seq);
}

bool TNodRessCmdTrsII::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}

bool TNodRessCmdTrsII::SetImportedFromReal(std::uint16_t seq, double value)
{
    return SetImportedFromString(FloatToStrS(value), seq);
}

bool TNodRessCmdTrsII::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    if (!TNodRessImportExport::SetImportedFromString(text, seq)) return false;
    // Compares exactly, so a reply that differs only in letter case replaces the old one. Cutting
    // the new text first keeps a repeated long reply from counting as a change.
    if (text.substr(0, kTextMax) != m_output) UpdateStr(TQNCmdProp::Output, text, kTextMax, m_output);
    return true;
}

// Without a pattern the reply is shown whole. With one, the reply is split at its bars and the
// parts become the parameters: "12|Open|A" gives "12" for ^1, "Open" for ^2 and "A" for ^3.
std::string TNodRessCmdTrsII::GetValueText()
{
    QodValue hyper;
    const std::string pattern = GetPropValue(TIEProp::HyperStatus, hyper) ? QodValueToText(hyper) : std::string();
    if (pattern.empty()) return m_output;
    TStrParams params;
    StrParamsClear(params);
    std::size_t from = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::size_t bar = m_output.find('|', from);
        // Two bars in a row give an empty field and so keep the later ones in position. Fields
        // beyond the size of the parameter array are dropped.
        params[i] = m_output.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        // The last field has no bar after it. Stopping here leaves the remaining parameters as
        // StrParamsClear() set them.
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return StrExpandParams(pattern, params);
}

void TNodRessCmdTrsII::WriteTagHelp(THTMLPage& html)
{
    for (int field = 1; field <= 9; ++field)
        html.WriteTextRow("^" + std::to_string(field), HTMLIntlText(TQNText::TagField) + " " + std::to_string(field));
}

void TNodRessCmdTrsII::Process()
{
    TNodRessImportExport::Process();
    if (Kind() != 0 && Kind() != 2) return;
    auto* link = m_inLink.Get(*this, TQNCmdProp::InLink);
    const std::string text = NodText::Cut(link != nullptr ? link->Read() : std::string(), kTextMax);
    // Unlike the resource's input, empty text is not sent. It does not clear m_input either, so a
    // command that returns after a blank still counts as unchanged; a different command has to
    // come between for it to be sent again.
    if (text.empty() || text == m_input) return;
    UpdateStr(TQNCmdProp::Input, text, kTextMax, m_input);
    RequestExport();
}

// A class can be looked up in the registry by its code, as CreateQNPeerSite() does for the Brant
// site, so a new class with a code of its own needs a line here.
void RegisterQorNetClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressQN::StaticClass());
    registry.Register(TNodRessIESiteQN::StaticClass());
    registry.Register(TNodRessIEQorNet::StaticClass());
    registry.Register(TNodRessCmdTrsII::StaticClass());
    // The record variable under its own code, so that a saved tree brings back its record behaviour.
    registry.Register(TNodRessQNR24CC::StaticClass());
    registry.Register(TNodRessQNPA::StaticClass());
}
