/*
 * Polls SNMP agents and sends traps through one socket that has at most one request under way. On
 * a tick in Idle, Poll picks a pending variable of the current site and Request encodes it, sends
 * it and leaves Idle. The exchange then ends either in OnReceive, which passes the answer to Store
 * and then to Done, or in TimedOut after the last try; both go back to Idle and move the cursor
 * on. The site index and the variable pointer form that cursor, and both are looked up again
 * before use because the tree can change between ticks. The handler part adds the connection's
 * options and the buttons that create sites.
 */
#include "clients/Mess_SNMP.h"

#include "clients/Asn1Ber.h"
#include "clients/Ress_IESNMP.h"
#include "comm/Net_Connexion.h"
#include "comm/Net_Monitor.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::uint8_t kFlagsSaved = 0xB7;
// Exceptions a v2c agent answers in place of a value.
constexpr std::uint8_t kBerNoSuchObject = 0x80;
constexpr std::uint8_t kBerEndOfMibView = 0x82;
constexpr std::size_t kTraceBytes = 255;
// Where sites made from a connection's page live while the resource folder does not exist.
constexpr std::string_view kSiteFolderParent = ":vexo";
constexpr std::string_view kSiteFolderName = "SNMP";
// First half of the command pair: the buttons of WriteConnexionSection send it and
// ConnexionWebCommand tests it, so both must use the same values.
constexpr std::int32_t kCommandGroup = 2;
constexpr std::int32_t kCommandAddSite = 3;
constexpr std::int32_t kCommandAddTrapSite = 4;

std::string HexText(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < kTraceBytes; ++i) {
        if (i != 0) out += ' ';
        // The cast keeps bytes from 0x80 up positive; a signed char would be widened to a negative
        // number before the conversion.
        out += IntToHexS(static_cast<unsigned char>(bytes[i]), 2);
    }
    return out;
}

// The identifier lies strictly inside the table: the table's identifier, a dot, and more.
bool InsideTable(std::string_view oid, std::string_view table)
{
    // The dot test stops a longer number from passing as a child: for table "1.3.6.1.2",
    // "1.3.6.1.2.1" is inside but "1.3.6.1.25.1" is not, although it starts with the same
    // characters.
    return !table.empty() && oid.size() > table.size() + 1 && oid.substr(0, table.size()) == table
        && oid[table.size()] == '.';
}

// The value of a SetRequest for the variable; false when its type has none.
bool ExportValue(TNodRessImportExport& variable, int type, SnmpValue& value, std::uint16_t& seq)
{
    if (auto* digital = variable.As<TNodRessIEDigital>()) {
        bool v = false;
        (void)digital->GetExportAsBool(v, seq);
        value = SnmpInteger(v ? 1 : 0);
        return true;
    }
    if (auto* integer = variable.As<TNodRessIEInteger>()) {
        std::int32_t v = 0;
        (void)integer->GetExportAsInteger(v, seq);
        // The variable holds a signed 32-bit number. For the four unsigned tags its bits are sent
        // as unsigned, so -1 goes out as 4294967295; any other tag is sent as a plain INTEGER.
        const std::uint8_t tag = SnmpTypeToTag(type);
        if (tag == kBerCounter || tag == kBerGauge || tag == kBerTimeTicks || tag == kBerUInteger32)
            value = SnmpUnsigned(static_cast<std::uint32_t>(v), tag);
        else
            value = SnmpInteger(v);
        return true;
    }
    if (auto* text = variable.As<TNodRessIEString>()) {
        std::string v;
        (void)text->GetExportAsText(v, 255, seq);
        // Text goes out for type 2 alone; for another type the false result makes Request fail the
        // export and pass to the next variable.
        if (type != 2) return false;
        value = SnmpOctets(v);
        return true;
    }
    return false;
}

// A range test, so noSuchInstance (0x81), which has no constant here, is caught between the two
// ends.
bool IsException(std::uint8_t tag) { return tag >= kBerNoSuchObject && tag <= kBerEndOfMibView; }

} // namespace

// ---- handler ----------------------------------------------------------------------------------------------

void TMessagerieSNMP::DeclareConnexionProps(TNodConnexion& connection)
{
    (void)connection.AddProtocolProp(
        TSnmpCnxProp::AutoCreate, TNodPropBoolean::StaticClass(), kFlagsSaved, kTextNameAutoCreate);
    (void)connection.AddProtocolProp(
        TSnmpCnxProp::SNMPStruct, TNodPropBoolean::StaticClass(), kFlagsSaved, kTextNameSNMPStruct);
}

void TMessagerieSNMP::WriteConnexionSection(THTMLPage& html, TNodConnexion& connection)
{
    if (connection.Params().Kind == TCnxKind::MultiServer || connection.Params().Kind == TCnxKind::MonoServer) {
        for (std::int32_t id : { TSnmpCnxProp::AutoCreate, TSnmpCnxProp::SNMPStruct }) {
            TNod* child = connection.ChildById(id);
            if (child == nullptr || child == &connection) continue;
            html.WriteNodCheckBoxRow(
                IntlText(id == TSnmpCnxProp::AutoCreate ? kTextSnmpAutoCreate : kTextSnmpStruct), true, child);
        }
    }
    // The sites that use the connection are listed below as its links; a new one is made here.
    if (html.MayWrite(connection)) {
        // The buttons depend only on the right to write, not on the connection kind as the check
        // boxes above do; ConnexionWebCommand checks that right again when the command arrives.
        html.FieldRowBegin(IntlText(kTextSnmpSites));
        html.WriteCommandButton(kCommandGroup, kCommandAddSite, 160, 0, IntlText(kTextSnmpAddSite));
        html.WriteCommandButton(kCommandGroup, kCommandAddTrapSite, 160, 0, "+ " + IntlText(kTextSnmpTrapSiteCaption));
        html.FieldRowEnd();
    }
}

// False means the command is not one of these two. True means it was recognised, even when nothing
// was created because of a missing right, a missing root or a failed creation.
bool TMessagerieSNMP::ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int /*command*/)
{
    if (html.CommandA() != kCommandGroup) return false;
    const bool trap = html.CommandB() == kCommandAddTrapSite;
    if (!trap && html.CommandB() != kCommandAddSite) return false;
    // Creating a site changes the tree, so a plain GET of the same command does nothing.
    if (!html.IsPostRequest() || !html.MayWrite(connection)) return true;
    TNod* root = connection.Root();
    if (root == nullptr) return true;
    TNod* parent = root->FindPath(kSiteFolderParent);
    if (parent == nullptr) parent = root;
    TNod* folder = parent->ChildByName(kSiteFolderName);
    if (folder == nullptr) folder = parent->CreateChild(TNodFolder::StaticClass(), kSiteFolderName, true);
    if (folder == nullptr) return true;
    std::string name;
    // Takes the first free name: with Site_1 and Site_3 present, the new site is Site_2.
    for (int n = 1; n < 10000; ++n) {
        name = "Site_" + std::to_string(n);
        if (folder->ChildByName(name) == nullptr) break;
    }
    TNod* site = folder->CreateChild(
        trap ? TNodRessIESiteTrapSnmp::StaticClass() : TNodRessIESiteSnmp::StaticClass(), name, true);
    if (site == nullptr) return true;
    // The site finds its connection through this alias, set to the connection's path from the
    // root.
    if (TNod* alias = site->ChildById(TSnmpSiteProp::Connexion)) {
        QodValue path;
        QodSetString(path, connection.GetRootPath());
        (void)alias->SetValue(path);
    }
    html.WriteRedirectPage(site, 0, {});
    return true;
}

// ---- socket -----------------------------------------------------------------------------------------------

std::string_view SnmpStateName(TSnmpState state)
{
    // Indexed by the enum value, so the names must stay in the order of TSnmpState. The assertion
    // ties the length to SetSent being the last state.
    static constexpr std::array<std::string_view, 4> kNames { "Idle", "GetSent", "GetNextSent", "SetSent" };
    static_assert(kNames.size() == static_cast<std::size_t>(TSnmpState::SetSent) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

TSocketSNMP::TSocketSNMP(const ConnParams& params)
    : TSocketMono(params)
{
    Report().ProtocolId = kProtocolSNMP;
}

// Looks the site up by its index on each call instead of keeping a pointer, so a site removed
// meanwhile gives null.
TNodRessIESiteSnmp* TSocketSNMP::Site() const
{
    if (m_siteIndex < 0) return nullptr;
    TNod* node = FindLinked(TNodRessIESiteSnmp::StaticClass(), m_siteIndex);
    return node != nullptr ? node->As<TNodRessIESiteSnmp>() : nullptr;
}

// Compares the stored pointer with the site's present children and returns it only on a match. A
// variable deleted since the last tick is thus never dereferenced; callers get null.
TNodRessImportExport* TSocketSNMP::Variable() const
{
    TNodRessIESiteSnmp* site = Site();
    if (site == nullptr || m_variable == nullptr) return nullptr;
    for (TNodRessImportExport* v = site->FirstVariable(); v != nullptr; v = site->NextVariable(v))
        if (v == m_variable) return v;
    return nullptr;
}

void TSocketSNMP::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        m_state = TSnmpState::Idle;
        m_tries = 0;
        // The first site is made current without asking its poll flag, so the first idle tick
        // after opening polls it directly.
        m_siteIndex = FindLinked(TNodRessIESiteSnmp::StaticClass(), 0) != nullptr ? 0 : -1;
        m_variable = Site() != nullptr ? Site()->FirstVariable() : nullptr;
        return;
    case TTeleEvent::Tick:
        Tick();
        return;
    default:
        return;
    }
}

// Goes round the list from the site after the current one: with four sites and index 1, the order
// is 2, 3, 0, 1. When no site is due, the index stays where it is, and the next idle tick polls
// the same site again.
void TSocketSNMP::FindNextSite()
{
    // The sites of the connection after the one served last; the first whose poll time has come.
    const int start = m_siteIndex;
    for (int index = start + 1;; ++index) {
        TNod* node = FindLinked(TNodRessIESiteSnmp::StaticClass(), index);
        if (node == nullptr) {
            // With no current site the loop began at index 0 and has already seen the whole list,
            // so there is nothing to wrap to.
            if (start < 0) break;
            // Wrap once to the start of the list.
            for (int i = 0; i <= start; ++i) {
                auto* site = FindLinked(TNodRessIESiteSnmp::StaticClass(), i)->As<TNodRessIESiteSnmp>();
                if (site != nullptr && site->TakePollFlag()) {
                    m_siteIndex = i;
                    m_variable = site->FirstVariable();
                    return;
                }
            }
            break;
        }
        auto* site = node->As<TNodRessIESiteSnmp>();
        if (site != nullptr && site->TakePollFlag()) {
            m_siteIndex = index;
            m_variable = site->FirstVariable();
            return;
        }
    }
    if (Site() == nullptr) m_siteIndex = -1;
}

void TSocketSNMP::Tick()
{
    switch (m_state) {
    case TSnmpState::Idle:
        if (TNodRessIESiteSnmp* site = Site()) {
            Poll(*site);
            return;
        }
        m_siteIndex = -1;
        FindNextSite();
        return;
    case TSnmpState::GetSent:
    case TSnmpState::GetNextSent:
    case TSnmpState::SetSent:
        // While an answer is awaited, ticks only watch the deadline; no second request can
        // overwrite the data of the one under way.
        if (Uptime() >= m_deadline) TimedOut();
        return;
    }
}

void TSocketSNMP::Poll(TNodRessIESiteSnmp& site)
{
    // Tested first because a trap site is served by SendTrap alone and must not reach the variable
    // requests below.
    if (auto* trapSite = site.As<TNodRessIESiteTrapSnmp>()) {
        // One trap a pass while changes wait; none: the next site whose poll time has come.
        if (!SendTrap(*trapSite)) FindNextSite();
        return;
    }
    // A scratch value for the pending tests. The exchange's own sequence members are filled in
    // Request, and later settle the import or export that was really asked.
    std::uint16_t seq = 0;
    if (TNodRessImportExport* variable = Variable()) {
        if (variable->ImportPending(seq) || variable->ExportPending(seq)) {
            Request(site, *variable);
            return;
        }
        // Moves one variable a tick. With A, B, C, the cursor on A and only C pending, the first
        // tick moves to B, the second to C, and the third sends the request.
        m_variable = site.NextVariable(variable);
        if (m_variable != nullptr) return;
    }
    // Past the last variable, or without a cursor, the whole site is scanned once, so a variable
    // that became pending behind the cursor is found before the site is left.
    for (TNodRessImportExport* v = site.FirstVariable(); v != nullptr; v = site.NextVariable(v)) {
        if (v->ImportPending(seq) || v->ExportPending(seq)) {
            m_variable = v;
            Request(site, *v);
            return;
        }
    }
    // Nothing pending here: another site whose poll time has come is served next.
    m_variable = nullptr;
    FindNextSite();
}

void TSocketSNMP::Request(TNodRessIESiteSnmp& site, TNodRessImportExport& variable)
{
    TNodPropIEAddressSnmp* address = SnmpAddressOf(variable);
    SnmpMessage message;
    // On the wire 0 is SNMPv1 and 1 is v2c; each non-zero version of the site is sent as v2c.
    message.version = site.Version() == 0 ? 0 : 1;
    // Ids run from 1 to 0x7FFFFFFF and then restart at 1, which avoids signed overflow. Retries do
    // not come through here, so they keep their id.
    message.requestId = m_requestId = m_requestId >= 0x7FFFFFFF ? 1 : m_requestId + 1;
    TSnmpState state = TSnmpState::Idle;
    SnmpBinding binding;
    // A read goes before a write when both are pending; the export waits for a later pass.
    if (address != nullptr && variable.ImportPending(m_importSequence)) {
        binding.oid = address->OID();
        binding.value = SnmpNull();
        if (address->SnmpType() == TNodPropIEAddressSnmp::kTypeTable) {
            // A walk starts from the table's own identifier, for which GetNext gives the first
            // row, and continues from the last row stored by StoreWalkRow.
            if (!address->NextOID().empty()) binding.oid = address->NextOID();
            message.pdu = kPduGetNextRequest;
            state = TSnmpState::GetNextSent;
        } else {
            message.pdu = kPduGetRequest;
            state = TSnmpState::GetSent;
        }
        message.community = site.CommunityR();
    } else if (address != nullptr && variable.ExportPending(m_exportSequence)) {
        binding.oid = address->OID();
        if (!ExportValue(variable, address->SnmpType(), binding.value, m_exportSequence)) {
            Trace(TTraceKind::Error, "## No SetRequest for the type of " + variable.GetName());
            SnmpExportFailed(variable, m_exportSequence);
            m_variable = site.NextVariable(&variable);
            return;
        }
        message.pdu = kPduSetRequest;
        message.community = site.CommunityW();
        state = TSnmpState::SetSent;
    }
    std::string datagram;
    if (state != TSnmpState::Idle) {
        message.bindings.push_back(binding);
        datagram = SnmpEncode(message);
    }
    // An Idle state here means that no request was built, so a missing address and a failed
    // encoding share this path. The socket stays in Idle and may serve another variable on the
    // next tick.
    if (datagram.empty()) {
        // No address, or one that cannot be written: an error of the variable, and the next one.
        if (variable.ImportPending(m_importSequence)) SnmpImportFailed(variable, m_importSequence);
        if (variable.ExportPending(m_exportSequence)) SnmpExportFailed(variable, m_exportSequence);
        Trace(TTraceKind::Error, "## Error OID " + (address != nullptr ? address->OID() : std::string()));
        m_variable = site.NextVariable(&variable);
        return;
    }
    // Kept so that StoreWalkRow can tell an agent that repeats the identifier asked from one that
    // moves forward.
    m_requestOid = binding.oid;
    m_sent = datagram;
    m_tries = 1;
    m_state = state;
    m_deadline = Uptime() + kAnswerSeconds;
    // A send refused is a datagram lost: the answer's deadline tries again, then fails the variable.
    (void)SendMessage(datagram);
}

// True means a trap was taken and used up this pass, even if the send was refused: a trap has no
// answer and is not tried again. False, for no trap or one that cannot be encoded, lets Poll go to
// another site. The state stays Idle throughout.
bool TSocketSNMP::SendTrap(TNodRessIESiteTrapSnmp& site)
{
    TSnmpTrapEvent event;
    if (!site.TakeTrap(event)) return false;
    const int position = site.PositionOf(event.node);
    const std::string trapOid
        = std::string(kOidEnterprise) + "." + std::to_string(site.ResourceNumber()) + ".0." + std::to_string(position);
    // Time ticks are hundredths of a second, so 5 seconds give 500. A negative uptime counts as 0
    // instead of turning into a huge unsigned number.
    const std::uint32_t ticks = static_cast<std::uint32_t>(std::max(Uptime(), 0)) * 100U;
    const std::string datagram = SnmpEncodeTrap(site.Version() == 0 ? 0 : 1, site.CommunityR(), trapOid, ticks,
        { { site.TrapOid(position), event.value } }, AgentAddress());
    if (datagram.empty()) return false;
    if (SendMessage(datagram)) site.OnExchange();
    return true;
}

std::uint32_t TSocketSNMP::AgentAddress() const
{
    // The address the trap leaves from, as the receiver sees it: the local end of the channel.
    if (auto* channel = Channel() != nullptr ? dynamic_cast<TCvIP*>(Channel()) : nullptr)
        if (channel->Local().address != 0) return channel->Local().address;
    // The loopback address stands in when the channel is not an IP one or its local end has no
    // address yet.
    return 0x7F000001;
}

bool TSocketSNMP::SendMessage(const std::string& datagram)
{
    if (Handler() == nullptr) return false;
    // Traced before the send, so a datagram the handler refuses also appears as sent.
    Trace(TTraceKind::Sent, HexText(datagram));
    TBuffer buffer(512, 512);
    buffer.Append(std::span(reinterpret_cast<const std::uint8_t*>(datagram.data()), datagram.size()));
    return Handler()->Send(buffer) == TStatus::Ok;
}

void TSocketSNMP::TimedOut()
{
    Trace(TTraceKind::Error, "## Error Time Out");
    // Request counted the first send as try 1. With 3 seconds and 3 tries, the datagram goes out
    // at 0, 3 and 6 seconds, and the variable fails at 9.
    if (m_tries < kTriesMax) {
        ++m_tries;
        m_deadline = Uptime() + kAnswerSeconds;
        (void)SendMessage(m_sent); // a send refused is one more try lost: the next deadline says so
        return;
    }
    TNodRessIESiteSnmp* site = Site();
    if (site != nullptr) site->SetDisconnected();
    if (TNodRessImportExport* variable = Variable()) {
        // The exchange is settled until the next poll asks again: an agent that is away is not asked on
        // every tick, and a walk starts again from the table's top.
        Failed(*variable);
        TNodPropIEAddressSnmp* address = SnmpAddressOf(*variable);
        if (m_state != TSnmpState::SetSent && address != nullptr) address->SetNextOID({});
        m_variable = site != nullptr ? site->NextVariable(variable) : nullptr;
    }
    // Must come after Failed and the walk test above: both read the state to tell a read from a
    // write, and Failed does nothing in Idle.
    m_state = TSnmpState::Idle;
    m_tries = 0;
    if (site == nullptr || m_variable == nullptr) {
        m_variable = nullptr;
        FindNextSite();
    }
}

TStatus TSocketSNMP::OnReceive(TBuffer& buffer)
{
    Trace(TTraceKind::Received, HexText(buffer.View()));
    SnmpMessage answer;
    const bool ok = SnmpDecode(buffer.Bytes(), answer);
    // Cleared before the checks, so a dropped datagram does not stay in front of the next one.
    buffer.Clear();
    if (!ok || answer.pdu != kPduGetResponse || m_state == TSnmpState::Idle || answer.requestId != m_requestId)
        return TStatus::Ok;
    TNodRessIESiteSnmp* site = Site();
    // Either community is accepted, whichever the request carried. After a wrong one Done still
    // runs, so the exchange is closed and not sent again.
    if (site != nullptr && (answer.community == site->CommunityR() || answer.community == site->CommunityW()))
        Store(answer);
    else if (TNodRessImportExport* variable = Variable())
        Failed(*variable); // an answer under another community stores nothing: the exchange is an error
    Done(site);
    return TStatus::Ok;
}

void TSocketSNMP::Failed(TNodRessImportExport& variable)
{
    switch (m_state) {
    case TSnmpState::Idle:
        return;
    case TSnmpState::GetSent:
    case TSnmpState::GetNextSent:
        SnmpImportFailed(variable, m_importSequence);
        return;
    case TSnmpState::SetSent:
        SnmpExportFailed(variable, m_exportSequence);
        return;
    }
}

void TSocketSNMP::Store(const SnmpMessage& answer)
{
    TNodRessImportExport* variable = Variable();
    if (variable == nullptr) return;
    const SnmpBinding* binding = answer.bindings.empty() ? nullptr : &answer.bindings.front();
    // Each request carries one binding, so only the first of the answer counts. The binding may be
    // null when this is true, so the methods called below must test failed before they read it.
    const bool failed
        = answer.errorStatus != 0 || binding == nullptr || binding->oid.empty() || IsException(binding->value.tag);
    switch (m_state) {
    case TSnmpState::Idle:
        return;
    case TSnmpState::GetSent:
        StoreGet(*variable, binding, failed);
        return;
    case TSnmpState::GetNextSent:
        StoreWalkRow(*variable, binding, failed);
        return;
    case TSnmpState::SetSent:
        StoreSet(*variable, failed, answer.errorStatus);
        return;
    }
}

void TSocketSNMP::StoreSet(TNodRessImportExport& variable, bool failed, std::int32_t errorStatus)
{
    if (failed) {
        // The number can be 0: an answer without a binding, or with an exception as its value,
        // also counts as refused.
        Trace(TTraceKind::Error, "## SetRequest refused, error " + std::to_string(errorStatus));
        SnmpExportFailed(variable, m_exportSequence);
        return;
    }
    (void)variable.ExportAcknowledged(m_exportSequence);
}

void TSocketSNMP::StoreWalkRow(TNodRessImportExport& variable, const SnmpBinding* binding, bool failed)
{
    TNodPropIEAddressSnmp* address = SnmpAddressOf(variable);
    if (address == nullptr) return;
    // A walk goes on while the agent answers forward inside the table, and the table has room.
    const bool inside = !failed && InsideTable(binding->oid, address->OID()) && binding->oid != m_requestOid;
    if (inside && SnmpStoreTableRow(variable, binding->oid, binding->value.tag, SnmpValueText(binding->value))) {
        address->SetNextOID(binding->oid);
        return;
    }
    // A failed answer also ends here as a finished import, not as an error: a v1 agent reports the
    // end of its MIB with an error status, a v2c agent with endOfMibView. The rows already stored
    // stand, and the next walk starts from the top.
    address->SetNextOID({});
    (void)variable.Imported(m_importSequence); // a variable no longer importing keeps no mark of the walk
}

void TSocketSNMP::StoreGet(TNodRessImportExport& variable, const SnmpBinding* binding, bool failed)
{
    TNodPropIEAddressSnmp* address = SnmpAddressOf(variable);
    if (address == nullptr) return;
    // The order matters, since failed covers a null binding. A GetRequest must be answered for the
    // very identifier asked and with the tag of the variable's type; nothing is converted.
    if (failed || binding->oid != address->OID() || binding->value.tag != SnmpTypeToTag(address->SnmpType())) {
        Trace(TTraceKind::Error, "## Error value of " + address->OID());
        SnmpImportFailed(variable, m_importSequence);
        return;
    }
    SnmpStoreImport(variable, binding->value.tag, SnmpValueText(binding->value), m_importSequence);
}

void TSocketSNMP::Done(TNodRessIESiteSnmp* site)
{
    m_state = TSnmpState::Idle;
    m_tries = 0;
    m_sent.clear();
    if (site == nullptr) {
        FindNextSite();
        return;
    }
    // Called for failed answers too: an error status or a wrong community still shows that
    // something answered.
    site->OnExchange();
    // A walk under way keeps its variable: the next row is asked at once.
    TNodRessImportExport* variable = Variable();
    std::uint16_t seq = 0;
    // Poll then finds the same variable still pending on the next idle tick and sends the request
    // for the following row.
    if (variable != nullptr && variable->ImportPending(seq) && SnmpAddressOf(*variable) != nullptr
        && !SnmpAddressOf(*variable)->NextOID().empty())
        return;
    // After the last variable this is null, which makes the next Poll scan the site from its first
    // variable before leaving it.
    m_variable = variable != nullptr ? site->NextVariable(variable) : nullptr;
}

bool RegisterSnmpProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolSNMP, TMessagerieSNMP, TSocketSNMP>::Instance());
}
