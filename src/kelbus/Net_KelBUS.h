#pragma once

// The KelBUS networks: one RS-485 line and its line port TComKelBUS.
//
//   TNodNetKeB        (base)  the line settings, the port's open and close, the own identity and the one
//                             frame handler that serves both roles (identification, acceptance, token, wink
//                             and data requests addressed to this station; the masters' answers)
//   TNodNetKeBMaster  (97)    finds the modules (identification broadcasts), keeps one site per module in
//                             its module folder (alias Slave), polls the sites in turn, broadcasts the date
//                             and time every 60 s, and shares the line with other masters by the token
//                             (MultiM)
//   TNodNetKeBSlave   (98)    the PC as a station on another master's line
//
// The master runs as an automaton of phases (TKelbusPhase), driven by the network's cycle and by the port,
// which asks NextFrame whenever the line is free and hands every good frame to HandleFrame. The network
// owns the port; the module folder and its sites are resources of the resource folder, reached through the
// alias.

#include "comm/Net.h"
#include "kelbus/Hard_KelBus.h"
#include "kernel/K2ToolNet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodRessKelBusFolder;
class TNodRessKelBusSite;

enum class TKelbusPhase : std::uint8_t {
    Closed,
    Init,
    WaitSilence,
    SendInitIdent,
    SendGetIdent,
    Scan,
    WaitAnswer,
    WaitStatus, // named, never entered
    WaitAckToken,
};
constexpr std::array<std::string_view, 9> kKelbusPhaseNames { "...", "Init", "Wait-Silence", "Send-InitIdent",
    "Send-GetIdent", "Scan", "Wait-Answer", "Wait-Status", "Wait-AckToken" };
static_assert(kKelbusPhaseNames.size() == static_cast<std::size_t>(TKelbusPhase::WaitAckToken) + 1);

namespace TKelbusNetProp {
inline constexpr std::int32_t ErrorRx = 8;
inline constexpr std::int32_t Format = 9;
inline constexpr std::int32_t Connected = 10;
inline constexpr std::int32_t Wink = 11;
inline constexpr std::int32_t MultiM = 12;
inline constexpr std::int32_t Phase = 13;
inline constexpr std::int32_t Build = 14;
inline constexpr std::int32_t UpDate = 15;
inline constexpr std::int32_t Fault = 16;
inline constexpr std::int32_t NightLink = 17;
inline constexpr std::int32_t Slave = 18;
} // namespace TKelbusNetProp

class TNodNetKeB : public TNodNet {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetKeB);
    TNodNetKeB();
    ~TNodNetKeB() override;

    static constexpr std::int32_t kExchangeSeconds = 60;
    static constexpr std::int32_t kWinkSeconds = 300;
    static constexpr std::size_t kHeardMax = 16;
    static constexpr std::size_t kUnknownMax = 30;

    TComKelBUS* Port() const { return m_port.get(); }
    const TKelbusIdentity& OwnIdentity() const { return m_own; }
    [[nodiscard]] bool Connected() const { return m_connected; }
    [[nodiscard]] bool MultiM() const { return m_multiM; }
    const SerialSettings& Settings() const { return m_settings; }

    // The frame handler given to the port: the answer to a frame (empty for none).
    std::string HandleFrame(const std::string& frame);
    // The frame builder given to the port: the next frame to send (empty for none).
    virtual std::string NextFrame() { return {}; }
    // Hooks for requests addressed to this station that the handler does not serve.
    virtual std::string OnRequest(const std::string& /*frame*/, std::uint8_t /*code*/) { return {}; }
    virtual std::string OnDataRequest(const std::string& /*frame*/) { return {}; }
    // The module folder (nil for a slave).
    virtual TNodRessKelBusFolder* ModuleFolder() { return nullptr; }
    void ClearStatistics();

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    void Poll() override;
    std::string InfoText() const override;
    void PropChanged(TNod& node) override;
    // The line settings, the state and statistics of the line, and one row per module site.
    void WriteParamSection(THTMLPage& html) override;

protected:
    virtual void SetOwnIdentity();
    // An answer heard on the line; what to send back (empty for nothing).
    virtual std::string OnAnswer(const std::string& /*frame*/) { return {}; }
    virtual void AfterOpen() { }
    TKelbusIdentity m_own;
    bool m_answerIdent = false;
    bool m_exchanging = false;
    bool m_tokenReceived = false;
    std::int32_t m_lastExchange = 0;
    std::array<std::uint32_t, kHeardMax> m_heard {};
    std::size_t m_heardWrite = 0;
    std::size_t m_heardRead = 0;
    std::array<TKelbusIdentity, kUnknownMax> m_unknown {};
    std::size_t m_unknownWrite = 0;
    std::size_t m_unknownRead = 0;
    std::unique_ptr<TComKelBUS> m_port;

    void HeardPush(std::uint32_t id);
    [[nodiscard]] bool HeardPop(std::uint32_t& id);
    [[nodiscard]] bool UnknownPush(const TKelbusIdentity& identity);
    [[nodiscard]] bool UnknownPop(TKelbusIdentity& identity);
    std::string StatusAnswer(std::uint8_t status) const;

private:
    std::string FormatText() const { return SerialPortBaudText(m_settings); }
    [[nodiscard]] bool WriteFormat(const QodValue& value);
    std::int32_t ErrorRxNumber() const;
    [[nodiscard]] bool WriteWink(const QodValue& value);
    [[nodiscard]] bool WriteMultiM(const QodValue& value);
    void SetWink(bool on);
    void UpdateExchanging();

    SerialSettings m_settings;
    bool m_connected = false;
    bool m_wink = false;
    bool m_multiM = false;
    bool m_winkOnRequest = false;
    bool m_winkOffRequest = false;
    std::int32_t m_winkStart = 0;
};

class TNodNetKeBMaster : public TNodNetKeB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodNetKeBMaster);

    static constexpr int kScanTurnsBeforeIdent = 1500;
    static constexpr std::int32_t kClockPeriod = 60;
    static constexpr std::int32_t kSilenceSeconds = 3;
    static constexpr std::int32_t kListenSeconds = 15;

    TKelbusPhase Phase() const { return m_phase; }
    [[nodiscard]] bool Fault() const { return m_fault; }
    // Deletes every site and searches again; searches again keeping the sites.
    void Build();
    void UpDate();

    std::string NextFrame() override;
    TNodRessKelBusFolder* ModuleFolder() override;
    void Poll() override;
    std::string InfoText() const override;
    void StateChanged(TNodCommand kind) override;

protected:
    void SetOwnIdentity() override;
    std::string OnAnswer(const std::string& frame) override;
    void AfterOpen() override;

private:
    std::int8_t PhaseNumber() const { return static_cast<std::int8_t>(m_phase); }
    [[nodiscard]] bool WriteBuild(const QodValue& value);
    [[nodiscard]] bool WriteUpDate(const QodValue& value);
    void Enter(TKelbusPhase phase);
    void StartScanning();
    std::string ScanTurn();
    std::string ClockFrame() const;
    [[nodiscard]] bool MsTimerExpired() const;
    void MsTimerSet(std::int32_t ms);
    void MsTimerStop() { m_timerMs = -1; }

    TKelbusPhase m_phase = TKelbusPhase::Closed;
    TKelbusPhase m_savedPhase = TKelbusPhase::Closed;
    int m_timerStart = 0; // ms tick when set
    std::int32_t m_timerMs = -1; // -1: stopped
    int m_retries = 0;
    int m_scanCount = 0;
    bool m_firstScan = false;
    bool m_identWanted = true;
    bool m_pollMiss = false;
    bool m_noSite = false;
    bool m_restartSearch = false;
    std::int32_t m_heldAt = 0; // uptime when this master last held the line
    std::int32_t m_clockAt = 0; // uptime of the next clock broadcast; 0 due
    std::uint32_t m_firstUnheard = 0;
    bool m_fault = false;
    bool m_nightLink = false;
};

class TNodNetKeBSlave : public TNodNetKeB {
public:
    DORVAN_NOD_CLASS(TNodNetKeBSlave);

protected:
    void SetOwnIdentity() override;
};

void RegisterKelbusNetClasses(TNodClassRegistry& registry);
