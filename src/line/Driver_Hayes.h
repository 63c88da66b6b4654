#pragma once

// The Hayes modem driver: the first line sub-protocol of a modem network. It resets the modem (escape,
// hang-up, ATZ), initialises it (echo off, verbose answers, error codes, SIM PIN, model and release,
// the network's own "Init" commands), sets GSM modems to PDU mode, the SMS service centre and GPRS,
// then keeps the modem under a watchdog command while it answers incoming calls, dials the numbers it is
// given, sends the short messages handed to it and reads those the SIM holds. Its progress is the
// sub-protocol's phase: 0 connected, 1 stopped, 2 call under way, 3 idle, 9 no connection, 13 time-out,
// 19 PIN error (which switches the network off: a wrong PIN is never sent twice).
//
// It owns its line buffers and its two message records; the line, the counters, the PIN, the service
// centre, the SMS queue and the hand-over of received messages are its network's, reached through
// TModemHost (the network it is a child of).
//
// Answers are whole lines: a final result ("OK", "ERROR", "CONNECT ...", "BUSY", ...) is recognised only
// as the whole line, an information answer ("+CSQ: ...", "+CPIN: ...") by its prefix, so that a model
// name or a message text that holds "OK" or "RING" is never taken for one. The PIN is checked by the
// answer to its own command, after the query's final answer: answers never drift one command behind.

#include "comm/Driver_SubPro.h"
#include "kernel/K2StackSMS.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a modem network offers its Hayes driver besides the line.
class TModemHost {
public:
    virtual ~TModemHost() = default;
    // 0 External PSTN, 1 External GSM, 2 KelBus PSTN, 3 KelBus GSM, 4 Internal PSTN, 5 Internal GSM,
    // 6 TETRA TELTRONIC MDT400, 7 TETRA MOTOROLA MTM700.
    virtual std::uint8_t ModemKind() const = 0;
    [[nodiscard]] virtual bool DialEnabled() const = 0;
    virtual std::string GsmPin() const = 0;
    virtual std::string GsmServer() const = 0;
    // The network's Error.
    virtual void SetLinkError(TStatus status) = 0;
    // The call mode: the IP marker of the call being made (0 and 2 direct, 1 IP, 3 DTMF voice).
    virtual std::uint8_t CallMode() const = 0;
    virtual void SetCallMode(std::uint8_t mode) = 0;
    // PPP, when the network has one: whether it exists, and the login it will use.
    [[nodiscard]] virtual bool HasPpp() const = 0;
    virtual void SetPppLogin(std::string_view login, std::string_view password) = 0;
    // The next tick closes and reopens the serial line.
    virtual void RequestLineReopen() = 0;
    // Empties both rings of the serial line.
    virtual void PurgeLine() = 0;
    // The whole network starts over (off, then on).
    virtual void RestartNetwork() = 0;
    // Every enabled server connection is switched off and on, to start over on a new line.
    virtual void RestartServers() = 0;
    // ---- short messages
    [[nodiscard]] virtual bool SmsTxEnabled() const = 0;
    virtual std::uint32_t SmsTxCount() const = 0;
    virtual void CountSmsTx() = 0;
    virtual void CountSmsRx() = 0;
    // The oldest queued message, taken out of the queue; false when none.
    [[nodiscard]] virtual bool TakeQueuedSms(SmsRecord& record) = 0;
    // Whether a receiver can take a message now, and the hand-over itself.
    [[nodiscard]] virtual bool SmsReceiverReady() = 0;
    virtual void DeliverSms(const SmsRecord& record) = 0;
    // The radio level of a modem module, when there is one (0 to 100).
    virtual void SetRadioLevel(int /*percent*/) { }
};

enum class THayesState : std::uint8_t {
    Nil,
    Raz,
    RazH0,
    RazH1,
    RazS0,
    RazS1,
    RazS2,
    RazS3,
    RazS4,
    RazEnd,
    Init,
    S_Init,
    W_Init,
    S_InitGSM,
    W_InitGSM,
    S_WatchDog,
    W_WatchDog,
    W_Dial,
    W_CallIn,
    Connected,
    Cnx_DTMF,
    S_CMGF,
    W_CMGF,
    S_TxHSMS,
    W_TxHSMS,
    S_TxSMS,
    W_TxSMS,
    S_RxSMS,
    W_RxHSMS,
    W_RxSMS,
    W_RxAckSMS,
    S_KSMS,
    W_KSMS,
};

// The answer codes of received lines (0 none).
enum class THayesAnswer : std::uint8_t {
    None = 0,
    Retry = 1, // a "+CME"/"+CMS" 515 (modem busy) to try again
    Ok = 2,
    Ring = 3,
    Connect = 4,
    Cme = 5,
    Cms = 6,
    Error = 7,
    NoCarrier = 8,
    NoDialtone = 9,
    Busy = 10,
    NoAnswer = 11,
    Delayed = 12,
    Blacklisted = 13,
    BlacklistFull = 14,
    PinReady = 15,
    PinSim = 16,
    Cpms = 17,
    Cmti = 18,
    Cmgr = 19,
    Creg = 20,
    Cgreg = 21,
    Io = 22,
    Cgclass = 23,
    Csq = 24,
    Prompt = 25,
    Cmgf = 26,
};

// The answer code of a line as the modem sent it (control characters removed): a final result only as
// the whole line (CONNECT with its rate), an information answer by its prefix. Upper and lower case
// are the same.
THayesAnswer HayesClassify(std::string_view line);
// A PIN or a password as a reader sees it: masked while a page is written (the saved tree keeps it).
std::string SecretForReader(const TNod& node, const std::string& secret);
// A value posted for a secret that means "unchanged": the mask, or an empty password box of a page.
[[nodiscard]] bool KeepsSecret(std::string_view posted);
// The state's name ("Nil" ... "W_KSMS").
std::string_view HayesStateName(THayesState state);

class TNodProtocolHayes : public TNodSubProtocol {
public:
    DORVAN_NOD_CLASS_PROPS(TNodProtocolHayes);

    static constexpr std::int32_t kPropInit = 2;
    static constexpr std::int32_t kPropPrefixes = 3;
    static constexpr std::int32_t kPropGprsEnabled = 4;
    static constexpr std::int32_t kPropGprsApn = 5;
    static constexpr std::int32_t kPropLogOn = 6;
    static constexpr std::int32_t kPropPsw = 7;
    static constexpr std::size_t kLineMax = 1024;
    static constexpr std::size_t kDialMax = 47;

    // Phases beyond the base's.
    static constexpr TStatus kPhaseConnected = TStatus::Ok;
    static constexpr TStatus kPhaseStopped = TStatus::No;
    static constexpr TStatus kPhaseCalling = TStatus::Wait;
    static constexpr TStatus kPhaseIdle = TStatus::End;

    // ---- the driver's operations
    [[nodiscard]] bool CanDial() const;
    // Refused (false) when it cannot dial now, or when the number holds characters a dial string cannot.
    [[nodiscard]] bool SetDialNumber(std::string_view number);
    [[nodiscard]] bool IsCalling() const;
    [[nodiscard]] bool IsConnected() const;
    // Kind "A" dialling, "R" answering, "C" connected, "V" otherwise; the result character of the line.
    void GetLineState(char& kind, char& result) const;
    [[nodiscard]] bool CanSendSMS() const;
    // A handle (the network's sent count + 1) for the accepted message; 0 when refused.
    std::uint32_t SendSMS(const SmsRecord& record);
    void ReleaseSMS(std::uint32_t& handle);
    TSendState GetSMSState(std::uint32_t& handle) const;

    // ---- what the network and tests read
    THayesState State() const { return m_state; }
    const std::string& DialNumber() const { return m_dialNumber; }
    std::string GprsDialString() const;
    int SignalQuality() const { return m_quality; }
    int RegistrationStatus() const { return m_registration; }
    int ModemErrorCode() const { return m_errorCode; }
    const std::string& Model() const { return m_model; }
    const std::string& Release() const { return m_release; }
    const std::string& GprsClass() const { return m_gprsClass; }
    const std::string& Note() const { return m_note; }
    std::uint8_t LineResult() const { return m_lineResult; }
    std::uint8_t GprsEnabled() const { return m_gprsEnabled; }
    const std::string& InitText() const { return m_init; }
    const std::string& Prefixes() const { return m_prefixes; }
    const std::string& Apn() const { return m_apn; }
    const std::string& LogOn() const { return m_logOn; }
    const std::string& Password() const { return m_password; }
    const SmsRecord& TxRecord() const { return m_txRecord; }
    int NextSmsIndex() const { return m_nextIndex; }
    int LastSmsIndex() const { return m_lastIndex; }

    // ---- TNodSubProtocol
    void OnStart() override;
    void Step() override;
    void OnStop() override;
    void OnReceive(TSerial& port) override;
    void WriteStatusRow(THTMLPage& html, bool statusView) override;
    std::string PhaseText() const override;

    // Feeds received bytes as the serial line would (a line ends with CR, or with the prompt ">").
    void ReceiveBytes(std::string_view bytes);

private:
    // The properties' accessors: a refused value (a dial prefix or an APN a modem would not take, a GPRS
    // mode out of 0..2) is no write.
    std::string InitValue() const { return m_initSet ? m_init : DefaultInit(); }
    [[nodiscard]] bool WriteInit(const QodValue& value);
    [[nodiscard]] bool WritePrefixes(const QodValue& value);
    std::int8_t GprsEnabledNumber() const { return static_cast<std::int8_t>(m_gprsEnabled); }
    [[nodiscard]] bool WriteGprsEnabled(const QodValue& value);
    [[nodiscard]] bool WriteApn(const QodValue& value);
    [[nodiscard]] bool WriteLogOn(const QodValue& value);
    std::string PasswordForReader() const { return SecretForReader(*this, m_password); }
    [[nodiscard]] bool WritePassword(const QodValue& value);
    TModemHost* Host() const;
    std::uint8_t Kind() const;
    [[nodiscard]] bool GsmKind() const;
    void Enter(THayesState state, std::int32_t seconds);
    void SetDeadline(std::int32_t seconds);
    void Send(std::string_view command);
    void SendRaw(std::string_view bytes);
    void HandleAnswer();
    void HandleOk();
    void HandleError();
    // One function per state, or per states that do the same.
    void TimedStep();
    void ReopenLine();
    void SendEscape();
    void StartInit();
    void InitAnswerLate();
    void GsmAnswerLate();
    void SendSmsHead();
    void SendSmsBody();
    void ReadNextSms();
    void InitStep();
    void GsmStep();
    void WatchDogStep();
    void SmsQueueService();
    void SetQuality(int strength);
    void PinError(std::string_view note);
    void ClearCallNote() { m_note.clear(); }
    std::string DefaultInit() const;

    // properties
    std::string m_init;
    bool m_initSet = false; // "Init" was written (else the kind's default is shown)
    std::string m_prefixes;
    std::uint8_t m_gprsEnabled = 0;
    std::string m_apn;
    std::string m_logOn;
    std::string m_password;

    // the machine
    THayesState m_state = THayesState::Nil;
    std::uint8_t m_step = 0;
    std::uint8_t m_retry = 0;
    std::int32_t m_deadline = 0;
    std::int32_t m_pause = 0;
    std::string m_line; // being collected
    std::string m_previous; // the answer line before the last one handled
    std::string m_answer; // the current line
    std::string m_note;
    std::uint8_t m_lineResult = 0;
    std::string m_model = "---";
    std::string m_release = "---";
    std::string m_gprsClass = "---";
    int m_quality = 0;
    int m_registration = 0;
    int m_errorCode = 0;
    std::string m_dialNumber;
    int m_registrationTries = 0;
    // The PIN: what the query answered, and a PIN sent and not yet answered "OK" (a SIM that asks for it
    // again got a wrong one: it is never sent twice).
    bool m_pinAsked = false;
    bool m_pinReady = false;
    std::string m_pinUnconfirmed;

    // short messages
    SmsRecord m_txRecord;
    std::uint32_t m_txHandle = 0;
    std::uint32_t m_queueHandle = 0; // the handle of the message last taken from the queue
    int m_txErrors = 0;
    SmsRecord m_rxRecord;
    bool m_smsReceived = false;
    int m_nextIndex = 0;
    int m_lastIndex = 0;
};

// Store texts of the driver.
constexpr int kTextHayesProtocol = 80001;

void RegisterHayesClasses(TNodClassRegistry& registry);
