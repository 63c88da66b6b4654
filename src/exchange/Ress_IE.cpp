/*
 * Runs the exchange of values between variables and the site above them. Each direction of a
 * variable is a handshake of two sequence numbers: a request moves one on, the transfer is pending
 * while they differ, and the side doing the transfer hands back the number it was given to close
 * it. In each cycle a variable's Process turns error flags and open handshakes into fault and
 * synchro, and a change of synchro goes up to the site, which combines its variables. The site
 * also watches how long ago the last exchange was, and lines up its variables with a description
 * through BeginBuild, AddFound and EndBuild, in that order. The page methods show and change the
 * same state, with the user's level checked again when a command arrives.
 */
#include "exchange/Ress_IE.h"

#include "exchange/Ress_IESiteTele.h"
#include "exchange/Ress_IETyped.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

constexpr std::size_t kHyperStatusMax = 255;
constexpr std::size_t kRemarkMax = 63;
constexpr std::size_t kTitleMax = 63;
constexpr int kDateFormat = 8;
constexpr int kButtonBack = 19;
constexpr std::uint8_t kInstallerLevel = 3;
// The pictures by Kind, items of the store (see items.txt): an arrow into the station, out of it, both.
constexpr std::int32_t kImageImport = 3300001;
constexpr std::int32_t kImageExport = 3300301;
constexpr std::int32_t kImageBoth = 3300601;

// The address property is made only under a site whose address class is a proper subclass of the base
// (a plain site's variables have no address), and never for a class that says it has none.
TNod* DeclareAddress(TNod& owner, const TNodPropDecl& row)
{
    auto* variable = owner.As<TNodRessImportExport>();
    if (variable == nullptr || variable->HasVariableOption(TIEOption::NoAddress)) return nullptr;
    TNodRessIESite* site = IEFindOwnerSite(owner);
    if (site == nullptr) return nullptr;
    // The site, not the variable, decides the class of the address, so the same variable class
    // gets a different address under a different site.
    const TNodClass& cls = site->AddressPropertyClass();
    if (&cls == &TNodPropIEAddress::StaticClass() || !cls.InheritsFrom(TNodPropIEAddress::StaticClass()))
        return nullptr;
    // An address already there is kept, so declaring the row again makes no second child.
    if (TNod* existing = owner.ChildById(row.id)) return existing;
    return owner.AddPropNamed(row.id, cls, row.flags, row.name);
}

std::string Grouped(std::uint32_t n) { return IntToStrGrouped(n); }

} // namespace

bool IECountUp(std::uint32_t& counter)
{
    // The counter stays at its maximum and does not wrap to 0. The false result tells the caller
    // that nothing changed; OnExchange uses it to leave out the notice.
    if (counter >= kIECountMax) return false;
    ++counter;
    return true;
}

bool IEKeepsEnabledOnLoad(const TNod& node, const QodValue& value)
{
    // A Nil value met while the tree loads is reported as handled. Both SetValue methods then skip
    // the base class, so the present state is kept; at any other time Nil goes to the base like
    // other values.
    return value.type == TQodType::Nil && node.Root() != nullptr && node.Root()->Loading();
}

bool TNodRessImportExport::SetValue(const QodValue& value)
{
    return IEKeepsEnabledOnLoad(*this, value) || TNodRess::SetValue(value);
}

bool TNodRessIESite::SetValue(const QodValue& value)
{
    return IEKeepsEnabledOnLoad(*this, value) || TNodRess::SetValue(value);
}

TNodRessIESite* IEFindOwnerSite(const TNod& node)
{
    // Starts at the parent, so a node that is itself a site gets the site around it. With nested
    // sites the nearest one wins.
    for (TNod* up = node.Parent(); up != nullptr; up = up->Parent())
        if (auto* site = up->As<TNodRessIESite>()) return site;
    return nullptr;
}

// ---- address -----------------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(
    TNodPropIEAddress, TNodMajor, ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, 0))

void TNodPropIEAddress::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    // The value kind is taken from the parent variable once, at creation; under any other parent
    // the field keeps its initial value.
    if (kind != TNodCommand::Create) return;
    if (auto* owner = Parent() != nullptr ? Parent()->As<TNodRessImportExport>() : nullptr)
        m_valueKind = owner->ValueKind();
}

bool TNodPropIEAddress::GetValue(QodValue& value)
{
    QodSetString(value, AddressText());
    return true;
}

bool TNodPropIEAddress::SetValue(const QodValue& value)
{
    ParseAddress(QodValueToText(value));
    return true;
}

// ---- the variable ------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessImportExport::kProps[] = {
    NodProp(TIEProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessImportExport::KindNumber>()
        .Set<&TNodRessImportExport::WriteKind>(),
    NodProp(TIEProp::Mode, "Mode", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessImportExport::ModeNumber>()
        .Set<&TNodRessImportExport::WriteMode>(),
    NodProp(TIEProp::InManual, "InManual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessImportExport::InManualNumber>()
        .Set<&TNodRessImportExport::WriteInManual>(),
    NodProp(TIEProp::OutManual, "OutManual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Get<&TNodRessImportExport::OutManualNumber>()
        .Set<&TNodRessImportExport::WriteOutManual>(),
    TNodPropDecl { .id = TIEProp::Address,
        .name = "Address",
        .cls = TNodPropIEAddress::StaticClass,
        .flags = kAttrDefault | kAttrByParent,
        .declare = &DeclareAddress },
    NodProp(TIEProp::HyperStatus, "HyperStatus", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessImportExport::m_hyperStatus>()
        .Cut(kHyperStatusMax),
    NodProp(TIEProp::DoExport, "DoExport", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(1)
        .When<&TNodRessImportExport::HasDoExport>(),
    NodProp(TIEProp::DoImport, "DoImport", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(3)
        .When<&TNodRessImportExport::HasDoImport>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessImportExport, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, TIEText::FamilyCaption))

TNodRessImportExport::TNodRessImportExport() { }

void TNodRessImportExport::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 12);
        (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 1, 14);
        SetExtraTabTexts(TIEText::Statistics, 0);
        break;
    case TNodCommand::Destroy:
        // The site's found list holds plain pointers. A variable destroyed between BeginBuild and
        // EndBuild must leave it, or EndBuild would move or compare a dead object.
        if (TNodRessIESite* site = OwnerSite()) site->ForgetFound(*this);
        break;
    default:
        break;
    }
}

TNodPropIEAddress* TNodRessImportExport::AddressProp()
{
    // Null when the variable has no address, as under a plain site or with the NoAddress option,
    // so callers must test the result.
    TNod* child = ChildById(TIEProp::Address);
    return child != nullptr ? child->As<TNodPropIEAddress>() : nullptr;
}

void TNodRessImportExport::WriteKind(const QodValue& value)
{
    // A written number is brought into range, not refused: 7 becomes 2 and -1 becomes 0.
    SetKind(static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2)));
}

void TNodRessImportExport::SetKind(std::uint8_t kind)
{
    // Called directly, a kind above 2 is ignored, unlike in WriteKind. An unchanged kind sends no
    // notice, so the inputs are not set again by OnKindChanged.
    if (kind > 2 || kind == m_kind) return;
    m_kind = kind;
    ChangedById(TIEProp::Kind);
}

void TNodRessImportExport::WriteMode(const QodValue& value)
{
    // The mode is a set of bits, so it is neither clamped nor masked; bits without a use here are
    // kept as written.
    const auto mode = static_cast<std::uint32_t>(QodGetLong(value));
    if (mode == m_mode) return;
    m_mode = mode;
    ChangedById(TIEProp::Mode);
}

void TNodRessImportExport::WriteInManual(const QodValue& value)
{
    const auto v = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2));
    if (v == m_inManual) return;
    m_inManual = v;
    ChangedById(TIEProp::InManual);
}

void TNodRessImportExport::WriteOutManual(const QodValue& value)
{
    const auto v = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2));
    if (v == m_outManual) return;
    m_outManual = v;
    ChangedById(TIEProp::OutManual);
}

// ---- the handshake -----------------------------------------------------------------------------------------

void TNodRessImportExport::RequestImport()
{
    // Nothing is transferred here: moving the number on opens the handshake. Further requests
    // before the answer do not queue up, since one answer with the newest number closes them all.
    if (Imports()) m_importSequence = IENextSequence(m_importSequence);
}

bool TNodRessImportExport::ImportPending(std::uint16_t& seq) const
{
    // The number is handed out even when nothing is pending; UpdateFromSource relies on that.
    seq = m_importSequence;
    // The numbers are compared for difference, not for order, so the 16-bit sequence may wrap.
    return Imports() && m_importSequence != m_importDoneSequence;
}

bool TNodRessImportExport::Imported(std::uint16_t seq)
{
    if (!Imports()) return false;
    // Takes the number the caller was given, not the present one. If the caller read 7 and a new
    // request has since moved the sequence on to 8, done becomes 7 and the import stays pending,
    // so the newer request is not lost.
    m_importDoneSequence = seq;
    m_importErrorFlag = false;
    m_importErrorCode = 0;
    (void)IECountUp(m_importCount);
    return true;
}

bool TNodRessImportExport::ImportError()
{
    if (!Imports()) return false;
    // The sequence numbers are left alone, so a pending import stays pending after an error and
    // can be tried again until Imported or DropImport closes it.
    m_importErrorFlag = true;
    m_importErrorCode = kIEErrorCode;
    (void)IECountUp(m_importErrorCount);
    return true;
}

void TNodRessImportExport::DropImport(std::uint16_t seq)
{
    // Closes the request without counting an import and without clearing an earlier error, unlike
    // Imported.
    if (Imports()) m_importDoneSequence = seq;
}

void TNodRessImportExport::DropExport(std::uint16_t seq)
{
    // Closes the request only: counters, the error flag and the site's need for export stay as
    // they are.
    if (Exports()) m_exportAckSequence = seq;
}

void TNodRessImportExport::RequestExport()
{
    if (!Exports()) return;
    m_exportSequence = IENextSequence(m_exportSequence);
    // Mode bit 0x2 passes the request on to the site, by raising its NeedExport.
    if ((m_mode & 0x2) != 0) SetSiteNeedExport(true);
}

bool TNodRessImportExport::ExportPending() const { return Exports() && m_exportSequence != m_exportAckSequence; }

bool TNodRessImportExport::ExportAcknowledged(std::uint16_t seq)
{
    if (!Exports()) return false;
    // As with Imported, an older number leaves a newer request pending.
    m_exportAckSequence = seq;
    m_exportErrorFlag = false;
    m_exportErrorCode = 0;
    (void)IECountUp(m_exportCount);
    // Mode bit 0x4 lets the receipt lower the site's NeedExport. Without the bit the flag stays up
    // after the export.
    if ((m_mode & 0x4) != 0) SetSiteNeedExport(false);
    return true;
}

bool TNodRessImportExport::ExportError()
{
    if (!Exports()) return false;
    // The acknowledged number does not move, so the export remains pending and Process keeps both
    // fault and synchro on.
    m_exportErrorFlag = true;
    m_exportErrorCode = kIEErrorCode;
    (void)IECountUp(m_exportErrorCount);
    return true;
}

void TNodRessImportExport::SetSiteNeedExport(bool on)
{
    TNodRessIESite* site = OwnerSite();
    // Both mode bits pass through here, so without a site, or under one lacking the option, they
    // have no effect.
    if (site != nullptr && site->HasSiteOption(TIESiteOption::NeedExport)) site->SetNeedExport(on);
}

// These four have nowhere to put a value: they drop it and only close the handshake, so the import
// counts as done.
bool TNodRessImportExport::SetImportedFromBool(bool, std::uint16_t seq) { return Imported(seq); }
bool TNodRessImportExport::SetImportedFromInteger(std::int32_t, std::uint16_t seq) { return Imported(seq); }
bool TNodRessImportExport::SetImportedFromReal(std::uint16_t seq, double) { return Imported(seq); }
bool TNodRessImportExport::SetImportedFromString(std::string_view, std::uint16_t seq) { return Imported(seq); }

std::string TNodRessImportExport::GetImportAddress()
{
    TNodPropIEAddress* address = AddressProp();
    // Only an address of this class has a path; any other address, or none, gives an empty text.
    auto* qop = address != nullptr ? address->As<TNodPropIEAddressQOP>() : nullptr;
    return qop != nullptr ? qop->GetPath() : std::string();
}

bool TNodRessImportExport::GetImportRequest(std::int32_t& code) const
{
    // Reports no request and code 0, whatever the state of the handshake.
    code = 0;
    return false;
}

bool TNodRessImportExport::GetExportRequest(std::int32_t& code) const
{
    code = 0;
    return false;
}

bool TNodRessImportExport::GetExportAsBool(bool& value, std::uint16_t& seq) const { return GetExportBase(value, seq); }

bool TNodRessImportExport::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    // There is no value to give, so it is 0, but the pending state and its number are real and the
    // caller can still acknowledge the export.
    value = 0;
    return ExportPending(seq);
}

bool TNodRessImportExport::GetExportAsReal(double& value, std::uint16_t& seq) const
{
    value = 0;
    return ExportPending(seq);
}

bool TNodRessImportExport::GetExportAsText(std::string& text, std::size_t, std::uint16_t& seq) const
{
    text.clear();
    return ExportPending(seq);
}

bool TNodRessImportExport::GetExportAsRecord(QodValue& value, std::uint16_t& seq, std::string& address)
{
    QodClear(value);
    // The address is filled in even when no export is pending; the result alone tells whether
    // there is something to send.
    address = NodText::Cut(GetExportAddress(), 127);
    return ExportPending(seq);
}

bool TNodRessImportExport::GetImportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    // Value, number and result all come from the export getter, so true means a pending export
    // here. The real and text forms below work the same way.
    return GetExportAsInteger(value, seq);
}

bool TNodRessImportExport::GetImportAsReal(double& value, std::uint16_t& seq) const
{
    return GetExportAsReal(value, seq);
}

bool TNodRessImportExport::GetImportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    return GetExportAsText(text, maxLength, seq);
}

bool IEDispatchImportedValue(TNodRessImportExport& variable, const QodValue& value, std::uint16_t seq)
{
    switch (value.type) {
    case TQodType::Boolean:
        return variable.SetImportedFromBool(value.boolValue != 0, seq);
    case TQodType::Small:
        // Integers and floats of each width take the one path for reals, widened to double, so a
        // class that handles reals handles them all.
        return variable.SetImportedFromReal(seq, value.smallValue);
    case TQodType::Short:
        return variable.SetImportedFromReal(seq, value.shortValue);
    case TQodType::Long:
        return variable.SetImportedFromReal(seq, value.longValue);
    case TQodType::Single:
        return variable.SetImportedFromReal(seq, value.singleValue);
    case TQodType::Double:
        return variable.SetImportedFromReal(seq, value.doubleValue);
    case TQodType::String:
        return variable.SetImportedFromString(QodValueToText(value), seq);
    case TQodType::Nil:
    case TQodType::Blob:
        // No setter is called, so the handshake is not closed: a pending import stays pending and
        // no count is raised.
        return false;
    }
    return false; // the value-less types 9 to 15
}

void TNodRessImportExport::UpdateFromSource(
    std::string_view valueText, std::string_view qorNetLabel, std::string_view label, bool fault, bool keepKind)
{
    // Unless the caller asks to keep the kind, a variable described by a source becomes an import:
    // kinds 0 and 2 turn into 1.
    if (!keepKind && (m_kind == 0 || m_kind == 2)) SetKind(1);
    // A title is replaced only while it is empty or holds a "?". "Pump ?" takes the label, "Pump
    // 1" stays as it is.
    if (!label.empty() && (Title().empty() || Title().find('?') != std::string::npos))
        (void)SetPropText(TRessProp::Title, NodText::Cut(label, kTitleMax));
    if (!qorNetLabel.empty() && RessQorNetNumbering(*this)) (void)SetPropText(TRessProp::QNVarLabel, qorNetLabel);
    if (Imports()) {
        // Only the number is wanted, not whether an import is pending: the source's value is taken
        // even if nobody asked for it, and passing the current number closes any open request.
        std::uint16_t seq = 0;
        (void)ImportPending(seq);
        (void)SetImportedFromString(valueText, seq);
    }
    // Must come after the import above, because Imported clears the flag and would wipe out a
    // fault set earlier. The error counter is not raised on this path.
    m_importErrorFlag = fault;
}

void TNodRessImportExport::ResetExchange()
{
    // With all four numbers equal, nothing is pending in either direction. A transfer under way at
    // this moment is forgotten.
    m_importSequence = m_importDoneSequence = m_exportSequence = m_exportAckSequence = 0;
    m_importCount = m_importErrorCount = m_exportCount = m_exportErrorCount = 0;
    m_importErrorFlag = m_exportErrorFlag = false;
    m_importErrorCode = m_exportErrorCode = 0;
    // Set at once instead of waiting for the next Process. SetSynchro also tells the site, so its
    // combined state follows.
    SetFault(false);
    SetSynchro(false);
}

void TNodRessImportExport::ResetImportStats()
{
    // The export counters are kept, also when the site's ResetStatistics comes through here.
    m_importCount = 0;
    m_importErrorCount = 0;
}

void TNodRessImportExport::OnKindChanged()
{
    // Kind 1 gives 0 and kinds 0 and 2 give 1, so the two inputs are switched off only for a pure
    // import.
    const std::uint8_t shown = m_kind == 1 ? 0 : 1;
    (void)NodSetIOEnable(*this, TIEProp::InLink, shown);
    (void)NodSetIOEnable(*this, TIEProp::Input, shown);
}

void TNodRessImportExport::FillStatusTags(TStrParams&) { }

std::string TNodRessImportExport::GetStatusText()
{
    TStrParams params;
    StrParamsClear(params);
    FillStatusTags(params);
    // An empty format falls back to the default one, which uses tags 5 and 7. The tags come from
    // FillStatusTags, which adds none at this level.
    return StrExpandParams(m_hyperStatus.empty() ? std::string_view("^5 ^7") : std::string_view(m_hyperStatus), params);
}

// ---- the cycle ---------------------------------------------------------------------------------------------

void TNodRessImportExport::Process()
{
    // The handshake methods only set flags and numbers; fault and synchro are worked out from them
    // here, once a cycle. An error flag therefore holds the fault until a good transfer or a reset
    // clears it.
    SetFault(m_importErrorFlag || m_exportErrorFlag);
    std::uint16_t seq = 0;
    SetSynchro(ExportPending() || ImportPending(seq));
}

void TNodRessImportExport::SetSynchro(bool on)
{
    // Process calls this each cycle. Stopping when nothing changed spares the site a walk over all
    // its variables every time.
    if (on == Synchro()) return;
    // Must come before the site is told: on false the site asks each variable for its synchro, and
    // this one would otherwise still answer true.
    TNodRess::SetSynchro(on);
    if (TNodRessIESite* site = OwnerSite()) site->UpdateSynchro(on);
}

void TNodRessImportExport::OnActivationChanged()
{
    // A variable that stops being active loses its open requests, counters and errors, so it
    // starts from zero when it is active again.
    if (!Active()) ResetExchange();
}

void TNodRessImportExport::PropChanged(TNod& node)
{
    // Only direct children are handled here, because property ids are unique only under their own
    // parent; a deeper node could carry the same number.
    if (node.Parent() != this) return TNodRess::PropChanged(node);
    switch (node.ID()) {
    case TIEProp::Kind:
        OnKindChanged();
        break;
    case TIEProp::DoExport:
        // Only true makes a request. The change back to false does nothing, so a pulse on the
        // input gives one export.
        if (node.GetBool()) RequestExport();
        break;
    case TIEProp::DoImport:
        if (node.GetBool()) RequestImport();
        break;
    default:
        TNodRess::PropChanged(node);
        break;
    }
}

void TNodRessImportExport::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    // Set after the base has filled the entry, so that this family is the one that stays.
    entry.family = TIEText::FamilyCaption;
}

std::int32_t TNodRessImportExport::GetPicture() const { return PictureOfKind(m_kind); }

std::int32_t TNodRessImportExport::PictureOfKind(std::uint8_t kind)
{
    switch (kind) {
    case 1:
        return kImageImport;
    case 2:
        return kImageExport;
    // Kind 0, both directions, and any number outside the range share this picture.
    default:
        return kImageBoth;
    }
}

// ---- the page ----------------------------------------------------------------------------------------------

bool TNodRessImportExport::PageEditable(const THTMLPage& html) const
{
    // Three separate conditions: the installer's level, the page in edit mode, and the right to
    // write this very variable. Without one of them the rows are shown as plain text.
    return html.UserLevel() >= kInstallerLevel && html.EditMode() && html.MayWrite(*this);
}

void TNodRessImportExport::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() < kInstallerLevel) return;
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    // Leaving out the tab only hides it. ParameterPage tests level and option again, since a page
    // can be asked for without its tab.
    if (!HasVariableOption(TIEOption::NoStatusFormat))
        html.WriteNodTabIntl(TIEText::StatusFormat, this, 0, "", TIEPage::StatusFormat);
}

void TNodRessImportExport::ParameterPage(THTMLPage& html)
{
    if (html.UserLevel() < 1) return;
    const bool editable = PageEditable(html);
    switch (html.PageMode()) {
    case TRessPage::Status:
        html.FormTableBegin(300, 23);
        html.WriteTextRow(HTMLIntlText(TIEText::Status), GetDisplayValue());
        WriteStatusRows(html, editable);
        html.TableEnd();
        return;
    case TIEPage::Statistics:
        WriteStatistics(html);
        return;
    case TRessPage::Parameters: {
        // The installer's tab: nothing below level 3, even when asked by address.
        if (html.UserLevel() < kInstallerLevel) return;
        html.FormTableBegin(300, 23);
        TNodPropIEAddress* address = AddressProp();
        if (address != nullptr && !HasVariableOption(TIEOption::NoAddressRows)) {
            TNod* page = html.PageNod();
            // The address writes its rows as the page's current node, so that they belong to it
            // and not to the variable. The variable must be put back before the mode and parameter
            // rows, which are its own.
            html.SetPageNod(address);
            address->WriteEditor(html);
            html.SetPageNod(page);
        }
        if (!HasVariableOption(TIEOption::NoModeSection)) WriteOperationalMode(html, editable);
        WriteParameterRows(html, editable);
        html.TableEnd();
        return;
    }
    case TIEPage::StatusFormat:
        if (html.UserLevel() < kInstallerLevel || HasVariableOption(TIEOption::NoStatusFormat)) return;
        WriteStatusFormat(html, editable);
        return;
    default:
        TNodRess::ParameterPage(html);
        return;
    }
}

void TNodRessImportExport::WriteOperationalMode(THTMLPage& html, bool editable)
{
    html.WriteSectionRowIntl(TIEText::OperationalMode);
    // The picture of the present direction, beside the choice that changes it.
    html.WriteImageRow("", PictureOfKind(m_kind));
    if (!HasVariableOption(TIEOption::NoAddress)) {
        const std::int32_t names[] = { TIEText::FamilyCaption, TIEText::Import, TIEText::Export };
        // The export choice is the last name, so a count of 2 leaves it out without renumbering
        // the others.
        const int choices = HasVariableOption(TIEOption::NoExportChoice) ? 2 : 3;
        if (editable) {
            // One entry per choice, with "#" before the present one. For kind 1 of three choices
            // the list has the form "0=...|#1=...|2=...|".
            std::string list;
            for (int i = 0; i < choices; ++i)
                list += (i == m_kind ? "#" : "") + std::to_string(i) + "=" + IntlText(names[i]) + "|";
            html.WriteNodOptionSelectRow(IntlText(TRessPageText::Kind), list, ChildById(TIEProp::Kind), 0);
        } else {
            html.WriteTextRow(HTMLIntlText(TRessPageText::Kind), HTMLIntlText(names[std::min<int>(m_kind, 2)]));
        }
    }
    TNodRessIESite* site = OwnerSite();
    // The two check rows concern the site's NeedExport, so they appear only when the variable
    // exports and its site has that option.
    if (!Exports() || site == nullptr || !site->HasSiteOption(TIESiteOption::NeedExport)) return;
    // The last numbers, 1 and 2, are what OnWebCommand tests in CommandB: 1 stands for mode bit
    // 0x2, 2 for bit 0x4.
    html.WriteCommandCheckRowIntl(TIEText::RequestToSite, TIEPage::kModeCommand, editable, (m_mode & 0x2) != 0, 1);
    html.WriteCommandCheckRowIntl(TIEText::ReceiptToSite, TIEPage::kModeCommand, editable, (m_mode & 0x4) != 0, 2);
}

void TNodRessImportExport::WriteStatusFormat(THTMLPage& html, bool editable)
{
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TIEText::StatusFormat);
    html.WriteNodValueRow(
        HTMLIntlText(TIEText::StatusHyperText), 70, "", ChildById(TIEProp::HyperStatus), editable, false);
    html.WriteSectionRowIntl(TIEText::AvailableTags);
    WriteTagHelp(html);
    html.TableEnd();
}

void TNodRessImportExport::WriteTagHelp(THTMLPage& html)
{
    static constexpr std::int32_t kTags[]
        = { TIEText::TagSummary, TIEText::TagAutoManual, TIEText::TagOutput, TIEText::TagExport, TIEText::TagImport };
    // The tag shown is the position in the array plus one, so the order of kTags is part of the
    // help: a text moved there would describe another tag.
    for (std::size_t i = 0; i < std::size(kTags); ++i)
        html.WriteTextRow("^" + std::to_string(i + 1), HTMLIntlText(kTags[i]));
}

void TNodRessImportExport::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    // The Parameters tab's commands change the variable: a POST of an installer who may write it.
    if (html.PageMode() == TRessPage::Parameters && code != kButtonBack) {
        if (!html.IsPostRequest() || html.UserLevel() < kInstallerLevel || !html.MayWrite(*this)) return;
        // The address sees each command first, as the page's current node, just as when its editor
        // was written. The variable's own test follows in any case.
        if (TNodPropIEAddress* address = AddressProp()) {
            TNod* page = html.PageNod();
            html.SetPageNod(address);
            address->OnWebCommand(html);
            html.SetPageNod(page);
        }
        TNodRessIESite* site = OwnerSite();
        // Repeats the conditions under which WriteOperationalMode draws the boxes, so a command
        // for a box that was not offered changes nothing.
        if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandA() == TIEPage::kModeCommand && Exports()
            && site != nullptr && site->HasSiteOption(TIESiteOption::NeedExport)
            && (html.CommandB() == 1 || html.CommandB() == 2)) {
            const std::uint32_t bit = html.CommandB() == 1 ? 0x2u : 0x4u;
            // Changes one bit and keeps the rest: with mode 0x2, ticking box 2 gives 0x6;
            // unticking box 1 after that gives 0x4.
            const std::uint32_t mode = StrToBool(text) ? (m_mode | bit) : (m_mode & ~bit);
            (void)SetPropLong(TIEProp::Mode, static_cast<std::int32_t>(mode));
        }
        // Commands of this tab end here; only the Back button and the other tabs go on to the base
        // class.
        return;
    }
    TNodRess::OnWebCommand(html, text, code);
}

void TNodRessImportExport::WriteStatistics(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    // Each section appears only for a direction the variable has, so a variable with both
    // directions shows two.
    if (Exports()) {
        html.WriteSectionRowIntl(TIEText::ExportStatistics);
        html.WriteTextRow(HTMLIntlText(TIEText::ExportCounts), Grouped(m_exportCount));
        html.WriteTextRow(HTMLIntlText(TIEText::ErrorCount), Grouped(m_exportErrorCount));
    }
    if (Imports()) {
        html.WriteSectionRowIntl(TIEText::ImportStatistics);
        html.WriteTextRow(HTMLIntlText(TIEText::ImportCounts), Grouped(m_importCount));
        html.WriteTextRow(HTMLIntlText(TIEText::ErrorCount), Grouped(m_importErrorCount));
    }
    html.TableEnd();
}

// ---- the site ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESite::kProps[] = {
    NodProp(TIESiteProp::Connected, "Connected", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESite::m_connected>()
        .Io(16, 1),
    NodProp(TIESiteProp::DateExchange, "DateExchange", TNodPropIOOutVirtualString::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESite::DateExchangeText>()
        .Set<&TNodRessIESite::WriteDateExchange>()
        .Io(17, 1),
    NodProp(TIESiteProp::CountExchange, "CountExchange", TNodPropIOOutVirtualAnalog::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESite::CountExchangeNumber>()
        .Set<&TNodRessIESite::WriteCountExchange>()
        .Io(18, 1),
    NodProp(TIESiteProp::NeedExport, "NeedExport", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessIESite::m_needExport>()
        .Set<&TNodRessIESite::IgnoreWrite>()
        .Io(8, 1)
        .When<&TNodRessIESite::HasNeedExport>(),
    NodProp(TIESiteProp::Build, "Build", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESite::m_build>(),
    NodProp(TIESiteProp::BuildBySrc, "BuildBySrc", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessIESite::m_buildBySrc>()
        .When<&TNodRessIESite::HasBuildBySrc>(),
    NodProp(TIESiteProp::BuildAll, "BuildAll", TNodPropVirtualBoolean::StaticClass,
        kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent)
        .Get<&TNodRessIESite::NoCommand>()
        .Set<&TNodRessIESite::WriteBuildAll>(),
    NodProp(TIESiteProp::Connexion, "Connexion", TNodAlias::StaticClass, kRessPropSaved),
    NodProp(TIESiteProp::DoExport, "DoExport", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(16)
        .When<&TNodRessIESite::HasDoExport>(),
    NodProp(TIESiteProp::DoImport, "DoImport", TNodPropIOInBoolean::StaticClass, kRessPropSaved)
        .Io(18)
        .When<&TNodRessIESite::HasDoImport>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESite, TNodRess, ClassInfo(1, 544, kDefaultIcon, TIEText::SiteCaption))

TNodRessIESite::TNodRessIESite() { SetWitnessSourceText(TIEText::IfUnconnected); }

TNodRessIESite::~TNodRessIESite() = default;

// The plain class means no addresses: DeclareAddress then makes none. A site whose variables need
// one must return a subclass.
const TNodClass& TNodRessIESite::AddressPropertyClass() const { return TNodPropIEAddress::StaticClass(); }

void TNodRessIESite::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_connectTimeout = kConnectTimeout;
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 10);
        (void)RessSetIOEnable(*this, TRessProp::Synchro, false, 1, 12);
        // The site's outputs are drawn, never offered as link sources.
        (void)RessSetIOEnable(*this, TIESiteProp::Connected, false, 1, 16);
        (void)RessSetIOEnable(*this, TIESiteProp::DateExchange, false, 1, 17);
        (void)RessSetIOEnable(*this, TIESiteProp::CountExchange, false, 1, 18);
        // The property exists only under this condition, so its output is set up only then.
        if (HasNeedExport()) (void)RessSetIOEnable(*this, TIESiteProp::NeedExport, false, 1, 8);
        break;
    case TNodCommand::Start:
        // False does not force the state off: it makes the site ask its variables, so after a
        // start the state matches what they report.
        UpdateSynchro(false);
        // A site connected when saved drops to Unconnected on its first cycle unless an exchange comes first.
        m_dateExchange = 1;
        UpdateWitness();
        break;
    case TNodCommand::Destroy:
        FreeFoundList();
        break;
    default:
        break;
    }
}

std::string TNodRessIESite::DateExchangeText() const
{
    // Zero stands for no exchange yet and is shown as an empty text, not as the first date of the
    // clock.
    return m_dateExchange == 0 ? std::string() : SecondsToText(static_cast<TKernelTime>(m_dateExchange), kDateFormat);
}

void TNodRessIESite::WriteDateExchange(const QodValue& value)
{
    const auto date = static_cast<std::uint32_t>(TextToSeconds(QodValueToText(value), kDateFormat));
    if (date == m_dateExchange) return;
    m_dateExchange = date;
    ChangedById(TIESiteProp::DateExchange);
}

void TNodRessIESite::WriteCountExchange(const QodValue& value)
{
    // Clamped while still a double, because converting a double outside the integer's range is
    // undefined. -5 gives 0.
    const auto count = static_cast<std::uint32_t>(std::clamp<double>(QodGetDouble(value), 0, kIECountMax));
    if (count == m_countExchange) return;
    m_countExchange = count;
    ChangedById(TIESiteProp::CountExchange);
}

void TNodRessIESite::WriteBuildAll(const QodValue& value)
{
    // The property works as a command: writing true runs it, and writing false does nothing.
    if (QodGetBool(value)) BuildAll();
}

void TNodRessIESite::OnExchange()
{
    // Goes through the property, so a change from unconnected reaches PropChanged and the witness
    // is updated.
    UpdateBool(TIESiteProp::Connected, true, m_connected);
    const auto now = static_cast<std::uint32_t>(Root() != nullptr ? Root()->ClockLocal() : NowLocal());
    // The clock counts in seconds, so several exchanges within one second give one notice of the
    // date, while the count below goes up each time.
    if (now != m_dateExchange) {
        m_dateExchange = now;
        ChangedById(TIESiteProp::DateExchange);
    }
    if (IECountUp(m_countExchange)) ChangedById(TIESiteProp::CountExchange);
}

void TNodRessIESite::SetDisconnected() { UpdateBool(TIESiteProp::Connected, false, m_connected); }

void TNodRessIESite::UpdateSynchro(bool value)
{
    // True is taken as it is, because one busy variable is enough. False only says that one became
    // idle, so the others are asked: if A and B were on and A goes off, B keeps the site on.
    // Variables that are not active do not count.
    if (!value)
        ForEachVariable(
            [&](TNodRessImportExport& variable) { value = value || (variable.Active() && variable.Synchro()); });
    TNodRess::SetSynchro(value);
}

TNodRessImportExport* TNodRessIESite::FindVariableByNumber(std::int32_t number)
{
    // A negative number finds nothing, even if a variable carries the same one.
    if (number < 0) return nullptr;
    TNodRessImportExport* found = nullptr;
    ForEachVariable([&](TNodRessImportExport& variable) {
        // The walk goes on after a match, so the test for null is what makes the first of several
        // equal numbers win.
        if (found == nullptr && variable.QNVarNumber() == number) found = &variable;
    });
    return found;
}

void TNodRessIESite::ExportAll()
{
    // No filter is needed here: RequestExport does nothing for a variable that does not export.
    ForEachVariable([](TNodRessImportExport& variable) { variable.RequestExport(); });
}

void TNodRessIESite::ImportAll()
{
    ForEachVariable([](TNodRessImportExport& variable) { variable.RequestImport(); });
}

void TNodRessIESite::SetRemark(std::string_view text) { m_remark = NodText::Cut(text, kRemarkMax); }

TNod* TNodRessIESite::ConnexionTarget() { return AliasFinalTarget(ChildById(TIESiteProp::Connexion)); }

std::string TNodRessIESite::ConnexionCaption()
{
    TNod* target = ConnexionTarget();
    return target != nullptr ? NodText::Cut(target->GetCaption(), 63) : std::string("---");
}

// ---- the build protocol ------------------------------------------------------------------------------------

void TNodRessIESite::BeginBuild()
{
    // Only a build that was asked for opens the list. Otherwise AddFound ignores what is reported
    // and EndBuild neither moves nor deletes a variable.
    if (BuildAsked()) {
        m_foundList.clear();
        m_building = true;
        return;
    }
    FreeFoundList();
    m_build = false; // without notification: no variable is made by this description
}

void TNodRessIESite::AddFound(TNodRessImportExport& variable)
{
    if (!m_building) return;
    // A variable described twice is listed once. A double entry would upset the count compared in
    // EndBuild, and the variable could be told to move after itself.
    if (std::find(m_foundList.begin(), m_foundList.end(), &variable) == m_foundList.end())
        m_foundList.push_back(&variable);
}

void TNodRessIESite::ForgetFound(TNodRessImportExport& variable) { std::erase(m_foundList, &variable); }

void TNodRessIESite::EndBuild(std::int32_t expected)
{
    // An expected count of 0 means that no count is checked. Otherwise it must match exactly: with
    // 12 expected and 11 found, nothing is moved or deleted, and m_build stays set so that the
    // build is still asked for.
    if (m_building && (expected == 0 || static_cast<std::size_t>(expected) == m_foundList.size())) {
        m_build = false;
        // Puts the variables in the order of the description, each after the one before it. With
        // children A B C and the description C A B, moving A after C gives B C A, then moving B
        // after A gives C A B.
        for (std::size_t i = 1; i < m_foundList.size(); ++i) (void)m_foundList[i]->MoveAfter(m_foundList[i - 1]);
        // Direct children not described any more go, from the last backwards.
        std::vector<TNodRessImportExport*> gone;
        // Collected first and deleted afterwards, because freeing a child during the walk would
        // break the link to its sibling.
        for (TNod* child = LastChild(); child != nullptr; child = child->PrevSibling()) {
            auto* variable = child->As<TNodRessImportExport>();
            if (variable != nullptr && std::find(m_foundList.begin(), m_foundList.end(), variable) == m_foundList.end())
                gone.push_back(variable);
        }
        for (TNodRessImportExport* variable : gone) FreeChild(*variable);
    }
    // Done on both outcomes, so no pointer is kept beyond the build and later calls of AddFound
    // are ignored.
    FreeFoundList();
}

void TNodRessIESite::FreeFoundList()
{
    m_foundList.clear();
    m_building = false;
}

void TNodRessIESite::BuildAll()
{
    std::vector<TNod*> gone;
    // Takes each variable directly below the site, with no regard to whether it is enabled or
    // protected, unlike DeleteDevalidated. They are gathered first, as freeing one would break the
    // walk.
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodRessImportExport>() != nullptr) gone.push_back(child);
    for (TNod* child : gone) FreeChild(*child);
    // Asked for only after the old variables are gone, so whoever reacts to the notice starts from
    // an empty site.
    UpdateBool(TIESiteProp::Build, true, m_build);
}

void TNodRessIESite::DeleteDevalidated()
{
    std::vector<TNodRessImportExport*> gone;
    for (TNod* child = LastChild(); child != nullptr; child = child->PrevSibling()) {
        auto* variable = child->As<TNodRessImportExport>();
        // A disabled variable goes unless its class marks it as protected. As in EndBuild, the
        // list is made before the first one is freed.
        if (variable != nullptr && !variable->Enabled() && !variable->HasVariableOption(TIEOption::Protected))
            gone.push_back(variable);
    }
    for (TNodRessImportExport* variable : gone) FreeChild(*variable);
}

void TNodRessIESite::ResetStatistics()
{
    m_countExchange = 0;
    // Reaches direct children only, and through ResetImportStats clears their import counters, not
    // those for exports.
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* variable = child->As<TNodRessImportExport>()) variable->ResetImportStats();
}

// ---- the cycle ---------------------------------------------------------------------------------------------

void TNodRessIESite::Process()
{
    const auto now = static_cast<std::int64_t>(Root() != nullptr ? Root()->ClockLocal() : NowLocal());
    // Added up in 64 bits, so a late date plus the timeout cannot wrap. The limit itself still
    // counts as connected: with a last exchange at 1000 and a timeout of 60, the site is connected
    // at 1060 and drops at 1061.
    if (m_connected && static_cast<std::int64_t>(m_dateExchange) + m_connectTimeout < now) SetDisconnected();
}

// A site that is not active raises no witness, even though it is unconnected.
void TNodRessIESite::UpdateWitness() { SetWitnessInput(!m_connected && Active()); }

void TNodRessIESite::PropChanged(TNod& node)
{
    if (node.Parent() != this) return TNodRess::PropChanged(node);
    switch (node.ID()) {
    case TIESiteProp::Connected:
        // Each change of Connected arrives here, from OnExchange as well as from a timeout, so
        // neither has to update the witness itself.
        UpdateWitness();
        TNodRess::PropChanged(node);
        break;
    case TIESiteProp::DoExport:
        // As for a variable, only true starts the export; the change back to false is ignored.
        if (node.GetBool()) ExportAll();
        break;
    case TIESiteProp::DoImport:
        if (node.GetBool()) ImportAll();
        break;
    default:
        TNodRess::PropChanged(node);
        break;
    }
}

void TNodRessIESite::ChildRemoved(TNod& child)
{
    // Also covers a variable that leaves the site without being destroyed, so the found list holds
    // no variable that is no longer a child.
    if (auto* variable = child.As<TNodRessImportExport>()) ForgetFound(*variable);
    TNodRess::ChildRemoved(child);
}

std::string TNodRessIESite::GetValueText()
{
    std::string text = IntlText(m_connected ? TIEText::Connected : TIEText::Unconnected);
    // The remark is added in brackets only when there is one, as in "Connected (remark)".
    if (!m_remark.empty()) text += " (" + m_remark + ")";
    return text;
}

void TNodRessIESite::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TIEText::FamilyCaption;
}

void TNodRessIESite::WriteHTMLPage(THTMLPage& html)
{
    TNodRess::WriteHTMLPage(html);
    // The base page is written in any case; the site's own rows follow only for a request that may
    // view this site.
    if (!CanView(html.Request())) return;
    WriteSiteRows(html);
}

void RegisterIEClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddress::StaticClass());
    registry.Register(TNodRessIESite::StaticClass());
    RegisterIETypedClasses(registry);
    RegisterIESiteTeleClasses(registry);
}
