/*
 * Keeps the table of IP networks and the cache of resolved names for the program's TCP/IP hub.
 * Networks take a numbered slot, and address lookups return that number, with 0 for none. Name
 * lookups never wait: an unknown name is entered as pending, and a later DnsAnswer settles it for
 * the next lookup. Taking networks down is requested at any time but done on the hub's next tick,
 * or at once when it stops. The hub is reached through the TCP/IP context, where it registers on
 * creation.
 */
#include "tcpip/TCPIP.h"

#include "kernel/K2Time.h"
#include "tcpip/Net_Hard.h"
#include "tcpip/Net_TCP.h"
#include "tcpip/TcpipContext.h"
#include "tree/Nod_BDClass.h"

#include <cctype>

namespace {

// Compares without regard to case, as DNS names require. The casts to unsigned char matter:
// tolower is undefined for negative values, which a plain char above 127 can give.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

const TNodClass& TNodTCPIP::StaticClass()
{
    static const TNodClass cls { "TNodTCPIP", &TNodFolder::StaticClass(), ClassInfo(0, 101, 4148, 0),
        &MakeNod<TNodTCPIP> };
    return cls;
}

TNodTCPIP::~TNodTCPIP()
{
    // Stop has usually cleared the pointer already; the test also spares a newer hub that has
    // taken the place.
    if (TcpipContext().hub == this) TcpipContext().hub = nullptr;
}

TTcpipContext& TcpipContext()
{
    if (TTcpipContext* current = TTcpipContext::Current()) return *current;
    static TTcpipContext base { TNestedBase {} };
    return base;
}

TNodTCPIP* TNodTCPIP::Global() { return TcpipContext().hub; }

// Answers the network's number, 1 to kInterfaceMax, or 0 when the table is full. The table is
// searched for the network first, so registering twice gives the same number and never takes two
// slots.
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
            // The slot is emptied in place and nothing moves up, so the numbers held by other
            // networks stay valid.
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

// Only notes the request and starts the tick; the Tick branch of StateChanged does the work. One
// request is held, so a later call before the tick replaces the earlier one.
void TNodTCPIP::RequestPurge(int index, bool withSockets)
{
    m_purgeRequested = true;
    m_purgeIndex = index;
    m_purgeSockets = withSockets;
    TickEnable(true);
}

void TNodTCPIP::Purge(int index, bool /*withSockets*/)
{
    // The own stack's sockets and datagrams of the interface go here once the stack exists; taking the
    // network down asks for another purge, which the caller's tick clears.
    if (m_purging) return;
    // Stops a network that calls back into Purge while going down from starting a second round.
    // Index 0 stands for all networks.
    m_purging = true;
    if (index == 0) {
        for (TNodNetIP* network : m_interfaces)
            if (network != nullptr) network->InterfaceDown();
    } else if (TNodNetIP* network = GetInterface(index)) {
        network->InterfaceDown();
    }
    m_purging = false;
}

// Slots count from 1 so that 0 can mean not found. Free entries have an empty name and are
// skipped, so an empty name finds none of them.
int TNodTCPIP::SlotOf(std::string_view name) const
{
    for (int i = 0; i < kDnsCacheSize; ++i) {
        const DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(i)];
        if (!entry.name.empty() && SameName(entry.name, name)) return i + 1;
    }
    return 0;
}

// True only for a settled, unexpired entry with an address. A name answered with No is settled
// with address 0, so it gives false without a new query until it expires.
bool TNodTCPIP::LookupName(std::string_view name, TIPAddr& address)
{
    address = 0;
    if (name.empty()) return false;
    if (int slot = SlotOf(name)) {
        DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
        // An expiry of 0 marks an entry still waiting for its first answer, which does not expire.
        bool expired = entry.expiry != 0 && entry.expiry <= Uptime();
        bool resolved = entry.attempt == 0 && !expired && entry.address != 0;
        if (!resolved && expired) {
            entry.address = 0;
            entry.expiry = 0;
            // An attempt of 1 puts the entry back to pending, so an expired name is resolved
            // afresh in its own slot.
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
            // Pending entries are passed over as candidates here, so a query under way is not
            // dropped for a settled name.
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
    // The entry may have been reused or cleared while the query ran; such a late answer is
    // dropped.
    if (slot == 0) return;
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
    entry.status = status;
    if (status == TStatus::Ok || status == TStatus::No) {
        entry.address = status == TStatus::Ok ? address : 0;
        entry.attempt = 0;
        // With an uptime of 100 and a delay of 60 the entry expires at 160, and a lookup at
        // exactly 160 already counts it as expired.
        entry.expiry = Uptime() + m_dnsDelay;
    } else {
        // A nonzero attempt keeps LookupName from treating the entry as resolved; once the error
        // delay has run out, the lookup starts it again.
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
        break;
    case TNodCommand::Tick:
        if (m_purgeRequested) {
            int index = m_purgeIndex;
            bool sockets = m_purgeSockets;
            Purge(index, sockets);
            // Cleared after the purge, not before: networks going down ask for another purge, and
            // that request must end here or the tick would repeat without end. The tick is
            // switched off last for the same reason.
            m_purgeRequested = false;
        }
        TickEnable(false);
        break;
    case TNodCommand::Stop:
        // Done at once because no tick follows a stop, and while the hub is still registered, so
        // networks going down can reach it.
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
    // Brings in the network folder and LAN classes, so one call registers both files' classes.
    RegisterHardClasses(registry);
}
