#pragma once

#include "opcontrol/NetTools.h"
#include "opcontrol/Temps.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The host-name property of the control's nodes (the SMTP server of its "TCPIP" node): a name kept resolved
// to an address, and the mail record with its header writer.
namespace corvane {

// `TNodPropDNS`: its `Domain` holds a host name or a dotted address; its value is the dotted address. A dotted
// `Domain` is the address at once, without a lookup. A name is looked up at most once in 3 s while it stays
// unresolved, and again 86,400 s after each lookup (the node is in the run list meanwhile, so that its tick
// checks the deadline).
class TNodPropDNS {
public:
    using TResolver = std::function<TAddr(std::string_view)>;
    static constexpr std::int64_t kRetryS = 3;
    static constexpr std::int64_t kRefreshS = 86400;

    explicit TNodPropDNS(TResolver resolver = HostResolve)
        : m_resolver(std::move(resolver))
    { }

    [[nodiscard]] const std::string& Domain() const { return m_domain; }
    // A change of `Domain` resolves it again (now is the seconds clock).
    void SetDomain(std::string_view domain, std::int64_t now);
    // Started: resolved at once.
    void Start(std::int64_t now);
    // The run list's tick: a lookup again once the deadline has passed.
    void Tick(std::int64_t now);
    // The value: resolved first, then the dotted address.
    [[nodiscard]] std::string Value(std::int64_t now);
    [[nodiscard]] TAddr Address() const { return m_address; }
    [[nodiscard]] bool InRunList() const { return m_inRunList; }
    [[nodiscard]] int Lookups() const { return m_lookups; }

private:
    void Resolve(std::int64_t now);

    TResolver m_resolver;
    std::string m_domain;
    bool m_resolve = false;
    std::int64_t m_deadline = 0;
    std::int64_t m_lastLookup = 0;
    bool m_looked = false;
    TAddr m_address = 0;
    bool m_inRunList = false;
    int m_lookups = 0;
};

// `TNodTCPIP` (the control's "TCPIP" node, caption "TCP/IP Windows"): the PC's address, read anew at every
// read, and the SMTP server's host-name property; one instance is known globally while it runs.
class TNodTCPIP {
public:
    explicit TNodTCPIP(TNodPropDNS::TResolver resolver = HostResolve)
        : m_smtp(resolver)
        , m_resolver(std::move(resolver))
    { }
    ~TNodTCPIP();
    TNodTCPIP(const TNodTCPIP&) = delete;
    TNodTCPIP& operator=(const TNodTCPIP&) = delete;

    // Started: known globally, the SMTP name resolved; stopped: no longer known.
    void Start(std::int64_t now);
    void Stop();
    [[nodiscard]] static TNodTCPIP* Running();

    // 1 `LANAdd`: this PC's first address by its host name, dotted ("0.0.0.0" when unknown).
    [[nodiscard]] std::string LANAdd() const;
    // 2 `LANMask` and 3 `LANBridge`: "?".
    [[nodiscard]] static std::string LANMask() { return "?"; }
    [[nodiscard]] static std::string LANBridge() { return "?"; }
    // 4 `DNS`: the stored DNS address, dotted; a write stores 0.
    [[nodiscard]] std::string DNS() const { return AddrToText(m_dns); }
    void SetDNS(std::string_view) { m_dns = 0; }
    // 5 `SMTP`: the address the mail connections use.
    [[nodiscard]] TNodPropDNS& SMTP() { return m_smtp; }

private:
    TNodPropDNS m_smtp;
    TNodPropDNS::TResolver m_resolver;
    TAddr m_dns = 0;
};

// The mail record (states: 0 none, 1 to send, 2 sending, 3 sent, 4 time-out, 5 failure, 6 parameter error,
// 7 full; recipient states: 0 pending, 1 accepted, 2 refused).
struct TMailRecipient {
    std::uint8_t state = 0;
    std::string address; // at most 63
};

struct TMailRecord {
    std::uint32_t number = 0;
    std::uint8_t state = 0;
    std::string sender; // at most 63
    std::array<TMailRecipient, 10> recipients;
    std::string prefix; // text sent before the body, at most 255
    std::vector<std::uint8_t> body;
};

void MailRecordClear(TMailRecord& mail);
void MailRecordFree(TMailRecord& mail);
// The recipients to write to: entries whose state and address are both empty are skipped.
[[nodiscard]] std::vector<const TMailRecipient*> MailRecipients(const TMailRecord& mail);

// Appends the header to the body (nothing without a body): "Date: " (style 9) " -0000", "From: ", "Subject: ",
// "To: ", each line ended by CR LF, and a blank line. A CR or LF inside a value is written as a space, so
// that a sender, recipient or subject can never add a header line of its own.
void MailHeaderWrite(std::vector<std::uint8_t>* body, TKernelTime gmt, std::string_view sender,
    std::string_view recipient, std::string_view subject);

} // namespace corvane
