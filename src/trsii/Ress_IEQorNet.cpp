#include "trsii/Ress_IEQorNet.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kDateFormat = 8; // YYYYMMDDHHMMSS
constexpr std::int32_t kPropFault = 21;
constexpr std::int32_t kPropSynchro = 22;

struct TPeerRow {
    std::string_view field;
    std::uint8_t kind;
};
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

std::uint8_t QNPeerKindOf(std::string_view field)
{
    const std::string upper = StrUpper(field);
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

void TNodPropIEAddressQN::WriteEditor(THTMLPage& html)
{
    html.WriteSectionRowIntl(TQNText::SiteVariable);
    html.WriteNodValueRow(HTMLIntlText(TQNText::ResourceNumber), 5, "", ChildById(kPropAddress), true, false);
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
}

void TNodRessIESiteQN::StateChanged(TNodCommand kind)
{
    TNodRessIESiteTele::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    (void)RessSetIOEnable(*this, kPropFault, false, 0, 0);
    (void)RessSetIOEnable(*this, kPropSynchro, false, 0, 0);
    // A new site builds its variable list at its first session.
    (void)SetPropBool(TIESiteProp::Build, true);
    SetReference("?");
}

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
    if (date == m_lastEventDate) return;
    m_lastEventDate = date;
    ChangedById(TQNSiteProp::LastEventDate);
}

std::string TNodRessIESiteQN::LastEventDateText() const
{
    return m_lastEventDate == 0 ? std::string() : SecondsToText(m_lastEventDate, kDateFormat);
}

void TNodRessIESiteQN::WriteLastEventDate(const QodValue& value)
{
    const std::string text = StrTrim(QodValueToText(value));
    SetLastEventDate(text.empty() ? 0 : TextToSeconds(text, kDateFormat));
}

TNodRessImportExport* TNodRessIESiteQN::FindByResourceNumber(std::int32_t number)
{
    TNodRessImportExport* found = nullptr;
    ForEachVariable([&](TNodRessImportExport& variable) {
        if (found != nullptr) return;
        const TNodPropIEAddress* address = variable.AddressProp();
        const auto* qn
            = address != nullptr ? const_cast<TNodPropIEAddress*>(address)->As<TNodPropIEAddressQN>() : nullptr;
        if (qn != nullptr && qn->Address() == number && variable.ValueKind() != 3) found = &variable;
    });
    return found;
}

void TNodRessIESiteQN::WriteSiteRows(THTMLPage& html)
{
    TNodRessIESiteTele::WriteSiteRows(html);
    html.FormTableBeginDefault();
    // Whether the unit answers, since when and how often: what an installer looks for first.
    html.WriteSectionRowIntl(TQNText::SiteCaption);
    html.WriteTextRow(
        HTMLIntlText(TIEText::Status), HTMLIntlText(Connected() ? TIEText::Connected : TIEText::Unconnected));
    if (DateExchange() != 0)
        html.WriteTextRow(
            HTMLIntlText(TQNText::LastExchange), SecondsToText(static_cast<TKernelTime>(DateExchange()), 2));
    html.WriteTextRow(HTMLIntlText(TQNText::ExchangeCount), std::to_string(CountExchange()));
    html.WriteTextRow(HTMLIntlText(TQNText::Release), m_reference);
    const bool installer = html.MayWrite(*this);
    html.WriteNodValueRow(
        HTMLIntlText(TQNText::MaxReadRess), 5, "", ChildById(TQNSiteProp::MaxReadRess), installer, false);
    html.WriteNodValueRow(HTMLIntlText(TQNText::JrnlDir), 15, "", ChildById(TQNSiteProp::JrnlDir), installer, false);
    if (installer) {
        html.WriteNodCheckBoxRow(HTMLIntlText(TQNText::MultiM), true, ChildById(TQNSiteProp::MultiM));
        html.WriteNodCheckBoxRow(HTMLIntlText(TQNText::Correlation), true, ChildById(TQNSiteProp::Correlation));
    }
    html.TableEnd();
}

void RegisterQorNetClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressQN::StaticClass());
    registry.Register(TNodRessIESiteQN::StaticClass());
}
