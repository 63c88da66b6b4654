#pragma once

// Pagers through a paging system that speaks ESPA 4.4.4 on a serial or modem connection.
//
//   TNodAgentTAESPA (122)  a tele-alarm agent: one action per user and pending event
//   TATActionTAESPA        opens the agent's connection with its own number in the connection record, and
//                          ends when the handler has had the call record acknowledged (Transmitted), then
//                          raises the user's last-event ids to the event it carried
//   TMessagerieESPA (23)   the handler: splits what the paging system sends into units (control bytes and
//                          framed records), frames the call records (SOH, record, ETX, BCC)
//   TSocketESPA            the exchange: the selection "1<ENQ>2<ENQ>", one call-to-pager record, EOT
//
// A failure (a NAK, or 12 s without an answer) sends the selection or the record again; the third one in a
// row ends the action: 8 after a NAK, 13 after a silence. A connection that cannot be opened gives 9. After
// 9 or 13 the action waits DelayTenta and opens the connection again while its attempts last. Every wait
// runs on the seconds-since-start counter, so that a change of the wall clock never cuts or stretches it.
//
// The call address and the message text never carry the separators of the record: control characters and
// "|" are taken out of them before the six fields are joined, so that a text cannot end its field early nor
// shift the beep coding, the call type or the priority.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Buffer.h"
#include "telegestion/Mess_PagerLine.h"
#include "telegestion/Tele_Alarm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolESPA = 23;

namespace TAgentProp {
inline constexpr std::int32_t EspaInfoBeep = 13;
inline constexpr std::int32_t EspaCall = 14;
inline constexpr std::int32_t EspaSendCount = 15;
inline constexpr std::int32_t EspaPriority = 16;
inline constexpr std::int32_t EspaHyperText = 17;
inline constexpr std::int32_t EspaCnx = 18;
} // namespace TAgentProp

// The text with the control characters (below 20 hex, and 7F) taken out, and the characters of `also`;
// TAB and LF become a blank. Used for what a framed protocol carries inside its records.
std::string FramedText(std::string_view text, std::string_view also = {});

// ---- the codec

namespace EspaByte {
inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char RS = 0x1E;
inline constexpr char US = 0x1F;
} // namespace EspaByte

// The selection of the paging system: "1" ENQ "2" ENQ.
inline constexpr std::string_view kEspaSelection { "1\x05"
                                                   "2\x05",
    4 };

// The message of an action: six fields joined by "|" (call address, text, beep coding, call type,
// transmissions, priority), at most 255 characters; address and text cleared of "|" and control characters.
std::string EspaMessage(std::string_view address, std::string_view text, int beep, int call, int count, int priority);
// The call record of a message: "1", STX, then for each field k "k" US text, RS between fields; 255 at most.
std::string EspaCallRecord(std::string_view message);
// XOR of the bytes.
std::uint8_t EspaBcc(std::string_view bytes);
// SOH, the record, ETX, the BCC of the record and ETX.
std::string EspaFrame(std::string_view record);

// One unit of what the paging system sent.
struct TEspaUnit {
    enum class TKind : std::uint8_t {
        Record,
        Control
    };
    TKind kind = TKind::Control;
    std::string bytes; // a record without SOH, ETX and BCC; a control unit through its terminator
};
// Takes the next unit out of the input: a framed record (ETX and one more byte present) whose BCC matches,
// or the bytes through the first ENQ, else EOT, ACK, NAK. A record without SOH or with a bad BCC is
// dropped and the search goes on. Nothing (input kept) when no unit is whole yet.
std::optional<TEspaUnit> EspaNextUnit(std::string& input);
// A unit that refuses: its first byte is NAK, or its second one is.
[[nodiscard]] bool EspaIsNak(std::string_view unit);
// The paging system's reason of a NAK unit ("Erreur de transmission", "Busy", "Message invalide"), empty
// when its first character is none of "1", "2", "3".
std::string_view EspaNakReason(std::string_view unit);

// ---- the agent and its action

class TNodAgentTAESPA final : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTAESPA);
    static constexpr std::int32_t kClassCode = 122;
    static constexpr int kFormatPage = 4;

    std::int16_t InfoBeep() const { return m_infoBeep; }
    std::int16_t Call() const { return m_call; }
    std::int16_t SendCount() const { return m_sendCount; }
    std::int16_t Priority() const { return m_priority; }
    const std::string& HyperText() const { return m_hyperText; }
    // The connection at the end of Cnx; nil when unset or not a connection.
    class TNodConnexion* Connexion();

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    TProtocolSet GetActionKinds() const override { return TProtocolSet { kProtocolESPA }; }
    void WriteMenuLinks(THTMLPage& html) override;
    void WritePageBody(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

private:
    std::int16_t m_infoBeep = 1;
    std::int16_t m_call = 1;
    std::int16_t m_sendCount = 1;
    std::int16_t m_priority = 1;
    std::string m_hyperText;
};

class TATActionTAESPA final : public TATAction {
public:
    ~TATActionTAESPA() override;

    std::int32_t EventId() const { return m_eventId; }
    // The message for the protocol: empty unless the action is in WaitCall or Init; else the action enters
    // Init and, with the user's next event, the six fields of that event. A target that is not a user fails
    // the action with 8.
    std::string MessageText();

    void ActionStep() override;
    void StartPhase() override;
    std::string GetStatusText() const override;

protected:
    void Release() override;

private:
    TNodAgentTAESPA* EspaAgent() const;
    void Open();
    void ReleaseConnexion();

    std::int32_t m_eventId = 0;
    class TNodConnexion* m_connexion = nullptr; // the connection this action opened (watched)

    class TCnxWatch : public TNodSubscriber {
    public:
        explicit TCnxWatch(TATActionTAESPA& owner)
            : m_owner(owner)
        { }
        void NodNotify(TNod& node, TNodReason reason) override;

    private:
        TATActionTAESPA& m_owner;
    };
    TCnxWatch m_watch { *this };
};

// ---- the handler and its socket

enum class TEspaState : std::uint8_t {
    Started = 1,
    Idle = 2,
    EndOfTransfer = 4,
    SendData = 5,
    SelectionSent = 6,
    DataSent = 7,
};
std::string_view EspaStateName(TEspaState state);

class TSocketESPA final : public TSocketMono {
public:
    static constexpr int kAttemptLimit = 3;
    static constexpr std::int32_t kAnswerSeconds = 12;

    using TSocketMono::TSocketMono;

    TEspaState State() const { return m_state; }
    int Failures() const { return m_failures; }
    // The answer deadline moves 2 s later with every received buffer.
    void DelayAnswer(std::int32_t seconds) { m_deadline += seconds; }
    void OnUnit(const TEspaUnit& unit);

    void Event(TTeleEvent kind) override;

private:
    TATActionTAESPA* Action() const;
    void Wait(TEspaState state);
    void Failure(bool nak);
    void SendBare(std::string_view bytes, std::string_view trace);
    void SendRecord();

    TEspaState m_state = TEspaState::Started;
    int m_failures = 0;
    std::int32_t m_deadline = 0; // seconds since start
    std::string m_message;
};

class TMessagerieESPA final : public TMessageriePagerLine {
public:
    // What the handler keeps of a paging system that never ends a unit.
    static constexpr std::size_t kInputMax = 2048;

    using TMessageriePagerLine::TMessageriePagerLine;

    // Frames the record into the output when it is empty, and hands it to the channel.
    void SendFrame(std::string_view record);

    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

bool RegisterEspaProtocol(TProtocolRegistry& registry);
void RegisterTeleEspaClasses(TNodClassRegistry& registry);
