/*
 * Resolves a host name to an IPv4 address with one DNS query, and turns the reply into a close
 * reason and an address in the report. The conversation advances by ticks: Opened sets the
 * deadline, the next Tick sends the query, and OnReceive records the result and sets m_done, on
 * which a later Tick closes. The functions that build and read messages keep no state of their
 * own. A reply is tied to its query by m_identifier and the name in Report().Text, so both must
 * stay unchanged while the conversation waits.
 */
#include "ipstack/Mess_DNS.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Monitor.h"
#include "comm/Net_Protocol.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Time.h"
#include "platform/os/Random.h"

#include <cctype>

namespace {

// A label's length has six bits, since the two top bits of its byte mark a pointer.
constexpr int kLabelMax = 63;
constexpr int kLabelsMax = 100;
constexpr int kPointerHopsMax = 16;

// DNS names compare without regard to case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "host." and "host" name the same thing; DnsReadName never ends a name with a dot, so the asked
// name must lose its own before the two are compared.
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
    // The header, high byte first: identifier 0x1234 gives 0x12, 0x34. Then come the flags with
    // only "recursion desired" set, a count of one question, and three zero counts.
    std::vector<std::uint8_t> query { static_cast<std::uint8_t>(identifier >> 8), static_cast<std::uint8_t>(identifier),
        0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0 };
    int labels = 0;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        // Without a further dot, find returns npos and substr takes the whole rest as the last
        // label.
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > kLabelMax || ++labels > kLabelsMax) return {};
        query.push_back(static_cast<std::uint8_t>(label.size()));
        query.insert(query.end(), label.begin(), label.end());
        name = dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
        if (dot != std::string_view::npos && name.empty()) return {}; // "a..": an empty label
    }
    // The zero byte that ends the name, then type 1 (A) and class 1 (IN), two bytes each. The name
    // "ab.c" thus becomes 2 a b 1 c 0, followed by 0 1 0 1.
    query.insert(query.end(), { 0, 0, 1, 0, 1 });
    return query;
}

bool DnsReadName(std::span<const std::uint8_t> message, std::size_t& position, std::string& name)
{
    name.clear();
    TByteReader reader(message);
    if (!reader.Seek(position)) return false;
    bool jumped = false;
    int hops = 0;
    for (;;) {
        std::uint8_t length = 0;
        if (!reader.ReadU8(length)) return false;
        if (length == 0) {
            if (!jumped) position = reader.Pos();
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            // A pointer: every hop counts, so a pointer that leads back to itself ends the reading.
            std::uint8_t low = 0;
            if (!reader.ReadU8(low) || ++hops > kPointerHopsMax) return false;
            // The caller goes on after the first pointer, not where the jumps lead, so the
            // position is set before the first jump and left alone afterwards.
            if (!jumped) position = reader.Pos();
            jumped = true;
            // The low 14 bits are an offset from the start of the message: the bytes 0xC0 0x0C
            // lead to 12, the first byte after the header.
            if (!reader.Seek(static_cast<std::size_t>((length & 0x3F) << 8 | low))) return false;
            continue;
        }
        if ((length & 0xC0) != 0) return false; // the reserved label kinds
        std::span<const std::uint8_t> label;
        if (!reader.ReadBytes(length, label)) return false;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(label.data()), label.size());
        // Checked after each label, so the text never grows more than one label past the limit.
        if (name.size() > kDnsNameMax) return false;
    }
}

TDnsResult DnsReadReply(std::span<const std::uint8_t> message, std::uint16_t identifier, std::string_view name)
{
    TDnsResult result;
    // The header: identifier, flags, the counts of questions, answers, authority and additional records.
    TByteReader reader(message);
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t questions = 0;
    std::uint16_t answers = 0;
    // Skip(4) passes the authority and additional counts, which are not used. The top flag bit
    // must be set: it tells a response from a query.
    if (!reader.ReadU16BE(id) || !reader.ReadU16BE(flags) || !reader.ReadU16BE(questions) || !reader.ReadU16BE(answers)
        || !reader.Skip(4) || (flags & 0x8000) == 0)
        return result;
    if (id != identifier) return result;
    // The question must be the one asked: one question, the same name, type A, class IN. A name is read
    // from where the reader stands, and the reader goes on after it.
    std::string read;
    const auto readName = [&] {
        std::size_t at = reader.Pos();
        return DnsReadName(message, at, read) && reader.Seek(at);
    };
    std::uint16_t type = 0;
    std::uint16_t cls = 0;
    if (questions != 1 || !readName() || !reader.ReadU16BE(type) || !reader.ReadU16BE(cls)) return result;
    if (!SameName(read, WithoutFinalDot(name)) || type != 1 || cls != 1) return result;
    // Set before the server's code is looked at, so that an error reply to this query also ends
    // the conversation instead of leaving it to time out.
    result.matched = true;
    // The low four flag bits are the response code: flags 0x8183 give 3, the name does not exist.
    const std::uint16_t code = flags & 0x0F;
    if (code == 3) {
        result.reason = TStatus::No;
        return result;
    }
    if (code != 0) {
        result.reason = TStatus::ErrorUnknown;
        return result;
    }
    for (std::uint16_t i = 0; i < answers; ++i) {
        // Name, type, class, time to live, the data's length and the data.
        std::uint16_t length = 0;
        TByteReader data;
        // A record's name is read only to get past it, since behind an alias the address stands
        // under another name. ReadPart gives the data a reader of its own, so records of other
        // types are stepped over by their length. A record cut short ends the loop, and an address
        // found before it is kept.
        if (!readName() || !reader.ReadU16BE(type) || !reader.ReadU16BE(cls) || !reader.Skip(4)
            || !reader.ReadU16BE(length) || !reader.ReadPart(length, data))
            break;
        TIPAddr address = 0;
        if (type == 1 && cls == 1 && data.ReadU32BE(address)) {
            result.address = address;
            result.reason = TStatus::Ok;
        }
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
            // The reason that stands if the conversation ends before an answer, a time-out or an
            // error sets another.
            Report().CloseReason = TStatus::NoConnexion;
            m_sendNow = true;
            m_done = false;
            // The 30 seconds run from the opening, not from the sending: opened at second 100, the
            // conversation times out at the first tick from second 130 on.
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
        // Tested after both branches above, so a query that could not be built or sent closes the
        // conversation in the same tick.
        if (m_done) {
            m_sendNow = m_done = false;
            Close(Report().CloseReason);
        }
        return;
    case TTeleEvent::Closing:
        return;
    }
}

// Runs once per opening, from the first Tick. On failure it does not close by itself: it sets the
// reason and m_done, and Event closes when it returns.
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
    // The server's text serves the trace line only; the datagram itself goes out through the
    // handler.
    if (auto* connection = Owner() != nullptr ? Owner()->As<TNodConnexionTCP>() : nullptr)
        if (TNodPropAddIPDNS* destination = connection->DestIPProp()) server = destination->Text();
    Trace(TTraceKind::Sent, server + "=>Who is " + Report().Text);
    // The longest query fits: 12 header bytes, 256 for a name of 255 characters with its length
    // bytes, and 5 at the end make 273.
    TBuffer buffer(512, 512);
    buffer.Append(query);
    if (Handler() == nullptr || Handler()->Send(buffer) != TStatus::Ok) {
        Report().CloseReason = TStatus::NoConnexion;
        m_done = true;
    }
}

TStatus TSocketDNS::OnReceive(TBuffer& buffer)
{
    const TDnsResult result = DnsReadReply(buffer.Bytes(), m_identifier, Report().Text);
    // The result holds copies and no view of the bytes, so the buffer can be emptied before it is
    // used. This is done for ignored datagrams too.
    buffer.Clear();
    // A datagram that does not answer this query (another identifier or question) is not the server's
    // answer: the conversation keeps waiting for it until its time-out.
    if (!result.matched || m_done) return TStatus::Ok;
    // From here on further datagrams are dropped by the test above, so a duplicate reply cannot
    // change the result before the next Tick closes.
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
