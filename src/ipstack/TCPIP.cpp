/*
 * Keeps the IP hub's tables and drives them from its tick. Networks register for a 1-based
 * interface index, by which sockets, datagrams and purges are filed. LookupName claims a cache
 * entry for an unknown name, the tick takes the resolver through the entries, and DnsAnswer writes
 * the result back, so callers look the name up again until it resolves. Purges requested in
 * between are carried out at the tick, before the sweep. Create sets the defaults and publishes
 * the hub in the shared context, which the destructor withdraws.
 */
#include "ipstack/TCPIP.h"

#include "comm/Net_Connexion.h"
#include "comm/NodSecret.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <cctype>

namespace {

// Compares without regard to case, as host names require. The cast to unsigned char is needed
// because std::tolower is undefined for the negative values a plain char can hold.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

constexpr std::uint8_t kFlags = 183;
// Differs from kFlags only in the bit of value 8 (183 + 8 = 191).
constexpr std::uint8_t kFlagsIsp = 191;

} // namespace

// The settings answer whether a write changed them (a page says "Changes saved" only then).
constinit const TNodPropDecl TNodTCPIP::kProps[] = {
    NodProp(1, "DNSDelay", TNodPropVirtualLong::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_dnsDelay>()
        .Range(60, 1893455999)
        .AnswersChange(),
    NodProp(2, "DNSDelayError", TNodPropVirtualLong::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_dnsDelayError>()
        .Range(10, 1893455999)
        .AnswersChange(),
    NodProp(3, "DNS1", TNodPropAddIP::StaticClass, kFlags),
    NodProp(4, "DNS2", TNodPropAddIP::StaticClass, kFlags),
    NodProp(5, "ISPPhone", TNodPropVirtualString::StaticClass, kFlagsIsp)
        .Member<&TNodTCPIP::m_ispPhone>()
        .Cut(47)
        .AnswersChange(),
    NodProp(6, "ISPLOGON", TNodPropVirtualString::StaticClass, kFlagsIsp)
        .Member<&TNodTCPIP::m_ispLogon>()
        .Cut(63)
        .AnswersChange(),
    // The provider password.
    NodProp(7, "ISPPSW", TNodPropVirtualString::StaticClass, kFlagsIsp)
        .Member<&TNodTCPIP::m_ispPassword>()
        .Cut(15)
        .AnswersChange()
        .Secret(),
    NodProp(8, "NAT", TNodPropVirtualBLOB::StaticClass, kFlagsIsp)
        .Get<&TNodTCPIP::ReadNat>()
        .Set<&TNodTCPIP::WriteNat>(),
    NodProp(9, "NATEnabled", TNodPropVirtualBoolean::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_natEnabled>()
        .AnswersChange(),
    NodProp(10, "TCPRxBuffer", TNodPropVirtualLong::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_rxBufferSize>()
        .Range(512, 16384)
        .AnswersChange(),
    NodProp(11, "TCPTxBuffer", TNodPropVirtualLong::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_txBufferSize>()
        .Range(512, 32768)
        .AnswersChange(),
    NodProp(12, "IPTrameSize", TNodPropVirtualLong::StaticClass, kFlags)
        .Member<&TNodTCPIP::m_mtu>()
        .Range(100, 1500)
        .AnswersChange(),
};

// The value is given the address of m_natBlob, so the text is built in a member that outlives the
// call; the next read rewrites it.
bool TNodTCPIP::ReadNat(QodValue& value)
{
    m_natBlob.Clear();
    m_natBlob.AddStr(NatText());
    QodSetBlob(value, &m_natBlob);
    return true;
}

void TNodTCPIP::WriteNat(const QodValue& value)
{
    const TBuffer* text = QodValueToBuffer(value);
    // A value that holds no buffer is written as an empty text.
    SetNatText(text != nullptr ? text->View() : std::string_view {});
}

TIPAddr TNodTCPIP::Dns1() const
{
    // 3 is the number of DNS1 in kProps, as 4 is that of DNS2 below; renumbering the table means
    // changing both getters. A missing child reads as address 0.
    auto* prop = const_cast<TNodTCPIP*>(this)->ChildByIdOfClass(3, TNodPropAddIP::StaticClass());
    return prop != nullptr ? static_cast<TNodPropAddIP*>(prop)->Address() : 0;
}

TIPAddr TNodTCPIP::Dns2() const
{
    auto* prop = const_cast<TNodTCPIP*>(this)->ChildByIdOfClass(4, TNodPropAddIP::StaticClass());
    return prop != nullptr ? static_cast<TNodPropAddIP*>(prop)->Address() : 0;
}

DORVAN_NOD_CLASS_DEF(TNodTCPIP, TNodFolder, ClassInfo(0, 101, 4148, 0))

// The class's caption, "TCP/IP Mixte", with its translations.
std::string TNodTCPIP::GetCaption() const
{
    return IntlPick("TCP/IP Mixte|Mixed TCP/IP|Gemischtes TCP/IP|TCP/IP misto|TCP/IP mixto");
}

TNodTCPIP::~TNodTCPIP()
{
    ReleaseDnsConnection();
    // The owners of sockets still in the table hear that they go (a channel lets go of its socket).
    FreeSocketsOf(0);
    // Create overwrites the pointer unconditionally, so a later hub may already stand here; only
    // the hub's own entry is withdrawn.
    if (TcpipContext().hub == this) TcpipContext().hub = nullptr;
}

TTcpipContext& TcpipContext()
{
    if (TTcpipContext* current = TTcpipContext::Current()) return *current;
    // Without a current context, callers share this one, built at the first call.
    static TTcpipContext base { TNestedBase {} };
    return base;
}

int TNodTCPIP::RegisterInterface(TNodNetIP& network)
{
    // The whole table is searched for the network before a free slot is taken. Otherwise a network
    // in slot 5 would get a second index once slot 2 became free.
    for (int i = 0; i < kInterfaceMax; ++i)
        if (m_interfaces[static_cast<std::size_t>(i)] == &network) return i + 1;
    for (int i = 0; i < kInterfaceMax; ++i) {
        if (m_interfaces[static_cast<std::size_t>(i)] == nullptr) {
            m_interfaces[static_cast<std::size_t>(i)] = &network;
            return i + 1;
        }
    }
    return 0;
}

void TNodTCPIP::UnregisterInterface(TNodNetIP& network)
{
    for (int i = 0; i < kInterfaceMax; ++i) {
        if (m_interfaces[static_cast<std::size_t>(i)] == &network) {
            // The purge waits for a tick while the slot is emptied at once, so by then the hub
            // holds no pointer to the leaving network and cannot call it.
            RequestPurge(i + 1, true);
            m_interfaces[static_cast<std::size_t>(i)] = nullptr;
            m_linkWriters[static_cast<std::size_t>(i)] = nullptr;
        }
    }
}

TNodNetIP* TNodTCPIP::GetInterface(int index) const
{
    if (index < 1 || index > kInterfaceMax) return nullptr;
    return m_interfaces[static_cast<std::size_t>(index - 1)];
}

TIPAddr TNodTCPIP::InterfaceAddress(int index) const
{
    TNodNetIP* network = GetInterface(index);
    return network != nullptr ? network->Address() : 0;
}

bool TNodTCPIP::InterfaceIsUp(int index) const
{
    TNodNetIP* network = GetInterface(index);
    return network != nullptr && network->IsUp();
}

int TNodTCPIP::FindInterface(TIPAddr address) const
{
    for (int index = 1; index <= kInterfaceMax; ++index) {
        TNodNetIP* network = GetInterface(index);
        if (network == nullptr || network->Address() == 0) continue;
        TIPAddr mask = network->Mask() != 0 ? network->Mask() : IPClassMask(network->Address());
        if (IPAddrMatch(address, network->Address(), mask)) return index;
    }
    return 0;
}

void TNodTCPIP::RequestPurge(int index, bool withSockets)
{
    m_purgeRequested = true;
    m_purgeIndex = index;
    m_purgeSockets = withSockets;
    // The request is carried out only by a tick, so ticking must be on.
    TickEnable(true);
}

void TNodTCPIP::Purge(int index, bool withSockets)
{
    // Taking the network down asks for another purge, which the caller's tick clears.
    if (m_purging) return;
    m_purging = true;
    if (withSockets) {
        FreeSocketsOf(index);
        m_datagramsReceived = m_datagramsSent = m_bytesReceived = m_bytesSent = 0;
    }
    auto ofIndex = [index](const auto& d) { return index == 0 || d->InterfaceIndex() == index; };
    // Datagrams part from their sockets before they are erased, because without withSockets the
    // sockets live on.
    for (const auto& datagram : m_txQueue)
        if (ofIndex(datagram) && datagram->Socket() != nullptr) datagram->ForgetSocket();
    std::erase_if(m_rxQueue, ofIndex);
    std::erase_if(m_txQueue, ofIndex);
    if (index == 0) {
        for (TNodNetIP* network : m_interfaces)
            if (network != nullptr) network->InterfaceDown();
    } else if (TNodNetIP* network = GetInterface(index)) {
        network->InterfaceDown();
    }
    m_purging = false;
}

int TNodTCPIP::SlotOf(std::string_view name) const
{
    for (int i = 0; i < kDnsCacheSize; ++i) {
        const DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(i)];
        if (!entry.name.empty() && SameName(entry.name, name)) return i + 1;
    }
    return 0;
}

bool TNodTCPIP::LookupName(std::string_view name, TIPAddr& address)
{
    address = 0;
    if (name.empty()) return false;
    // Slots count from 1, so that 0 can mean absent.
    if (int slot = SlotOf(name)) {
        DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
        // Expiry 0 marks an entry still being resolved. It never counts as expired, so repeated
        // lookups do not restart a resolution under way.
        bool expired = entry.expiry != 0 && entry.expiry <= Uptime();
        // A name known not to exist is settled with address 0; it stays unresolved, and is not
        // asked again, until its time has passed.
        bool resolved = entry.attempt == 0 && !expired && entry.address != 0;
        if (!resolved && expired) {
            entry.address = 0;
            entry.expiry = 0;
            entry.attempt = 1;
            entry.status = TStatus::Ok;
        }
        address = entry.address;
        return resolved;
    }
    // A free entry, or one whose last answer failed; else the settled entry that expires first.
    int use = 0;
    for (int i = 0; i < kDnsCacheSize && use == 0; ++i) {
        const DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(i)];
        // A name answered with No also has a status other than Ok, so its entry may be reused
        // before it expires.
        if (entry.name.empty() || entry.status != TStatus::Ok) use = i + 1;
    }
    if (use == 0) {
        use = 1;
        for (int i = 0; i < kDnsCacheSize; ++i) {
            const DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(i)];
            if (entry.attempt == 0 && entry.expiry < m_dns[static_cast<std::size_t>(use - 1)].expiry) use = i + 1;
        }
    }
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(use - 1)];
    entry = DnsCacheEntry {};
    entry.name = std::string(name.substr(0, 255));
    entry.attempt = 1;
    return false;
}

void TNodTCPIP::DnsAnswer(std::string_view name, TIPAddr address, TStatus status)
{
    int slot = SlotOf(name);
    // The entry may have been given to another name since the question was asked; the answer is
    // then dropped.
    if (slot == 0) return;
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
    entry.status = status;
    if (status == TStatus::Ok || status == TStatus::No) {
        entry.address = status == TStatus::Ok ? address : 0;
        entry.attempt = 0;
        // With the default delays, an answer at second 1000 is kept until 4600, and a failure
        // until 1060. The first lookup from that second on starts again at attempt 1.
        entry.expiry = Uptime() + m_dnsDelay;
    } else {
        entry.attempt = 4;
        entry.expiry = Uptime() + m_dnsDelayError;
    }
}

const DnsCacheEntry& TNodTCPIP::DnsEntry(int slot) const
{
    // Static, so that the reference returned for a slot out of range stays valid.
    static const DnsCacheEntry kNone;
    if (slot < 1 || slot > kDnsCacheSize) return kNone;
    return m_dns[static_cast<std::size_t>(slot - 1)];
}

void TNodTCPIP::DnsClear() { m_dns.fill(DnsCacheEntry {}); }

void TNodTCPIP::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        TcpipContext().hub = this;
        m_dnsDelay = kDnsDelayDefault;
        m_dnsDelayError = kDnsDelayErrorDefault;
        m_mtu = kMtuDefault;
        m_timeToLive = kTimeToLive;
        m_rxBufferSize = m_txBufferSize = kBufferDefault;
        DefaultDnsServers();
        break;
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        if (m_dnsConnection == nullptr) {
            // The slot starts at 0, so the first tick begins with entry 1.
            if (m_dnsSlot < 1 || m_dnsSlot > kDnsCacheSize) m_dnsSlot = 1;
            ResolverStep(m_dnsSlot);
            // The slot advances only when the step left no connection open; otherwise it stays on
            // the entry being resolved. After 20 it returns to 1 (20 % 20 + 1).
            if (m_dnsConnection == nullptr) m_dnsSlot = m_dnsSlot % kDnsCacheSize + 1;
        }
        if (m_purgeRequested) {
            int index = m_purgeIndex;
            bool sockets = m_purgeSockets;
            Purge(index, sockets);
            // Cleared after Purge, not before: a request raised while the networks go down would
            // otherwise bring a new purge at every tick.
            m_purgeRequested = false;
        }
        // Swept after the purge, so that datagrams just discarded get no more work.
        Sweep();
        break;
    case TNodCommand::Stop:
        if (m_dnsConnection != nullptr) {
            // The pointer is kept in a local because the hub lets go of the connection before
            // stopping it.
            TNodConnexion* connection = m_dnsConnection;
            ReleaseDnsConnection();
            connection->SetStatus(TRunState::Stop);
        }
        // Purged directly instead of by request, so that the stop does not depend on another tick.
        Purge(0, true);
        m_purgeRequested = false;
        if (TcpipContext().hub == this) TcpipContext().hub = nullptr;
        break;
    default:
        break;
    }
}

void RegisterTcpipClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodTCPIP::StaticClass());
    registry.Register(TNodPropAddIP::StaticClass());
    registry.Register(TNodPropAddIPDNS::StaticClass());
    registry.Register(TNodConnexionTCP::StaticClass());
}
