#pragma once

// The IP hub: the one node through which every IP network is known by an interface index, and the
// cache of host names that connections resolve through. This is the part of the hub that the socket
// networks use: the interface table, the purge of an interface, and the name cache (the resolver that
// fills the cache through a "DNS" connection, the own stack's sockets and datagrams, address
// translation and the hub's page come with the own stack).

#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"
#include "tree/Nod.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TNodNetIP;

struct DnsCacheEntry {
    std::string name; // at most 255 characters; empty: a free entry
    TIPAddr address = 0; // 0 while unresolved
    std::int32_t expiry = 0; // seconds since start
    std::uint8_t attempt = 0; // 0 settled; 1 DNS1, 2 DNS2, 3 WAN DNS; 4 every server failed
    TStatus status = TStatus::Ok; // of the last answer
};

class TNodTCPIP : public TNodFolder {
public:
    static const TNodClass& StaticClass();
    const TNodClass& Class() const override { return StaticClass(); }
    ~TNodTCPIP() override;

    static constexpr int kInterfaceMax = 32;
    static constexpr int kDnsCacheSize = 20;
    static constexpr std::int32_t kDnsDelayDefault = 3600;
    static constexpr std::int32_t kDnsDelayErrorDefault = 60;

    // The hub of the program: the last one created, nil when none runs.
    static TNodTCPIP* Global();

    // ---- interface table
    // The first free index 1..32 for an IP network; 0 when the table is full (the network then takes no
    // part in the hub's routing).
    int RegisterInterface(TNodNetIP& network);
    void UnregisterInterface(TNodNetIP& network);
    TNodNetIP* GetInterface(int index) const;
    TIPAddr InterfaceAddress(int index) const;
    bool InterfaceIsUp(int index) const;
    // The first interface whose own address is set and whose network (its mask, or the class mask of its
    // address) holds the address; 0 when none.
    int FindInterface(TIPAddr address) const;
    // Recorded now, carried out at the next tick: the interface (0 all) is taken down.
    void RequestPurge(int index, bool withSockets);
    bool PurgeRequested() const { return m_purgeRequested; }
    void Purge(int index, bool withSockets);

    // ---- name cache
    // Whether the name is resolved now, and its address (0 when not). A name not in the cache takes an
    // entry and waits for the resolver; an entry whose time has passed starts again.
    bool LookupName(std::string_view name, TIPAddr& address);
    // The resolver's answer for a name in the cache: Ok with an address, No for a name that does not
    // exist (both kept for the DNS keep time), another status for a failure (kept for the error delay).
    void DnsAnswer(std::string_view name, TIPAddr address, TStatus status);
    const DnsCacheEntry& DnsEntry(int slot) const; // 1..20
    void DnsClear();
    std::int32_t DnsDelay() const { return m_dnsDelay; }
    std::int32_t DnsDelayError() const { return m_dnsDelayError; }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override { return "TCP/IP Mixte"; }

private:
    int SlotOf(std::string_view name) const; // 0 when absent

    std::array<TNodNetIP*, kInterfaceMax> m_interfaces {};
    std::array<DnsCacheEntry, kDnsCacheSize> m_dns {};
    std::int32_t m_dnsDelay = kDnsDelayDefault;
    std::int32_t m_dnsDelayError = kDnsDelayErrorDefault;
    bool m_purgeRequested = false;
    int m_purgeIndex = 0;
    bool m_purgeSockets = false;
    bool m_purging = false;
};

void RegisterTcpipClasses(TNodClassRegistry& registry);
