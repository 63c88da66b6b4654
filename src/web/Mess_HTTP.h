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
// Limits: a request head may hold at most kHttpHeadMax bytes and a body at most kHttpBodyMax; a
// connection that exceeds either is closed (status TooBig). Methods GET, HEAD and POST with HTTP/1.0 or
// HTTP/1.1 are served; anything else gets "HTTP/1.1 501 Not Implemented" and the connection closes.
// Pages are Windows-1252: the Content-Type of text answers says so.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "html/HTMLBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolHTTP = 8;
inline constexpr std::int32_t kHttpReceiveTimeOut = 30;
inline constexpr std::size_t kHttpHeadMax = 16 * 1024;
inline constexpr std::size_t kHttpBodyMax = 4 * 1024 * 1024;

// The status text of a code: "200 Ok", "304 Not Modified", ...; the decimal number alone for a code
// without text.
std::string HttpStatusText(int code);

// The request context of one connection: a response builder whose contents the server also reads and
// sends as bytes.
class THTTPRequest final : public THTMLBuffer {
public:
    TBuffer& Contents() { return *this; }
    void SetExpires(std::int32_t time) { m_expiryTime = time; }
    void SetContentKindRaw(std::uint8_t kind) { m_contentKind = kind; }
};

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
    TStatus OnReceive(TBuffer& buffer) override;

    // Bytes of the connection: appended to the request (or kept for the next request while an answer is
    // being sent); false when memory runs out.
    bool Append(std::string_view bytes);
    // One step of the state machine.
    void Process();
    void Reset();

    TState State() const { return m_state; }
    TMethod Method() const { return m_method; }
    std::uint8_t Version() const { return m_version; }
    bool KeepAlive() const { return m_keepAlive; }
    std::uint16_t StatusCode() const { return m_statusCode; }
    std::uint32_t SessionNumber() const { return m_sessionNumber; }
    std::uint32_t ContentLength() const { return m_contentLength; }
    const std::string& Authorization() const { return m_authorization; }
    std::int32_t IfModifiedSince() const { return m_ifModifiedSince; }
    THTTPRequest* Request() const { return m_request.get(); }
    std::uint32_t RequestsServed() const { return m_served; }

private:
    bool ReceiveTimedOut();
    // Parses a complete head; false when the request is refused (the 501 answer is set).
    bool ParseHead(const std::string& head);
    void ParseHeaderLine(std::string_view line);
    void RefuseRequest();
    void BuildAnswer();
    void RenderPage();
    void WriteNotFound();
    TNod* ResolveNode(TNod* base, std::string& nodePath, bool explore, bool pocketPC);
    void ApplyLogOff();
    void ApplyScreenFlags(bool pocketPC);
    TStatus SendPending();
    std::uint16_t ConnectionPort() const;

    bool m_busy = false;
    std::unique_ptr<TBuffer> m_head;
    std::unique_ptr<THTTPRequest> m_request;
    std::unique_ptr<TBuffer> m_next; // bytes of a following request that came during an answer
    std::int32_t m_receiveDeadline = 0;
    std::uint32_t m_lastSize = 0;
    TState m_state = TState::HeadAwaited;
    TMethod m_method = TMethod::None;
    std::uint8_t m_version = 0;
    std::int32_t m_ifModifiedSince = 0;
    std::string m_contentEncoding;
    std::uint32_t m_contentLength = 0;
    std::string m_authorization;
    std::uint16_t m_statusCode = 0;
    std::uint32_t m_sessionNumber = 0;
    bool m_keepAlive = false;
    bool m_winCE = false;
    std::uint32_t m_basicSession = 0; // the session opened for this request alone by Basic credentials
    std::uint32_t m_served = 0;
};

class TMessagerieHTTP : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 4; }
    TStatus Receive(TBuffer& buffer) override;
};

// Registers the web server's protocol (8) in the registry.
bool RegisterWebProtocols(TProtocolRegistry& registry);
