#pragma once

// Scripted connection resources: nodes that hold a line's conversation without a protocol of their own in
// code. The line side is the "Script Driver" protocol (5, comm/Mess_Terminal.h): its socket finds the
// resource among its connection's subscribers (the resource's "Connexion" alias is one) and calls the
// resource's two exchange operations, OnReceive for what arrived and GetTxBuffer for what to send.
//
//   TNodRessScript        (306) the script resource: its child 32 "Script" is the script task, a node of the
//                         function layer that this layer reaches only through TScriptTaskPort (the class
//                         is handed in by SetTaskClass when the program registers its classes). Once the
//                         program has been up 5 s, the resource runs one slice of the task per cycle.
//   TNodRessScriptDriver  (312) couples the script to a connection of protocol 5 through two buffers:
//                         RxBuffer takes what the line receives (RxStrip 1 keeps only TAB, CR and bytes
//                         from 32 up), TxBuffer holds what the line must send. Without a script task the
//                         driver has nothing to say and ends the conversation at once. When the script
//                         asks to end it, what it queued before still goes out first.
//   TNodRessScriptPOP3    (334) a driver whose conversation is a built-in POP3 client (RFC 1939): every
//                         Tempo seconds (or at once on Manual) it opens its connection, logs in, and
//                         fetches the messages one by one; an accepted message is shown (RxAdd, Subject,
//                         RxDate, RxInfo, RxReady) and kept alive on the server with NOOP until the
//                         application sets Ack; then it is deleted.
//
// These classes stand where the resource base will be: they derive from the folder node until the
// resource layer exists, and their class codes, property IDs and names are already the resources' own.
//
// Safety of the POP3 client: only messages it has accepted are deleted from the server (a refused one
// stays for another reader); the Filter is a list of addresses (separated by blanks, commas or
// semicolons) that the sender must equal, ignoring case, and an empty Filter accepts nothing; a message
// is collected up to kMessageMax bytes (a larger one is skipped, left on the server) and dot-unstuffed;
// the password never reaches a monitor (the monitors mask "PASS"); a reply split over several receptions
// is read once its line is complete; while a shown message waits for Ack, NOOP goes at most every
// kNoopInterval seconds.

#include "comm/Mess_Terminal.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodConnexion;

// Store texts of the classes.
constexpr int kTextScriptCaption = 76000; // "Script"
constexpr int kTextScriptDriverCaption = 76100; // "Script Driver"
constexpr int kTextScriptPOP3Caption = 76200; // "POP3 management script"
constexpr int kTextScriptConnexion = 76600; // "Script Connexion"
constexpr int kTextScriptButton = 2421600; // "Script..."

namespace TScriptProp {
inline constexpr std::int32_t Script = 32;
inline constexpr std::int32_t Connexion = 33;
inline constexpr std::int32_t RxSize = 34;
inline constexpr std::int32_t TxSize = 35;
inline constexpr std::int32_t RxStrip = 36;
} // namespace TScriptProp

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

// What a script resource needs of its script task. The task node implements it; the resource never
// owns the buffers it hands over longer than it keeps them (it hands nil ones before freeing them).
class TScriptTaskPort {
public:
    virtual ~TScriptTaskPort() = default;
    // Adds option flags (a script driver adds kScriptTaskLineOption: its script may use the line).
    virtual void AddOptions(std::uint8_t flags) = 0;
    // The line: the terminator code of received lines and the two buffers (nil: no line).
    virtual void SetLink(char terminator, TBuffer* rxBuffer, TBuffer* txBuffer) = 0;
    virtual void SetLinkActive(bool on) = 0;
    // Reads and clears the script's request to end the conversation.
    virtual bool TakeEndRequest() = 0;
    // Runs one time slice of the task's script.
    virtual void RunSlice() = 0;
};

inline constexpr std::uint8_t kScriptTaskLineOption = 0x10;

class TNodRessScript : public TNodFolder {
public:
    static constexpr std::int32_t kStartDelay = 5; // seconds of uptime before the first slice
    static constexpr std::uint16_t kCycleMs = 100;

    DORVAN_NOD_CLASS_PROPS(TNodRessScript);

    void StateChanged(TNodCommand kind) override;
    // The status and, from level 3, the "Script..." button that opens the task's page.
    void WriteHTMLPage() override;

    // The class of the script tasks, set once by the program when it registers its classes (nil: the
    // resources are made without a task, as in the tests of this layer).
    static void SetTaskClass(const TNodClass* cls);
    static const TNodClass* TaskClass();

    // The line carried an exchange in the last 3 s (handed on to the task).
    bool LinkActive() const { return m_linkActive; }
    void SetLinkActive(bool on);
    void RequestEnd() { m_endRequest = true; }
    // Reads and clears the end request (the resource's own or the script's).
    bool TakeEndRequest();
    TScriptTaskPort* Task();
    TNod* TaskNod() { return ChildById(TScriptProp::Script); }
    bool HasScriptTask() { return Task() != nullptr; }

protected:
    // Writes the tool bar's "Script..." button (level 3 and more).
    void WriteScriptButton();

private:
    static const TNodClass& TaskClassOrNone();
    bool m_linkActive = false;
    bool m_endRequest = false;
    MsTimer m_cycle = kMsTimerStopped;
};

class TNodRessScriptDriver : public TNodRessScript, public TScriptDriverPort {
public:
    static constexpr std::int32_t kSizeMin = 100;
    static constexpr std::int32_t kSizeMax = 16777216;
    static constexpr std::int32_t kActiveSeconds = 3;

    DORVAN_NOD_CLASS_PROPS(TNodRessScriptDriver);

    void StateChanged(TNodCommand kind) override;

    TStatus OnReceive(TBuffer& buffer) override;
    bool GetTxBuffer(TBuffer*& out) override;
    // Tab 0 the status, tab 1 (level 3 and more) the parameters; POSTs write what the user may write.
    void WriteHTMLPage() override;

    TBuffer* RxBuffer() const { return m_rx.get(); }
    TBuffer* TxBuffer() const { return m_tx.get(); }
    std::int32_t RxSize() const { return m_rxSize; }
    std::int32_t TxSize() const { return m_txSize; }
    bool RxStrip() const { return m_rxStrip; }
    std::int32_t LastActivity() const { return m_lastActivity; }
    // The connection the "Connexion" alias points to; nil when none.
    TNodConnexion* Connexion();

protected:
    // Each cycle (the node's tick).
    virtual void Process();
    void StampActivity();
    void MakeBuffers();
    // The resource's state as the status tab shows it.
    virtual std::string StatusText();
    // The rows of each tab after the driver's own.
    virtual void WriteStatusRows() { }
    virtual void WriteParameterRows() { }
    // Applies the page's posted fields.
    virtual void ApplyPost();

private:
    std::int8_t RxStripNumber() const { return m_rxStrip ? 1 : 0; }
    // RxSize, TxSize and RxStrip: the buffers are made again at once.
    void WriteBufferSetting(std::int32_t id, const QodValue& value);
    std::unique_ptr<TBuffer> m_rx;
    std::unique_ptr<TBuffer> m_tx;
    std::int32_t m_rxSize = 1000;
    std::int32_t m_txSize = 200;
    bool m_rxStrip = false;
    std::int32_t m_lastActivity = -1000;
    std::int32_t m_endAskedAt = -1; // uptime of an end request waiting for the queued text to go (-1: none)
};

// Steps of the POP3 exchange.
namespace TPop3Step {
inline constexpr std::uint8_t Greeting = 0;
inline constexpr std::uint8_t SendUser = 2;
inline constexpr std::uint8_t User = 3;
inline constexpr std::uint8_t SendPass = 5;
inline constexpr std::uint8_t Pass = 6;
inline constexpr std::uint8_t SendStat = 8;
inline constexpr std::uint8_t Stat = 9;
inline constexpr std::uint8_t NextMessage = 10;
inline constexpr std::uint8_t SendRetr = 12;
inline constexpr std::uint8_t Retr = 13;
inline constexpr std::uint8_t Accepted = 14;
inline constexpr std::uint8_t Refused = 15;
inline constexpr std::uint8_t SendDele = 17;
inline constexpr std::uint8_t Dele = 18;
inline constexpr std::uint8_t Advance = 19;
inline constexpr std::uint8_t SendNoop = 20;
inline constexpr std::uint8_t Noop = 21;
inline constexpr std::uint8_t WaitAck = 22;
inline constexpr std::uint8_t SendQuit = 23;
inline constexpr std::uint8_t Failed = 24;
inline constexpr std::uint8_t End = 25;
} // namespace TPop3Step

class TNodRessScriptPOP3 : public TNodRessScriptDriver {
public:
    static constexpr std::size_t kMessageMax = 1024 * 1024;
    static constexpr std::int32_t kNoopInterval = 10;
    static constexpr std::int32_t kCountMax = 2000000000;

    DORVAN_NOD_CLASS_PROPS(TNodRessScriptPOP3);

    void StateChanged(TNodCommand kind) override;

    TStatus OnReceive(TBuffer& buffer) override;
    bool GetTxBuffer(TBuffer*& out) override;

    std::uint8_t Step() const { return m_step; }
    std::uint8_t Current() const { return m_current; }
    std::uint8_t Count() const { return m_count; }
    bool RxReady() const { return m_rxReady; }
    const std::string& RxAdd() const { return m_rxAdd; }
    const std::string& Subject() const { return m_subject; }
    const std::string& RxDate() const { return m_rxDate; }
    const TBuffer& RxInfo() const { return m_rxInfo; }
    std::int32_t Tempo() const { return m_tempo; }

protected:
    void Process() override;
    std::string StatusText() override;
    void WriteStatusRows() override;
    void WriteParameterRows() override;
    // The password box comes back empty when left alone: an empty one keeps the password.
    void ApplyPost() override;

private:
    void WriteTempo(std::int32_t id, const QodValue& value);
    void WriteRxCount(std::int32_t id, const QodValue& value);
    bool ReadRxInfo(QodValue& value);
    void Command(std::string_view text);
    void ReplyOf(const std::string& line);
    void Collect(std::string_view block);
    bool Accept();
    void ClearShown();
    std::string InputText(std::int32_t id);
    bool InputBool(std::int32_t id);
    void SetInputBool(std::int32_t id, bool on);

    std::uint8_t m_step = TPop3Step::End;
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
bool Pop3FilterAccepts(std::string_view filter, std::string_view sender);
// The body of a complete message (the text after the first empty line, without the final "." line),
// dot-unstuffed; the whole text when there is no empty line.
std::string Pop3Body(std::string_view message);

void RegisterScriptClasses(TNodClassRegistry& registry);
