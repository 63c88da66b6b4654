#pragma once

// The SMTP client: protocol 9 of the protocol registry. One socket delivers one prepared mail (TMail)
// to a mail server: greeting, EHLO with the station's identity, authentication when the server offers
// it and the station has a mail password (LOGIN, PLAIN, CRAM-MD5 or DIGEST-MD5, in that order of
// preference), MAIL FROM, one RCPT TO, DATA, the text, QUIT; the outcome is written back into the mail.
//
// The socket reads one reply line per tick and keeps one deadline per step (local-time seconds); it gets
// its mail from the owner connection's callback (the report's protocol byte 9 and the mail as its object)
// or, later, from the tele-alarm mail action that opened the connection.
//
// Safety, beyond the dialogue itself:
//   - the text is dot-stuffed on the way out and its line ends made CR LF, so that no line of a body
//     ends the mail early and no bare CR or LF lets a body smuggle commands to the server;
//   - an address holding a control character or an angle bracket is refused (mail status 6), so that
//     no address can add a command;
//   - the authentication answers never reach a monitor: they are traced as "****" by the socket, and the
//     channel's own trace of the bytes is told that the next line is a secret.
//
// The station's identity (EHLO) and mail password are the system node's "Identity" and "MailPSWD"
// (the root's child "System", properties 4 and 7).

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Buffer.h"
#include "smtp/Mail.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolSMTP = 9;

// Offered authentication mechanisms (bits of one byte).
namespace TSmtpAuth {
inline constexpr std::uint8_t Login = 2;
inline constexpr std::uint8_t Plain = 4;
inline constexpr std::uint8_t CramMd5 = 8;
inline constexpr std::uint8_t DigestMd5 = 16;
} // namespace TSmtpAuth

// States of the dialogue.
enum class TSmtpState : std::uint8_t {
    Created = 0,
    Greeting = 1,
    Ehlo = 2,
    Auth = 3,
    AuthFirst = 4,
    AuthSecond = 5,
    MailFrom = 6,
    RcptTo = 7,
    Data = 8,
    Text = 9,
    Quit = 10,
    Finished = 11,
};
// "Created", "Greeting", "Ehlo", ... "Finished".
std::string_view SmtpStateName(TSmtpState state);

class TSocketSMTP : public TSocketMono {
public:
    static constexpr std::int32_t kStepTimeOut = 120;
    static constexpr std::int32_t kQuitTimeOut = 5;
    static constexpr std::size_t kLineMax = 255;
    // What unread replies may hold: a server that never ends a line is not kept in memory.
    static constexpr std::size_t kReceiveMax = 64 * 1024;

    using TSocketMono::TSocketMono;
    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    TSmtpState State() const { return m_state; }
    std::uint8_t Offered() const { return m_offered; }
    const std::string& Challenge() const { return m_challenge; }
    std::int32_t Deadline() const { return m_deadline; }
    TMail* Mail() const { return m_mail; }

private:
    void Tick();
    void HandleReplies();
    void TakeMail();
    void SendCommand(std::string_view text);
    // An authentication answer: sent like a command, traced as "****".
    void SendSecret(std::string_view text);
    void Flush();
    [[nodiscard]] bool ReadReply(int& code, std::string& text);
    void OnReply(int code, const std::string& line, const std::string& text);
    // The mechanisms an EHLO reply line offers.
    void NoteOffered(const std::string& text);
    // A reply in the state it answers.
    void GreetingReply(int code);
    void EhloReply(int code);
    void AuthReply(int code);
    void EnvelopeReply(int code);
    void DataReply(int code);
    void Enter(TSmtpState state, std::int32_t seconds);
    void QuitStep(TMailStatus status, TStatus reason);
    void MailFromStep();
    void RecipientStep(TMailRecipient result);
    void ChooseMechanism();
    void AuthAnswer(bool first);
    void QueueText();
    std::string StationIdentity() const;
    std::string MailPassword() const;

    std::uint8_t m_offered = 0;
    std::uint8_t m_mechanism = 0; // the one chosen
    std::string m_challenge;
    std::unique_ptr<TBuffer> m_tx;
    std::unique_ptr<TBuffer> m_rx;
    TSmtpState m_state = TSmtpState::Created;
    std::int32_t m_deadline = 0;
    TMail* m_mail = nullptr;
    TStatus m_closeReason = TStatus::End;
};

class TMessagerieSMTP : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    static std::uint16_t ConnexionParamFlags() { return 3; }
};

// ---- the pieces, exposed for their tests -----------------------------------------------------------------

// The text as it goes between DATA and the final ".": every line end made CR LF (a bare CR or LF too),
// and a "." doubled at the start of every line.
std::string SmtpDotStuff(std::string_view text);
// The EHLO name: every character other than 0-9, A-Z, a-z becomes "_"; "localhost" for a station without name.
std::string SmtpHeloName(std::string_view identity);
// The answers of the mechanisms (Base64 lines).
std::string SmtpPlainAnswer(std::string_view user, std::string_view password);
// CRAM-MD5: user, a blank and the HMAC-MD5 of the decoded challenge keyed by the password, in lower-case
// hexadecimal.
std::string SmtpCramMd5Answer(std::string_view user, std::string_view password, std::string_view challenge64);
// DIGEST-MD5 (qop "auth"): the response to the server's first challenge; host names the digest-uri
// "smtp/<host>" when the challenge gives no realm.
std::string SmtpDigestMd5Answer(std::string_view user, std::string_view password, std::string_view challenge64,
    std::string_view cnonce, std::string_view host);
// HMAC-MD5 (RFC 2104) with the kernel's MD5, as 16 bytes.
std::string HmacMd5(std::string_view key, std::string_view text);

// The deadline of the text on a slow link: 2 seconds per 2000 bytes when that is more than 120 s.
std::int32_t SmtpTextTimeOut(std::size_t bytes, bool slowLink);

// Registers the SMTP client (9).
[[nodiscard]] bool RegisterSmtpProtocol(TProtocolRegistry& registry);
