#pragma once

// The POP3 client resource: a script driver (comm/Ress_ScriptDriver.h) whose conversation is a built-in
// POP3 client (RFC 1939).
//
//   TNodRessScriptPOP3    (334) every Tempo seconds (or at once on Manual) it opens its connection, logs
//                         in, and fetches the messages one by one; an accepted message is shown (RxAdd,
//                         Subject, RxDate, RxInfo, RxReady) and kept alive on the server with NOOP until
//                         the application sets Ack; then it is deleted.
//
// Safety of the POP3 client: only messages it has accepted are deleted from the server (a refused one
// stays for another reader); the Filter is a list of addresses (separated by blanks, commas or
// semicolons) that the sender must equal, ignoring case, and an empty Filter accepts nothing; a message
// is collected up to kMessageMax bytes (a larger one is skipped, left on the server) and dot-unstuffed;
// the password never reaches a monitor (the monitors mask "PASS"); a reply split over several receptions
// is read once its line is complete; while a shown message waits for Ack, NOOP goes at most every
// kNoopInterval seconds.

#include "comm/Ress_ScriptDriver.h"
#include "kernel/K2Buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TNodClassRegistry;

namespace TPop3Prop {
inline constexpr std::int32_t Login = 38;
inline constexpr std::int32_t PSW = 39;
inline constexpr std::int32_t Filter = 40;
inline constexpr std::int32_t Tempo = 41;
inline constexpr std::int32_t Ack = 42;
inline constexpr std::int32_t Manual = 43;
inline constexpr std::int32_t RxReady = 45;
inline constexpr std::int32_t RxAdd = 46;
inline constexpr std::int32_t Subject = 47;
inline constexpr std::int32_t RxInfo = 48;
inline constexpr std::int32_t RxDate = 49;
inline constexpr std::int32_t RxCount = 50;
} // namespace TPop3Prop

// Steps of the POP3 exchange, in their order: a command is sent at the script driver's next transmission
// (Send...), its reply awaited (User, Pass, ...), a good reply moves on at the next transmission (...Ok).
enum class TPop3Step : std::uint8_t {
    Greeting,
    GreetingOk,
    SendUser,
    User,
    UserOk,
    SendPass,
    Pass,
    PassOk,
    SendStat,
    Stat,
    NextMessage,
    SendRetr,
    Retr,
    Accepted,
    Refused,
    SendDele,
    Dele,
    Advance,
    SendNoop,
    Noop,
    WaitAck,
    SendQuit,
    Failed,
    End,
};
// "Greeting", "GreetingOk", ...
std::string_view Pop3StepName(TPop3Step step);

class TNodRessScriptPOP3 : public TNodRessScriptDriver {
public:
    static constexpr std::size_t kMessageMax = 1024 * 1024;
    static constexpr std::int32_t kNoopInterval = 10;
    static constexpr std::int32_t kCountMax = 2000000000;

    DORVAN_NOD_CLASS_PROPS(TNodRessScriptPOP3);

    void StateChanged(TNodCommand kind) override;

    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;
    [[nodiscard]] bool GetTxBuffer(TBuffer*& out) override;

    TPop3Step Step() const { return m_step; }
    std::uint8_t Current() const { return m_current; }
    std::uint8_t Count() const { return m_count; }
    [[nodiscard]] bool RxReady() const { return m_rxReady; }
    const std::string& RxAdd() const { return m_rxAdd; }
    const std::string& Subject() const { return m_subject; }
    const std::string& RxDate() const { return m_rxDate; }
    const TBuffer& RxInfo() const { return m_rxInfo; }
    std::int32_t Tempo() const { return m_tempo; }

protected:
    void Process() override;
    std::string StatusText() override;
    void WriteStatusRows(THTMLPage& html) override;
    void WriteParameterRows(THTMLPage& html) override;
    // The password box comes back empty when left alone: an empty one keeps the password.
    void ApplyPost(THTMLPage& html) override;

private:
    void WriteTempo(std::int32_t id, const QodValue& value);
    void WriteRxCount(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool ReadRxInfo(QodValue& value);
    void Command(std::string_view text);
    void ReplyOf(const std::string& line);
    void Collect(std::string_view block);
    [[nodiscard]] bool Accept();
    void ClearShown();
    std::string InputText(std::int32_t id);
    [[nodiscard]] bool InputBool(std::int32_t id);
    void SetInputBool(std::int32_t id, bool on);

    TPop3Step m_step = TPop3Step::End;
    std::uint8_t m_current = 0;
    std::uint8_t m_count = 0;
    std::int32_t m_deadline = 0;
    std::int32_t m_tempo = 60;
    std::int32_t m_noopAt = 0;
    bool m_rxReady = false;
    std::string m_rxAdd;
    std::string m_subject;
    std::string m_rxDate;
    std::int32_t m_rxCount = 0;
    TBuffer m_rxInfo;
    std::string m_line; // a reply line not complete yet
    bool m_tooBig = false;
    std::size_t m_collected = 0;
    std::string m_tail; // the last bytes of the message, to see its end past the cap
};

// The sender of a message as the POP3 resource reads it: the text after "From:" to the line end, and
// within it the part between "<" and ">" when there is one.
std::string Pop3Sender(std::string_view message);
// Whether the sender equals one of the addresses of the filter (blanks, commas or semicolons between
// them), ignoring case; an empty filter or an empty sender never matches.
[[nodiscard]] bool Pop3FilterAccepts(std::string_view filter, std::string_view sender);
// The body of a complete message (the text after the first empty line, without the final "." line),
// dot-unstuffed; the whole text when there is no empty line.
std::string Pop3Body(std::string_view message);

void RegisterPop3Classes(TNodClassRegistry& registry);
