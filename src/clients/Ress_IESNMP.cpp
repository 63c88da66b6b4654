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
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <cctype>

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

const TNodClass& TNodPropIEAddressSnmp::StaticClass()
{
    static const TNodClass cls { "TNodPropIEAddressSnmp", &TNodMajor::StaticClass(),
        ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, kTextSnmpVariableAddress),
        &MakeNod<TNodPropIEAddressSnmp> };
    return cls;
}

void TNodPropIEAddressSnmp::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)AddProp(kPropKind, TNodPropVirtualSmall::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(kPropOID, TNodPropVirtualString::StaticClass(), kFlagsSaved, 0);
    }
}

std::string TNodPropIEAddressSnmp::GetPropName(std::int32_t id) const
{
    if (id == kPropKind) return "Kind";
    if (id == kPropOID) return "OID";
    return TNodMajor::GetPropName(id);
}

bool TNodPropIEAddressSnmp::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kPropKind) {
        QodSetSmall(value, m_kind);
        return true;
    }
    if (id == kPropOID) {
        QodSetString(value, m_oid);
        return true;
    }
    return TNodMajor::GetPropValue(id, value);
}

bool TNodPropIEAddressSnmp::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == kPropKind) {
        SetSnmpType(QodGetLong(value));
        return true;
    }
    if (id == kPropOID) {
        SetOID(QodValueToText(value));
        return true;
    }
    return TNodMajor::SetPropValue(id, value);
}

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

const TNodClass& TNodRessImportExport::StaticClass()
{
    static const TNodClass cls { "TNodRessImportExport", &TNodFolder::StaticClass(),
        ClassInfoFixed(0, 0, kDefaultIcon, 0), &MakeNod<TNodRessImportExport> };
    return cls;
}

void TNodRessImportExport::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)AddProp(TIEProp::Kind, TNodPropVirtualSmall::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TIEProp::Address, TNodPropIEAddressSnmp::StaticClass(), kAttrDefault | kAttrByParent, 0);
        DeclareValueProps();
    }
}

std::string TNodRessImportExport::GetPropName(std::int32_t id) const
{
    if (id == TIEProp::Kind) return "Kind";
    if (id == TIEProp::Address) return "Address";
    return TNodFolder::GetPropName(id);
}

bool TNodRessImportExport::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == TIEProp::Kind) {
        QodSetSmall(value, static_cast<std::int8_t>(m_kind));
        return true;
    }
    return TNodFolder::GetPropValue(id, value);
}

bool TNodRessImportExport::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == TIEProp::Kind) {
        SetKind(static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2)));
        return true;
    }
    return TNodFolder::SetPropValue(id, value);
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
    m_importState = 0;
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
    m_importState = 6;
}

bool TNodRessImportExport::ExportAcknowledged(std::uint16_t seq)
{
    if (!Exports()) return false;
    m_exportAckSequence = seq;
    m_exportState = 0;
    if (m_exportCount < 4000000000U) ++m_exportCount;
    return true;
}

bool TNodRessImportExport::ExportRefused(std::uint16_t seq)
{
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

const TNodClass& TNodRessIEDigital::StaticClass()
{
    static const TNodClass cls { "TNodRessIEDigital", &TNodRessImportExport::StaticClass(),
        ClassInfo(0, 612, kDefaultIcon, kTextSnmpIEDigital), &MakeNod<TNodRessIEDigital> };
    return cls;
}

void TNodRessIEDigital::DeclareValueProps()
{
    (void)AddProp(kPropExport, TNodPropVirtualBoolean::StaticClass(), kFlagsSaved, 0);
    (void)AddProp(kPropImport, TNodPropVirtualBoolean::StaticClass(), kFlagsShown, 0);
}

std::string TNodRessIEDigital::GetPropName(std::int32_t id) const
{
    if (id == kPropExport) return "Export";
    if (id == kPropImport) return "Import";
    return TNodRessImportExport::GetPropName(id);
}

bool TNodRessIEDigital::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kPropExport || id == kPropImport) {
        QodSetBool(value, id == kPropExport ? m_export : m_import);
        return true;
    }
    return TNodRessImportExport::GetPropValue(id, value);
}

bool TNodRessIEDigital::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == kPropExport) {
        const bool v = QodGetBool(value);
        if (v != m_export) {
            m_export = v;
            ChangedById(kPropExport);
            RequestExport();
        }
        return true;
    }
    return TNodRessImportExport::SetPropValue(id, value);
}

bool TNodRessIEDigital::SetImportedFromBool(bool value, std::uint16_t seq)
{
    if (value != m_import) {
        m_import = value;
        ChangedById(kPropImport);
    }
    Imported(seq);
    return true;
}
bool TNodRessIEDigital::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromBool(value != 0, seq);
}
bool TNodRessIEDigital::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    return SetImportedFromBool(StrToBool(text), seq);
}
bool TNodRessIEDigital::GetExportAsBool(bool& value, std::uint16_t& seq) const
{
    value = m_export;
    return ExportPending(seq);
}

const TNodClass& TNodRessIEInteger::StaticClass()
{
    static const TNodClass cls { "TNodRessIEInteger", &TNodRessImportExport::StaticClass(),
        ClassInfo(0, 639, kDefaultIcon, kTextSnmpIEInteger), &MakeNod<TNodRessIEInteger> };
    return cls;
}

void TNodRessIEInteger::DeclareValueProps()
{
    (void)AddProp(kPropExport, TNodPropVirtualLong::StaticClass(), kFlagsSaved, 0);
    (void)AddProp(kPropImport, TNodPropVirtualLong::StaticClass(), kFlagsShown, 0);
}

std::string TNodRessIEInteger::GetPropName(std::int32_t id) const
{
    if (id == kPropExport) return "Export";
    if (id == kPropImport) return "Import";
    return TNodRessImportExport::GetPropName(id);
}

bool TNodRessIEInteger::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kPropExport || id == kPropImport) {
        QodSetLong(value, id == kPropExport ? m_export : m_import);
        return true;
    }
    return TNodRessImportExport::GetPropValue(id, value);
}

bool TNodRessIEInteger::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == kPropExport) {
        const std::int32_t v = QodGetLong(value);
        if (v != m_export) {
            m_export = v;
            ChangedById(kPropExport);
            RequestExport();
        }
        return true;
    }
    return TNodRessImportExport::SetPropValue(id, value);
}

bool TNodRessIEInteger::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromInteger(value ? 1 : 0, seq);
}
bool TNodRessIEInteger::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    if (value != m_import) {
        m_import = value;
        ChangedById(kPropImport);
    }
    Imported(seq);
    return true;
}
bool TNodRessIEInteger::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    return SetImportedFromInteger(ToInt(text), seq);
}
bool TNodRessIEInteger::GetExportAsInteger(std::int32_t& value, std::uint16_t& seq) const
{
    value = m_export;
    return ExportPending(seq);
}
std::string TNodRessIEInteger::ImportText() const { return std::to_string(m_import); }
std::string TNodRessIEInteger::ExportText() const { return std::to_string(m_export); }

const TNodClass& TNodRessIEString::StaticClass()
{
    static const TNodClass cls { "TNodRessIEString", &TNodRessImportExport::StaticClass(),
        ClassInfo(0, 614, kDefaultIcon, kTextSnmpIEString), &MakeNod<TNodRessIEString> };
    return cls;
}

void TNodRessIEString::DeclareValueProps()
{
    (void)AddProp(kPropExport, TNodPropVirtualString::StaticClass(), kFlagsSaved, 0);
    (void)AddProp(kPropImport, TNodPropVirtualString::StaticClass(), kFlagsShown, 0);
}

std::string TNodRessIEString::GetPropName(std::int32_t id) const
{
    if (id == kPropExport) return "Export";
    if (id == kPropImport) return "Import";
    return TNodRessImportExport::GetPropName(id);
}

bool TNodRessIEString::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kPropExport || id == kPropImport) {
        QodSetString(value, id == kPropExport ? m_export : m_import);
        return true;
    }
    return TNodRessImportExport::GetPropValue(id, value);
}

bool TNodRessIEString::SetPropValue(std::int32_t id, const QodValue& value)
{
    if (id == kPropExport) {
        const std::string v = StrCut(QodValueToText(value));
        if (v != m_export) {
            m_export = v;
            ChangedById(kPropExport);
            RequestExport();
        }
        return true;
    }
    return TNodRessImportExport::SetPropValue(id, value);
}

bool TNodRessIEString::SetImportedFromBool(bool value, std::uint16_t seq)
{
    return SetImportedFromString(value ? "1" : "0", seq);
}
bool TNodRessIEString::SetImportedFromInteger(std::int32_t value, std::uint16_t seq)
{
    return SetImportedFromString(std::to_string(value), seq);
}
bool TNodRessIEString::SetImportedFromString(std::string_view text, std::uint16_t seq)
{
    const std::string v = StrCut(text);
    if (v != m_import) {
        m_import = v;
        ChangedById(kPropImport);
    }
    Imported(seq);
    return true;
}
bool TNodRessIEString::GetExportAsText(std::string& text, std::uint16_t& seq) const
{
    text = m_export;
    return ExportPending(seq);
}

// ---- site ----------------------------------------------------------------------------------------------

const TNodClass& TNodRessIESiteSnmp::StaticClass()
{
    static const TNodClass cls { "TNodRessIESiteSnmp", &TNodFolder::StaticClass(),
        ClassInfo(0, 510, kDefaultIcon, kTextSnmpSiteCaption), &MakeNod<TNodRessIESiteSnmp> };
    return cls;
}

void TNodRessIESiteSnmp::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_communityR = SnmpDefaultCommunity(false);
        m_communityW = SnmpDefaultCommunity(true);
        if (auto* alias = AddProp(TSnmpSiteProp::Connexion, TNodAlias::StaticClass(), kFlagsSaved, 0))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        (void)AddProp(TSnmpSiteProp::Address, TNodPropVirtualString::StaticClass(), kFlagsShown, 0);
        (void)AddProp(TSnmpSiteProp::CommunityR, TNodPropVirtualString::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TSnmpSiteProp::CommunityW, TNodPropVirtualString::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TSnmpSiteProp::Version, TNodPropVirtualSmall::StaticClass(), kFlagsSaved, 0);
        if (&Class() == &TNodRessIESiteSnmp::StaticClass())
            (void)NodDeclareIOByName(
                *this, TSnmpSiteProp::DoImport, TNodPropIOInBoolean::StaticClass(), "DoImport", true, 1, 0);
        (void)AddProp(TSnmpSiteProp::Pooling, TNodPropVirtualLong::StaticClass(), kFlagsSaved, 0);
        (void)AddProp(TSnmpSiteProp::NextPoll, TNodPropVirtualLong::StaticClass(), kFlagsShown, 0);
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

std::string TNodRessIESiteSnmp::GetPropName(std::int32_t id) const
{
    switch (id) {
    case TSnmpSiteProp::Connexion:
        return "Connexion";
    case TSnmpSiteProp::Address:
        return "Address";
    case TSnmpSiteProp::CommunityR:
        return "CommunityR";
    case TSnmpSiteProp::CommunityW:
        return "CommunityW";
    case TSnmpSiteProp::Version:
        return "Version";
    case TSnmpSiteProp::DoImport:
        return "DoImport";
    case TSnmpSiteProp::Pooling:
        return "Pooling";
    case TSnmpSiteProp::NextPoll:
        return "NextPoll";
    default:
        return TNodFolder::GetPropName(id);
    }
}

bool TNodRessIESiteSnmp::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TSnmpSiteProp::Address:
        QodSetString(value, m_address);
        return true;
    case TSnmpSiteProp::CommunityR:
        QodSetString(value, m_communityR);
        return true;
    case TSnmpSiteProp::CommunityW:
        QodSetString(value, m_communityW);
        return true;
    case TSnmpSiteProp::Version:
        QodSetSmall(value, static_cast<std::int8_t>(m_version));
        return true;
    case TSnmpSiteProp::Pooling:
        QodSetLong(value, m_pooling);
        return true;
    case TSnmpSiteProp::NextPoll:
        QodSetLong(value, m_nextPoll);
        return true;
    default:
        return TNodFolder::GetPropValue(id, value);
    }
}

bool TNodRessIESiteSnmp::SetPropValue(std::int32_t id, const QodValue& value)
{
    switch (id) {
    case TSnmpSiteProp::CommunityR:
        return StorePropStr(id, value, m_communityR, kTextMax);
    case TSnmpSiteProp::CommunityW: {
        // An empty post of the masked box keeps the community.
        const std::string text = QodValueToText(value);
        if (text.empty()) return true;
        return StorePropStr(id, value, m_communityW, kTextMax);
    }
    case TSnmpSiteProp::Version: {
        const auto v = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2));
        if (v != m_version) {
            m_version = v;
            ChangedById(id);
        }
        return true;
    }
    case TSnmpSiteProp::Pooling:
        return StorePropLongRange(id, value, m_pooling, 1, 86400);
    case TSnmpSiteProp::Address:
    case TSnmpSiteProp::NextPoll:
        return false; // read only
    default:
        return TNodFolder::SetPropValue(id, value);
    }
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

const TNodClass& TNodRessIESiteTrapSnmp::StaticClass()
{
    static const TNodClass cls { "TNodRessIESiteTrapSnmp", &TNodRessIESiteSnmp::StaticClass(),
        ClassInfo(0, 512, kDefaultIcon, kTextSnmpTrapSiteCaption), &MakeNod<TNodRessIESiteTrapSnmp> };
    return cls;
}

TNodRessIESiteTrapSnmp::~TNodRessIESiteTrapSnmp() = default;

void TNodRessIESiteTrapSnmp::StateChanged(TNodCommand kind)
{
    TNodRessIESiteSnmp::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)AddProp(TSnmpTrapProp::SetList, TNodSet::StaticClass(), kAttrDefault | kAttrByParent, 0);
        (void)AddProp(TSnmpTrapProp::CountIndex, TNodPropVirtualLong::StaticClass(), kFlagsShown, 0);
        (void)AddProp(TSnmpTrapProp::ResourceNumber, TNodPropVirtualSmall::StaticClass(), kFlagsSaved, 0);
        (void)NodDeclareIOByName(*this, TSnmpTrapProp::Hold, TNodPropIOInBoolean::StaticClass(), "Hold", true, 1, 0);
        (void)AddProp(TSnmpTrapProp::AddNode, TNodPropVirtualString::StaticClass(),
            kAttrMarker | kAttrReadable | kAttrWritable | kAttrByParent, 0);
    }
}

std::string TNodRessIESiteTrapSnmp::GetPropName(std::int32_t id) const
{
    switch (id) {
    case TSnmpTrapProp::SetList:
        return "SetList";
    case TSnmpTrapProp::CountIndex:
        return "CountIndex";
    case TSnmpTrapProp::ResourceNumber:
        return "ResourceNumber";
    case TSnmpTrapProp::Hold:
        return "Hold";
    case TSnmpTrapProp::AddNode:
        return "AddNode";
    default:
        return TNodRessIESiteSnmp::GetPropName(id);
    }
}

bool TNodRessIESiteTrapSnmp::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TSnmpTrapProp::CountIndex:
        QodSetLong(value, m_countIndex);
        return true;
    case TSnmpTrapProp::ResourceNumber:
        QodSetSmall(value, m_resourceNumber);
        return true;
    case TSnmpTrapProp::AddNode:
        QodSetString(value, "");
        return true;
    default:
        return TNodRessIESiteSnmp::GetPropValue(id, value);
    }
}

bool TNodRessIESiteTrapSnmp::SetPropValue(std::int32_t id, const QodValue& value)
{
    switch (id) {
    case TSnmpTrapProp::ResourceNumber: {
        // An arc of an identifier: never negative.
        const auto n = static_cast<std::int8_t>(std::clamp(QodGetLong(value), 0, 127));
        if (n != m_resourceNumber) {
            m_resourceNumber = n;
            ChangedById(id);
        }
        return true;
    }
    case TSnmpTrapProp::AddNode: {
        const std::string path = StrTrim(QodValueToText(value));
        if (path.empty()) return true;
        TNod* node = Root() != nullptr ? Root()->FindPath(path) : nullptr;
        TNodSet* set = SetList();
        if (node == nullptr || set == nullptr || node == this || node->IsOfClass(TNodSet::StaticClass())) return false;
        (void)set->Add(node);
        Watch();
        return true;
    }
    case TSnmpTrapProp::CountIndex:
        return false;
    default:
        return TNodRessIESiteSnmp::SetPropValue(id, value);
    }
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
