#include "ipstack/Mess_DNS.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Monitor.h"
#include "comm/Net_Protocol.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "platform/os/Random.h"

#include <cctype>

namespace {

constexpr int kLabelMax = 63;
constexpr int kLabelsMax = 100;
constexpr int kPointerHopsMax = 16;

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view WithoutFinalDot(std::string_view name)
{
    return !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
}

// Identifiers are not guessable: a reply must carry the one of its query.
std::uint16_t NextIdentifier() { return static_cast<std::uint16_t>(OsRandom32()); }

} // namespace

std::vector<std::uint8_t> DnsBuildQuery(std::uint16_t identifier, std::string_view name)
{
    name = WithoutFinalDot(name);
    if (name.empty() || name.size() > kDnsNameMax) return {};
    std::vector<std::uint8_t> query { static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier),
        0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0 };
    int labels = 0;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > kLabelMax || ++labels > kLabelsMax) return {};
        query.push_back(static_cast<std::uint8_t>(label.size()));
        query.insert(query.end(), label.begin(), label.end());
        name = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
        if (dot != std::string_view::npos && name.empty()) return {}; // "a..": an empty label
    }
    query.insert(query.end(), { 0, 0, 1, 0, 1 });
    return query;
}

bool DnsReadName(std::span<const std::uint8_t> message, std::size_t& position, std::string& name)
{
    name.clear();
    std::size_t at = position;
    bool jumped = false;
    int hops = 0;
    for (;;) {
        if (at >= message.size()) return false;
        const std::uint8_t length = message[at];
        if (length == 0) {
            if (!jumped) position = at + 1;
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            // A pointer: every hop counts, so a pointer that leads back to itself ends the reading.
            if (at + 1 >= message.size() || ++hops > kPointerHopsMax) return false;
            if (!jumped) position = at + 2;
            jumped = true;
            at = static_cast<std::size_t>((length & 0x3F) << 8 | message[at + 1]);
            continue;
        }
        if ((length & 0xC0) != 0) return false; // the reserved label kinds
        if (at + 1 + length > message.size()) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(&message[at + 1]), length);
        if (name.size() > kDnsNameMax) return false;
        at += 1 + length;
    }
}

TDnsResult DnsReadReply(std::span<const std::uint8_t> message, std::uint16_t identifier, std::string_view name)
{
    TDnsResult result;
    if (message.size() < 12 || (NetGetWord(&message[2]) & 0x8000) == 0) return result;
    if (NetGetWord(&message[0]) != identifier) return result;
    // The question must be the one asked: one question, the same name, type A, class IN.
    const std::uint16_t questions = NetGetWord(&message[4]);
    const std::uint16_t answers = NetGetWord(&message[6]);
    std::size_t at = 12;
    std::string read;
    if (questions != 1 || !DnsReadName(message, at, read) || at + 4 > message.size()) return result;
    if (!SameName(read, WithoutFinalDot(name)) || NetGetWord(&message[at]) != 1 || NetGetWord(&message[at + 2]) != 1)
        return result;
    at += 4;
    result.matched = true;
    const std::uint16_t code = NetGetWord(&message[2]) & 0x0F;
    if (code == 3) {
        result.reason = TStatus::No;
        return result;
    }
    if (code != 0) {
        result.reason = TStatus::ErrorUnknown;
        return result;
    }
    for (std::uint16_t i = 0; i < answers; ++i) {
        if (!DnsReadName(message, at, read) || at + 10 > message.size()) break;
        const std::uint16_t type = NetGetWord(&message[at]);
        const std::uint16_t cls = NetGetWord(&message[at + 2]);
        const std::uint16_t length = NetGetWord(&message[at + 8]);
        at += 10;
        if (at + length > message.size()) break;
        if (type == 1 && cls == 1 && length >= 4) {
            result.address = NetGetAddr(&message[at]);
            result.reason = TStatus::Ok;
        }
        at += length;
    }
    return result;
}

// ---- socket --------------------------------------------------------------------------------------------

TSocketDNS::TSocketDNS(const ConnParams& params)
    : TSocketMono(params)
{
    Report().ProtocolId = kProtocolDNS;
}

void TSocketDNS::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        if (!Report().Text.empty()) {
            Report().CloseReason = TStatus::NoConnexion;
            m_sendNow = true;
            m_done = false;
            m_deadline = Uptime() + kAnswerSeconds;
        } else {
            Report().CloseReason = TStatus::ErrorParam;
            m_done = true;
            Trace(TTraceKind::Error, "Domaine Name ?");
        }
        return;
    case TTeleEvent::Tick:
        if (m_sendNow) {
            m_sendNow = false;
            SendQuery();
        } else if (!m_done && Uptime() >= m_deadline) {
            m_done = true;
            Report().CloseReason = TStatus::TimeOut;
            Trace(TTraceKind::Error, Report().Text + " Time-Out");
        }
        if (m_done) {
            m_sendNow = m_done = false;
            Close(Report().CloseReason);
        }
        return;
    case TTeleEvent::Closing:
        return;
    }
}

void TSocketDNS::SendQuery()
{
    m_identifier = NextIdentifier();
    const std::vector<std::uint8_t> query = DnsBuildQuery(m_identifier, Report().Text);
    if (query.empty()) {
        Report().CloseReason = TStatus::ErrorParam;
        m_done = true;
        Trace(TTraceKind::Error, "Domaine Name ?");
        return;
    }
    std::string server;
    if (auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexionTCP>() : nullptr)
        if (TNodPropAddIPDNS* destination = connection->DestIPProp()) server = destination->Text();
    Trace(TTraceKind::Sent, server + "=>Who is " + Report().Text);
    TBuffer buffer(512, 512);
    if (!buffer.Append(query) || Handler() == nullptr || Handler()->Send(buffer) != TStatus::Ok) {
        Report().CloseReason = TStatus::NoConnexion;
        m_done = true;
    }
}

TStatus TSocketDNS::OnReceive(TBuffer& buffer)
{
    const TDnsResult result = DnsReadReply(buffer.Bytes(), m_identifier, Report().Text);
    buffer.Clear();
    // A datagram that does not answer this query (another identifier or question) is not the server's
    // answer: the conversation keeps waiting for it until its time-out.
    if (!result.matched || m_done) return TStatus::Ok;
    m_done = true;
    Report().CloseReason = result.reason;
    Report().Count1 = result.address;
    switch (result.reason) {
    case TStatus::No:
        Trace(TTraceKind::Error, Report().Text + " Unknown");
        break;
    case TStatus::ErrorUnknown:
        Trace(TTraceKind::Error, Report().Text + " Error");
        break;
    default:
        Trace(TTraceKind::Received, Report().Text + "=" + IPAddrToText(result.address));
        break;
    }
    return TStatus::Ok;
}

bool RegisterDnsProtocol(TProtocolRegistry& registry)
{
    return registry.Register(TProtocolClassOf<kProtocolDNS, TMessagerieDNS, TSocketDNS>::Instance());
}
