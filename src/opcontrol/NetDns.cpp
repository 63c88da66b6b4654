/*
 * Keeps a host name resolved to an address, tracks the running TCP/IP node and writes mail
 * headers. Start, SetDomain, Tick and Value all end in one resolving routine, which decides from
 * the stored times whether the resolver is asked; callers pass in the clock.
 */
#include "opcontrol/NetDns.h"

#include <algorithm>
#include <unistd.h>

namespace corvane {

void TNodPropDNS::Start(std::int64_t now)
{
    m_resolve = true;
    // With the deadline at 0, the next tick tries again if the retry pause holds this lookup back.
    m_deadline = 0;
    m_address = 0;
    Resolve(now);
}

void TNodPropDNS::SetDomain(std::string_view domain, std::int64_t now)
{
    m_domain = std::string(domain);
    m_resolve = true;
    Resolve(now);
}

void TNodPropDNS::Tick(std::int64_t now)
{
    if (now >= m_deadline) {
        m_resolve = true;
        Resolve(now);
    }
}

std::string TNodPropDNS::Value(std::int64_t now)
{
    Resolve(now);
    return AddrToText(m_address);
}

void TNodPropDNS::Resolve(std::int64_t now)
{
    if (!m_resolve) return;
    if (AddrIsDotted(m_domain)) {
        m_address = AddrFromText(m_domain);
        // A dotted address cannot go stale, so it needs no refresh tick.
        m_inRunList = false;
        m_resolve = false;
        return;
    }
    // A lookup at second 100 bars the next until 103; 104 goes through. The flag lets the very
    // first lookup pass whatever the clock reads.
    if (m_looked && now - m_lastLookup <= kRetryS) return;
    m_looked = true;
    m_lastLookup = now;
    ++m_lookups;
    m_address = m_domain.empty() ? 0 : m_resolver(m_domain);
    m_inRunList = true;
    m_deadline = now + kRefreshS;
}

namespace {
TNodTCPIP* g_runningTcpip = nullptr;
}

TNodTCPIP::~TNodTCPIP() { Stop(); }

void TNodTCPIP::Start(std::int64_t now)
{
    g_runningTcpip = this;
    m_smtp.Start(now);
}

void TNodTCPIP::Stop()
{
    // An instance started later has taken the slot over and must keep it.
    if (g_runningTcpip == this) g_runningTcpip = nullptr;
}

TNodTCPIP* TNodTCPIP::Running() { return g_runningTcpip; }

std::string TNodTCPIP::LANAdd() const
{
    char name[256] = {};
    // The last byte stays zero, so a name cut to fit is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return AddrToText(0);
    return AddrToText(m_resolver(name));
}

void MailRecordClear(TMailRecord& mail) { mail = TMailRecord(); }

void MailRecordFree(TMailRecord& mail)
{
    mail.body.clear();
    mail.body.shrink_to_fit();
    MailRecordClear(mail);
}

std::vector<const TMailRecipient*> MailRecipients(const TMailRecord& mail)
{
    std::vector<const TMailRecipient*> list;
    // The pointers lead into the record and hold only while it lives.
    for (const TMailRecipient& recipient : mail.recipients)
        if (recipient.state != 0 || !recipient.address.empty()) list.push_back(&recipient);
    return list;
}

namespace {
void AppendLine(std::vector<std::uint8_t>& body, std::string_view name, std::string_view value, bool end = true)
{
    body.insert(body.end(), name.begin(), name.end());
    for (const char c : value) body.push_back(c == '\r' || c == '\n' ? ' ' : static_cast<std::uint8_t>(c));
    if (end) {
        body.push_back('\r');
        body.push_back('\n');
    }
}
} // namespace

void MailHeaderWrite(std::vector<std::uint8_t>* body, TKernelTime gmt, std::string_view sender,
    std::string_view recipient, std::string_view subject)
{
    if (body == nullptr) return;
    AppendLine(*body, "Date: ", TempsToText(gmt, DateFormat::Internet) + " -0000");
    AppendLine(*body, "From: ", sender);
    AppendLine(*body, "Subject: ", subject);
    // The four characters below supply this line's end as well as the blank line.
    AppendLine(*body, "To: ", recipient, false);
    for (const char c : std::string_view("\r\n\r\n")) body->push_back(static_cast<std::uint8_t>(c));
}

} // namespace corvane
