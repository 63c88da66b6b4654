#pragma once

// The DNS client (protocol 12 "DNS"): one conversation resolves one host name with one A query over
// UDP, waits at most 30 s and closes with its result in the report (close reason, address in Count1),
// which the IP hub's DNS callback takes into its cache. The reply reader is bounded by the message:
// names are read with a limit on compression hops, and a reply must carry the query's identifier and
// question, else it is ignored and the conversation goes on waiting.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Status.h"
#include "kernel/K2ToolNet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint8_t kProtocolDNS = 12;
constexpr std::size_t kDnsNameMax = 255;

// The query bytes for an A record of the name; empty for a name that cannot be asked (empty, a label
// longer than 63 characters or empty inside the name, more than 100 labels, longer than 255).
std::vector<std::uint8_t> DnsBuildQuery(std::uint16_t identifier, std::string_view name);

// A name at the position (labels, or a compression pointer); the position moves past it. False for a
// name that runs past the message, a reserved label kind, more than 16 pointers, or a name beyond 255
// characters; nothing outside the message is read.
[[nodiscard]] bool DnsReadName(std::span<const std::uint8_t> message, std::size_t& position, std::string& name);

struct TDnsResult {
    bool matched = false; // a response to this query (identifier and question); else ignored
    TStatus reason = TStatus::NoConnexion;
    TIPAddr address = 0;
};
// Reads a reply to the query (identifier, name): No for a name that does not exist, ErrorUnknown for
// another server error, Ok with the last A record of class IN, NoConnexion when there is none.
TDnsResult DnsReadReply(std::span<const std::uint8_t> message, std::uint16_t identifier, std::string_view name);

class TMessagerieDNS : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 0xC3; }
};

class TSocketDNS : public TSocketMono {
public:
    static constexpr std::int32_t kAnswerSeconds = 30;
    explicit TSocketDNS(const ConnParams& params);
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    std::uint16_t QueryIdentifier() const { return m_identifier; }

private:
    void SendQuery();

    bool m_sendNow = false;
    bool m_done = false;
    std::uint16_t m_identifier = 0;
    std::int32_t m_deadline = 0;
};

[[nodiscard]] bool RegisterDnsProtocol(TProtocolRegistry& registry);
