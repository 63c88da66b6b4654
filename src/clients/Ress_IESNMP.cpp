/*
 * Exchanges variables with SNMP devices and announces changes as traps. When a site's interval has
 * passed, its Tick raises a poll flag and asks the variable children for an import; received text
 * is stored through SnmpStoreImport, or SnmpStoreTableRow for table rows. The trap site adds a
 * journal scan after that tick and keeps at most one trap until TakeTrap collects it. A node's
 * place in SetList gives the last arc of its identifier, in TrapOid and in the MIB text alike, so
 * the order of that set matters to the manager.
 */
#include "clients/Ress_IESNMP.h"

#include "clients/Asn1Ber.h"
#include "comm/Net_Connexion.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/Hard.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Basic.h"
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
// Lacks kAttrWritable, unlike the flags spelled out for AddNode: Address, NextPoll and CountIndex
// are set by the code itself.
constexpr std::uint8_t kFlagsShown = kAttrMarker | kAttrReadable | kAttrByParent;
// One limit for the OID and both community strings.
constexpr std::size_t kTextMax = 255;

} // namespace

// Reads an optional minus and the digits after it, and stops at the first other character: "12.5"
// gives 12, while empty text or a leading blank gives 0. "4294967295" comes out as -1, which has
// the same 32 bits.
std::int32_t SnmpTextToInt(std::string_view text)
{
    // A Counter or TimeTicks beyond 2^31 keeps its low 32 bits, as the value is read as unsigned.
    std::int64_t v = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // The mask after each digit keeps v below 2^32, so the next step stays below 2^36 and cannot
    // overflow however long the text is. Dropping high bits early does not alter the low 32.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = (v * 10 + (text[i] - '0')) & 0xFFFFFFFFLL;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -v : v));
}

// Picks the setter that fits. A bit string is stored as a boolean whatever the variable's class;
// for other tags the class decides, and a variable neither digital nor integer gets the text as it
// came.
void SnmpStoreImport(TNodRessImportExport& variable, std::uint8_t tag, std::string_view text, std::uint16_t seq)
{
    if (tag == kBerBitString || variable.As<TNodRessIEDigital>() != nullptr)
        (void)variable.SetImportedFromBool(StrToBool(text), seq);
    else if (variable.As<TNodRessIEInteger>() != nullptr)
        (void)variable.SetImportedFromInteger(SnmpTextToInt(text), seq);
    else
        (void)variable.SetImportedFromString(text, seq);
}

// The platform setting comes first; the built-in community serves when there is no platform or the
// setting is empty. A site reads this at Create, so a later change of the setting does not reach
// existing sites.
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
DORVAN_NOD_CLASS_DEF(TNodPropIEAddressSnmp, TNodPropIEAddress,
    ClassInfoFixed(static_cast<std::uint8_t>(TQodType::String), 0, kDefaultIcon, kTextSnmpVariableAddress))

void TNodPropIEAddressSnmp::WriteKind(const QodValue& value) { SetSnmpType(QodGetLong(value)); }
void TNodPropIEAddressSnmp::WriteOID(const QodValue& value) { SetOID(QodValueToText(value)); }

// Clamps before narrowing to 8 bits, so an out-of-range number ends at 0 or kTypeTable instead of
// wrapping.
void TNodPropIEAddressSnmp::SetSnmpType(int type)
{
    const auto kind = static_cast<std::int8_t>(std::clamp(type, 0, kTypeTable));
    if (kind == m_kind) return;
    m_kind = kind;
    ChangedById(kPropKind);
}

// Brings the OID to one form: cut to 255 characters, trimmed, then freed of one leading dot, so "
// .1.3.6 " is kept as "1.3.6". SnmpStoreTableRow finds rows by comparing this text, and two
// spellings of one address would count as two rows.
void TNodPropIEAddressSnmp::SetOID(std::string_view oid)
{
    std::string text = StrTrim(oid.substr(0, kTextMax));
    if (!text.empty() && text.front() == '.') text.erase(0, 1);
    // Compared in its final form, so writing the same address again with a dot or blanks does not
    // disturb a walk under way.
    if (text == m_oid) return;
    m_oid = text;
    m_next.clear(); // a new address ends a walk under way
    ChangedById(kPropOID);
}

// ---- exchange variables ------------------------------------------------------------------------------------

TNodPropIEAddressSnmp* SnmpAddressOf(TNodRessImportExport& variable)
{
    // Null covers both a variable without an address and one whose address is of another kind.
    TNodPropIEAddress* address = variable.AddressProp();
    return address != nullptr ? address->As<TNodPropIEAddressSnmp>() : nullptr;
}

// The error code is set and the request dropped only if ImportError answers true; otherwise the
// variable stays as it is.
void SnmpImportFailed(TNodRessImportExport& variable, std::uint16_t seq)
{
    if (!variable.ImportError()) return;
    variable.SetImportErrorCode(kSnmpErrorCode);
    variable.DropImport(seq);
}

// The same rule for exports, with the export's own error code and request.
void SnmpExportFailed(TNodRessImportExport& variable, std::uint16_t seq)
{
    if (!variable.ExportError()) return;
    variable.SetExportErrorCode(kSnmpErrorCode);
    variable.DropExport(seq);
}

// ---- site ----------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessIESiteSnmp::kProps[] = {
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
DORVAN_NOD_CLASS_DEF(TNodRessIESiteSnmp, TNodRessIESite, ClassInfo(1, 510, kDefaultIcon, kTextSnmpSiteCaption))

void TNodRessIESiteSnmp::StateChanged(TNodCommand kind)
{
    TNodRessIESite::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_communityR = SnmpDefaultCommunity(false);
        m_communityW = SnmpDefaultCommunity(true);
        if (TNod* alias = ChildById(TSnmpSiteProp::Connexion))
            alias->As<TNodAlias>()->SetTargetClass(TNodConnexion::StaticClass());
        break;
    case TNodCommand::Start:
        m_nextPoll = 0; // the first cycle after loading polls
        break;
    default:
        break;
    }
}

// The site runs in the resource cycle: the 60 s rule of every site, then its own tick.
void TNodRessIESiteSnmp::Process()
{
    TNodRessIESite::Process();
    Tick();
}

// An empty text answers true, so the write counts as accepted although nothing is stored. This
// rule is why CommunityW has a writer while CommunityR is bound straight to its member.
bool TNodRessIESiteSnmp::WriteCommunityW(std::int32_t id, const QodValue& value)
{
    // An empty post of the masked box keeps the community.
    if (QodValueToText(value).empty()) return true;
    return StorePropStr(id, value, m_communityW, kTextMax);
}

void TNodRessIESiteSnmp::WriteVersion(std::int32_t id, const QodValue& value)
{
    // A written 7 is stored as 2 and -1 as 0.
    const auto v = static_cast<std::uint8_t>(std::clamp(QodGetLong(value), 0, 2));
    if (v == m_version) return;
    m_version = v;
    ChangedById(id);
}

// DoImport is handled here and does not reach the base class. Its rise asks for all variables; its
// fall does so only while a poll flag still waits to be taken. A value that cannot be read counts
// as off.
void TNodRessIESiteSnmp::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TSnmpSiteProp::DoImport) {
        QodValue v;
        const bool on = node.GetValue(v) && QodGetBool(v);
        if (on || m_pollFlag) RequestImportAll();
        return;
    }
    TNodRessIESite::PropChanged(node);
}

// Reads and clears the flag together, so a poll is handed out once. Polls that fall due before it
// is taken merge into one, as the flag holds no count.
bool TNodRessIESiteSnmp::TakePollFlag()
{
    const bool was = m_pollFlag;
    m_pollFlag = false;
    return was;
}

// Null when the alias has no target or leads to something that is not a connection. Tick narrows
// the result to TCP before it reads status and destination.
TNodConnexion* TNodRessIESiteSnmp::Connexion()
{
    TNod* target = AliasFinalTarget(ChildById(TSnmpSiteProp::Connexion));
    return target != nullptr ? target->As<TNodConnexion>() : nullptr;
}

TNodRessImportExport* TNodRessIESiteSnmp::FirstVariable() { return NextVariable(nullptr); }

// Steps through the direct children, skipping those that are not exchange variables; null starts
// at the first. The variable passed in is the cursor, so it must still be a child when the next
// one is asked for.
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

// Handles the state of the connection, then the poll. The two are independent: imports are
// requested on schedule even without a connection.
void TNodRessIESiteSnmp::Tick()
{
    if (auto* tcp = Connexion() != nullptr ? Connexion()->As<TNodConnexionTCP>() : nullptr) {
        // An open connection counts as an exchange at every cycle: a trap site that has nothing to send for a
        // minute does not fall to Unconnected (nor raise its witness) while its connection stands.
        const bool open = tcp->Status() != TRunState::Stop;
        if (open && (tcp->Error() == TStatus::Ok || tcp->Error() == TStatus::Wait)) OnExchange();
        // Stays empty when the connection has no destination property, and an address shown
        // earlier is then cleared.
        std::string destination;
        if (TNodPropAddIPDNS* dest = tcp->DestIPProp()) destination = dest->Text();
        if (destination != m_address) {
            m_address = StrCut(destination);
            ChangedById(TSnmpSiteProp::Address);
        }
    } else {
        // Reached without a connection, and also with one that is not TCP.
        SetDisconnected();
    }
    // The next poll is counted from now, not from when this one was due: with Pooling 60, a poll
    // due at 120 and a cycle at 125, the next comes at 185. A long delay therefore causes one
    // poll, not a burst.
    if (Uptime() >= m_nextPoll) {
        m_pollFlag = true;
        RequestImportAll();
        m_nextPoll = Uptime() + m_pooling;
        ChangedById(TSnmpSiteProp::NextPoll);
    }
}

// ---- trap site ------------------------------------------------------------------------------------------

namespace {

// The value a node stands for; a resource's is its own (see SnmpValueOfNode), not its Enabled flag.
bool NodeValue(TNod& node, QodValue& value)
{
    // The order of the tests matters: classes with a typed value come before the general TNodRess
    // case, which gives display text. Caught there, a digital or analog resource would go out as
    // octets instead of an integer.
    if (auto* digital = node.As<TNodRessBasicDigital>()) {
        QodSetBool(value, digital->Value());
        return true;
    }
    if (auto* analog = node.As<TNodRessBasicAnalog>()) {
        QodSetDouble(value, analog->Value());
        return true;
    }
    if (auto* text = node.As<TNodRessBasicString>()) {
        QodSetString(value, text->Output());
        return true;
    }
    if (auto* digital = node.As<TNodRessIEDigital>()) {
        // Kind 2 takes the exported value and other kinds the imported one, here and in the two
        // cases below.
        QodSetBool(value, digital->Kind() == 2 ? digital->Export() : digital->Import());
        return true;
    }
    if (auto* analog = node.As<TNodRessIEAnalog>()) {
        QodSetDouble(value, analog->Kind() == 2 ? analog->ExportValue() : analog->ImportValue());
        return true;
    }
    if (auto* text = node.As<TNodRessIEString>()) {
        QodSetString(value, text->Kind() == 2 ? text->Export() : text->Import());
        return true;
    }
    if (auto* ress = node.As<TNodRess>()) {
        QodSetString(value, ress->GetDisplayValue());
        return true;
    }
    // A false answer makes SnmpValueOfNode fall back to the node's text, and MibText to the string
    // syntax.
    return node.GetValue(value);
}

} // namespace

// Maps a node to an integer or an octet string. MibText declares the SYNTAX that goes with this
// mapping, so the two must change together.
SnmpValue SnmpValueOfNode(TNod& node)
{
    QodValue value;
    if (!NodeValue(node, value)) return SnmpOctets(StrCut(node.GetValueText()));
    switch (static_cast<TQodType>(value.type)) {
    case TQodType::Boolean:
        return SnmpInteger(QodGetBool(value) ? 1 : 0);
    case TQodType::Small:
    case TQodType::Short:
    case TQodType::Long:
        return SnmpInteger(QodGetLong(value));
    case TQodType::Single:
    case TQodType::Double: {
        // Clamped first, since casting a double beyond the range of std::int32_t is undefined.
        const double d = std::clamp(QodGetDouble(value), -2147483648.0, 2147483647.0);
        // Rounds half away from zero: 21.5 gives 22, -2.5 gives -3 and -2.4 gives -2. At the upper
        // limit the added 0.5 is cut off again by the cast.
        return SnmpInteger(static_cast<std::int32_t>(d < 0 ? d - 0.5 : d + 0.5));
    }
    default:
        return SnmpOctets(StrCut(QodValueToText(value)));
    }
}

// Turns "Pump 1-state" into "pump1State" and "2nd floor" into "n2ndFloor". Bytes from 128 up count
// as separators, so accented letters drop out. Different names can give the same descriptor, so
// callers cannot take the result as unique.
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
    // The identifier must begin with a letter, so a leading digit gets an n before it, and a name
    // without a usable character becomes just "n".
    if (out.empty() || std::isalpha(static_cast<unsigned char>(out.front())) == 0) out.insert(0, "n");
    out.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(out.front())));
    return out.substr(0, 64);
}

// AddNode works as a command: a write takes a path and puts the node found there into SetList, and
// the path itself is not stored.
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

// The upper limit also fits the 8-bit member: 300 is stored as 127. The number is an arc of the
// site's trap identifiers, so changing it makes a MIB text exported earlier out of date.
void TNodRessIESiteTrapSnmp::WriteResourceNumber(std::int32_t id, const QodValue& value)
{
    // An arc of an identifier: never negative.
    const auto n = static_cast<std::int8_t>(std::clamp(QodGetLong(value), 0, 127));
    if (n == m_resourceNumber) return;
    m_resourceNumber = n;
    ChangedById(id);
}

// Empty text is accepted and does nothing. False answers a path that finds no node, a missing set,
// the site itself, or a node that is a set.
bool TNodRessIESiteTrapSnmp::AddNode(const QodValue& value)
{
    const std::string path = StrTrim(QodValueToText(value));
    if (path.empty()) return true;
    TNod* node = Root() != nullptr ? Root()->FindPath(path) : nullptr;
    TNodSet* set = SetList();
    if (node == nullptr || set == nullptr || node == this || node->IsOfClass(TNodSet::StaticClass())) return false;
    (void)set->Add(node);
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

// Positions count from 1, which leaves 0 to mean "not a member"; ScanJournal filters by it. As the
// position is an arc in TrapOid, taking out the second of three members moves the third from 3 to
// 2.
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
    // Resource number 4 and position 2 give kOidEnterprise followed by ".4.2".
    return std::string(kOidEnterprise) + "." + std::to_string(m_resourceNumber) + "." + std::to_string(position);
}

void TNodRessIESiteTrapSnmp::StateChanged(TNodCommand kind)
{
    TNodRessIESiteSnmp::StateChanged(kind);
    if (kind == TNodCommand::Start) {
        // Cleared before the call to Anchor, which returns at once while the flag is set. A trap
        // still waiting from before the start is dropped.
        m_anchored = false;
        m_trapPending = false;
        (void)Anchor(); // a journal not ready yet anchors the first scan that finds it
    }
}

// Fixes the point after which events count: the newest id at that moment, so that older entries
// are not sent as traps. Until the journal is ready it answers false, and a later scan tries
// again.
bool TNodRessIESiteTrapSnmp::Anchor()
{
    if (m_anchored) return true;
    TNodJrnl* journal = Journal();
    if (journal == nullptr || !journal->JrnlReady()) return false;
    m_lastEventId = journal->LastEventId();
    m_anchored = true;
    return true;
}

void TNodRessIESiteTrapSnmp::ScanJournal()
{
    // Under Hold an anchored m_lastEventId does not move, so events logged meanwhile are examined
    // when the hold ends, if the journal still keeps them.
    if (Hold() || !Anchor()) return;
    // An empty list takes nothing and passes nothing over: a loaded list is filled at the set's first tick,
    // which may come after this site's first cycle.
    TNodSet* set = SetList();
    if (set == nullptr || set->Count() == 0) return;
    TNodJrnl* journal = Journal();
    // The events after the one taken last, oldest first; at most one trap waits for the manager.
    TJrnlEvent* event = journal->OldestEvent();
    while (event != nullptr && event->Id() <= m_lastEventId) event = event->Newer();
    // With last id 10, event 11 from elsewhere and 12 and 13 from members, this pass skips 11,
    // takes 12 and stops. Event 13 waits for a tick after TakeTrap has freed the slot. A trap
    // already waiting keeps the loop from starting.
    for (; event != nullptr && !m_trapPending; event = event->Newer()) {
        TNod* source = event->Source();
        if (source == nullptr || source->As<TNodRess>() == nullptr || PositionOf(source) == 0) continue;
        m_trapPending = true;
        // The value is read from the node now, not from the event, so a node that changed again
        // since is sent with its newer value.
        m_pending = { event->Id(), source, SnmpValueOfNode(*source) };
        m_lastEventId = event->Id();
        // The count stops here, below the limit of a signed 32-bit integer.
        if (m_countIndex < 2000000000) ++m_countIndex;
        ChangedById(TSnmpTrapProp::CountIndex);
    }
    // Events of other sources up to the newest are passed over once.
    if (!m_trapPending && journal->NewestEvent() != nullptr)
        m_lastEventId = std::max(m_lastEventId, journal->NewestEvent()->Id());
}

// Hands over the waiting trap and frees the slot for the next scan. On false the caller's event is
// untouched.
bool TNodRessIESiteTrapSnmp::TakeTrap(TSnmpTrapEvent& event)
{
    if (!m_trapPending) return false;
    m_trapPending = false;
    event = m_pending;
    // The resource may have gone since (the journal forgets the sources that go): the trap then goes with
    // position 0.
    TNodJrnl* journal = Journal();
    // The node pointer in m_pending may outlive its node, so the source is looked up anew by event
    // id and the old pointer is not followed. The value captured by the scan stays in the trap.
    TJrnlEvent* taken = journal != nullptr ? journal->FindEvent(event.id) : nullptr;
    event.node = taken != nullptr ? taken->Source() : nullptr;
    return true;
}

// Hold stops the journal scan only; the base tick and its polls go on.
void TNodRessIESiteTrapSnmp::Tick()
{
    TNodRessIESiteSnmp::Tick();
    ScanJournal();
}

// Builds the MIB module for this site: its identity, then an object and a notification for each
// member of the set. It describes the set as it stands, so a later change of order or membership
// calls for a new export.
std::string TNodRessIESiteTrapSnmp::MibText()
{
    const std::string site = SnmpDescriptor(GetName());
    const std::string number = std::to_string(m_resourceNumber);
    std::string out;
    out += "-- " + IntlText(kTextSnmpDate) + ": " + SecondsToText(NowLocal(), 2) + "\n";
    out += "QOR-MIB DEFINITIONS ::= BEGIN\n\n";
    out += "IMPORTS\n    MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32, enterprises\n"
           "        FROM SNMPv2-SMI;\n\n";
    // Taken from Now() and not NowLocal(), because the Z that ends LAST-UPDATED marks UTC.
    const std::string stamp = SecondsToText(Now(), 2); // DD/MM/YYYY HH:MM:SS
    std::string updated = "200001010000Z";
    // The parts are cut by position: year at 6, month at 3, day at 0, hour at 11 and minute at 14,
    // giving YYYYMMDDHHMMZ. The minute needs 16 characters; a shorter text keeps the default.
    if (stamp.size() >= 16)
        updated = stamp.substr(6, 4) + stamp.substr(3, 2) + stamp.substr(0, 2) + stamp.substr(11, 2)
            + stamp.substr(14, 2) + "Z";
    auto quoted = [](std::string text) {
        // A double quote inside the text would end the MIB string early.
        std::replace(text.begin(), text.end(), '"', '\'');
        return "\"" + text + "\"";
    };
    out += site + " MODULE-IDENTITY\n    LAST-UPDATED \"" + updated + "\"\n    ORGANIZATION \"Dorvan\"\n"
        + "    CONTACT-INFO \"The integrator of the site\"\n    DESCRIPTION " + quoted("Traps of " + GetRootPath())
        + "\n    REVISION \"" + updated + "\"\n    DESCRIPTION \"Exported by the trap site\"" + "\n    -- "
        + std::string(kOidEnterprise) + "." + number + "\n    ::= { enterprises 47812 " + number + " }\n\n";
    // Notifications hang under arc 0 and objects directly under the site, so both can use the same
    // position: the third member has object 3 and notification 0.3.
    out += site + "Traps OBJECT IDENTIFIER ::= { " + site + " 0 }\n\n";
    TNodSet* set = SetList();
    // Without a set the list is empty, and the module still gets its header and END.
    const std::vector<TNod*> members = set != nullptr ? set->Members() : std::vector<TNod*> {};
    std::vector<std::string> names;
    // Counts from 1 like PositionOf, so the arcs written here match those TrapOid gives.
    for (std::size_t k = 1; k <= members.size(); ++k) {
        TNod& node = *members[k - 1];
        std::string name = SnmpDescriptor(node.GetName());
        if (name == site || std::find(names.begin(), names.end(), name) != names.end()) name += "-" + std::to_string(k);
        names.push_back(name);
        const std::string position = std::to_string(k);
        QodValue value;
        const bool has = NodeValue(node, value);
        std::string syntax = "OCTET STRING (SIZE (0..255))";
        // Follows SnmpValueOfNode: booleans go out as 0 or 1, floating values as rounded integers.
        // The range test below relies on the numeric types lying between Small and Double in
        // TQodType.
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
    // Updates the row that already has this OID, or else makes one. The comparison is on text, so
    // oid must come in the form SetOID stores, trimmed and without a leading dot, or the row is
    // not found again.
    std::size_t rows = 0;
    for (TNod* child = table.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* row = child->As<TNodRessImportExport>();
        if (row == nullptr) continue;
        ++rows;
        TNodPropIEAddressSnmp* address = SnmpAddressOf(*row);
        if (address == nullptr || address->OID() != oid) continue;
        // The answer of ImportPending is ignored, because a walked value is stored whether or not
        // the row had asked for it.
        std::uint16_t seq = 0;
        (void)row->ImportPending(seq);
        SnmpStoreImport(*row, tag, text, seq);
        return true;
    }
    // The limit holds for new rows only; a known row is updated above however many there are.
    // Children that are not variables do not count.
    if (rows >= TNodRessIESiteSnmp::kWalkRowMax) return false;
    const TNodClass* cls = nullptr;
    // Counters, gauges and time ticks share the integer row, where values from 2^31 up appear
    // negative, as SnmpTextToInt explains.
    if (tag == kBerInteger || tag == kBerCounter || tag == kBerUInteger32 || tag == kBerGauge || tag == kBerTimeTicks)
        cls = &TNodRessIEInteger::StaticClass();
    else if (tag == kBerOctetString || tag == kBerIpAddress || tag == kBerOid)
        cls = &TNodRessIEString::StaticClass();
    // Tags outside both lists make no row; a bit string can update an existing row but not create
    // one.
    if (cls == nullptr) return false;
    std::string name;
    // Takes the first free number: with child1 and child3 present, the new row is child2.
    for (int n = 1; n < 100000; ++n) {
        name = "child" + std::to_string(n);
        if (table.ChildByName(name) == nullptr) break;
    }
    TNod* made = table.CreateChild(*cls, name, true);
    auto* row = made != nullptr ? made->As<TNodRessImportExport>() : nullptr;
    if (row == nullptr) return false;
    row->SetKind(1);
    // The OID is what lets the next walk find this row instead of adding another for the same
    // address.
    if (TNodPropIEAddressSnmp* address = SnmpAddressOf(*row)) {
        address->SetOID(oid);
        address->SetSnmpType(SnmpTagToType(tag));
    }
    SnmpStoreImport(*row, tag, text, 0);
    return true;
}

void RegisterSnmpSiteClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropIEAddressSnmp::StaticClass());
    registry.Register(TNodRessIESiteSnmp::StaticClass());
    registry.Register(TNodRessIESiteTrapSnmp::StaticClass());
}
