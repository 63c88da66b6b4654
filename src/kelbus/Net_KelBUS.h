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
// Protocols run PC to PC over the bus on channels of the networks (TCvKeB): a connection of a KelBUS network
// names the serial channel of the station it talks to (1 or 2) and, on a master, that station's identifier.
// The master's channel (TCvKeBMaster) takes the port of that channel of the station's module site, so that its
// blocks travel in the site's polls, each kept until the station turns the toggle bit; the slave's channel
// (TCvKeB) answers those polls: the bytes of a new block go to its protocol, its own block goes back in the
// answer, and a repeated request (an answer lost on the way) gets the same answer again without its bytes
// being taken twice.
//
// The master runs as an automaton of phases (TKelbusPhase), driven by the network's cycle and by the port,
// which asks NextFrame whenever the line is free and hands every good frame to HandleFrame. The network
// owns the port; the module folder and its sites are resources of the resource folder, reached through the
// alias.

#include "comm/Net.h"
#include "comm/Net_Connexion.h"
#include "kelbus/Hard_KelBus.h"
#include "kernel/K2ToolNet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TComKelB;
class TNodRessKelBusFolder;
class TNodRessKelBusSite;
class TNodRessIESiteQN;
class TNodCallbackSubscriber;
class TSerial;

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
    std::string HandleFrame(std::string_view frame);
    // The frame builder given to the port: the next frame to send (empty for none).
    virtual std::string NextFrame() { return {}; }
    // Hooks for requests addressed to this station that the handler does not serve.
    virtual std::string OnRequest(std::string_view /*frame*/, std::uint8_t /*code*/) { return {}; }
    virtual std::string OnDataRequest(std::string_view /*frame*/) { return {}; }
    // The module folder (nil for a slave).
    virtual TNodRessKelBusFolder* ModuleFolder() { return nullptr; }
    void ClearStatistics();

    void OpenMedia(bool on, TRunState& status, TStatus& error) override;
    void Poll() override;
    // A channel to this station's serial channel 1 or 2, while the line exchanges with a master.
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    std::string InfoText() const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    // The line settings, the state and statistics of the line, and one row per module site.
    void WriteParamSection(THTMLPage& html) override;

protected:
    virtual void SetOwnIdentity();
    // An answer heard on the line; what to send back (empty for nothing).
    virtual std::string OnAnswer(std::string_view /*frame*/) { return {}; }
    virtual void AfterOpen() { }
    // A master accepted this station (code 2): it may have started again.
    virtual void OnAccepted() { }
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

    // The modes of the page's grid: the two identifiers its form asks for, and what Enable then does.
    enum class TGridMode : std::uint8_t {
        None,
        CopyId,
        ReplaceId,
        Add,
        ChangeId
    };

    TKelbusPhase Phase() const { return m_phase; }
    TGridMode GridMode() const { return m_gridMode; }
    const std::string& GridError() const { return m_gridError; }
    [[nodiscard]] bool Fault() const { return m_fault; }
    // Deletes every site and searches again; searches again keeping the sites.
    void Build();
    void UpDate();

    std::string NextFrame() override;
    TNodRessKelBusFolder* ModuleFolder() override;
    // A channel to a serial channel of a connected station of the folder that has it.
    std::unique_ptr<TCv> CreateChannel(const ConnParams& params) override;
    void Poll() override;
    std::string InfoText() const override;
    void StateChanged(TNodCommand kind) override;
    // The grid of the module sites: one row per site (move, delete, statistics) and the actions of its footer
    // (copy, replace, add, change an identifier, a new search, statistics cleared), from POSTs of an
    // installer (level 3) only.
    void WriteParamSection(THTMLPage& html) override;
    std::uint8_t HandleAction(THTMLPage& html, const std::string& parameter, int command) override;

protected:
    void SetOwnIdentity() override;
    std::string OnAnswer(std::string_view frame) override;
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
    // The page's grid.
    void WriteGrid(THTMLPage& html, TNodRessKelBusFolder& folder);
    void RunGridMode(TNodRessKelBusFolder& folder);
    TGridMode m_gridMode = TGridMode::None;
    std::string m_gridFirst;
    std::string m_gridSecond;
    std::string m_gridError;
};

class TNodNetKeBSlave : public TNodNetKeB {
public:
    DORVAN_NOD_CLASS(TNodNetKeBSlave);
    // The site of the master on a Brant station: found or made at start, the unit not known yet.
    static constexpr std::string_view kPeerIdentity = "???";
    static constexpr std::uint8_t kPeerKind = 7; // BRANT
    // Its password is the one the station gives the peer sites it makes (settings file, "." by default).
    static constexpr std::string_view kPeerPasswordSection = "QORNET";
    static constexpr std::string_view kPeerPasswordKey = "PeerSitePassword";
    static constexpr std::string_view kPeerPasswordDefault = ".";

    ~TNodNetKeBSlave() override;

    // The master's peer site (the BRANT site on a Brant station); nil elsewhere, before the start and
    // once the site is gone.
    TNodRessIESiteQN* PeerSite() const { return m_peer; }

    // A data request for one of this station's serial channels (bit 7 of its first data byte, COM1 or
    // COM2): on a Brant station, its peer site's serial channel exchanges it (no answer without the site);
    // elsewhere the channel
    // open on it over the bus, and without one the master gets an empty block, so that its site of this
    // station stays connected. A frame with no serial block gets no answer.
    std::string OnRequest(std::string_view frame, std::uint8_t code) override;
    void StateChanged(TNodCommand kind) override;

protected:
    void SetOwnIdentity() override;
    void OnAccepted() override;

private:
    void TakePeer(TNodRessIESiteQN* site);
    void ForgetPeer();

    TNodRessIESiteQN* m_peer = nullptr;
    std::unique_ptr<TNodCallbackSubscriber> m_peerWatch;
};

// ---- channels over the bus

// The field bus fields of a connection record: the station's serial channel, and the station's identifier
// (a master's connections; most significant byte first).
std::uint8_t KelbusParamsChannel(const ConnParams& params);
std::uint32_t KelbusParamsStation(const ConnParams& params);
void KelbusParamsSet(ConnParams& params, std::uint8_t channel, std::uint32_t station);

// A protocol on a serial channel of a station, over the bus: this station's own channel on a slave network.
class TCvKeB : public TCv {
public:
    static constexpr std::size_t kBlockMax = 120;
    // Received bytes waiting for the protocol: past this, the station tells its master it is not ready.
    static constexpr std::size_t kReceiveHold = 8192;

    explicit TCvKeB(const ConnParams& params);
    ~TCvKeB() override;

    std::uint8_t ComNumber() const { return KelbusParamsChannel(Params()); }
    // The outgoing block (at most 120 bytes), and the block of the last answer, kept until acknowledged.
    const std::string& OutBlock() const { return m_out; }
    // Bytes from the line that the protocol has not taken yet.
    std::size_t ReceivedWaiting() const;

    // The record's channel is this one's, and the base rules hold.
    [[nodiscard]] bool Matches(const ConnParams& params) const override;
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    // At most 120 bytes of the buffer into the outgoing block when it is empty (0), else 2 (Wait).
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void Purge() override;
    int MaxFrame() const override { return static_cast<int>(kBlockMax); }
    void Event(TTeleEvent kind) override;
    std::string_view ClassName() const override { return "TCvKeB"; }

    // The slave's answer to a data request whose serial block (header first) starts at `at`.
    std::string Exchange(std::string_view request, std::size_t at);
    // The master started again: the next block is new whatever its toggle bit.
    void ForgetToggle() { m_haveToggle = false; }

protected:
    // Bytes from the line for the protocol; the rest waits for the next arrival.
    void Deliver(std::string_view bytes);
    std::string m_out;
    std::unique_ptr<TBuffer> m_received;

private:
    std::string m_reply;
    bool m_haveToggle = false;
    bool m_lastToggle = false;
};

// The master's channel to one station: it takes the port of the station's serial channel in the station's
// module site, whose polls carry the blocks.
class TCvKeBMaster : public TCvKeB {
public:
    explicit TCvKeBMaster(const ConnParams& params);
    ~TCvKeBMaster() override;

    std::uint32_t Station() const { return KelbusParamsStation(Params()); }
    TSerial* Port() const;

    [[nodiscard]] bool Matches(const ConnParams& params) const override;
    // Takes the port first: 5 (Busy) while a network of the site's channel holds it, 10 without the site.
    [[nodiscard]] TStatus Open(TNod* owner, const ConnParams& params) override;
    // At most 120 bytes into the port, when what it had was taken (0), else 2 (Wait); 10 once the site's
    // channel is gone.
    [[nodiscard]] TStatus Send(TBuffer& buffer, TMessagerie& handler) override;
    void Purge() override;
    void Event(TTeleEvent kind) override;
    std::string_view ClassName() const override { return "TCvKeBMaster"; }

private:
    void FromPort(TSerial& port);
    std::unique_ptr<TSerial> m_port;
};

// A connection of a KelBUS network: the station's serial channel (1 or 2) and, toward a station of a
// master's line, its identifier.
class TNodConnexionKeB : public TNodConnexionAbstract {
public:
    DORVAN_NOD_CLASS_PROPS(TNodConnexionKeB);
    static constexpr std::int32_t kClassCode = 105;
    static constexpr std::int32_t kPropChannel = 21;
    static constexpr std::int32_t kPropStation = 22;

    std::uint8_t Channel() const { return m_channel; }
    std::uint32_t Station() const { return m_station; }
    void SetChannel(std::uint8_t channel) { m_channel = channel == 2 ? 2 : 1; }
    void SetStation(std::uint32_t station) { m_station = station; }

    ConnParams GetParams() const override;
    const TNodClass& NetworkClass() const override;
    void WriteParamSection(THTMLPage& html, std::uint16_t flags) override;

private:
    std::int8_t ChannelNumber() const { return static_cast<std::int8_t>(m_channel); }
    [[nodiscard]] bool WriteChannel(const QodValue& value);
    std::string StationText() const;
    [[nodiscard]] bool WriteStation(const QodValue& value);

    std::uint8_t m_channel = 1;
    std::uint32_t m_station = 0;
};

void RegisterKelbusNetClasses(TNodClassRegistry& registry);
