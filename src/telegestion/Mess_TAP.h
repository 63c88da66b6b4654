#pragma once

// Alphanumeric pagers through a TAP paging centre reached by modem. The program is the calling terminal:
// CR until the centre asks "ID=", the login ESC "PG1" and the centre's password, then one block per event
// (STX, pager identity, CR, text, CR, ETX, three checksum characters, CR), each committed on the centre's
// ACK and sent again on NAK or RS, and EOT CR at the end.
//
//   TNodATARTCMessTAP (119)  a switched-line message agent whose calls carry protocol 25
//   TMessagerieTAP (25)      lines up to CR, even parity in software unless the line carries it
//   TSocketTAP               the conversation (TTapState)
//
// Three failures in a row at any step (no "ID=" within 5 s, no login answer or no block answer within
// 12 s, a refusal) end the call with part 0 failed, which the call reports as 12 ("Refused"); the centre's
// ESC EOT ends it the same way. The password never reaches a monitor: it travels in the connection record's
// password field, which every trace masks. The texts of a block lose the bytes that frame it (STX, ETX,
// CR, ESC, EOT and the other control characters).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "telegestion/Mess_PagerLine.h"
#include "telegestion/Tele_RTC.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolTAP = 25;

namespace TAgentProp {
inline constexpr std::int32_t TapParity = 15;
inline constexpr std::int32_t TapPSW = 16;
} // namespace TAgentProp

// ---- the codec

// The three checksum characters of a block from STX through ETX: the sum of the low seven bits of every
// byte, its twelve low bits as three nibbles (most significant first) ORed with 30 hex.
std::string TapChecksum(std::string_view block);
// STX, identity, CR, text, CR (all cut to 255), ETX, checksum, CR; identity and text cleared of control
// characters.
std::string TapBlock(std::string_view pagerId, std::string_view text);
// The byte with even parity in bit 7.
std::uint8_t TapEvenParity(std::uint8_t byte);

class TNodATARTCMessTAP final : public TNodATARTCMess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodATARTCMessTAP);
    static constexpr std::int32_t kClassCode = 119;
    static constexpr std::size_t kPasswordUsed = 15;

    [[nodiscard]] bool Parity() const { return m_parity; }
    const std::string& Password() const { return m_password; }

    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    void StateChanged(TNodCommand kind) override;

protected:
    void WriteParameterRows(THTMLPage& html) override;

private:
    bool m_parity = false;
    std::string m_password;
};

enum class TTapState : std::uint8_t {
    WaitLine = 0,
    NextBlock = 1,
    SendCR = 2,
    WaitId = 3,
    SendLogin = 4,
    WaitLogin = 5,
    SendBlock = 6,
    WaitBlockAck = 7,
    Done = 8,
    Failed = 9,
};
std::string_view TapStateName(TTapState state);

class TSocketTAP final : public TSocketPagerLine {
public:
    static constexpr int kAttemptLimit = 3;

    using TSocketPagerLine::TSocketPagerLine;

    TTapState State() const { return m_state; }
    [[nodiscard]] bool SoftParity() const { return m_parityMode == 2; }
    void OnLine(std::string_view line);

    void Event(TTeleEvent kind) override;

private:
    void SendText(std::string_view bytes, std::string_view trace);
    void Failure(TTapState back);
    void Wait(TTapState state, std::int32_t seconds);

    TTapState m_state = TTapState::Failed;
    std::uint8_t m_parityMode = 2;
    int m_failures = 0;
    std::int32_t m_deadline = 0; // seconds since start
    std::string m_blockText;
};

class TMessagerieTAP final : public TMessageriePagerLine {
public:
    static constexpr std::size_t kLineMax = 1024;

    using TMessageriePagerLine::TMessageriePagerLine;

    // With even parity in software, every byte gets it; a block waits in the output until the line took it.
    void SendBytes(std::string_view bytes, bool parity);

    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;

    // The connection page: "Parity" (None, Odd, Even, Mark, Space, kept as the connection's LogOn text)
    // and "Acquire all", which marks every user's events as received up to the newest of the journal (a
    // post by a user who may write the connection).
    static void WriteConnexionSection(THTMLPage& html, TNodConnexion& connection);
    [[nodiscard]] static bool ConnexionWebCommand(THTMLPage& html, TNodConnexion& connection, int command);
    // Every user's last event raised to the newest of the journal; the number of users moved.
    static int AcquireAll();
};

bool RegisterTapProtocol(TProtocolRegistry& registry);
void RegisterTeleTapClasses(TNodClassRegistry& registry);
