#pragma once

// The embedded web server: protocol 8 of the protocol registry. Every browser connection accepted by an
// HTTP server connection gets one TMessagerieHTTP handler with one TSocketHTTP socket, which takes a
// request from its first byte to the last byte of its answer: request line and header lines, a posted
// body, the session, the node the path names, its page written into the request context, then the
// status line, the header lines and the page.
//
// A request is answered inside the call that delivers its last byte (the handler's Receive runs the
// socket's state machine at once); the scheduler tick only carries time-outs and sends that had to wait.
//
// Reading: received bytes are kept in one input buffer with a read offset; a head is searched only in
// the bytes that came since the last search, and requests are cut out by moving the offset (the buffer
// is emptied once everything is read, and compacted only when the read part outweighs the rest). A posted
// body goes into the request context as it arrives, into room made once for the length its head
// announced: an upload is never gathered whole anywhere else first. What
// a connection may hold is capped: a head at kHttpHeadMax bytes, a body at kHttpBodyMax, bytes of
// following requests (pipelining) at kHttpPipelineMax; a connection that exceeds a cap is closed (status
// TooBig). While an answer is still being sent the channel is held (HoldReceive), so the peer waits
// instead of filling our memory. The bodies of all connections together may reserve at most the body
// budget (HttpBodyBudget): a request whose declared body does not fit gets "503 Service Unavailable" and
// its connection closes.
//
// Time: a connection that sends nothing for kHttpReceiveTimeOut seconds while a request is awaited is
// closed; a head must be complete within kHttpHeadDeadline seconds of its first byte and a body within
// kHttpBodyDeadline seconds plus one second per kHttpBodyMinRate bytes, however the bytes drip in.
//
// Answers: methods GET, HEAD and POST with HTTP/1.0 or HTTP/1.1 are served; anything else gets
// "HTTP/1.1 501 Not Implemented" and the connection closes. Every answer after which the server closes
// says "Connection: close" (and a kept connection says "Connection: Keep-Alive"), so that no client
// reuses a dead connection. Header values pass one filter (HttpHeaderValue) that drops control
// characters and double quotes: nothing from a page or a request can add a header line.
//
// Pages are Windows-1252: the Content-Type of text answers says so.
//
// Writes: a query selects and navigates (its "BACK" is the back link, the page reads the parameters it
// takes); no query parameter writes a node, values come only from a POST of the page's own form.
//
// Other sites: a POST whose Origin (or, without one, whose Referer) names another site than the Host it
// came to gets "403 Forbidden" before any session or page sees it, so that a page elsewhere cannot make a
// logged-in browser write here. Every page says that only this site may frame it (X-Frame-Options and
// CSP frame-ancestors) and that its address, which holds the session number, goes in Referer headers to
// this site alone (Referrer-Policy: same-origin). Nothing of the request's own headers (such as its
// Content-Encoding) is repeated in the answer.
//
// The page dispatch (WebDispatchPage) is the one road from a parsed request to a written page: path to
// node, read and write levels, query values, log-off, the delete rule and the page itself. A GET never
// deletes: page mode 32767 deletes the node only in a POST (the confirmation page's own form); a GET of
// it answers the confirmation page. The node goes at the tree's next safe point (TNod::FreeLater), never
// under the running request, since it may be the connection that serves it.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"
#include "web/WebContext.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolHTTP = 8;
inline constexpr std::int32_t kHttpReceiveTimeOut = 30;
inline constexpr std::size_t kHttpHeadMax = 16 * 1024;
inline constexpr std::size_t kHttpBodyMax = 4 * 1024 * 1024;
inline constexpr std::size_t kHttpPipelineMax = 64 * 1024;
inline constexpr std::int32_t kHttpHeadDeadline = 60;
inline constexpr std::int32_t kHttpBodyDeadline = 60;
inline constexpr std::size_t kHttpBodyMinRate = 2048; // bytes per second a body must keep up on average
// The web server's budget of request bodies (kept in the web context, web/WebContext.h): what all
// connections together may reserve for the bodies they await or hold. The budget can be changed (tests, settings); the
// reserved total is kept apart.
std::size_t HttpBodyBudget();
void SetHttpBodyBudget(std::size_t bytes);
std::size_t HttpBodyReserved();

// Request contexts given back at the end of answers, kept for the next requests of any connection (in
// the web context), at most kHttpSpareContextsMax; freeing them (a test that counts the buffers left after
// its tree). The first kHttpWarmContexts of them keep the rooms their pages grew, so that a server that
// answers one request after another writes every page into rooms already made; the others go back to
// the start size, and so do those whose rooms a large body grew beyond kHttpWarmRoomMax.
inline constexpr std::size_t kHttpSpareContextsMax = 64;
inline constexpr std::size_t kHttpWarmContexts = 4;
inline constexpr std::size_t kHttpWarmRoomMax = 256 * 1024;
std::size_t HttpSpareContexts();
void HttpFreeSpareContexts();

// A header value as it may go on the wire: control characters (CR and LF among them) and double quotes
// are dropped, and the text is cut at 255 characters.
std::string HttpHeaderValue(std::string_view text);

// The status text of a code: "200 Ok", "304 Not Modified", ...; the decimal number alone for a code
// without text.
std::string HttpStatusText(int code);

// The request context of one connection: a response builder whose contents the server also reads and
// sends as bytes.
class THTTPRequest final : public THTMLBuffer {
public:
    // Room for a small page at first, grown by the first large one.
    static constexpr std::size_t kStartCapacity = 2048;
    THTTPRequest()
        : THTMLBuffer(kStartCapacity)
    { }
    TBuffer& Contents() { return *this; }
    // The page and head rooms back to the start size (the context is empty).
    void ShrinkRooms();
    // What the page and head rooms hold of the heap.
    std::size_t RoomSize() const;
    // The status line and header lines of the answer, written once the page is (TSocketHTTP).
    TBuffer& AnswerHead() { return m_answerHead; }
    void SetExpires(std::int32_t time) { m_expiryTime = time; }
    void SetContentKindRaw(std::uint8_t kind) { m_contentKind = kind; }
    // Makes the context ready for the next request of its connection: every request, session and page
    // field back to its start value (without ending the session it was bound to: sessions outlive
    // requests), the contents emptied with their capacity kept.
    void BeginRequest();
    // Empties the page and keeps the posted body readable by the page about to be written, as a node's
    // own page has it (the explorer reads its forms and an uploaded file there).
    void ClearKeepingPosted();

    // Empties the page, its static body and its own content type.
    void Clear() override;
    // From the node pages kept by the web context (TWebContext::nodePages), shared by all connections; the kept
    // bytes are sent from where they are kept, after the head.
    void AnswerKeptPage(
        const TNod& node, std::string_view extraKey, const std::function<void(THTMLBuffer&)>& write) override;

    // A body that is not copied: bytes that stay valid for the life of the program (items of the
    // resource store), sent after the contents straight from where they are.
    void SetStaticBody(std::span<const std::uint8_t> bytes)
    {
        m_staticBody = bytes;
        m_bodyOwner.reset();
    }
    std::span<const std::uint8_t> StaticBody() const { return m_staticBody; }
    // A body shared with others (a stored file): sent like a static body, its owner held until the
    // connection's link has sent it, so that no client gets a copy of its own.
    void SetSharedBody(std::shared_ptr<const TBuffer> bytes)
    {
        m_staticBody = bytes != nullptr ? bytes->Bytes() : std::span<const std::uint8_t>();
        m_bodyOwner = std::move(bytes);
    }
    // The owner of a shared body (nullptr for a static one), handed over with it.
    std::shared_ptr<const TBuffer> TakeBodyOwner() { return std::move(m_bodyOwner); }
    // A content type of the answer's own (a file's type from its bytes), sent with "nosniff" in place of
    // the content kind's; empty for the content kind's.
    void SetContentType(std::string_view type) { m_contentType = std::string(type.substr(0, 127)); }
    const std::string& ContentType() const { return m_contentType; }
    // The answer is to be saved, never shown ("Content-Disposition: attachment").
    void SetDownload(bool on) { m_download = on; }
    [[nodiscard]] bool Download() const { return m_download; }
    // The posted body as the page reads it (a multipart upload is read here whole).
    std::string_view PostedBody() { return PostedSource().View(); }

private:
    std::span<const std::uint8_t> m_staticBody;
    std::shared_ptr<const TBuffer> m_bodyOwner;
    std::string m_contentType;
    bool m_download = false;
    TBuffer m_answerHead { 0, 512 };
};

// What a page request came to.
enum class TWebOutcome : std::uint8_t {
    Page, // the node's page (or its explorer or deletion-confirmation page) was written
    NotFound, // no node, or one outside the site: the "Not Found (404)" page
    Login, // the user may not read the node: the sessions folder's login road
    Deleted, // a POST of page mode 32767 marked the node for freeing
    NotModified, // the page did not change since If-Modified-Since
};

// The facts of a request that are not in the request context.
struct TWebPageCall {
    TNod* base = nullptr; // the site: the connection's domain node, else the tree's root
    TNod* network = nullptr;
    bool post = false; // only a POST may delete or carry posted fields
    bool winCE = false;
    std::uint32_t sessionNumber = 0;
    std::int32_t ifModifiedSince = 0;
};

struct TWebPageResult {
    std::uint16_t statusCode = 200;
    TWebOutcome outcome = TWebOutcome::NotFound;
};

// Serves one parsed request into its context: the path, query, body and header facts are in the
// request context already; the page is written into it.
TWebPageResult WebDispatchPage(THTTPRequest& request, const TWebPageCall& call);

class TSocketHTTP : public TSocketMono {
public:
    explicit TSocketHTTP(const ConnParams& params);
    ~TSocketHTTP() override;

    enum class TState : std::uint8_t {
        HeadAwaited = 0,
        BodyAwaited = 1,
        Answering = 2
    };
    enum class TMethod : std::uint8_t {
        None = 0,
        Get = 1,
        Head = 2,
        Post = 3
    };

    void Event(TTeleEvent kind) override;
    void Close(TStatus reason) override;
    // The server's connection went (deleted, perhaps by the request being answered): the answer under
    // way still goes whole, then the link closes; the requests behind it are not served.
    void OwnerGone(TStatus reason) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    // Between requests, with nothing buffered or to send, the connection needs no tick before its
    // first deadline (idle time-out, head deadline).
    std::int32_t QuietUntil() const override;

    // Bytes of the connection, kept in the input buffer; false when memory runs out.
    [[nodiscard]] bool Append(std::string_view bytes);
    // Runs the state machine over what is buffered: every complete request is answered in turn until an
    // answer has to wait for the line or more bytes are needed.
    void Process();
    // Ready for a first request: every request field cleared, the input emptied, the idle deadline armed.
    void Reset();

    TState State() const { return m_state; }
    TMethod Method() const { return m_method; }
    std::uint8_t Version() const { return m_version; }
    [[nodiscard]] bool KeepAlive() const { return m_keepAlive; }
    std::uint16_t StatusCode() const { return m_statusCode; }
    std::uint32_t SessionNumber() const { return m_sessionNumber; }
    std::uint32_t ContentLength() const { return m_contentLength; }
    const std::string& Authorization() const { return m_authorization; }
    std::int32_t IfModifiedSince() const { return m_ifModifiedSince; }
    // The request context: held from the first byte of a request to the end of its answer, nil between
    // requests.
    THTTPRequest* Request() const { return m_request.get(); }
    std::uint32_t RequestsServed() const { return m_served; }
    TWebOutcome LastOutcome() const { return m_lastOutcome; }
    // Bytes received and not read yet (a partial request, a body, following requests).
    std::size_t Unread() const { return m_input.size() - m_readPos; }
    [[nodiscard]] bool Held() const { return m_held; }

private:
    // Request fields back to their start for the next request on this connection.
    void NextRequest();
    [[nodiscard]] bool ReceiveTimedOut();
    void AskForBody();
    [[nodiscard]] bool DeadlineMissed();
    // Parses a complete head; false when the request is refused (the 501 answer is set).
    [[nodiscard]] bool ParseHead(std::string_view head);
    void ParseHeaderLine(std::string_view line);
    void RefuseRequest();
    void AnswerUnavailable();
    // Whether the request comes from a page of this server: its Origin, or without one its Referer, names
    // the Host the request came to (a request with neither is taken: see Mess_HTTP.cpp).
    [[nodiscard]] bool FromOwnSite() const;
    // "403 Forbidden" for a POST that another site's page sent.
    void AnswerForbidden();
    // Ends the session that Basic credentials opened for this request alone.
    void EndBasicSession();
    void BuildAnswer();
    void WriteHead(std::size_t length);
    void FinishAnswer();
    // A library item of the store, answered without session or node; false for any other path.
    [[nodiscard]] bool AnswerLibItem();
    [[nodiscard]] TStatus SendPending();
    void Hold(bool hold);
    // Tells the link's monitor that what it sends ends at the end of an answer (on while the socket is open).
    void SendWholeAnswers(bool on);
    // Once an answer is handed on and nothing of a next request is here: the request context goes back
    // to the spare ones, and the head and input rooms to the heap. A connection waiting for its next
    // request then holds a few hundred bytes, however large its last page was.
    void ReleaseRooms();
    void ReleaseBody();
    // Room in the request context for the body the head announced (a POST's).
    void ReserveBody();
    // Bytes of the awaited body, into the context (a POST's).
    void TakeBody(std::string_view bytes);
    std::uint16_t ConnectionPort() const;

    bool m_busy = false;
    // The answer's static body (THTTPRequest::SetStaticBody), taken over with its head: sent after the
    // contents, and kept here so that nothing that empties the request context can lose it.
    std::span<const std::uint8_t> m_staticBody;
    std::shared_ptr<const void> m_staticOwner; // the owner of a shared static body, until it is handed on
    std::unique_ptr<THTTPRequest> m_request; // while a request is read and answered (Request())
    std::string m_input; // received bytes; [m_readPos, size) is unread
    std::size_t m_readPos = 0;
    std::size_t m_scanPos = 0; // where the search for the end of the head goes on
    std::uint64_t m_received = 0; // bytes received on the connection, for the idle deadline
    std::uint64_t m_lastReceived = 0;
    std::int32_t m_receiveDeadline = 0; // idle: renewed by every arrival
    std::int32_t m_requestDeadline = 0; // absolute: the head from its first byte, then the body
    bool m_requestStarted = false;
    std::size_t m_bodyReserved = 0; // this connection's share of the body budget
    bool m_held = false;
    TState m_state = TState::HeadAwaited;
    TMethod m_method = TMethod::None;
    std::uint8_t m_version = 0;
    std::int32_t m_ifModifiedSince = 0;
    std::string m_ifNoneMatch;
    // Origin and Referer of the request as they came (cut at 255), and whether it had them.
    std::string m_origin;
    std::string m_referer;
    bool m_hasOrigin = false;
    bool m_hasReferer = false;
    std::uint32_t m_contentLength = 0;
    std::uint32_t m_bodyReceived = 0; // bytes of the body taken into the context so far
    std::string m_authorization;
    std::uint16_t m_statusCode = 0;
    std::uint32_t m_sessionNumber = 0;
    bool m_keepAlive = false;
    // The client waits for "100 Continue" before it sends the body it announced ("Expect: 100-continue").
    bool m_expectContinue = false;
    bool m_winCE = false;
    std::uint32_t m_basicSession = 0; // the session opened for this request alone by Basic credentials
    std::uint32_t m_served = 0;
    TWebOutcome m_lastOutcome = TWebOutcome::NotFound;
    // The peer's address as the sessions compare it, read from the link once (TWebClientScope).
    std::string m_clientAddress;
};

class TMessagerieHTTP : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 4; }
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

// Registers the web server's protocol (8) in the registry.
[[nodiscard]] bool RegisterWebProtocols(TProtocolRegistry& registry);
