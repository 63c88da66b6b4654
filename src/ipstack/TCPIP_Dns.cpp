// The IP hub's name resolution: which server is asked for which cache entry, through which "DNS"
// connection, and what the answer does to the entry.

#include "comm/Net_Connexion.h"
#include "ipstack/Mess_DNS.h"
#include "ipstack/Net_TCP.h"
#include "ipstack/TCPIP.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// The callback code under which the hub holds a connection's user callback.
std::uintptr_t CallbackCode(const TNodTCPIP& hub) { return reinterpret_cast<std::uintptr_t>(&hub); }

} // namespace

void TNodTCPIP::TDnsWatch::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed && &node == m_hub.m_dnsConnection) m_hub.m_dnsConnection = nullptr;
}

void TNodTCPIP::SetDnsServers(TIPAddr dns1, TIPAddr dns2)
{
    for (auto [id, address] : { std::pair { 3, dns1 }, std::pair { 4, dns2 } }) {
        QodValue value;
        QodSetString(value, IPAddrToText(address));
        if (TNod* prop = ChildByIdOfClass(id, TNodPropAddIP::StaticClass())) (void)prop->SetValue(value);
    }
}

void TNodTCPIP::DefaultDnsServers()
{
    // The system's resolver list, scanned from its start: the first two IPv4 servers.
    TIPAddr servers[2] {};
    int found = 0;
    std::ifstream file("/etc/resolv.conf");
    std::string line;
    while (found < 2 && std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        if (!(words >> keyword >> address) || keyword != "nameserver") continue;
        if (address.find_first_not_of("0123456789.") != std::string::npos) continue; // IPv6
        if (TIPAddr a = IPAddrFromText(address)) servers[found++] = a;
    }
    SetDnsServers(servers[0], servers[1]);
}

void TNodTCPIP::ReleaseDnsConnection()
{
    if (m_dnsConnection == nullptr) return;
    TNodConnexion* connection = m_dnsConnection;
    m_dnsConnection = nullptr;
    (void)connection->ClearCallback(CallbackCode(*this));
    connection->Unsubscribe(m_dnsWatch);
}

void TNodTCPIP::ResolverStep(int slot)
{
    if (slot < 1 || slot > kDnsCacheSize || m_dnsConnection != nullptr) return;
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(slot - 1)];
    if (entry.name.empty() || entry.attempt == 0) return;
    // An entry whose last server failed waits for its turn.
    if (entry.attempt < 4 && entry.expiry > Uptime()) return;
    // The LAN (the first IP network beside the hub) carries the questions to DNS1 and DNS2, and to the WAN
    // DNS too (the server a PPP link of a modem network learnt): the resolver asks over no other network.
    TNodNetIP* lan = nullptr;
    if (TNod* folder = Parent())
        for (TNod* child = folder->FirstChild(); child != nullptr && lan == nullptr; child = child->NextSibling())
            if (auto* network = child->As<TNodNetIP>()) lan = network;
    while (entry.attempt >= 1 && entry.attempt <= 3) {
        const TIPAddr server = entry.attempt == 1 ? Dns1() : entry.attempt == 2 ? Dns2() : m_wanDns;
        TNodNetIP* network = entry.attempt <= 2 ? lan : nullptr;
        if (server != 0 && network != nullptr) {
            for (TNod* child = network->FirstChild(); child != nullptr; child = child->NextSibling()) {
                auto* connection = child->As<TNodConnexionTCP>();
                if (connection == nullptr || connection->Params().ProtocolId != kProtocolDNS || !connection->GetBool()
                    || connection->HasCallback() || connection->Status() != TRunState::Stop)
                    continue;
                m_dnsSlot = slot;
                m_dnsConnection = connection;
                (void)connection->Subscribe(m_dnsWatch);
                connection->SetCallback([this](TNodConnexion& c, TNetSocket&, TSocketReport& report,
                                            TSocketEvent kind) { DnsCallback(c, report, kind); },
                    CallbackCode(*this));
                connection->SetDestIP(IPAddrToText(server));
                connection->SetStatus(TRunState::Start);
                if (m_dnsConnection == connection && connection->Status() != TRunState::Stop) return;
                ReleaseDnsConnection();
            }
        }
        ++entry.attempt;
    }
    // No server left: the entry rests for the error delay with its last status (Error Media when no
    // server could be asked at all).
    if (entry.attempt >= 4) {
        entry.attempt = 4;
        if (entry.status == TStatus::Ok) entry.status = TStatus::ErrorMedia;
        entry.expiry = Uptime() + m_dnsDelayError;
    }
}

void TNodTCPIP::DnsCallback(TNodConnexion& connection, TSocketReport& report, TSocketEvent kind)
{
    if (&connection != m_dnsConnection || m_dnsSlot < 1 || m_dnsSlot > kDnsCacheSize) return;
    DnsCacheEntry& entry = m_dns[static_cast<std::size_t>(m_dnsSlot - 1)];
    if (kind == TSocketEvent::Opened) {
        report.Text = entry.name;
        return;
    }
    if (kind != TSocketEvent::Closed) return;
    entry.status = report.CloseReason;
    if (report.CloseReason == TStatus::Ok || report.CloseReason == TStatus::No) {
        entry.address = report.CloseReason == TStatus::Ok ? report.Count1 : 0;
        entry.attempt = 0;
        entry.expiry = Uptime() + m_dnsDelay;
    } else {
        entry.attempt = static_cast<std::uint8_t>(std::min(entry.attempt + 1, 4));
        entry.expiry = entry.attempt < 4 ? Uptime() : Uptime() + m_dnsDelayError;
    }
    report.Text.clear();
    report.Count1 = 0;
    ReleaseDnsConnection();
}
