/*
 * Both ends of a small HTTP exchange run here over the control's TCP channels, one request per
 * link. The client builds a request head, sends it with the body, and feeds what arrives to an
 * answer reader until that reader, a closed link, a timer or an abort gives a final reason, which
 * reaches the caller's callback once. The server keeps a list of accepted links, each with its own
 * request reader; a whole request becomes an answer from the site object, a refused one a short
 * status line. Handlers only mark a link as answered or closed, and a periodic pass flushes,
 * closes and erases it. Both readers return kNetWait while bytes are still due and then keep their
 * final result.
 */
#include "opcontrol/NetHTTP.h"

#include "kernel/K2Base64.h"
#include "kernel/K2ToolNet.h"
#include "opcontrol/Intl.h"
#include "opcontrol/NetTools.h"
#include "opcontrol/Temps.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace corvane {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Folds ASCII A to Z only; bytes outside that range, such as those of UTF-8 letters, must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The cast matters where char is signed: without it a byte of 0x80 or above would compare as
// negative and count as a control character.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Controls are dropped, not replaced, so "a\r\nb" becomes "ab". Header values pass through here so
// that a line break inside one cannot start another header line.
std::string WithoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!IsControl(c)) out += c;
    return out;
}

// Only spaces and tabs go; a trailing "\r" stays, so callers that split on "\n" remove it
// themselves. The result is a view into the caller's text and lives no longer than that text.
std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A plain non-negative decimal (digits only, spaces around allowed); false for anything else or an overflow.
bool ReadPlainNumber(std::string_view text, std::uint64_t& value)
{
    text = TrimSpaces(text);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // On overflow from_chars reports an error and leaves value as it was, so the caller's earlier
    // number survives a false return.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Gives -1 for anything that is not a hex digit, which PercentDecode uses as its test before it
// combines two digits.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-encoded byte pairs decoded; the byte 0xA0 reads as a space.
std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A "%" without two hex digits after it is kept as plain text: "a%4" and "%zz" come out
        // unchanged.
        if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The index then skips both digits,
            // so decoded text is not decoded a second time.
            c = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        }
        out += static_cast<unsigned char>(c) == 0xA0 ? ' ' : c;
    }
    return out;
}

// Text that goes into an answer header: no control characters and no double quote.
std::string HeaderSafe(std::string_view text)
{
    std::string out = WithoutControls(text);
    std::erase(out, '"');
    return out;
}

// A page of the control's own: head with its title and background, a title line, the lines, the end.
std::string SimplePage(std::string_view title, std::string_view background, std::initializer_list<std::string> lines)
{
    // The title and the lines are escaped, but the background goes into the style attribute as it
    // stands, so it must be a colour the code itself supplies.
    std::string page = "<html><head><meta charset=\"utf-8\"><title>";
    page += HtmlEscape(title);
    page += "</title></head>\r\n<body style=\"background-color:";
    page += background;
    page += "\">\r\n<h2>";
    page += HtmlEscape(title);
    page += "</h2>\r\n";
    for (const std::string& line : lines) {
        page += "<p>";
        page += HtmlEscape(line);
        page += "</p>\r\n";
    }
    page += "</body></html>\r\n";
    return page;
}

} // namespace

// ---- Client ----

std::string HTTPBasicValue(std::string_view login, std::string_view password)
{
    std::string credentials(login);
    credentials += ':';
    // The login with its colon may take 64 bytes and the whole 79. A login of 10 characters uses
    // 11 bytes with the colon and leaves 68 for the password; the rest of a longer password is cut
    // off.
    if (credentials.size() > 64) credentials.resize(64);
    credentials += password;
    if (credentials.size() > 79) credentials.resize(79);
    return StrToBase64(credentials);
}

// Builds the head alone; the caller appends the body, whose size must be bodySize or the announced
// length will not match what is sent.
std::string HTTPClientRequest(
    const TParamRecord& record, std::string_view path, const THttpClientParams& params, std::size_t bodySize)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string head = "GET ";
    if (record.targetAddress != 0) {
        head += "http://";
        head += AddrToText(record.targetAddress);
        if (record.targetPort != 0) {
            head += ':';
            head += std::to_string(record.targetPort);
        }
    }
    // Spaces and control characters are percent-encoded, a space as "%20", so the path cannot end
    // the request line early. A "%" passes as it is, so a path that is already encoded is not
    // encoded twice.
    for (const char c : path) {
        if (c == ' ' || IsControl(c)) {
            head += '%';
            head += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            head += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            head += c;
        }
    }
    head += " HTTP/1.1\r\n";
    // Credentials go out only while the session number is 0; with any other number the request has
    // no Authorization line.
    if (params.sessionNumber == 0) {
        head += "Authorization: Basic ";
        head += HTTPBasicValue(record.login, record.password);
        head += kCrLf;
    }
    head += "Accept: */*\r\nUA-CPU: x86\r\n";
    // Tested after the controls are removed, so a name made of nothing else gives no Host line
    // rather than an empty one.
    if (const std::string host = WithoutControls(params.hostName); !host.empty()) {
        head += "Host: ";
        head += host;
        head += kCrLf;
    }
    head += "Content-Length: ";
    head += std::to_string(bodySize);
    head += "\r\n\r\n";
    return head;
}

// Stores the result as well as returning it, because Feed and PeerClosed both answer with a stored
// final result before they look at anything else.
int THttpAnswerReader::Finish(int reason)
{
    m_result = reason;
    return reason;
}

// Returns kNetWait while the answer is incomplete, otherwise its final reason. The bytes may be
// cut anywhere, even inside the blank line that ends the head.
int THttpAnswerReader::Feed(std::string_view bytes)
{
    if (m_result != kNetWait) return m_result;
    m_received += bytes.size();
    if (!m_headDone) {
        // Only the new bytes and the three before them can complete the blank line: no rescan of the head.
        const std::size_t from = m_head.size() >= 3 ? m_head.size() - 3 : 0;
        m_head.append(bytes);
        const std::size_t end = m_head.find(kHeadEnd, from);
        if (end == std::string::npos) return m_head.size() > kHeadCap ? Finish(kNetTooBig) : kNetWait;
        // Checked again although the line above has a cap, since one large Feed can bring an
        // oversized head together with its end.
        if (end + kHeadEnd.size() > kHeadCap) return Finish(kNetTooBig);
        // The body's first bytes must be copied out before the next line cuts them off the head
        // buffer.
        m_body.assign(m_head, end + kHeadEnd.size());
        m_head.resize(end + kHeadEnd.size());
        m_headDone = true;

        // These views point into m_head, so the buffer must not change while the head is being
        // parsed.
        const std::string_view head = m_head;
        const std::string_view first = head.substr(0, head.find(kCrLf));
        if (!first.starts_with("HTTP/")) return Finish(kNetErrorUnknown);
        const std::size_t space = first.find(' ');
        std::string_view code = space == std::string_view::npos ? std::string_view {} : first.substr(space + 1);
        // "HTTP/1.1 200 OK" leaves "200" here. A status line without a space leaves an empty code,
        // which the number test below refuses.
        code = code.substr(0, code.find(' '));
        std::uint64_t status = 0;
        if (!ReadPlainNumber(code, status) || status > 999) return Finish(kNetErrorUnknown);
        m_status = static_cast<int>(status);

        // Content-Length: the first line whose name is it gives the length.
        for (std::size_t start = first.size() + kCrLf.size(); start < head.size();) {
            std::size_t stop = head.find('\n', start);
            if (stop == std::string_view::npos) stop = head.size();
            const std::string_view line = head.substr(start, stop - start);
            start = stop + 1;
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || !EqualsNoCase(TrimSpaces(line.substr(0, colon)), "Content-Length"))
                continue;
            std::string_view value = line.substr(colon + 1);
            // The value ends at a second colon if there is one, so "12:34" reads as 12.
            value = value.substr(0, value.find(':'));
            // The line was cut at "\n" and still ends in "\r", which ReadPlainNumber would refuse.
            if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
            if (!ReadPlainNumber(value, m_length)) return Finish(kNetErrorUnknown);
            m_hasLength = true;
            break;
        }
        // An error status ends the exchange at once, without waiting for the rest of its body;
        // what arrived together with the head is kept, within the announced length and the cap.
        // 504 is reported as a time-out, the other codes as an unknown error.
        if (m_status / 100 == 4 || m_status / 100 == 5) {
            if (m_hasLength && m_body.size() > m_length) m_body.resize(m_length);
            if (m_body.size() > kBodyCap) m_body.resize(kBodyCap);
            return Finish(m_status == 504 ? kNetTimeOut : kNetErrorUnknown);
        }
        // Refused on the announcement alone, before more of the body is taken in.
        if (m_hasLength && m_length > kBodyCap) return Finish(kNetTooBig);
        // A large announced body grows in place, not by copies at every doubling; what the peer only claims
        // reserves a bounded share of the cap.
        if (m_hasLength) m_body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kBodyCap / 4)));
        // Answers such as 204 and 304 have no body. Without a length set to 0 here the reader
        // would wait for the link to close.
        if (!m_hasLength && (m_status / 100 == 1 || m_status == 204 || m_status == 304))
            m_length = 0, m_hasLength = true;
    } else {
        // The subtraction cannot wrap: a body that reached m_length has already finished the
        // reader. With a length of 10 and 7 bytes held, a Feed of 5 adds only 3.
        if (m_hasLength) bytes = bytes.substr(0, static_cast<std::size_t>(m_length) - m_body.size());
        if (m_body.size() + bytes.size() > kBodyCap) return Finish(kNetTooBig);
        m_body.append(bytes);
    }
    // Without a length the bytes cannot tell where the answer ends, so success comes from
    // PeerClosed and only the cap can end it here.
    if (!m_hasLength) return m_body.size() > kBodyCap ? Finish(kNetTooBig) : kNetWait;
    if (m_body.size() < m_length) return kNetWait;
    // Cuts surplus bytes that came in the same Feed as the head; later Feeds are already trimmed
    // before the append.
    m_body.resize(static_cast<std::size_t>(m_length));
    return Finish(kNetEnd);
}

// A length of 100 with 60 bytes received gives kNetTimeOut, so a truncated body is not reported as
// a success.
int THttpAnswerReader::PeerClosed()
{
    if (m_result != kNetWait) return m_result;
    // An answer without a length runs to the end of the link; anything else cut short is not an answer.
    return Finish(m_headDone && !m_hasLength ? kNetEnd : kNetTimeOut);
}

THttpClient::THttpClient(TNetTCP& network)
    : m_network(network)
{ }

// The timers and the handlers capture this object, so they go before the socket is closed. The
// callback of an exchange under way is not called.
THttpClient::~THttpClient()
{
    StopTimers();
    if (m_channel != nullptr) {
        m_channel->SetHandlers({});
        m_channel->CloseSocket(kNetAbort);
        m_channel = nullptr;
    }
}

// A timer id counts only while its flag is set. Clearing the flags makes a second call harmless
// and lets the next Start add new timers.
void THttpClient::StopTimers()
{
    if (m_hasDeadline) m_network.Loop().RemoveTimer(m_deadline);
    if (m_hasFlush) m_network.Loop().RemoveTimer(m_flush);
    m_hasDeadline = false;
    m_hasFlush = false;
}

// Called after sending and after each receipt that leaves the answer incomplete, so the limit
// measures silence from the peer, not the length of the whole exchange. One timer is reused while
// it is pending.
void THttpClient::ArmDeadline()
{
    if (m_hasDeadline) {
        m_network.Loop().SetTimerInterval(m_deadline, kReceiveTimeOutMs);
        return;
    }
    m_hasDeadline = true;
    m_deadline = m_network.Loop().AddTimer(
        kReceiveTimeOutMs,
        [this] {
            m_hasDeadline = false; // a timer of one shot removes itself
            if (m_channel != nullptr) End(kNetTimeOut);
        },
        TTimerMode::Once);
}

// Returns kNetWait once the exchange is under way; done then gets the outcome. Any other return
// means done will not be called, and kNetBusy leaves the running exchange untouched.
int THttpClient::Start(const TParamRecord& record, std::string_view path, std::string body,
    const THttpClientParams& params, TDone done, bool requireQor)
{
    if (m_channel != nullptr) return kNetBusy;
    if (!m_network.IsOpen()) return kNetErrorMedia;
    // The settings below go into a copy, so the caller's record is not changed.
    TParamRecord open = record;
    open.mode = kModeClient;
    open.protocolId = kProtocolHTTP;
    if (open.remotePort == 0) open.remotePort = 80; // port 0 means the protocol's own
    TCvTCP& channel = m_network.CreateChannel(open);
    const int status = channel.Open(open);
    if (status != kNetWait) return status;

    // A finished reader would go on returning its old result, so each exchange starts with a fresh
    // one. The members are set only after Open succeeded, which keeps a failed start from leaving
    // a half-open state.
    m_reader = THttpAnswerReader {};
    m_done = std::move(done);
    m_requireQor = requireQor;
    m_ending = false;
    m_channel = &channel;
    channel.SetHandlers({
        .onReceive =
            [this, &channel](TCvTCP&, std::vector<std::uint8_t>& bytes) {
                // An event from the channel of an earlier exchange no longer matches m_channel;
                // its bytes are discarded instead of being fed to the current reader.
                if (m_channel == &channel)
                    OnReceive(bytes);
                else
                    bytes.clear();
            },
        .onClose =
            [this, &channel](TCvTCP&, int reason) {
                if (m_channel == &channel) OnClose(reason);
            },
        .onAccept = {},
        .onRun = {},
    });

    const std::string head = HTTPClientRequest(open, path, params, body.size());
    m_trace = head;
    // The trace is a separate copy of the head, so masking the credentials in it does not touch
    // what is sent. When no Authorization line was written there is nothing to mask.
    if (const std::size_t basic = m_trace.find("Authorization: Basic "); basic != std::string::npos) {
        const std::size_t from = basic + std::string_view("Authorization: Basic ").size();
        m_trace.replace(from, m_trace.find('\r', from) - from, "********");
    }
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    (void)channel.Send(bytes);
    ArmDeadline();
    // What the socket does not take at once goes out on later turns.
    m_hasFlush = true;
    m_flush = m_network.Loop().AddTimer(10, [this] {
        if (m_channel == nullptr) return;
        m_channel->Tick();
        if (m_channel->SendPending() == 0 && m_hasFlush) {
            // Cleared together with the removal so that StopTimers does not try to remove this
            // timer again.
            m_hasFlush = false;
            m_network.Loop().RemoveTimer(m_flush);
        }
    });
    return kNetWait;
}

void THttpClient::OnReceive(std::vector<std::uint8_t>& bytes)
{
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const int result = m_reader.Feed(view);
    // The view looks into this vector, so it is emptied only after the reader has copied what it
    // needs.
    bytes.clear();
    if (result != kNetWait) {
        End(result);
        return;
    }
    ArmDeadline();
}

// End sets m_ending before it closes the socket, so a close event caused by that does not finish
// the exchange twice.
void THttpClient::OnClose(int reason)
{
    if (m_ending) return;
    // The peer ended the link (or it failed): what stands of the answer decides.
    const int result = reason == kNetEnd ? m_reader.PeerClosed() : reason;
    m_ending = true;
    // The link is already closed; with the pointer cleared, End does not close it again.
    m_channel = nullptr;
    End(result);
}

// Every finished exchange passes through here: timers stop, the channel is let go, and the
// callback comes last.
void THttpClient::End(int reason)
{
    m_ending = true;
    StopTimers();
    if (m_channel != nullptr) {
        TCvTCP* channel = m_channel;
        // Cleared before CloseSocket, so handlers that fire during the close no longer match the
        // current channel.
        m_channel = nullptr;
        channel->CloseSocket(reason);
    }
    // Only a success is checked: an otherwise complete answer without the marker becomes an
    // unknown error. The search has to come before TakeBody hands the body over.
    if (reason == kNetEnd && m_requireQor && m_reader.Body().find("QOR_ASCII") == std::string::npos)
        reason = kNetErrorUnknown;
    TResult result { .reason = reason, .statusCode = m_reader.StatusCode(), .body = m_reader.TakeBody() };
    // The callback is moved out and the member cleared before the call, so it runs once and may
    // itself start the next exchange, which fills m_done again.
    TDone done = std::move(m_done);
    m_done = nullptr;
    if (done) done(result);
}

// Does nothing when no exchange is under way; otherwise the callback gets the given reason, with
// whatever part of the body had arrived.
void THttpClient::Abort(int reason)
{
    if (m_channel != nullptr) End(reason);
}

// ---- Server ----

int THttpRequestReader::Feed(std::string_view bytes)
{
    // The result is kNetWait while bytes are due, 0 for a whole request, and otherwise the HTTP
    // status that HTTPRefusal turns into an answer.
    if (m_result != kNetWait) return m_result;
    m_received += bytes.size();
    if (!m_headDone) {
        // With 100 bytes held the search resumes at 97, so a blank line whose first three bytes
        // came earlier is still found without scanning the head again.
        const std::size_t from = m_head.size() >= 3 ? m_head.size() - 3 : 0;
        m_head.append(bytes);
        const std::size_t end = m_head.find(kHeadEnd, from);
        if (end == std::string::npos) {
            if (m_head.size() > kHeadCap) m_result = 400;
            return m_result;
        }
        if (end + kHeadEnd.size() > kHeadCap) return m_result = 400;
        m_request.body.assign(m_head, end + kHeadEnd.size());
        m_head.resize(end + kHeadEnd.size());
        m_headDone = true;
        // Must come before the size tests below, because the head is what gives contentLength.
        if (const int refused = ParseHead(); refused != 0) return m_result = refused;
    } else {
        // The body is still shorter than contentLength here, otherwise the result would already be
        // final, so the difference cannot wrap.
        m_request.body.append(
            bytes.substr(0, static_cast<std::size_t>(m_request.contentLength) - m_request.body.size()));
    }
    if (m_request.body.size() < m_request.contentLength) return kNetWait;
    m_request.body.resize(static_cast<std::size_t>(m_request.contentLength));
    return m_result = 0;
}

// Returns 0 when the head is accepted: 501 refuses an unknown method, a missing version or one
// other than 1.0 and 1.1, and 400 a bad or too large Content-Length. Header lines without a colon
// are skipped.
int THttpRequestReader::ParseHead()
{
    THttpRequest& r = m_request;
    std::string_view head = m_head;
    std::string_view line = head.substr(0, head.find(kCrLf));
    head.remove_prefix(std::min(head.size(), line.size() + kCrLf.size()));

    if (line.starts_with("GET "))
        r.method = THttpMethod::Get;
    else if (line.starts_with("HEAD "))
        r.method = THttpMethod::Head;
    else if (line.starts_with("POST "))
        r.method = THttpMethod::Post;
    else
        return 501;
    line.remove_prefix(line.find(' ') + 1);

    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 501;
    std::string_view target = line.substr(0, space);
    std::string_view version = line.substr(space + 1);
    // The absolute form a proxy sends: what stands before the path goes.
    if (StartsNoCase(target, "http://")) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    // The query is split off before decoding, so an encoded question mark, "%3F", stays part of
    // the path.
    if (const std::size_t question = target.find('?'); question != std::string_view::npos) {
        r.query = PercentDecode(target.substr(question + 1));
        target = target.substr(0, question);
    }
    r.path = PercentDecode(target);
    // The limit of 255 applies to the decoded text, so "%41" counts as one character.
    if (r.path.size() > 255) r.path.resize(255);
    if (r.query.size() > 255) r.query.resize(255);

    const std::string cleanVersion = WithoutControls(version);
    if (cleanVersion == "HTTP/1.0")
        r.version = 1;
    else if (cleanVersion == "HTTP/1.1")
        r.version = 2;
    else
        return 501;

    while (!head.empty()) {
        const std::size_t stop = head.find('\n');
        std::string_view text = head.substr(0, stop);
        head.remove_prefix(stop == std::string_view::npos ? head.size() : stop + 1);
        // A blank line ends the headers, whether or not it carries a "\r".
        if (text.empty() || text.front() == '\r') break;
        if (text.back() == '\r') text.remove_suffix(1);
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = text.substr(0, colon);
        name = name.substr(0, name.find_first_of(" \t"));
        std::string_view rest = text.substr(colon + 1);
        // The value stops at the next colon: for "Host: box:8080" it is " box", and the port is
        // read from rest further down.
        const std::string value = WithoutControls(rest.substr(0, rest.find(':')));
        if (EqualsNoCase(name, "Authorization")) {
            std::string_view words = TrimSpaces(value);
            const std::size_t blank = words.find(' ');
            std::string_view encoded
                = blank == std::string_view::npos ? std::string_view {} : TrimSpaces(words.substr(blank + 1));
            // Only the word after the scheme is decoded; further words are ignored. With no second
            // word the credentials are decoded from empty text.
            encoded = encoded.substr(0, encoded.find(' '));
            std::string credentials = StrFromBase64(encoded);
            if (credentials.size() > 127) credentials.resize(127);
            const std::size_t sep = credentials.find(':');
            r.login = credentials.substr(0, sep);
            if (sep != std::string::npos) {
                // A second colon ends the password: "ann:pw:x" gives the login "ann" and the
                // password "pw". Without a colon the whole text is the login.
                const std::size_t second = credentials.find(':', sep + 1);
                r.password
                    = credentials.substr(sep + 1, second == std::string::npos ? std::string::npos : second - sep - 1);
            }
        } else if (EqualsNoCase(name, "From")) {
            r.from = std::string(TrimSpaces(value).substr(0, 63));
        } else if (EqualsNoCase(name, "Content-Encoding")) {
            // Cleaned because HTTPServeRequest passes this value into the Content-Encoding line of
            // the answer.
            r.contentEncoding = HeaderSafe(value).substr(0, 31);
        } else if (EqualsNoCase(name, "Content-Length")) {
            // A plain number, never a sign; a body above the cap is not held.
            if (!ReadPlainNumber(value, r.contentLength) || r.contentLength > kBodyCap) return 400;
        } else if (EqualsNoCase(name, "Accept-Language")) {
            r.language = IntlLanguageFromAccept(value);
        } else if (EqualsNoCase(name, "Host")) {
            r.host = std::string(TrimSpaces(value));
            // A port that is missing, not a number or above 65535 is ignored without refusing the
            // request; the server later puts its own port where the field is 0.
            const std::size_t portColon = rest.find(':');
            std::uint64_t port = 0;
            if (portColon != std::string_view::npos && ReadPlainNumber(rest.substr(portColon + 1), port)
                && port <= 65535)
                r.port = static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

std::string HTTPRefusal(int code)
{
    std::string line = "HTTP/1.0 ";
    line += HttpStatusLineText(code);
    line += kCrLf;
    if (code == 400) line += "Content-Length:0\r\n\r\n";
    return line;
}

// Values that come from the site or from the request lose their control characters before they are
// written, so none of them can add a header line.
std::string HTTPAnswerHead(
    const THttpPage& page, std::string_view contentEncoding, std::size_t contentLength, std::int32_t gmtNow)
{
    std::string head = "HTTP/1.0 ";
    head += HttpStatusLineText(page.status);
    head += "\r\nServer:Ondrell 4.0.2 19/07/2011\r\n";
    if (!page.challenge.empty()) {
        std::string line = "WWW-Authenticate:" + WithoutControls(page.challenge);
        // Cut before the line end is added, so a long challenge still ends in a proper "\r\n".
        if (line.size() > 144) line.resize(144);
        head += line;
        head += kCrLf;
    }
    if (!contentEncoding.empty()) {
        head += "Content-Encoding:";
        head += HeaderSafe(contentEncoding);
        head += kCrLf;
    }
    head += "Content-Length:";
    head += std::to_string(contentLength);
    head += kCrLf;
    // Kinds 1 and 2 name a content type; any other kind leaves the line out.
    if (page.contentKind == 1) head += "Content-Type:application/octet-stream\r\n";
    if (page.contentKind == 2) head += "Content-Type:application/text\r\n";
    if (!page.attachment.empty()) {
        head += "Content-Disposition:attachment; filename=\"";
        head += HeaderSafe(page.attachment);
        head += "\"\r\n";
    }
    head += "Date:";
    head += TempsToText(gmtNow, DateFormat::InternetGmt);
    head += "\r\nExpires:";
    head += TempsToText(page.expires, DateFormat::InternetGmt);
    head += "\r\n\r\n";
    return head;
}

// Turns a complete request into the whole answer, head and body. The site finds the node, rates
// the user and writes the page; the access check stands between finding and writing, so a refused
// user's request never reaches WritePage.
std::string HTTPServeRequest(THttpRequest& request, THttpSite& site, std::int32_t gmtNow)
{
    THttpPage page;
    std::string path = request.path;
    // An empty path and a bare "/" both mean the site's default page. If that is empty too, the
    // answer is a 404 without a body.
    if (path.size() < 2) path = site.DefaultPath();
    // A request without login and password has level 0 and the site is not asked.
    const int level
        = request.login.empty() && request.password.empty() ? 0 : site.UserLevel(request.login, request.password);

    // The node path: the text before the first "-" ("/" separators as ".", a leading "/" as the root ":").
    std::string nodePath = path.substr(0, path.find('-'));
    // "/a/b-2" is cut to "/a/b", then becomes ":a/b" and ":a.b". The leading slash must be turned
    // first, or the replacement below would make it a ".".
    if (!nodePath.empty() && nodePath.front() == '/') nodePath.front() = ':';
    std::ranges::replace(nodePath, '/', '.');
    // Reached by a path such as "/-x", whose node part is only the root; FindNode then gets an
    // empty path.
    if (nodePath == ":") nodePath.clear();

    THttpNode node;
    const bool found = !path.empty() && site.FindNode(nodePath, node);
    if (found && level < node.readLevel) {
        page.status = 401;
        // The name goes inside the quotes of the realm, where a quote of its own would end the
        // value early.
        const std::string levelName = HeaderSafe(site.LevelName(node.readLevel));
        page.challenge = "Basic realm=\"" + levelName + "\"";
        const std::string title = IntlPickField("Acces Interdit !|Zugang verboten|Accesso Negato|Acceso prohibido !");
        page.body = SimplePage(
            title, "#FF8080", { IntlPickField("Reservé au|Reserviert für|Riservato a|Reservado a") + " " + levelName });
    } else if (found) {
        // No GET writes anything: posted and query values reach the node only from a POST of a user allowed to.
        const bool writeAllowed = level >= node.writeLevel && request.method == THttpMethod::Post;
        site.WritePage(request, node, writeAllowed, page);
    } else {
        page.status = 404;
        if (!path.empty()) {
            page.body = SimplePage("Not Found (404)", "#C0C0C0",
                { "Ondrell v4.0.2 " + Temps().ToText(Temps().Now(), DateFormat::DateTimeLong),
                    "NOT FOUND \"" + path + "\"" });
        }
    }
    const std::size_t length = request.method == THttpMethod::Head ? 0 : page.body.size();
    std::string answer = HTTPAnswerHead(page, request.contentEncoding, length, gmtNow);
    if (length != 0) answer += page.body;
    return answer;
}

// State of one accepted link. The handlers hold a raw pointer to it, so its address must not move
// while the list grows; that is why the list stores unique_ptr.
struct THttpServer::TLink {
    TCvTCP* channel = nullptr;
    THttpRequestReader reader;
    // Set once an answer has been handed over; later bytes are dropped, and the link waits for its
    // output to drain instead of its deadline.
    bool answered = false;
    bool closeAfterSend = true;
    // The channel is finished and must not be used again; the entry stays in the list until Reap
    // erases it.
    bool closed = false;
    // The highest byte count seen so far; the deadline moves only when this grows, so an empty
    // receipt does not extend it.
    std::size_t largest = 0;
    std::int64_t deadlineMs = 0;
};

THttpServer::THttpServer(TNetTCP& network, THttpSite& site)
    : m_network(network)
    , m_site(site)
{
    // The clock for the Date header can be replaced by the owner; if it is emptied, 0 is used as
    // the time.
    gmtNow = [] { return Temps().NowGMT(); };
}

// Needed because the handlers and the pump timer capture the server.
THttpServer::~THttpServer() { Stop(); }

// Any earlier listener and its links are stopped first, so a failed call leaves the server not
// listening. The mode and protocol are written into the caller's own record.
int THttpServer::Listen(TParamRecord& record)
{
    Stop();
    if (!m_network.IsOpen()) return kNetErrorMedia;
    record.mode = kModeMultiServer;
    record.protocolId = kProtocolHTTP;
    TCvTCP& listener = m_network.CreateChannel(record);
    const int status = listener.Open(record);
    if (status != kNetWait) return status;
    m_listener = &listener;
    m_port = record.localPort;
    listener.SetHandlers({
        .onReceive = [](TCvTCP&, std::vector<std::uint8_t>& bytes) { bytes.clear(); },
        .onClose = {},
        .onAccept = [this](TCvTCP&, TCvTCP& link) { return OnAccept(link); },
        .onRun = {},
    });
    m_hasPump = true;
    // This pass is what finishes links: it sends what is left of answers, closes the links,
    // applies deadlines and erases ended entries.
    m_pump = m_network.Loop().AddTimer(10, [this] { Reap(); });
    return kNetWait;
}

// May be called when nothing is open. Handlers are removed before each close, so no close event
// can reach a link that is about to be freed.
void THttpServer::Stop()
{
    if (m_hasPump) m_network.Loop().RemoveTimer(m_pump);
    m_hasPump = false;
    for (const auto& link : m_links) {
        if (link->closed) continue;
        link->channel->SetHandlers({});
        link->channel->CloseSocket(kNetAbort);
    }
    m_links.clear();
    if (m_listener != nullptr) {
        m_listener->SetHandlers({});
        m_listener->CloseSocket(kNetEnd);
        m_listener = nullptr;
    }
}

bool THttpServer::OnAccept(TCvTCP& channel)
{
    // Links that ended stay counted until the next turn: the cap holds however fast links come.
    if (m_links.size() >= kMaxLinks) return false;
    auto link = std::make_unique<TLink>();
    TLink* raw = link.get();
    raw->channel = &channel;
    // The deadline runs from the accept, so a link that never sends a byte is dropped as well.
    raw->deadlineMs = m_network.Loop().Clock().NowMs() + kReceiveTimeOutMs;
    // A close only marks the link. Erasing it there could free an entry while Reap is walking the
    // list and calling Tick on it.
    channel.SetHandlers({
        .onReceive = [this, raw](TCvTCP&, std::vector<std::uint8_t>& bytes) { OnReceive(*raw, bytes); },
        .onClose = [raw](TCvTCP&, int) { raw->closed = true; },
        .onAccept = {},
        .onRun = {},
    });
    m_links.push_back(std::move(link));
    return true;
}

void THttpServer::OnReceive(TLink& link, std::vector<std::uint8_t>& bytes)
{
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (link.answered) {
        bytes.clear(); // one request per link: what follows is not read
        return;
    }
    // Feed copies what it needs, so the bytes can be cleared right after it.
    const int result = link.reader.Feed(view);
    bytes.clear();
    if (link.reader.Received() > link.largest) {
        link.largest = link.reader.Received();
        link.deadlineMs = m_network.Loop().Clock().NowMs() + kReceiveTimeOutMs;
    }
    if (result == kNetWait) return;
    if (result != 0) {
        if (onTrace) onTrace("HTTP refused " + std::to_string(result));
        Answer(link, HTTPRefusal(result));
        return;
    }
    THttpRequest& request = link.reader.Request();
    // The peer address and a port for requests that named none are filled in before the site sees
    // the request.
    request.peer = link.channel->Peer().address;
    if (request.port == 0) request.port = m_port;
    const std::string answer = HTTPServeRequest(request, m_site, gmtNow ? gmtNow() : 0);
    if (onTrace) {
        std::string line = "HTTP ";
        line += request.method == THttpMethod::Get ? "GET " : request.method == THttpMethod::Head ? "HEAD " : "POST ";
        line += request.path;
        if (!request.login.empty()) line += " user " + request.login + " password ********";
        // "HTTP/1.0 " is 9 characters long, so the three after it open the status text: from
        // "HTTP/1.0 404" the trace shows "404".
        line += " -> " + answer.substr(9, 3);
        onTrace(line);
    }
    Answer(link, answer);
}

void THttpServer::Answer(TLink& link, std::string bytes)
{
    // Set before anything is sent, so bytes that arrive meanwhile are not taken as part of another
    // request. The link is closed later by Reap, once nothing is pending.
    link.answered = true;
    (void)link.channel->Send(bytes);
    link.channel->Tick();
}

// Closes the link but leaves it in the list, since Reap calls this while iterating. A link already
// closed is left alone, so its channel is not closed twice.
void THttpServer::Drop(TLink& link, int reason)
{
    if (link.closed) return;
    link.closed = true;
    link.channel->SetHandlers({});
    link.channel->CloseSocket(reason);
}

void THttpServer::Reap()
{
    // One time is read for the whole pass, so all the links are measured against the same moment.
    const std::int64_t now = m_network.Loop().Clock().NowMs();
    for (const auto& link : m_links) {
        if (link->closed) continue;
        if (link->answered) {
            link->channel->Tick();
            // Everything handed to the socket: the exchange is over.
            if (link->channel->SendPending() == 0) Drop(*link, kNetEnd);
        } else if (now > link->deadlineMs) {
            // A head that never ended goes without an answer; a body that stalls ends with a time-out.
            Drop(*link, link->reader.HeadComplete() ? kNetTimeOut : kNetEnd);
        }
    }
    // Erasing waits until the loop is over, so its iterators stay valid; this also frees places
    // under the link cap.
    std::erase_if(m_links, [](const std::unique_ptr<TLink>& link) { return link->closed; });
}

} // namespace corvane
