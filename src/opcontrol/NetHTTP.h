#pragma once

#include "opcontrol/NetTCP.h"
#include "platform/loop/EventLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// HTTP over the control's TCP network (protocol 8, "HTTP"). One exchange per link, in both roles:
//
// - As a client, `THttpClient` sends one GET (a body, when the owner gives one, follows the head; the method
//   stays GET), waits for the whole answer head (up to its blank line) and then for as many body bytes as
//   Content-Length announces (without one, for the end of the link), and hands the body to the owner. Answers
//   504 end with 13 (Time-Out), other 4xx and 5xx with 7; an answer that stops growing for 30 s ends with 13.
// - As a server, `THttpServer` listens, reads one request per link (HTTP/1.0 or 1.1; GET, HEAD, POST), lets
//   the site write the page of the addressed node, answers in HTTP/1.0 and ends the link.
//
// Bounded everywhere: a client answer head above kHeadCap or a body above kBodyCap ends with 18 (TooBig); a
// server request head above its cap or a body above its cap is refused with 400 and the link closed.
// Credentials never reach a trace: THttpClient::TraceLine and THttpServer traces show them masked.
namespace corvane {

inline constexpr std::uint8_t kProtocolHTTP = 8;

// Statuses of the messaging chain used here beside those of NetTCP.h.
inline constexpr int kNetErrorUnknown = 7; // "Error x"
inline constexpr int kNetAbort = 17;
inline constexpr int kNetTooBig = 18;

// What the client reads of the control's page parameters.
struct THttpClientParams {
    std::uint64_t sessionNumber = 0; // 0: none; then the record's login and password go as Basic
    std::string hostName; // the "Host: " line, when not empty (no port added)
};

// The request head exactly as sent: "GET " + (through a proxy: "http://" + the dotted target address +
// ":" + the target port when not 0) + the path with spaces as %20 + " HTTP/1.1", the Basic line only without
// a session, "Accept: */*", "UA-CPU: x86", the Host line, "Content-Length: n" and the empty line. Control
// characters of the path are percent-coded too, so that nothing in it can start a header line.
[[nodiscard]] std::string HTTPClientRequest(
    const TParamRecord& record, std::string_view path, const THttpClientParams& params, std::size_t bodySize);

// The Basic value of a login and password: Base64 of login + ":" (cut to 64) + password, the whole cut to 79.
[[nodiscard]] std::string HTTPBasicValue(std::string_view login, std::string_view password);

// Reads an answer as it arrives (no socket: the fuzz target and the tests feed it directly).
class THttpAnswerReader {
public:
    static constexpr std::size_t kHeadCap = 64 * 1024;
    static constexpr std::size_t kBodyCap = 64 * 1024 * 1024;

    // kNetWait while the answer is incomplete, else the reason the exchange ends with: 3 (End) for a whole
    // answer, 13 for 504, 7 for any other 4xx or 5xx and for a head that is not HTTP, 18 above a cap.
    int Feed(std::string_view bytes);
    // The peer ended the link: 3 when the body ran to the end (no Content-Length) or was whole already,
    // 13 when the head or an announced body is incomplete.
    int PeerClosed();

    [[nodiscard]] bool HeadComplete() const { return m_headDone; }
    [[nodiscard]] int StatusCode() const { return m_status; }
    [[nodiscard]] const std::string& Head() const { return m_head; }
    // The body: the bytes after the head, cut to Content-Length when one was given.
    [[nodiscard]] const std::string& Body() const { return m_body; }
    [[nodiscard]] std::string TakeBody() { return std::move(m_body); }
    [[nodiscard]] std::size_t Received() const { return m_received; }

private:
    int Finish(int reason);

    std::string m_head;
    std::string m_body;
    std::size_t m_received = 0;
    bool m_headDone = false;
    bool m_hasLength = false;
    std::uint64_t m_length = 0;
    int m_status = 0;
    int m_result = 2;
};

// One client exchange at a time, each on a link of its own (the record from CreateAddress: mode 1, protocol
// 8, the proxy's address and the final target when it goes through one).
class THttpClient {
public:
    static constexpr int kReceiveTimeOutMs = 30000;

    struct TResult {
        int reason = 0; // 3 End for a whole answer; else the failure status
        int statusCode = 0; // of the answer, 0 when none came
        std::string body; // what followed the answer head (also for 4xx and 5xx answers)
    };
    // Called once per started exchange, after the link closed. It may start the next exchange; it must not
    // destroy the client.
    using TDone = std::function<void(TResult&)>;

    explicit THttpClient(TNetTCP& network);
    ~THttpClient(); // an exchange under way ends without its callback
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Starts one GET of path (with its query). requireQor: the data web service must answer, so a whole
    // answer without the text "QOR_ASCII" ends with 7 (a login page is not an answer). Answers 2 (Wait) once
    // under way; 5 (Busy) while another exchange runs; else the status the opening failed with (done is then
    // not called).
    int Start(const TParamRecord& record, std::string_view path, std::string body, const THttpClientParams& params,
        TDone done, bool requireQor = false);
    // Ends the exchange under way with the reason (done is called).
    void Abort(int reason = kNetAbort);

    [[nodiscard]] bool Busy() const { return m_channel != nullptr; }
    // Bytes of the answer received so far (a watchdog of the owner reads it).
    [[nodiscard]] std::size_t Received() const { return m_reader.Received(); }
    // What the client last sent, as a trace shows it: the Basic value masked.
    [[nodiscard]] const std::string& TraceLine() const { return m_trace; }

private:
    void OnReceive(std::vector<std::uint8_t>& bytes);
    void OnClose(int reason);
    void End(int reason);
    void ArmDeadline();
    void StopTimers();

    TNetTCP& m_network;
    TCvTCP* m_channel = nullptr;
    THttpAnswerReader m_reader;
    TDone m_done;
    bool m_requireQor = false;
    bool m_ending = false;
    std::string m_trace;
    TTimerId m_deadline {};
    TTimerId m_flush {};
    bool m_hasDeadline = false;
    bool m_hasFlush = false;
};

// ---- Server ----

enum class THttpMethod : std::uint8_t {
    None = 0,
    Get = 1,
    Head = 2,
    Post = 3
};

// One request as the server read it.
struct THttpRequest {
    THttpMethod method = THttpMethod::None;
    int version = 0; // 1 HTTP/1.0, 2 HTTP/1.1
    std::string path; // without its last character ("?" or the space), "/" and "" replaced by the default page
    std::string query; // percent-decoded
    std::string login; // from Basic credentials
    std::string password; // never traced
    std::string from; // at most 63
    std::string contentEncoding; // at most 31
    std::string host;
    std::uint16_t port = 0;
    int language = -1; // from Accept-Language, -1 when none known
    std::uint64_t contentLength = 0;
    std::string body;
    TAddr peer = 0;
};

// What a node's page sets.
struct THttpPage {
    int status = 200;
    std::string body;
    int contentKind = 0; // 1 application/octet-stream, 2 application/text
    std::string attachment; // "Content-Disposition" file name
    std::string challenge; // WWW-Authenticate value
    std::int32_t expires = 1; // kernel time of the Expires line
};

// A node the site found for a path.
struct THttpNode {
    int readLevel = 0;
    int writeLevel = 0;
    std::string name;
    const void* handle = nullptr; // the site's own reference
};

// What the server serves: the control's tree, as its owner gives it.
class THttpSite {
public:
    virtual ~THttpSite() = default;
    // The page of "/": the process node's path when "Interface" is set, else "HTMLDefault".
    [[nodiscard]] virtual std::string DefaultPath() = 0;
    // The level (user kind 0..4) of a login and password; 0 for no user.
    [[nodiscard]] virtual int UserLevel(std::string_view login, std::string_view password) = 0;
    // The name of a level (a user kind), in the current language.
    [[nodiscard]] virtual std::string LevelName(int level) = 0;
    // The node a path names under the site's root ("" the root), false when none (or outside the root).
    [[nodiscard]] virtual bool FindNode(std::string_view nodePath, THttpNode& node) = 0;
    // The node writes its page (values of a POST applied only when writeAllowed).
    virtual void WritePage(const THttpRequest& request, const THttpNode& node, bool writeAllowed, THttpPage& page) = 0;
};

// Reads one request as it arrives. Feed answers kNetWait while the head or the body is incomplete, 0 when
// the request is whole, 501 for an unknown method or version, 400 for a malformed head, a Content-Length
// that is not a plain number, or a head or body above its cap.
class THttpRequestReader {
public:
    static constexpr std::size_t kHeadCap = 16 * 1024;
    static constexpr std::size_t kBodyCap = 1024 * 1024;

    int Feed(std::string_view bytes);
    [[nodiscard]] const THttpRequest& Request() const { return m_request; }
    [[nodiscard]] THttpRequest& Request() { return m_request; }
    [[nodiscard]] bool HeadComplete() const { return m_headDone; }
    [[nodiscard]] std::size_t Received() const { return m_received; }

private:
    int ParseHead();

    THttpRequest m_request;
    std::string m_head;
    std::size_t m_received = 0;
    bool m_headDone = false;
    int m_result = 2;
};

// The answer to a whole request: the page of the addressed node, the 401 page of a node above the user's
// level, the 404 page, with the head lines of an HTTP/1.0 answer. HEAD answers carry the head only.
// gmtNow: the current time converted to GMT (kernel seconds).
[[nodiscard]] std::string HTTPServeRequest(THttpRequest& request, THttpSite& site, std::int32_t gmtNow);
// The head of an answer: "HTTP/1.0 " + status line, "Server:Ondrell 4.0.2 19/07/2011", the challenge,
// the content encoding, "Content-Length:", the content type, the attachment, "Date:", "Expires:", blank line.
[[nodiscard]] std::string HTTPAnswerHead(
    const THttpPage& page, std::string_view contentEncoding, std::size_t contentLength, std::int32_t gmtNow);
// The single-line refusal of an unknown method or version, and of a bad request.
[[nodiscard]] std::string HTTPRefusal(int code);

// A listener and the links it accepted, each serving one request.
class THttpServer {
public:
    static constexpr int kReceiveTimeOutMs = 30000;
    static constexpr std::size_t kMaxLinks = 64;

    THttpServer(TNetTCP& network, THttpSite& site);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Listens for the record (mode 2, its local port; 0 lets the system choose, written back). 2 (Wait) when
    // listening, else the failure status. The listener stays on 127.0.0.1 unless the network allows every
    // address.
    int Listen(TParamRecord& record);
    void Stop();
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] std::size_t LinkCount() const { return m_links.size(); }
    // Each request served, as a trace shows it (method, path, status; credentials never).
    std::function<void(std::string_view line)> onTrace;
    // The GMT time of the Date line (kernel seconds); the control's clock by default.
    std::function<std::int32_t()> gmtNow;

private:
    struct TLink;
    bool OnAccept(TCvTCP& link);
    void OnReceive(TLink& link, std::vector<std::uint8_t>& bytes);
    void Answer(TLink& link, std::string bytes);
    void Drop(TLink& link, int reason);
    void Reap();

    TNetTCP& m_network;
    THttpSite& m_site;
    TCvTCP* m_listener = nullptr;
    std::uint16_t m_port = 0;
    std::vector<std::unique_ptr<TLink>> m_links;
    TTimerId m_pump {};
    bool m_hasPump = false;
};

} // namespace corvane
