#include "ipstack/TCPIP.h"

#include "comm/Net_Connexion.h"
#include "comm/NodSecret.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "tree/Nod_BDClass.h"

#include <cctype>

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct TPropRow {
    std::int32_t id;
    const TNodClass& (*cls)();
    std::uint8_t flags;
    const char* name;
};
constexpr std::uint8_t kFlags = 183;
constexpr std::uint8_t kFlagsIsp = 191;
const TPropRow kProps[] = {
    { 1, &TNodPropVirtualLong::StaticClass, kFlags, "DNSDelay" },
    { 2, &TNodPropVirtualLong::StaticClass, kFlags, "DNSDelayError" },
    { 3, &TNodPropAddIP::StaticClass, kFlags, "DNS1" },
    { 4, &TNodPropAddIP::StaticClass, kFlags, "DNS2" },
    { 5, &TNodPropVirtualString::StaticClass, kFlagsIsp, "ISPPhone" },
    { 6, &TNodPropVirtualString::StaticClass, kFlagsIsp, "ISPLOGON" },
    { 7, &TNodPropVirtualString::StaticClass, kFlagsIsp, "ISPPSW" },
    { 8, &TNodPropVirtualBLOB::StaticClass, kFlagsIsp, "NAT" },
    { 9, &TNodPropVirtualBoolean::StaticClass, kFlags, "NATEnabled" },
    { 10, &TNodPropVirtualLong::StaticClass, kFlags, "TCPRxBuffer" },
    { 11, &TNodPropVirtualLong::StaticClass, kFlags, "TCPTxBuffer" },
    { 12, &TNodPropVirtualLong::StaticClass, kFlags, "IPTrameSize" },
};

} // namespace

// Secrets of the class: ISPPSW, the provider password.
[[maybe_unused]] const bool kSecretsDeclared = NodDeclareSecret(TNodTCPIP::StaticClass(), 7);

std::string TNodTCPIP::GetPropName(std::int32_t id) const
{
    for (const TPropRow& row : kProps)
        if (row.id == id) return row.name;
    return TNodFolder::GetPropName(id);
}

bool TNodTCPIP::GetPropValue(std::int32_t id, QodValue& value)
{
    switch (id) {
    case 1:
        QodSetLong(value, m_dnsDelay);
        return true;
    case 2:
        QodSetLong(value, m_dnsDelayError);
        return true;
    case 5:
        QodSetString(value, m_ispPhone);
        return true;
    case 6:
        QodSetString(value, m_ispLogon);
        return true;
    case 7:
        QodSetString(value, m_ispPassword);
        return true;
    case 8:
        m_natBlob.Clear();
        m_natBlob.AddStr(NatText());
        QodSetBlob(value, &m_natBlob);
        return true;
    case 9:
        QodSetBool(value, m_natEnabled);
        return true;
    case 10:
        QodSetLong(value, m_rxBufferSize);
        return true;
    case 11:
        QodSetLong(value, m_txBufferSize);
        return true;
    case 12:
        QodSetLong(value, m_mtu);
        return true;
    default:
        return TNodFolder::GetPropValue(id, value);
    }
}

bool TNodTCPIP::SetPropValue(std::int32_t id, const QodValue& value)
{
    switch (id) {
    case 1:
        return StorePropLongRange(id, value, m_dnsDelay, 60, 1893455999);
    case 2:
        return StorePropLongRange(id, value, m_dnsDelayError, 10, 1893455999);
    case 5:
        return StorePropStrCut(id, value, m_ispPhone, 47);
    case 6:
        return StorePropStrCut(id, value, m_ispLogon, 63);
    case 7:
        return StorePropStrCut(id, value, m_ispPassword, 15);
    case 8: {
        const TBuffer* text = QodValueToBuffer(value);
        SetNatText(text != nullptr ? text->View() : std::string_view {});
        return true;
    }
    case 9:
        return StorePropBool(id, value, m_natEnabled);
    case 10:
        return StorePropLongRange(id, value, m_rxBufferSize, 512, 16384);
    case 11:
        return StorePropLongRange(id, value, m_txBufferSize, 512, 32768);
    case 12:
        return StorePropLongRange(id, value, m_mtu, 100, 1500);
    default:
        return TNodFolder::SetPropValue(id, value);
    }
}

TIPAddr TNodTCPIP::Dns1() const
{
    auto* prop = const_cast<TNodTCPIP*>(this)->ChildByIdOfClass(3, TNodPropAddIP::StaticClass());
    return prop != nullptr ? static_cast<TNodPropAddIP*>(prop)->Address() : 0;
}

TIPAddr TNodTCPIP::Dns2() const
{
    auto* prop = const_cast<TNodTCPIP*>(this)->ChildByIdOfClass(4, TNodPropAddIP::StaticClass());
    return prop != nullptr ? static_cast<TNodPropAddIP*>(prop)->Address() : 0;
}

const TNodClass& TNodTCPIP::StaticClass()
{
    static const TNodClass cls { "TNodTCPIP", &TNodFolder::StaticClass(), ClassInfo(0, 101, 4148, 0),
        &MakeNod<TNodTCPIP> };
    return cls;
}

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
    if (TcpipContext().hub == this) TcpipContext().hub = nullptr;
}

TTcpipContext& TcpipContext()
{
    if (TTcpipContext* current = TTcpipContext::Current()) return *current;
    static TTcpipContext base { TNestedBase {} };
    return base;
}

int TNodTCPIP::RegisterInterface(TNodNetIP& network)
{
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
            RequestPurge(i + 1, true);
            m_interfaces[static_cast<std::size_t>(i)] = nullptr;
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
    if (int slot = SlotOf(name)) {
        DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
        bool expired = entry.expiry != 0 && entry.expiry <= Uptime();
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
    if (slot == 0) return;
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
    entry.status = status;
    if (status == TStatus::Ok || status == TStatus::No) {
        entry.address = status == TStatus::Ok ? address : 0;
        entry.attempt = 0;
        entry.expiry = Uptime() + m_dnsDelay;
    } else {
        entry.attempt = 4;
        entry.expiry = Uptime() + m_dnsDelayError;
    }
}

const DnsCacheEntry& TNodTCPIP::DnsEntry(int slot) const
{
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
        for (const TPropRow& row : kProps) (void)AddProp(row.id, row.cls(), row.flags, 0);
        DefaultDnsServers();
        break;
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        if (m_dnsConnection == nullptr) {
            if (m_dnsSlot < 1 || m_dnsSlot > kDnsCacheSize) m_dnsSlot = 1;
            ResolverStep(m_dnsSlot);
            if (m_dnsConnection == nullptr) m_dnsSlot = m_dnsSlot % kDnsCacheSize + 1;
        }
        if (m_purgeRequested) {
            int index = m_purgeIndex;
            bool sockets = m_purgeSockets;
            Purge(index, sockets);
            m_purgeRequested = false;
        }
        Sweep();
        break;
    case TNodCommand::Stop:
        if (m_dnsConnection != nullptr) {
            TNodConnexion* connection = m_dnsConnection;
            ReleaseDnsConnection();
            connection->SetStatus(TRunState::Stop);
        }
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
