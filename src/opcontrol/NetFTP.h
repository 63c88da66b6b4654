#pragma once

#include "opcontrol/NetTCP.h"
#include "platform/loop/EventLoop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The control's FTP client (protocol 10, client mode). It logs in with USER and PASS (the record's login and
// password), then asks its owner for one command at every step, sends it, and tells the owner how the reply
// went at the next step. Transfers are active: PORT opens a data port on the address the control link uses,
// and that port takes a link only from the address of the server the control link reached. RETR and LIST
// fill the connection's "TmpData"; STOR sends it.
//
// Bounded: a reply line above kLineCap or a reply above kReplyCap, and "TmpData" above kDataCap, end the
// session; a server silent for kTimeOutMs (on the control link and the data link alike) ends it with 13. The
// login and the password never reach a trace.
namespace corvane {

inline constexpr std::uint8_t kProtocolFTP = 10;

// The port a client connects to when the record names none: 80 for HTTP, 21 for FTP.
[[nodiscard]] std::uint16_t ClientPortOrDefault(std::uint16_t port, int protocolId);

// One whole reply: its code and its lines (the last line's text for a multi-line reply too).
struct TFtpReply {
    int code = 0;
    std::string text; // every line, joined by "\n"
};

// Reads replies as they arrive, whole lines only; a multi-line reply ("123-" ... "123 ") is one reply.
class TFtpReplyReader {
public:
    static constexpr std::size_t kLineCap = 4096;
    static constexpr std::size_t kReplyCap = 64 * 1024;

    // Takes the bytes; false when the peer broke the bounds or sent a line that is not a reply.
    bool Feed(std::string_view bytes);
    // The oldest whole reply not yet taken (the replies of one Feed are bounded by what it was given).
    [[nodiscard]] bool HasReply() const { return !m_replies.empty(); }
    TFtpReply Take();

private:
    bool Line(std::string_view line);

    std::string m_partial;
    std::deque<TFtpReply> m_replies;
    TFtpReply m_open; // a multi-line reply under way
    bool m_inMulti = false;
    bool m_failed = false;
};

enum class TFtpCommand : std::uint16_t {
    Nothing = 0,
    CWD = 1,
    TYPE = 2,
    SIZE = 3,
    PORT = 4,
    REST = 5,
    RETR = 6,
    STOR = 7,
    LIST = 8,
    QUIT = 9, // end of the session
};

// What the owner is given at every step, and what it writes back.
struct TFtpStep {
    std::uint8_t result = 0; // of the last command: 0 success, 1 fatal, other values failure
    std::uint16_t step = 0; // the owner's
    TFtpCommand command = TFtpCommand::Nothing; // the owner writes the next one
    std::string argument;
    std::string sizeArgument; // SIZE answers the size here
    std::string dataNode = "TmpData"; // what RETR and LIST fill and STOR reads
};

class TFtpClient {
public:
    static constexpr int kTimeOutMs = 60000;
    static constexpr std::size_t kDataCap = 64 * 1024 * 1024;
    // Steps of "nothing" in a row before the session is taken as stuck and ended.
    static constexpr int kMaxIdleSteps = 1000;

    struct TEvents {
        std::function<void()> onOpened; // the control link is up (kind 1)
        std::function<void(TFtpStep&)> onStep; // kind 3: read the result, write the next command
        std::function<void(int reason)> onClosed; // kind 0: 3 End after QUIT, else the failure
    };

    explicit TFtpClient(TNetTCP& network);
    ~TFtpClient(); // a session under way ends without its callback
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Opens the control link to the record's address and port (21 when 0). 2 (Wait) once under way, 5
    // (Busy) during a session, else the status of the failed opening (no callback then).
    int Start(const TParamRecord& record, TEvents events);
    void Abort(int reason = 17);
    [[nodiscard]] bool Busy() const { return m_control != nullptr; }

    // The connection's "TmpData".
    [[nodiscard]] std::string& TmpData() { return m_tmpData; }
    // The dialogue as a trace shows it (the last lines; login and password masked).
    [[nodiscard]] const std::deque<std::string>& Trace() const { return m_trace; }

private:
    enum class TPhase : std::uint8_t {
        Greeting,
        User,
        Pass,
        Ready, // waiting for the reply of the owner's command
        Transfer, // RETR, LIST or STOR under way
        Quit,
    };

    void OnControl(std::vector<std::uint8_t>& bytes);
    void OnReply(const TFtpReply& reply);
    void NextStep(std::uint8_t result);
    void SendCommand(std::string_view line, std::string_view shown = {});
    bool OpenDataPort();
    void CloseData();
    void TransferDone();
    void Pump();
    void End(int reason);
    void Touch();
    void AddTrace(std::string line);

    TNetTCP& m_network;
    TCvTCP* m_control = nullptr;
    TCvTCP* m_listener = nullptr;
    TCvTCP* m_data = nullptr;
    TParamRecord m_record;
    TEvents m_events;
    TFtpReplyReader m_reader;
    TFtpStep m_step;
    TPhase m_phase = TPhase::Greeting;
    TFtpCommand m_pending = TFtpCommand::Nothing;
    TAddr m_server = 0;
    bool m_dataEnded = false;
    bool m_replyDone = false;
    bool m_replyFailed = false;
    bool m_storSent = false;
    bool m_ending = false;
    std::string m_tmpData;
    std::deque<std::string> m_trace;
    std::int64_t m_deadlineMs = 0;
    TTimerId m_pump {};
    bool m_hasPump = false;
};

} // namespace corvane
