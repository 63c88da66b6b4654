/*
 * Runs one HTTP request and its answer as a state machine that moves on ticks and on received
 * bytes. The Opened event makes the request buffers and ticks at once; Build asks the connection's
 * owner for each piece through Notify, and SendRequest hands the result to the handler. Received
 * bytes go from the messagerie to OnReceive, which fills the head and then the body and ticks
 * again, so that a finished answer closes the socket without waiting. All steps share m_exchange
 * and the socket report. The owner can close the socket inside a notification, so IsClosed is
 * tested before work goes on.
 */
#include "httpclient/Mess_HTTPCustomer.h"

#include "comm/Net_Connexion.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

constexpr std::size_t kRequestInitial = 4096;
constexpr std::size_t kRequestGrowth = 65536;
// Traces show no more than this many leading bytes of a head or body.
constexpr std::size_t kTraceMax = 255;

// The casts to unsigned char are required: tolower is undefined for the negative values a signed
// char can hold.
bool SameTextAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Drops bytes 0 to 31 and 127, so tabs, CR and LF go too; bytes from 128 up stay, because the
// comparison is unsigned.
std::string WithoutControls(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32 && c != 127) out.push_back(c);
    return out;
}

// The blank-separated word n (0 first) of a text.
std::string Word(std::string_view text, int n)
{
    // Runs of blanks count as one separator: word 1 of "HTTP/1.1 200 OK" is "200". Too few words
    // give an empty string.
    std::size_t i = 0;
    for (int k = 0;; ++k) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (start == i) return {};
        if (k == n) return std::string(text.substr(start, i - start));
    }
}

// Reads leading digits and ignores what follows, so "12abc" gives 12. Text without a leading
// number, negative values and numbers beyond 64 bits give 0; larger than 32 bits is clamped to
// INT32_MAX. Callers can therefore cast the result to an unsigned size.
std::int32_t DecimalOf(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value < 0) return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

} // namespace

bool HttpHeaderWord(const TBuffer& head, std::string_view name, std::string& value)
{
    const std::string_view all = head.View();
    std::size_t start = 0;
    while (start < all.size()) {
        // Cutting at CR leaves the LF at the start of the next line, where WithoutControls removes
        // it; the blank line that ends a head thus becomes empty and stops the search.
        std::size_t end = all.find('\r', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string line = WithoutControls(all.substr(start, end - start));
        start = end + 1;
        if (line.empty()) return false;
        const std::size_t colon = line.find(':');
        // A line without a colon, such as the status line, is passed over. The value stays
        // untouched unless the header is found, and a header with nothing after its colon still
        // returns true, with an empty value.
        if (colon == std::string::npos || !SameTextAscii(std::string_view(line).substr(0, colon), name)) continue;
        value = Word(std::string_view(line).substr(colon + 1), 0);
        return true;
    }
    return false;
}

std::string HttpCustomerTarget(std::string_view target)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : target) {
        const auto b = static_cast<unsigned char>(c);
        // A blank is byte 32, whose halves 2 and 0 give "%20". A percent sign passes unchanged, so
        // a target that is already coded is not coded twice.
        if (b <= 32 || b == 127) {
            out.push_back('%');
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 15]);
        } else
            out.push_back(c);
    }
    return out;
}

// ---- the socket ----------------------------------------------------------------------------------------

std::string_view HttpCustomerPhaseName(THttpCustomerPhase phase)
{
    // The enum value is the index, so the names must stand in enum order.
    static constexpr std::array<std::string_view, 4> kNames { "New", "Building", "Built", "Sent" };
    static_assert(kNames.size() == static_cast<std::size_t>(THttpCustomerPhase::Sent) + 1);
    return kNames[static_cast<std::size_t>(phase)];
}

std::string_view HttpResponseStateName(THttpResponseState state)
{
    static constexpr std::array<std::string_view, 4> kNames { "None", "WaitingHeaders", "ReceivingBody", "Complete" };
    static_assert(kNames.size() == static_cast<std::size_t>(THttpResponseState::Complete) + 1);
    return kNames[static_cast<std::size_t>(state)];
}

// Keeps the phase and the report's Byte1 in step; any phase change has to go through here for the
// owner to see it.
void TSocketHTTPCustomer::Enter(THttpCustomerPhase phase)
{
    m_phase = phase;
    TNetSocket::Report().Byte1 = static_cast<std::uint8_t>(phase);
}

void TSocketHTTPCustomer::Event(TTeleEvent kind)
{
    switch (kind) {
    case TTeleEvent::Opened:
        TNetSocket::Report().Byte2 = 0;
        Enter(THttpCustomerPhase::New);
        m_exchange.RequestHeaders = std::make_unique<TBuffer>(kRequestInitial, kRequestGrowth);
        m_exchange.RequestBody = std::make_unique<TBuffer>(kRequestInitial, kRequestGrowth);
        m_exchange.ResponseHeaders.reset();
        m_exchange.ResponseBody.reset();
        m_exchange.StatusCode = 0;
        m_exchange.ContentLength = 0;
        m_exchange.Received = 0;
        m_exchange.ResponseState = THttpResponseState::None;
        // The request is asked for, built and sent at once rather than on the next tick (a send that must
        // wait goes on the ticks after).
        Tick();
        return;
    case TTeleEvent::Closing:
        m_exchange.RequestHeaders.reset();
        m_exchange.RequestBody.reset();
        m_exchange.ResponseHeaders.reset();
        m_exchange.ResponseBody.reset();
        return;
    case TTeleEvent::Tick:
        Tick();
        return;
    }
}

// The exchange is lent to the owner only for the length of the call: Object is cleared afterwards
// so that the report keeps no pointer into this socket.
void TSocketHTTPCustomer::Notify(std::uint8_t step)
{
    TSocketReport& report = TNetSocket::Report();
    report.Byte2 = step;
    report.Object = &m_exchange;
    report.Count1 = static_cast<std::uint32_t>(m_exchange.StatusCode);
    report.Count2 = static_cast<std::uint32_t>(m_exchange.Received);
    NotifyConnexion(TSocketEvent::DataRequest);
    report.Object = nullptr;
}

void TSocketHTTPCustomer::Tick()
{
    switch (m_phase) {
    case THttpCustomerPhase::New:
    case THttpCustomerPhase::Building:
        Build();
        // A request built is sent in the same tick.
        if (IsClosed() || m_phase != THttpCustomerPhase::Built) return;
        SendRequest();
        return;
    case THttpCustomerPhase::Built:
        SendRequest();
        return;
    case THttpCustomerPhase::Sent:
        AwaitAnswer();
        return;
    }
}

void TSocketHTTPCustomer::AwaitAnswer()
{
    // The wait for headers has one fixed deadline from the moment of sending, while the body's
    // deadline restarts whenever the body has grown.
    switch (m_exchange.ResponseState) {
    case THttpResponseState::WaitingHeaders:
        if (TimerExpired(m_deadline)) Close(TStatus::TimeOut);
        return;
    case THttpResponseState::ReceivingBody: {
        const std::size_t size = m_exchange.ResponseBody ? m_exchange.ResponseBody->Size() : 0;
        // Growth is checked before expiry, so bytes that arrived since the last tick renew the
        // deadline even when that tick comes late.
        if (size != m_lastBodySize) {
            m_lastBodySize = size;
            TimerSet(m_deadline, kBodyTimeOut);
        }
        if (TimerExpired(m_deadline)) Close(TStatus::TimeOut);
        return;
    }
    case THttpResponseState::None:
    case THttpResponseState::Complete:
        Close(TStatus::End);
        return;
    }
}

void TSocketHTTPCustomer::Build()
{
    if (!m_exchange.RequestHeaders || !m_exchange.RequestBody) {
        Close(TStatus::ErrorMemory);
        return;
    }
    TSocketReport& report = TNetSocket::Report();
    TBuffer& head = *m_exchange.RequestHeaders;
    TBuffer& body = *m_exchange.RequestBody;
    // Text is emptied before each step that reads it, so what an earlier step left there is not
    // taken for the owner's reply.
    report.Text.clear();
    Notify(1);
    if (IsClosed()) return;
    if (report.Text.empty()) {
        Close(TStatus::ErrorParam);
        return;
    }
    // The method must be read before Enter, which overwrites Byte1 with the phase.
    const bool post = report.Byte1 == kMethodPost;
    if (post)
        head.AddStr("POST " + report.Text);
    else
        head.AddStr("GET " + HttpCustomerTarget(report.Text) + " HTTP/1.1\r\n");
    Enter(THttpCustomerPhase::Building);
    report.Text.clear();
    Notify(2);
    if (IsClosed()) return;
    if (const std::string value = WithoutControls(report.Text); !value.empty())
        head.AddStr("Authorization: " + value + "\r\n");
    report.Text.clear();
    Notify(3);
    if (IsClosed()) return;
    // Every HTTP/1.1 request names its host; the owner's own Host line is kept.
    std::string ignored;
    // HttpHeaderWord takes a buffer, so everything after the request line is copied to look for a
    // Host line among the headers alone. This comes after step 3, when the owner's lines are in.
    TBuffer owned;
    if (const std::size_t eol = head.View().find("\r\n"); eol != std::string_view::npos) {
        owned.AddStr(head.View().substr(eol + 2));
        if (!HttpHeaderWord(owned, "Host", ignored)) head.AddStr(HostHeader());
    } else
        head.AddStr(HostHeader());
    Notify(4);
    if (IsClosed()) return;
    // The length can be written only after step 4 has filled the body; the empty line that follows
    // closes the head.
    if (!body.IsEmpty()) head.AddStr("Content-Length: " + std::to_string(body.Size()) + "\r\n");
    head.AddCRLF();
    Trace(TTraceKind::Sent, head.View().substr(0, kTraceMax));
    if (!body.IsEmpty()) Trace(TTraceKind::Sent, body.View().substr(0, kTraceMax));
    Enter(THttpCustomerPhase::Built);
}

void TSocketHTTPCustomer::SendRequest()
{
    if (Handler() == nullptr) return;
    TStatus status = TStatus::Ok;
    if (!m_exchange.RequestHeaders->IsEmpty()) status = Handler()->Send(*m_exchange.RequestHeaders);
    if (status == TStatus::Ok && !m_exchange.RequestBody->IsEmpty()) status = Handler()->Send(*m_exchange.RequestBody);
    // On Wait the phase stays Built, so the next tick comes back here. The body is offered only
    // once the headers' send has returned Ok.
    if (status == TStatus::Wait) return;
    if (status != TStatus::Ok) {
        Close(status);
        return;
    }
    m_exchange.ResponseState = THttpResponseState::WaitingHeaders;
    TimerSet(m_deadline, kHeadTimeOut);
    Enter(THttpCustomerPhase::Sent);
}

std::string TSocketHTTPCustomer::HostHeader() const
{
    std::string host;
    std::int32_t port = Params().RemotePort;
    if (auto* connection = Owner() != nullptr ? dynamic_cast<TNodConnexionTCP*>(Owner()) : nullptr) {
        host = WithoutControls(connection->GetPropText(TCnxTCPProp::DestIP));
        if (host.find(' ') != std::string::npos) host.clear();
    }
    // The numeric address stands in when the connection is of another type or its destination text
    // is empty or contains a blank. Ports 0 and 80 are left out; port 8080 on host "intranet"
    // gives "Host: intranet:8080".
    if (host.empty()) host = IPAddrToText(Params().RemoteAddress);
    if (port != 0 && port != 80) host += ":" + std::to_string(port);
    return "Host: " + host + "\r\n";
}

// The state changes before step 6 so that the owner already sees Complete. The socket is not
// closed here: the tick at the end of OnReceive does that, after the owner has had its chance to
// copy the buffers.
void TSocketHTTPCustomer::Complete()
{
    m_exchange.ResponseState = THttpResponseState::Complete;
    Notify(6);
}

TStatus TSocketHTTPCustomer::OnReceive(TBuffer& buffer)
{
    switch (m_exchange.ResponseState) {
    case THttpResponseState::WaitingHeaders:
        if (!ReceiveHead(buffer)) return TStatus::ErrorMedia;
        break;
    case THttpResponseState::ReceivingBody:
        ReceiveBody(buffer);
        break;
    case THttpResponseState::None:
    case THttpResponseState::Complete:
        Trace(TTraceKind::Received, buffer.View().substr(0, kTraceMax));
        buffer.Clear();
        break;
    }
    // This tick lets AwaitAnswer close a completed exchange at once, or renew the body deadline
    // after new bytes.
    if (!IsClosed()) Event(TTeleEvent::Tick);
    return TStatus::Ok;
}

bool TSocketHTTPCustomer::ReceiveHead(TBuffer& buffer)
{
    THttpExchange& x = m_exchange;
    if (!x.ResponseHeaders) x.ResponseHeaders = std::make_unique<TBuffer>(1024, 4096);
    // The limit covers head and body together, because the piece that ends the head may already
    // carry body bytes.
    if (x.ResponseHeaders->TryAppend(buffer.Bytes(), kHeadMax + kBodyMax) != TStatus::Ok) {
        buffer.Clear();
        x.ResponseState = THttpResponseState::Complete;
        return false;
    }
    buffer.Clear();
    TBuffer& head = *x.ResponseHeaders;
    // The search runs over all bytes gathered so far, so an empty line split between two pieces is
    // still found. Until it appears, the head may grow to kHeadMax.
    const std::size_t blank = head.View().find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        if (head.Size() > kHeadMax) Close(TStatus::TooBig);
        return true;
    }
    std::string statusLine(head.View().substr(0, head.View().find('\r')));
    x.StatusCode = DecimalOf(Word(WithoutControls(statusLine), 1));
    // The four bytes of the separator stay with the head: with blank at 40 and 60 bytes held, the
    // head keeps 44 and the body gets 16. The body must be copied before the head is cut.
    const std::size_t bodyStart = blank + 4;
    if (bodyStart < head.Size()) {
        x.ResponseBody = std::make_unique<TBuffer>(head.Size() - bodyStart, 65536);
        x.ResponseBody->Append(head.Data() + bodyStart, head.Size() - bodyStart);
    }
    head.Resize(bodyStart);
    Trace(TTraceKind::Received, head.View().substr(0, kTraceMax));
    // A status that could not be read is 0 and lands here too. The answer is then complete with
    // whatever body bytes came along with the head.
    if (x.StatusCode < 200 || x.StatusCode > 299) {
        Complete();
        return true;
    }
    x.Received = 0;
    std::string length;
    x.ContentLength = HttpHeaderWord(head, "Content-Length", length) ? DecimalOf(length) : 0;
    if (static_cast<std::size_t>(x.ContentLength) > kBodyMax) {
        Trace(TTraceKind::Error, "## HTTP answer too big: " + length);
        Close(TStatus::TooBig);
        return true;
    }
    const std::size_t held = x.ResponseBody ? x.ResponseBody->Size() : 0;
    // Reading goes on only while bytes are missing: 100 announced and 30 held waits for 70 more.
    if (x.ContentLength > 0 && held < static_cast<std::size_t>(x.ContentLength)) {
        x.Received = static_cast<std::int32_t>(held);
        Notify(5);
        if (IsClosed()) return true;
        m_lastBodySize = 0;
        TimerSet(m_deadline, kBodyTimeOut);
        x.ResponseState = THttpResponseState::ReceivingBody;
    } else {
        // Cuts surplus bytes, 14 held for 10 announced becoming 10; without a Content-Length the
        // body is emptied.
        if (x.ResponseBody) x.ResponseBody->Resize(static_cast<std::size_t>(x.ContentLength));
        Complete();
    }
    return true;
}

void TSocketHTTPCustomer::ReceiveBody(TBuffer& buffer)
{
    THttpExchange& x = m_exchange;
    if (!x.ResponseBody) x.ResponseBody = std::make_unique<TBuffer>(4096, 65536);
    // ReceivingBody is entered with fewer bytes than announced and take never exceeds wanted, so
    // this subtraction does not wrap below zero.
    const std::size_t wanted = static_cast<std::size_t>(x.ContentLength) - x.ResponseBody->Size();
    // Bytes beyond the announced length are not kept.
    const std::size_t take = std::min(wanted, buffer.Size());
    x.ResponseBody->Append(buffer.Data(), take);
    buffer.Clear();
    x.Received = static_cast<std::int32_t>(x.ResponseBody->Size());
    Notify(5);
    if (IsClosed()) return;
    if (x.ResponseBody->Size() >= static_cast<std::size_t>(x.ContentLength)) Complete();
}

// An empty buffer answers Wait without reaching the socket, so OnReceive is called from here only
// with bytes to handle.
TStatus TMessagerieHTTPCustomer::Receive(TBuffer& buffer)
{
    TNetSocket* socket = FirstSocket();
    if (socket == nullptr) return TStatus::ErrorParam;
    if (buffer.IsEmpty()) return TStatus::Wait;
    return socket->OnReceive(buffer);
}

bool RegisterHttpCustomerProtocol(TProtocolRegistry& registry)
{
    return registry.Register(
        TProtocolClassOf<kProtocolHTTPCustomer, TMessagerieHTTPCustomer, TSocketHTTPCustomer>::Instance());
}
