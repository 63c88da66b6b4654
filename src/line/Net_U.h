#pragma once

// The network of a modem or of a plain serial line that carries IP.
//
//   TNodNetU              the network: it owns the serial port, runs the line sub-protocols on it one after
//                         the other (the Hayes driver until the modem is connected, then auto-configuration
//                         or PPP), and offers two kinds of channels over the line: a direct channel that
//                         carries a line protocol byte for byte, and IP channels of the program's own stack
//                         once PPP has brought the interface up. It is also the GSM modem of the system: the
//                         SIM PIN, the SMS service centre, the SMS queue and its counters are its own;
//   TNodNetModemEmbedded  the same preset for the built-in modem (kinds 4 and 5 allowed);
//   TNodNetModemGSM       the same preset for a GSM modem;
//   TCvComDirect          the direct channel (frames of at most 7000 bytes).
//
// The sub-protocol slots are children with the property numbers 17 (Hayes), 18 (AutoConf) and 19 (PPP),
// made with the network (the Hayes driver and the auto-configuration enabled, PPP off); each is found by its
// number. The IP channels of the own stack (TCvTCPQor) are made by MakeIpChannel.
//
// The port and the SMS queue belong to the network; the channels are its own as for every network.

#include "comm/Net.h"
#include "ipstack/Net_TCPQor.h"
#include "kernel/K2StackSMS.h"
#include "kernel/K2ToolNet.h"
#include "line/Driver_Hayes.h"

#include <cstdint>
#include <memory>
#include <string>

class TBuffer;
class TSerial;

// A receiver of short messages (the scripted SMS resource): the modem network hands each message read
// from the SIM to every receiver whose alias is subscribed to the network.
class TSmsReceiver {
public:
    virtual ~TSmsReceiver() = default;
    // A message is shown and not yet acknowledged: it takes no other.
    [[nodiscard]] virtual bool HoldsMessage() const = 0;
    [[nodiscard]] virtual bool TakeMessage(const SmsRecord& record) = 0;
};

class TNodNetU : public TNodNetIPQor, public TModemHost, public TSubProtocolLine {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetU);
    TNodNetU();
    ~TNodNetU() override;

    static constexpr std::int32_t kPropHoteIP = 8;
    static constexpr std::int32_t kPropKind = 10;
    static constexpr std::int32_t kPropFormat = 11;
    static constexpr std::int32_t kPropPhoneNumber = 12;
    static constexpr std::int32_t kPropModemNumber = 13;
    static constexpr std::int32_t kPropCall = 14;
    static constexpr std::int32_t kPropReset = 15;
    static constexpr std::int32_t kPropEnabledDial = 16;
    static constexpr std::int32_t kPropHayes = 17;
    static constexpr std::int32_t kPropAutoConf = 18;
    static constexpr std::int32_t kPropPpp = 19;
    static constexpr std::int32_t kPropGsmPin = 20;
    static constexpr std::int32_t kPropGsmServer = 21;
    static constexpr std::int32_t kPropSmsTxEnabled = 22;
    static constexpr std::int32_t kPropSmsRxCount = 23;
    static constexpr std::int32_t kPropSmsTxCount = 24;
    static constexpr std::size_t kRingSize = 60000;
    static constexpr std::size_t kSmsQueueMax = 100;

    // Link phases.
    enum class TLinkPhase : std::uint8_t {
        Idle = 0,
        Choosing = 1,
        Hayes = 2,
        AutoConf = 3,
        Ppp = 4,
        Fourth = 5
    };

    std::uint8_t Kind() const { return m_kind; }
    // Kinds that Kind accepts for this class: 0, 1, 6, 7, and 4, 5 for the embedded modem.
    [[nodiscard]] virtual bool KindAllowed(std::uint8_t kind) const
    {
        return kind == 0 || kind == 1 || kind == 6 || kind == 7;
    }
    TLinkPhase LinkPhase() const { return m_phase; }
    TSerial* Port() const { return m_port.get(); }
    const SerialSettings& Settings() const { return m_settings; }
    TNodProtocolHayes* Hayes() const;
    // The shared connection "CnxAT" of the line.
    TNodConnexion* SharedConnexion() const;
    // The monitor page's buttons: a test call to PhoneNumber while the driver can dial, the end of a call
    // while one is made or up.
    [[nodiscard]] bool CallTestOffered() const;
    [[nodiscard]] bool StopCallOffered() const;
    // The sub-protocol of a slot (17 Hayes, 18 AutoConf, 19 PPP), nil when none.
    TNodSubProtocol* SubProtocol(std::int32_t slot) const;
    [[nodiscard]] bool NextChannelDirect() const { return m_nextDirect; }
    void SetNextChannelDirect() { m_nextDirect = true; }
    // The login and password PPP is to use for the call being made.
    const std::string& PppLogin() const { return m_pppLogin; }
    const std::string& PppPassword() const { return m_pppPassword; }

    // ---- operations offered to other parts
    [[nodiscard]] bool Dial(std::string_view number);
    [[nodiscard]] bool CanDial() const;
    [[nodiscard]] bool IsConnected() const;
    // A connected call that no sub-protocol takes over (no auto-configuration, no PPP): the line is the
    // direct channel's, byte for byte, in both directions.
    [[nodiscard]] bool LineIsDirect() const;
    void GetLineState(char& kind, char& result) const;
    void CloseLink(TStatus reason);
    void RequestClose(TStatus reason);
    // The own stack's IP channel for a record (IP marker 1).
    virtual std::unique_ptr<TCv> MakeIpChannel(const ConnParams& params);

    // A page row "caption" with a select of the correspondent kinds 0 to 13 (PeerKindText) for the node,
    // the node's value selected: only the kinds whose bit is set in allowed, all of them when it is 0.
    // The tele-reading sites' pages choose their peer's kind with it.
    static constexpr int kPeerKindCount = 14;
    static void WritePeerKindSelect(THTMLPage& html, std::string_view caption, TNod* node, std::uint16_t allowed);

    // ---- short messages
    [[nodiscard]] bool CanSendSMS() const;
    std::uint32_t SendSMS(const SmsRecord& record);
    void ReleaseSMS(std::uint32_t& handle);
    TSendState GetSMSState(std::uint32_t& handle) const;
    [[nodiscard]] bool QueueHasRoom() const;
    [[nodiscard]] bool QueueSMS(const SmsRecord& record);
    void ResetSMSCounters();
    std::size_t QueuedCount() const { return m_queue != nullptr ? m_queue->Count() : 0; }
    std::uint32_t SmsRxCount() const { return m_smsRxCount; }

    // The serial port's data method.
    void OnLineData(TSerial& port);

    // ---- TModemHost
    std::uint8_t ModemKind() const override { return m_kind; }
    [[nodiscard]] bool DialEnabled() const override { return m_enabledDial; }
    std::string GsmPin() const override { return m_pin; }
    std::string GsmServer() const override { return m_server; }
    void SetLinkError(TStatus status) override { SetError(status); }
    std::uint8_t CallMode() const override { return m_callMode; }
    void SetCallMode(std::uint8_t mode) override { m_callMode = mode; }
    [[nodiscard]] bool HasPpp() const override { return SubProtocol(kPropPpp) != nullptr; }
    void SetPppLogin(std::string_view login, std::string_view password) override;
    void RequestLineReopen() override { m_reopenLine = true; }
    void PurgeLine() override;
    void RestartNetwork() override { RequestRestart(); }
    void RestartServers() override;
    [[nodiscard]] bool SmsTxEnabled() const override { return m_smsTxEnabled; }
    std::uint32_t SmsTxCount() const override { return m_smsTxCount; }
    void CountSmsTx() override;
    void CountSmsRx() override;
    [[nodiscard]] bool TakeQueuedSms(SmsRecord& record) override;
    [[nodiscard]] bool SmsReceiverReady() override;
    void DeliverSms(const SmsRecord& record) override;
    // A modem on a field bus module's serial channel: the level goes to the module.
    void SetRadioLevel(int percent) override;

    // ---- TSubProtocolLine
    [[nodiscard]] bool IncomingCallMark() const override { return m_incoming; }
    void SetIncomingCallMark(bool on) override { m_incoming = on; }
    int InterfaceNumber() const override { return InterfaceIndex(); }

    // ---- TNodNet
    void ApplyMonitor() override;
    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    void Poll() override;
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    std::string InfoText() const override;
    std::string PhoneNumber() const override { return m_phoneNumber; }
    std::uint8_t HandleAction(THTMLPage& html, const std::string& parameter, int command) override;
    void WriteTabsExtras(THTMLPage& html) override;
    void WriteToolbarExtras(THTMLPage& html) override;
    void WriteParamSection(THTMLPage& html) override;
    void WriteMonitorExtras(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;

protected:
    // The kind a new network of the class takes.
    virtual std::uint8_t KindAtCreation() const { return 0; }

private:
    // The properties' accessors: refused values (a number or a PIN a modem cannot take, a kind the class
    // does not allow) leave the settings as they were.
    std::string HostAddressText() const { return IPAddrToText(Address()); }
    void WriteHostAddress(std::int32_t id, const QodValue& value);
    std::int8_t KindNumber() const { return static_cast<std::int8_t>(m_kind); }
    void WriteKind(std::int32_t id, const QodValue& value);
    std::string FormatText() const;
    [[nodiscard]] bool WriteFormat(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool WriteNumber(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool NoCommand() const { return false; }
    void WriteCall(const QodValue& value);
    void WriteReset(const QodValue& value);
    std::string PinForReader() const;
    [[nodiscard]] bool WritePin(std::int32_t id, const QodValue& value);
    [[nodiscard]] bool WriteServer(std::int32_t id, const QodValue& value);
    std::int32_t SmsRxCountNumber() const;
    std::int32_t SmsTxCountNumber() const;
    void WriteSmsCount(std::int32_t id, const QodValue& value);
    void OpenLine(bool open);
    void DetachAll();
    [[nodiscard]] bool AttachSlot(std::int32_t slot);
    [[nodiscard]] bool AttachFirstFrom(std::int32_t slot);
    TNodSubProtocol* ActiveSubProtocol() const;
    std::vector<TSmsReceiver*> SmsReceivers();

    std::uint8_t m_kind = 0;
    SerialSettings m_settings;
    std::string m_phoneNumber;
    std::string m_modemNumber;
    bool m_enabledDial = true;
    std::string m_pin;
    std::string m_server;
    bool m_smsTxEnabled = false;
    std::uint32_t m_smsRxCount = 0;
    std::uint32_t m_smsTxCount = 0;

    std::unique_ptr<TSerial> m_port;
    TLinkPhase m_phase = TLinkPhase::Idle;
    bool m_incoming = false;
    std::uint8_t m_callMode = 0;
    bool m_nextDirect = false;
    bool m_closePending = false;
    TStatus m_closeReason = TStatus::Ok;
    TStatus m_offReason = TStatus::Ok; // why the link switched the network off (a PIN error)
    bool m_reopenLine = false;
    std::unique_ptr<TStackSMS> m_queue;
    std::string m_pppLogin;
    std::string m_pppPassword;
};

class TNodNetModemEmbedded : public TNodNetU {
public:
    DORVAN_NOD_CLASS(TNodNetModemEmbedded);
    [[nodiscard]] bool KindAllowed(std::uint8_t kind) const override { return kind <= 7 && kind != 2 && kind != 3; }

protected:
    std::uint8_t KindAtCreation() const override { return 4; }
};

class TNodNetModemGSM : public TNodNetU {
public:
    DORVAN_NOD_CLASS(TNodNetModemGSM);

protected:
    std::uint8_t KindAtCreation() const override { return 1; }
};

// The direct channel: the line carries one protocol byte for byte, fed by the auto-configuration.
class TCvComDirect : public TCv {
public:
    static constexpr std::size_t kBufferStep = 60000;
    static constexpr int kMaxFrame = 7000;

    explicit TCvComDirect(const ConnParams& params);
    ~TCvComDirect() override;
    TNodNetU* ModemNetwork() const;
    [[nodiscard]] bool Ready() const { return m_ready; }
    [[nodiscard]] bool Incoming() const { return m_incoming; }
    TBuffer* ReceiveBuffer() const { return m_buffer.get(); }

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void Purge() override;
    int MaxFrame() const override { return kMaxFrame; }
    std::string_view ClassName() const override { return "TCvComDirect"; }

    // A received byte (the auto-configuration feeds them one by one), then the hand-over of what came.
    void AddByte(std::uint8_t byte);
    void Deliver();

private:
    std::unique_ptr<TBuffer> m_buffer;
    bool m_ready = false;
    bool m_incoming = false;
};

// The kind's name ("External PSTN modem" ...); empty beyond 7.
std::string_view ModemKindName(std::uint8_t kind);

// Store texts of the class captions.
constexpr int kTextNetworkModem = 80931;
constexpr int kTextNetworkModemEmbedded = 81011;
constexpr int kTextNetworkModemGsm = 81131;
constexpr int kTextMonitorOfSharedConnexion = 81251;

void RegisterModemClasses(TNodClassRegistry& registry);
