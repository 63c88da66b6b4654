#pragma once

// The HTTP client: protocol 28 of the protocol registry ("HTTP Customer"). One socket sends one request
// to another web server and collects the status code, headers and body of the answer. The client does
// not decide what to ask: the owner of the connection (its user callback) is told of numbered steps and
// supplies the request piece by piece, and hears of progress and of the answer the same way:
//   step 1  the owner writes the method (report Byte1: 1 POST, else GET) and the target (report Text;
//           for a POST the rest of the request line as it stands, protocol and CR LF included);
//   step 2  the owner may write an authorisation value (report Text);
//   step 3  the owner may append header lines to Exchange()->RequestHeaders;
//   step 4  the owner may fill Exchange()->RequestBody (a Content-Length header is then added);
//   step 5  body bytes arrived: Exchange()->Received;
//   step 6  the answer is complete or refused: StatusCode, ResponseHeaders, ResponseBody.
// The report's Object points to the socket's THttpExchange during every step, Byte2 holds the step and
// Byte1 the socket's phase (THttpCustomerPhase: 1 building, 2 request built, 3 request sent) after step 1. The buffers
// belong to the socket and go when it closes: the owner copies what it keeps during step 6.
//
// Answers are delimited by Content-Length only (no chunked coding, no end by close: such a body is
// delivered empty). A socket closes by itself with End once the answer is complete, with Time-Out when
// the headers do not come within 30 s of the request or the body stalls 20 s, with Error Param when the
// owner gave no target, with the send's status when sending failed.
//
// Safety: the request carries a Host header (the connection's destination) unless the owner wrote one;
// control characters of the target are percent-coded and those of the authorisation value dropped, so
// that nothing the owner passes along can add a header line; answer headers are capped at kHeadMax and
// bodies at kBodyMax (an answer that announces more closes with TooBig).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolHTTPCustomer = 28;

// The socket's phases, in their order; the owner reads the number in the report's Byte1.
enum class THttpCustomerPhase : std::uint8_t {
    New = 0,
    Building = 1, // steps 1 to 4: the owner writes the request
    Built = 2,
    Sent = 3, // the answer is awaited (THttpResponseState)
};
// "New", "Building", "Built", "Sent".
std::string_view HttpCustomerPhaseName(THttpCustomerPhase phase);

enum class THttpResponseState : std::uint8_t {
    None = 0,
    WaitingHeaders = 1,
    ReceivingBody = 2,
    Complete = 3,
};
// "None", "WaitingHeaders", "ReceivingBody", "Complete".
std::string_view HttpResponseStateName(THttpResponseState state);

// What a request and its answer hold (the protocol's part of the socket report).
class THttpExchange : public TObject {
public:
    std::unique_ptr<TBuffer> RequestHeaders;
    std::unique_ptr<TBuffer> RequestBody;
    std::unique_ptr<TBuffer> ResponseHeaders;
    std::unique_ptr<TBuffer> ResponseBody;
    std::int32_t StatusCode = 0;
    std::int32_t ContentLength = 0;
    std::int32_t Received = 0;
    THttpResponseState ResponseState = THttpResponseState::None;
};

class TSocketHTTPCustomer : public TSocketMono {
public:
    static constexpr std::int32_t kHeadTimeOut = 30;
    static constexpr std::int32_t kBodyTimeOut = 20;
    static constexpr std::size_t kHeadMax = 64 * 1024;
    static constexpr std::size_t kBodyMax = 16 * 1024 * 1024;
    static constexpr std::uint8_t kMethodPost = 1;

    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    THttpExchange& Exchange() { return m_exchange; }
    THttpCustomerPhase Phase() const { return m_phase; }

private:
    void Tick();
    void Build();
    void SendRequest();
    void Enter(THttpCustomerPhase phase);
    void AwaitAnswer();
    // The bytes of the answer's head (false when they pass the cap or memory runs out) and of its body.
    [[nodiscard]] bool ReceiveHead(TBuffer& buffer);
    void ReceiveBody(TBuffer& buffer);
    void Notify(std::uint8_t step);
    void Complete();
    std::string HostHeader() const;

    THttpExchange m_exchange;
    THttpCustomerPhase m_phase = THttpCustomerPhase::New;
    std::int32_t m_deadline = 0;
    std::size_t m_lastBodySize = 0;
};

class TMessagerieHTTPCustomer : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 2; }
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

// The value of a header of an answer's head: lines end at CR, control characters dropped, the search
// stops at the first empty line; the name before the first colon compared ignoring ASCII case; the
// value is the first blank-separated word after the colon. False when absent.
[[nodiscard]] bool HttpHeaderWord(const TBuffer& head, std::string_view name, std::string& value);
// A GET target as sent: blanks as %20, control characters percent-coded, everything else as it stands.
std::string HttpCustomerTarget(std::string_view target);

// Registers the HTTP client (28).
[[nodiscard]] bool RegisterHttpCustomerProtocol(TProtocolRegistry& registry);
