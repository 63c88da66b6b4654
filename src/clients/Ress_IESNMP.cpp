#include "clients/Ress_IESNMP.h"

#include "clients/Asn1Ber.h"
#include "comm/Net_Connexion.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <type_traits>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
constexpr std::uint8_t kFlagsShown = kAttrMarker | kAttrReadable | kAttrByParent;
constexpr std::size_t kTextMax = 255;

std::int32_t ToInt(std::string_view text)
{
    // A Counter or TimeTicks beyond 2^31 keeps its low 32 bits, as the value is read as unsigned.
    std::int64_t v = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = (v * 10 + (text[i] - '0')) & 0xFFFFFFFFLL;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -v : v));
}

} // namespace

std::string SnmpDefaultCommunity(bool write)
{
    const std::string_view fallback = write ? kSnmpDefaultCommunityW : kSnmpDefaultCommunityR;
    THard* hard = HardPlatform();
    if (hard == nullptr) return std::string(fallback);
    std::string text = hard->ReadString(kSnmpSettingsSection, write ? "CommunityW" : "CommunityR", fallback);
    return text.empty() ? std::string(fallback) : StrCut(text);
}

// ---- address ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPropIEAddressSnmp::kProps[] = {
    NodProp(kPropKind, "Kind", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodPropIEAddressSnmp::m_kind>()
        .Set<&TNodPropIEAddressSnmp::WriteKind>(),
    NodProp(kPropOID, "OID", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodPropIEAddressSnmp::m_oid>()
        .Set<&TNodPropIEAddressSnmp::WriteOID>(),
};
DORVAN_NOD_CLASS_DEF(TNodPropIEAddressSnmp, TNodMajor,
    ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, kTextSnmpVariableAddress))

void TNodPropIEAddressSnmp::WriteKind(const QodValue& value) { SetSnmpType(QodGetLong(value)); }
void TNodPropIEAddressSnmp::WriteOID(const QodValue& value) { SetOID(QodValueToText(value)); }

bool TNodPropIEAddressSnmp::GetValue(QodValue& value)
{
    QodSetString(value, m_oid);
    return true;
}

void TNodPropIEAddressSnmp::SetSnmpType(int type)
{
    const auto kind = static_cast<std::int8_t>(std::clamp(type, 0, kTypeTable));
    if (kind == m_kind) return;
    m_kind = kind;
    ChangedById(kPropKind);
}

void TNodPropIEAddressSnmp::SetOID(std::string_view oid)
{
    std::string text = StrTrim(oid.substr(0, kTextMax));
    if (!text.empty() && text.front() == '.') text.erase(0, 1);
    if (text == m_oid) return;
    m_oid = text;
    m_next.clear(); // a new address ends a walk under way
    ChangedById(kPropOID);
}

// ---- exchange variable --------------------------------------------------------------------------------------

std::string_view IEExchangeStateName(TIEExchangeState state)
{
    static constexpr std::array<std::string_view, 2> kNames { "Clear", "Failed" };
    static_assert(kNames.size() == static_cast<std::size_t>(TIEExchangeState::Failed) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

constinit const TNodPropDecl TNodRessImportExport::kProps[] = {
    NodProp(TIEProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodRessImportExport::KindNumber>()
        .Set<&TNodRessImportExport::WriteKind>(),
    NodProp(TIEProp::Address, "Address", TNodPropIEAddressSnmp::StaticClass, kAttrDefault | kAttrByParent),
};
DORVAN_NOD_CLASS_DEF(TNodRessImportExport, TNodFolder, ClassInfoFixed(0, 0, kDefaultIcon, 0))

void TNodRessImportExport::WriteKind(const QodValue& value)
{
    SetKind(static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2)));
}

void TNodRessImportExport::SetKind(std::uint8_t kind)
{
    if (kind > 2 || kind == m_kind) return;
    m_kind = kind;
    ChangedById(TIEProp::Kind);
}

TNodPropIEAddressSnmp* TNodRessImportExport::AddressProp()
{
    TNod* child = ChildById(TIEProp::Address);
    return child != nullptr ? child->As<TNodPropIEAddressSnmp>() : nullptr;
}

void TNodRessImportExport::RequestImport()
{
    if (Imports()) m_importSequence = NextSequence(m_importSequence);
}

void TNodRessImportExport::RequestExport()
{
    if (Exports()) m_exportSequence = NextSequence(m_exportSequence);
}

bool TNodRessImportExport::ImportPending(std::uint16_t& seq) const
{
    seq = m_importSequence;
    return Imports() && m_importSequence != m_importDoneSequence;
}

bool TNodRessImportExport::ExportPending(std::uint16_t& seq) const
{
    seq = m_exportSequence;
    return Exports() && m_exportSequence != m_exportAckSequence;
}

void TNodRessImportExport::Imported(std::uint16_t seq)
{
    m_importDoneSequence = seq;
    m_importErrorFlag = false;
    m_importState = TIEExchangeState::Clear;
    if (m_importCount < 4000000000U) ++m_importCount;
}

void TNodRessImportExport::ImportError()
{
    if (!Imports()) return;
    m_importErrorFlag = true;
    if (m_importErrorCount < 4000000000U) ++m_importErrorCount;
}

void TNodRessImportExport::ImportFailed(std::uint16_t seq)
{
    ImportError();
    m_importDoneSequence = seq;
    m_importState = TIEExchangeState::Failed;
}

bool TNodRessImportExport::ExportAcknowledged(std::uint16_t seq)
{
    if (!Exports()) return false;
    m_exportAckSequence = seq;
    m_exportState = TIEExchangeState::Clear;
    if (m_exportCount < 4000000000U) ++m_exportCount;
    return true;
}

bool TNodRessImportExport::ExportRefused(std::uint16_t seq)
{
    m_exportState = TIEExchangeState::Failed;
    if (!Exports()) return false;
    m_exportAckSequence = seq;
    return true;
}

bool TNodRessImportExport::SetImportedFromBool(bool, std::uint16_t seq)
{
    Imported(seq);
    return true;
}
bool TNodRessImportExport::SetImportedFromInteger(std::int32_t, std::uint16_t seq)
{
    Imported(seq);
    return true;
}
bool TNodRessImportExport::SetImportedFromString(std::string_view, std::uint16_t seq)
{
    Imported(seq);
    return true;
}
bool TNodRessImportExport::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    value = false;
    return ExportPending(seq);
}
bool TNodRessImportExport::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = 0;
    return ExportPending(seq);
}
bool TNodRessImportExport::GetExportAsText(std::string& text, std::uint16_t& seq) const
{
    text.clear();
    return ExportPending(seq);
}

// ---- typed variables ----------------------------------------------------------------------------------------

namespace {

// What sets the three kinds apart: the property class, how a record, a Boolean, an integer and a text
// become a value of the kind, and the value as a page shows it.
template <class T> struct TIEKind;
template <> struct TIEKind<bool> {
    static const TNodClass& PropClass() { return TNodPropVirtualBoolean::StaticClass(); }
    static bool FromRecord(const QodValue& value) { return QodGetBool(value); }
    static bool From(bool value) { return value; }
    static bool From(std::int32_t value) { return value != 0; }
    static bool From(std::string_view text) { return StrToBool(text); }
    static std::string Text(bool value) { return value ? "1" : "0"; }
};
template <> struct TIEKind<std::int32_t> {
    static const TNodClass& PropClass() { return TNodPropVirtualLong::StaticClass(); }
    static std::int32_t FromRecord(const QodValue& value) { return QodGetLong(value); }
    static std::int32_t From(bool value) { return value ? 1 : 0; }
    static std::int32_t From(std::int32_t value) { return value; }
    static std::int32_t From(std::string_view text) { return ToInt(text); }
    static std::string Text(std::int32_t value) { return std::to_string(value); }
};
template <> struct TIEKind<std::string> {
    static const TNodClass& PropClass() { return TNodPropVirtualString::StaticClass(); }
    static std::string FromRecord(const QodValue& value) { return StrCut(QodValueToText(value)); }
    static std::string From(bool value) { return value ? "1" : "0"; }
    static std::string From(std::int32_t value) { return std::to_string(value); }
    static std::string From(std::string_view text) { return StrCut(text); }
    static std::string Text(const std::string& value) { return value; }
};

} // namespace

template <class T, std::int32_t ExportId, std::int32_t ImportId>
constexpr TNodPropDecl TNodRessIETyped<T, ExportId, ImportId>::ExportRow()
{
    return NodProp(ExportId, "Export", TIEKind<T>::PropClass, kFlagsSaved)
        .template Get<&TNodRessIETyped::m_export>()
        .template Set<&TNodRessIETyped::WriteExport>();
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
constexpr TNodPropDecl TNodRessIETyped<T, ExportId, ImportId>::ImportRow()
{
    return NodProp(ImportId, "Import", TIEKind<T>::PropClass, kFlagsShown).template Get<&TNodRessIETyped::m_import>();
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::WriteExport(const QodValue& value)
{
    const T v = TIEKind<T>::FromRecord(value);
    if (v != m_export) {
        m_export = v;
        ChangedById(kPropExport);
        RequestExport();
    }
    return true;
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::StoreImport(const T& value, std::uint16_t seq)
{
    if (value != m_import) {
        m_import = value;
        ChangedById(kPropImport);
    }
    Imported(seq);
    return true;
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return StoreImport(TIEKind<T>::From(value), seq);
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return StoreImport(TIEKind<T>::From(value), seq);
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    return StoreImport(TIEKind<T>::From(text), seq);
}

// A variable gives its export in its own kind only; asked in another, it answers as the base does.
template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    if constexpr (std::is_same_v<T, bool>) {
        value = m_export;
        return ExportPending(seq);
    } else {
        return TNodRessImportExport::GetExportAsBool(value, seq);
    }
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    if constexpr (std::is_same_v<T, std::int32_t>) {
        value = m_export;
        return ExportPending(seq);
    } else {
        return TNodRessImportExport::GetExportAsInteger(value, seq);
    }
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
bool TNodRessIETyped<T, ExportId, ImportId>::GetExportAsText(std::string& text, std::uint16_t& seq) const
{
    if constexpr (std::is_same_v<T, std::string>) {
        text = m_export;
        return ExportPending(seq);
    } else {
        return TNodRessImportExport::GetExportAsText(text, seq);
    }
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
std::string TNodRessIETyped<T, ExportId, ImportId>::ImportText() const
{
    return TIEKind<T>::Text(m_import);
}

template <class T, std::int32_t ExportId, std::int32_t ImportId>
std::string TNodRessIETyped<T, ExportId, ImportId>::ExportText() const
{
    return TIEKind<T>::Text(m_export);
}

template class TNodRessIETyped<bool, 39, 40>;
template class TNodRessIETyped<std::int32_t, 48, 49>;
template class TNodRessIETyped<std::string, 39, 40>;

constinit const TNodPropDecl TNodRessIEDigital::kProps[] = { ExportRow(), ImportRow() };
constinit const TNodPropDecl TNodRessIEInteger::kProps[] = { ExportRow(), ImportRow() };
constinit const TNodPropDecl TNodRessIEString::kProps[] = { ExportRow(), ImportRow() };
DORVAN_NOD_CLASS_DEF(TNodRessIEDigital, TNodRessImportExport, ClassInfo(0, 612, kDefaultIcon, kTextSnmpIEDigital))
DORVAN_NOD_CLASS_DEF(TNodRessIEInteger, TNodRessImportExport, ClassInfo(0, 639, kDefaultIcon, kTextSnmpIEInteger))
DORVAN_NOD_CLASS_DEF(TNodRessIEString, TNodRessImportExport, ClassInfo(0, 614, kDefaultIcon, kTextSnmpIEString))

// ---- site ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteSnmp::kProps[] = {
    NodProp(TSnmpSiteProp::Connexion, "Connexion", TNodAlias::StaticClass, kFlagsSaved),
    NodProp(TSnmpSiteProp::Address, "Address", TNodPropVirtualString::StaticClass, kFlagsShown)
        .Get<&TNodRessIESiteSnmp::m_address>(),
    NodProp(TSnmpSiteProp::CommunityR, "CommunityR", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Member<&TNodRessIESiteSnmp::m_communityR>()
        .Cut(kTextMax)
        .AnswersChange(),
    NodProp(TSnmpSiteProp::CommunityW, "CommunityW", TNodPropVirtualString::StaticClass, kFlagsSaved)
        .Get<&TNodRessIESiteSnmp::m_communityW>()
        .Set<&TNodRessIESiteSnmp::WriteCommunityW>(),
    NodProp(TSnmpSiteProp::Version, "Version", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodRessIESiteSnmp::VersionNumber>()
        .Set<&TNodRessIESiteSnmp::WriteVersion>(),
    NodProp(TSnmpSiteProp::DoImport, "DoImport", TNodPropIOInBoolean::StaticClass, kFlagsSaved)
        .Io(0)
        .When<&TNodRessIESiteSnmp::IsPlainSite>(),
    NodProp(TSnmpSiteProp::Pooling, "Pooling", TNodPropVirtualLong::StaticClass, kFlagsSaved)
        .Member<&TNodRessIESiteSnmp::m_pooling>()
        .Range(1, 86400)
        .AnswersChange(),
    NodProp(TSnmpSiteProp::NextPoll, "NextPoll", TNodPropVirtualLong::StaticClass, kFlagsShown)
        .Get<&TNodRessIESiteSnmp::m_nextPoll>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessIESiteSnmp, TNodFolder, ClassInfo(0, 510, kDefaultIcon, kTextSnmpSiteCaption))

void TNodRessIESiteSnmp::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_communityR = SnmpDefaultCommunity(false);
        m_communityW = SnmpDefaultCommunity(true);
        if (TNod* alias = ChildById(TSnmpSiteProp::Connexion))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        break;
    case TNodCommand::Start:
        m_nextPoll = 0; // the first tick after loading polls
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    case TNodCommand::Stop:
        TickEnable(false);
        break;
    default:
        break;
    }
}

bool TNodRessIESiteSnmp::WriteCommunityW(std::int32_t id, const QodValue& value)
{
    // An empty post of the masked box keeps the community.
    if (QodValueToText(value).empty()) return true;
    return StorePropStr(id, value, m_communityW, kTextMax);
}

void TNodRessIESiteSnmp::WriteVersion(std::int32_t id, const QodValue& value)
{
    const auto v = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2));
    if (v == m_version) return;
    m_version = v;
    ChangedById(id);
}

void TNodRessIESiteSnmp::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TSnmpSiteProp::DoImport) {
        QodValue v;
        const bool on = node.GetValue(v) && QodGetBool(v);
        if (on || m_pollFlag) RequestImportAll();
        return;
    }
    TNodFolder::PropChanged(node);
}

bool TNodRessIESiteSnmp::TakePollFlag()
{
    const bool was = m_pollFlag;
    m_pollFlag = false;
    return was;
}

void TNodRessIESiteSnmp::OnExchange()
{
    m_connected = true;
    m_exchangeDate = Now();
    if (m_exchangeCount < kCountMax) ++m_exchangeCount;
}

TNodConnexion* TNodRessIESiteSnmp::Connexion()
{
    TNod* target = AliasFinalTarget(ChildById(TSnmpSiteProp::Connexion));
    return target != nullptr ? target->As<TNodConnexion>() : nullptr;
}

TNodRessImportExport* TNodRessIESiteSnmp::FirstVariable() { return NextVariable(nullptr); }

TNodRessImportExport* TNodRessIESiteSnmp::NextVariable(TNodRessImportExport* after)
{
    TNod* child = after == nullptr ? FirstChild() : after->NextSibling();
    for (; child != nullptr; child = child->NextSibling())
        if (auto* variable = child->As<TNodRessImportExport>()) return variable;
    return nullptr;
}

void TNodRessIESiteSnmp::RequestImportAll()
{
    for (TNodRessImportExport* v = FirstVariable(); v != nullptr; v = NextVariable(v)) v->RequestImport();
}

void TNodRessIESiteSnmp::Tick()
{
    if (auto* tcp = Connexion() != nullptr ? Connexion()->As<TNodConnexionTCP>() : nullptr) {
        const bool open = tcp->Status() != TRunState::Stop;
        if (open && (tcp->Error() == TStatus::Ok || tcp->Error() == TStatus::Wait)) m_connected = true;
        std::string destination;
        if (TNodPropAddIPDNS* dest = tcp->DestIPProp()) destination = dest->Text();
        if (destination != m_address) {
            m_address = StrCut(destination);
            ChangedById(TSnmpSiteProp::Address);
        }
    } else {
        m_connected = false;
    }
    if (Uptime() >= m_nextPoll) {
        m_pollFlag = true;
        RequestImportAll();
        m_nextPoll = Uptime() + m_pooling;
        ChangedById(TSnmpSiteProp::NextPoll);
    }
}

// ---- trap site ------------------------------------------------------------------------------------------

SnmpValue SnmpValueOfNode(TNod& node)
{
    QodValue value;
    if (!node.GetValue(value)) return SnmpOctets(StrCut(node.GetValueText()));
    switch (static_cast<TQodType>(value.type)) {
    case TQodType::Boolean:
        return SnmpInteger(QodGetBool(value) ? 1 : 0);
    case TQodType::Small:
    case TQodType::Short:
    case TQodType::Long:
        return SnmpInteger(QodGetLong(value));
    case TQodType::Single:
    case TQodType::Double: {
        const double d = std::clamp(QodGetDouble(value), -2147483648.0, 2147483647.0);
        return SnmpInteger(static_cast<std::int32_t>(d < 0 ? d - 0.5 : d + 0.5));
    }
    default:
        return SnmpOctets(StrCut(QodValueToText(value)));
    }
}

std::string SnmpDescriptor(std::string_view name)
{
    // SMIv2 descriptors hold no hyphen: a run of other characters starts a capital instead.
    std::string out;
    bool capital = false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 128 && std::isalnum(u) != 0) {
            out.push_back(capital && !out.empty() ? static_cast<char>(std::toupper(u)) : c);
            capital = false;
        } else {
            capital = true;
        }
    }
    if (out.empty() || std::isalpha(static_cast<unsigned char>(out.front())) == 0) out.insert(0, "n");
    out.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(out.front())));
    return out.substr(0, 64);
}

constinit const TNodPropDecl TNodRessIESiteTrapSnmp::kProps[] = {
    NodProp(TSnmpTrapProp::SetList, "SetList", TNodSet::StaticClass, kAttrDefault | kAttrByParent),
    NodProp(TSnmpTrapProp::CountIndex, "CountIndex", TNodPropVirtualLong::StaticClass, kFlagsShown)
        .Get<&TNodRessIESiteTrapSnmp::m_countIndex>(),
    NodProp(TSnmpTrapProp::ResourceNumber, "ResourceNumber", TNodPropVirtualSmall::StaticClass, kFlagsSaved)
        .Get<&TNodRessIESiteTrapSnmp::m_resourceNumber>()
        .Set<&TNodRessIESiteTrapSnmp::WriteResourceNumber>(),
    NodProp(TSnmpTrapProp::Hold, "Hold", TNodPropIOInBoolean::StaticClass, kFlagsSaved).Io(0),
    NodProp(TSnmpTrapProp::AddNode, "AddNode", TNodPropVirtualString::StaticClass,
        kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent)
        .Get<&TNodRessIESiteTrapSnmp::NoPath>()
        .Set<&TNodRessIESiteTrapSnmp::AddNode>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodRessIESiteTrapSnmp, TNodRessIESiteSnmp, ClassInfo(0, 512, kDefaultIcon, kTextSnmpTrapSiteCaption))

TNodRessIESiteTrapSnmp::~TNodRessIESiteTrapSnmp() = default;

void TNodRessIESiteTrapSnmp::WriteResourceNumber(std::int32_t id, const QodValue& value)
{
    // An arc of an identifier: never negative.
    const auto n = static_cast<std::int8_t>(std::clamp(QodGetLong(value), 0, 127));
    if (n == m_resourceNumber) return;
    m_resourceNumber = n;
    ChangedById(id);
}

bool TNodRessIESiteTrapSnmp::AddNode(const QodValue& value)
{
    const std::string path = StrTrim(QodValueToText(value));
    if (path.empty()) return true;
    TNod* node = Root() != nullptr ? Root()->FindPath(path) : nullptr;
    TNodSet* set = SetList();
    if (node == nullptr || set == nullptr || node == this || node->IsOfClass(TNodSet::StaticClass())) return false;
    (void)set->Add(node);
    Watch();
    return true;
}

TNodSet* TNodRessIESiteTrapSnmp::SetList()
{
    TNod* child = ChildById(TSnmpTrapProp::SetList);
    return child != nullptr ? child->As<TNodSet>() : nullptr;
}

bool TNodRessIESiteTrapSnmp::Hold()
{
    auto* hold = ChildById(TSnmpTrapProp::Hold) != nullptr ? ChildById(TSnmpTrapProp::Hold)->As<TNodPropIOInBoolean>()
                                                           : nullptr;
    return hold != nullptr && hold->Read();
}

int TNodRessIESiteTrapSnmp::PositionOf(const TNod* node)
{
    TNodSet* set = SetList();
    if (set == nullptr) return 0;
    const std::vector<TNod*>& members = set->Members();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] == node) return static_cast<int>(i + 1);
    return 0;
}

std::string TNodRessIESiteTrapSnmp::TrapOid(int position) const
{
    return std::string(kOidEnterprise) + "." + std::to_string(m_resourceNumber) + "." + std::to_string(position);
}

void TNodRessIESiteTrapSnmp::Watch()
{
    // Subscribed to every member (the set holds its own subscriptions), and to nothing else.
    TNodSet* set = SetList();
    std::vector<TNod*> wanted = set != nullptr ? set->Members() : std::vector<TNod*> {};
    const std::vector<TNod*> held = Targets();
    for (TNod* node : held)
        if (std::find(wanted.begin(), wanted.end(), node) == wanted.end()) node->Unsubscribe(*this);
    for (TNod* node : wanted)
        if (std::find(held.begin(), held.end(), node) == held.end()) (void)node->Subscribe(*this);
}

void TNodRessIESiteTrapSnmp::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed) {
        std::erase_if(m_events, [&](const TSnmpTrapEvent& e) { return e.node == &node; });
        return;
    }
    if (reason != TNodReason::Changed || PositionOf(&node) == 0) return;
    if (m_events.size() >= kEventMax) {
        m_events.erase(m_events.begin());
        ++m_dropped;
    }
    m_nextEventId = m_nextEventId == 0xFFFFFFFF ? 1 : m_nextEventId + 1;
    // The value of the change travels with it: two quick changes give two traps of their own values.
    m_events.push_back({ m_nextEventId, &node, SnmpValueOfNode(node) });
}

bool TNodRessIESiteTrapSnmp::TakeTrap(TSnmpTrapEvent& event)
{
    if (m_events.empty() || Hold()) return false;
    event = m_events.front();
    m_events.erase(m_events.begin());
    if (m_countIndex < 2000000000) ++m_countIndex;
    ChangedById(TSnmpTrapProp::CountIndex);
    return true;
}

void TNodRessIESiteTrapSnmp::Tick()
{
    TNodRessIESiteSnmp::Tick();
    Watch();
}

std::string TNodRessIESiteTrapSnmp::MibText()
{
    const std::string site = SnmpDescriptor(GetName());
    const std::string number = std::to_string(m_resourceNumber);
    std::string out;
    out += "-- " + IntlText(kTextSnmpDate) + ": " + SecondsToText(NowLocal(), 2) + "\n";
    out += "QOR-MIB DEFINITIONS ::= BEGIN\n\n";
    out += "IMPORTS\n    MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32, enterprises\n"
           "        FROM SNMPv2-SMI;\n\n";
    const std::string stamp = SecondsToText(Now(), 2); // DD/MM/YYYY HH:MM:SS
    std::string updated = "200001010000Z";
    if (stamp.size() >= 16)
        updated = stamp.substr(6, 4) + stamp.substr(3, 2) + stamp.substr(0, 2) + stamp.substr(11, 2)
            + stamp.substr(14, 2) + "Z";
    auto quoted = [](std::string text) {
        std::replace(text.begin(), text.end(), '"', '\'');
        return "\"" + text + "\"";
    };
    out += site + " MODULE-IDENTITY\n    LAST-UPDATED \"" + updated + "\"\n    ORGANIZATION \"Dorvan\"\n"
        + "    CONTACT-INFO \"The integrator of the site\"\n    DESCRIPTION " + quoted("Traps of " + GetRootPath())
        + "\n    REVISION \"" + updated + "\"\n    DESCRIPTION \"Exported by the trap site\"" + "\n    -- "
        + std::string(kOidEnterprise) + "." + number + "\n    ::= { enterprises 47812 " + number + " }\n\n";
    out += site + "Traps OBJECT IDENTIFIER ::= { " + site + " 0 }\n\n";
    TNodSet* set = SetList();
    const std::vector<TNod*> members = set != nullptr ? set->Members() : std::vector<TNod*> {};
    std::vector<std::string> names;
    for (std::size_t k = 1; k <= members.size(); ++k) {
        TNod& node = *members[k - 1];
        std::string name = SnmpDescriptor(node.GetName());
        if (name == site || std::find(names.begin(), names.end(), name) != names.end()) name += "-" + std::to_string(k);
        names.push_back(name);
        const std::string position = std::to_string(k);
        QodValue value;
        const bool has = node.GetValue(value);
        std::string syntax = "OCTET STRING (SIZE (0..255))";
        if (has && static_cast<TQodType>(value.type) == TQodType::Boolean)
            syntax = "Integer32 (0..1)";
        else if (has && static_cast<TQodType>(value.type) >= TQodType::Small
            && static_cast<TQodType>(value.type) <= TQodType::Double)
            syntax = "Integer32";
        out += name + " OBJECT-TYPE\n    SYNTAX  " + syntax + "\n    MAX-ACCESS accessible-for-notify\n"
            + "    STATUS  current\n    DESCRIPTION\n    " + quoted(node.GetCaption()) + "\n    --"
            + TrapOid(static_cast<int>(k)) + "\n    ::= { " + site + " " + position + " }\n\n";
        out += name + "Trap NOTIFICATION-TYPE\n    OBJECTS { " + name + " }\n    STATUS  current\n"
            + "    DESCRIPTION\n    " + quoted("A change of " + node.GetCaption()) + "\n    ::= { " + site + "Traps "
            + position + " }\n\n";
    }
    out += "END\n";
    return out;
}

// ---- table rows -----------------------------------------------------------------------------------------

bool SnmpStoreTableRow(TNodRessImportExport& table, std::string_view oid, std::uint8_t tag, std::string_view text)
{
    std::size_t rows = 0;
    for (TNod* child = table.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* row = child->As<TNodRessImportExport>();
        if (row == nullptr) continue;
        ++rows;
        TNodPropIEAddressSnmp* address = row->AddressProp();
        if (address == nullptr || address->OID() != oid) continue;
        std::uint16_t seq = 0;
        (void)row->ImportPending(seq);
        if (auto* digital = row->As<TNodRessIEDigital>())
            (void)digital->SetImportedFromBool(StrToBool(text), seq);
        else
            (void)row->SetImportedFromString(text, seq);
        return true;
    }
    if (rows >= TNodRessIESiteSnmp::kWalkRowMax) return false;
    const TNodClass* cls = nullptr;
    if (tag == kBerInteger || tag == kBerCounter || tag == kBerUInteger32 || tag == kBerGauge || tag == kBerTimeTicks)
        cls = &TNodRessIEInteger::StaticClass();
    else if (tag == kBerOctetString || tag == kBerIpAddress || tag == kBerOid)
        cls = &TNodRessIEString::StaticClass();
    if (cls == nullptr) return false;
    std::string name;
    for (int n = 1; n < 100000; ++n) {
        name = "child" + std::to_string(n);
        if (table.ChildByName(name) == nullptr) break;
    }
    TNod* made = table.CreateChild(*cls, name, true);
    auto* row = made != nullptr ? made->As<TNodRessImportExport>() : nullptr;
    if (row == nullptr) return false;
    row->SetKind(1);
    if (TNodPropIEAddressSnmp* address = row->AddressProp()) {
        address->SetOID(oid);
        address->SetSnmpType(SnmpTagToType(tag));
    }
    (void)row->SetImportedFromString(text, 0);
    return true;
}

void RegisterSnmpSiteClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressSnmp::StaticClass());
    registry.Register(TNodRessIEDigital::StaticClass());
    registry.Register(TNodRessIEInteger::StaticClass());
    registry.Register(TNodRessIEString::StaticClass());
    registry.Register(TNodRessIESiteSnmp::StaticClass());
    registry.Register(TNodRessIESiteTrapSnmp::StaticClass());
}
