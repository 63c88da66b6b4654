#pragma once

// Short messages through an SMS centre reached by modem, with EMI/UCP operation 30 (short message
// transfer). One message per call: the user's next event, sent as
//
//   STX "01/" <length, 5 digits> "/O/30/" <recipient> "/////////" <text in hex> "/" <checksum> ETX
//
// and committed when the centre's result says "A"; "N" fails the call, silence sends the operation again
// after 12 s, and the fourth try fails it ("End-Tenta"). A failed call commits nothing: the event is sent
// again by the next call.
//
//   TNodATARTCMessEMI_UCP (121)  a switched-line message agent whose calls carry protocol 26
//   TMessagerieEMI_UCP (26)      operations up to ETX, their checksum checked
//   TSocketEMI_UCP               the conversation (TUcpState)
//
// The data text is cut to 255 characters as the frame allows, and never inside a character's two hex
// digits; the recipient is cleared of "/" and control characters, so that it stays one field.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "telegestion/Mess_PagerLine.h"
#include "telegestion/Tele_RTC.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolEMI_UCP = 26;

// ---- the codec

// The recipient, nine slashes and the text (127 characters at most) as upper-case hex; 255 at most, an
// even number of hex digits.
std::string UcpDataText(std::string_view recipient, std::string_view message);
// The two upper-case hex digits of the sum of the bytes, modulo 256.
std::string UcpChecksum(std::string_view bytes);
// STX, "01/", length, "/O/30/", data, "/", checksum, ETX.
std::string UcpFrame(std::string_view data);
// Takes the next operation out of the input (through its ETX): the text between STX and ETX when its
// checksum holds. `bad` says that an operation was dropped for its checksum. Nothing when no ETX yet.
struct TUcpTake {
    bool whole = false; // an ETX was found and the part taken out
    std::optional<std::string> operation; // the checked operation, without its framing
    bool badChecksum = false;
};
TUcpTake UcpNextOperation(std::string& input);
// The verdict of a result operation: 'A', 'N', another character, or '\0' when it is no result.
char UcpResult(std::string_view operation);

class TNodATARTCMessEMI_UCP final : public TNodATARTCMess {
public:
    DORVAN_NOD_CLASS(TNodATARTCMessEMI_UCP);
    static constexpr std::int32_t kClassCode = 121;

    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    void StateChanged(TNodCommand kind) override;
};

enum class TUcpState : std::uint8_t {
    WaitLine = 0,
    NextMessage = 1,
    SendOperation = 2,
    WaitResult = 3,
    Done = 4,
    Failed = 5,
};
std::string_view UcpStateName(TUcpState state);

class TSocketEMI_UCP final : public TSocketPagerLine {
public:
    static constexpr int kAttemptLimit = 3;
    static constexpr std::int32_t kAnswerSeconds = 12;

    using TSocketPagerLine::TSocketPagerLine;

    TUcpState State() const { return m_state; }
    const std::string& ErrorText() const { return m_error; }
    void OnOperation(std::string_view operation);

    void Event(TTeleEvent kind) override;

private:
    TUcpState m_state = TUcpState::Failed;
    int m_failures = 0;
    std::int32_t m_deadline = 0; // seconds since start
    std::string m_message;
    std::string m_error;
};

class TMessagerieEMI_UCP final : public TMessageriePagerLine {
public:
    static constexpr std::size_t kInputMax = 1024;

    using TMessageriePagerLine::TMessageriePagerLine;

    void SendFrame(std::string_view frame);

    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

bool RegisterUcpProtocol(TProtocolRegistry& registry);
void RegisterTeleUcpClasses(TNodClassRegistry& registry);
