#pragma once

// The KelBUS module sites, their folder and their I/O channels.
//
//   TNodRessKelBusFolder (563)  the module folder of a master network: gives the network the sites in turn
//                               (the poll order), keeps the round's counts and the shortest and longest round
//   TNodRessKelBusSite   (564)  one module found on the line: its identity record and catalogue row, the
//                               next request prepared ahead in its own step (every 25 ms), the answers
//                               decoded into its channels, its statistics, Connected (an answer within 20 s)
//                               and Error (the module's status bits)
//   TNodRessKelBus_DI    (565)  digital input: integration, inversion, minimum pulse, pulse counter
//   TNodRessKelBus_DO    (566)  digital output: command from InLink, inversion, safety state, BackValue
//   TNodRessKelBus_AI    (567)  analogue input: raw count with over-range, noise filter, offset
//   TNodRessKelBus_AO    (568)  analogue output 0..100 % sent as a byte, safety value
//
// A site owns its channels through the tree (children created as resources of the folder); a channel's
// bytes in requests and answers go through TKelbusChannel, which every channel class implements. Nothing
// here touches the line: the network takes a site's prepared request and hands it the answers.

#include "kelbus/Hard_KelBus.h"
#include "kelbus/KelBUS_IOCodec.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TNodRessKelBusSite;

// The valve channels a site treats apart: a two-output valve takes part in the valve-command exchange; a
// three-point valve (regulated or not) also reports its motion in the trailing block of the poll answers.
enum class TKelbusValve : std::uint8_t {
    None,
    TwoOutputs,
    ThreePoint,
};

// What a site asks of each of its channels.
class TKelbusChannel {
public:
    virtual ~TKelbusChannel() = default;
    virtual TKelbusValve ValveKind() const { return TKelbusValve::None; }
    // Bytes of a poll request (code 4).
    virtual void KelbusRequest(std::string& request) = 0;
    // Consumes the channel's bytes of a poll answer from `at`.
    virtual void KelbusAnswer(std::string_view answer, std::size_t& at) = 0;
    // Bytes of a digital-output (6) or analogue-output (8) command; false when the channel takes no part.
    [[nodiscard]] virtual bool KelbusCommand(std::uint8_t /*code*/, std::string& /*request*/) { return false; }
    // Valve channels: the two bytes of a valve-command exchange (code 11); answers whether the channel had a
    // command pending.
    [[nodiscard]] virtual bool KelbusValveCommand(std::string& /*request*/) { return false; }
    // A valve command waits for the next valve exchange (one may be given before the channel has its site).
    [[nodiscard]] virtual bool ValveCommandWaiting() const { return false; }
    // Three-point valves: the two bytes of motion in the trailing block of a poll answer.
    virtual void KelbusValveMotion(std::string_view /*answer*/, std::size_t& /*at*/) { }
    void SetPlaceCode(std::uint8_t code) { m_placeCode = code; }
    std::uint8_t PlaceCode() const { return m_placeCode; }
    TNodRessKelBusSite* Site() const { return m_site; }
    void SetSite(TNodRessKelBusSite* site) { m_site = site; }

private:
    std::uint8_t m_placeCode = 5;
    TNodRessKelBusSite* m_site = nullptr;
};

namespace TKelbusSiteProp {
inline constexpr std::int32_t Id = 27;
inline constexpr std::int32_t Error = 28;
inline constexpr std::int32_t Kind = 29;
inline constexpr std::int32_t Connected = 30;
inline constexpr std::int32_t Wink = 31;
inline constexpr std::int32_t Option = 32;
inline constexpr std::int32_t Format = 33;
} // namespace TKelbusSiteProp

class TNodRessKelBusSite : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBusSite);
    static constexpr std::int32_t kAnswerTimeoutMs = 500;
    static constexpr std::int32_t kSilenceSeconds = 20;
    static constexpr int kUnconnectedTurns = 20;
    static constexpr int kChannelMax = 64;
    // The site's own step between two resource cycles.
    static constexpr std::uint16_t kSiteTickMs = 25;

    const TKelbusIdentity& Identity() const { return m_identity; }
    std::uint32_t ModuleId() const { return m_identity.id; }
    int Row() const { return m_row; }
    [[nodiscard]] bool Connected() const { return m_connected; }
    std::int16_t ErrorBits() const { return m_error; }
    KelbusStats& Stats() { return m_stats; }
    std::int32_t LastAnswer() const { return m_lastAnswer; }
    const std::string& PendingRequest() const { return m_pending; }
    std::int32_t AnswerTimeoutMs() const { return kAnswerTimeoutMs; }
    int ChannelCount() const { return m_channelCount; }
    // The serial channel whose turn it is in the polls (1 to the identity's COM count; 0 without any).
    int CurrentCom() const { return m_comTurn; }

    // An answer arrived (status 0: a data answer); statuses from 2 on are counted and raise Error bits.
    void Activity(std::uint8_t status);
    // Stores a data answer for the next cycle: dropped while a request is pending or an answer waits.
    void StoreAnswer(std::string_view frame);
    // The prepared request, handed over (empty when none); the request timer starts.
    std::string TakeRequest();
    // A connected site is due every turn, an unconnected one every 20th.
    [[nodiscard]] bool IsDue();
    void ApplyIdentity(const TKelbusIdentity& identity);
    void Disconnect();
    // The module wants an output command on the next command turn.
    void WantDigitalCommand() { m_wantDO = true; }
    void WantAnalogCommand() { m_wantAO = true; }
    void WantValveCommand() { m_wantValve = true; }
    // The channels that the Option bits turn into valve-position and two-output channels.
    std::uint64_t ConfigurableMask() const { return m_configurable; }
    std::int32_t Option() const { return m_option; }
    // One step of the site's cycle (also what its resource cycle runs).
    void SiteTick();

    // ---- the module class contract
    virtual void DecodeReply(std::string_view answer, std::size_t end, std::size_t at);
    virtual void BuildRequest(std::string& request);
    virtual void CreateChannels();
    virtual void BeforeRequest() { }

    // ---- TNodRess
    void StateChanged(TNodCommand kind) override;
    void Process() override;
    std::string GetValueText() override;
    // The Configuration tab (33, while some channel has an alternative form): a check box per such channel,
    // its Option bit; a change posted by an installer makes the channels again at the next step.
    // The main tab adds, for an installer, the Wink box and the module's identifier and version; the Status
    // tab the site's state; the Statistics tab (32) the counters of the exchanges and of the errors.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

private:
    std::string IdText() const;
    [[nodiscard]] bool WriteIdText(const QodValue& value);
    std::string KindText() const;
    std::string FormatText() const;
    [[nodiscard]] bool WriteFormat(const QodValue& value);
    [[nodiscard]] bool WriteWink(const QodValue& value);
    void WriteOption(const QodValue& value);
    void BuildNext();
    void WriteStatisticsPage(THTMLPage& html);
    void WriteConfigurationPage(THTMLPage& html);
    void MakeGroup(const TNodClass& cls, std::string_view group, int count, int& index, std::uint8_t place);
    // The serial channels "COM1", "COM2" of the identity's COM count, at the next indexes.
    void MakeSerialChannels(int& index);
    // The channel class of a group member at an index, after the Option bits.
    const TNodClass& OptionClass(const TNodClass& cls, int index);
    void AppendValveCommands(std::string& request);
    TKelbusChannel* ChannelAt(int index) const;

    TKelbusIdentity m_identity;
    int m_row = 0;
    int m_channelCount = 0;
    std::int16_t m_error = 0;
    bool m_connected = false;
    bool m_wink = false;
    std::int32_t m_option = 0;
    std::string m_pending;
    std::string m_answer;
    std::int32_t m_requestTakenMs = -1; // ms tick when taken; -1: no request running
    std::int32_t m_lastAnswer = 0;
    bool m_activity = false;
    bool m_answered = false;
    std::uint8_t m_lastStatus = 0;
    bool m_commandTurn = false;
    bool m_wantDO = false;
    bool m_wantAO = false;
    bool m_wantValve = false;
    bool m_rebuild = false; // Option changed: the channels are made again at the next step
    std::uint64_t m_configurable = 0;
    std::uint8_t m_winkRequest = 0; // 1 on, 2 off
    int m_skip = 0;
    int m_comTurn = 0;
    KelbusStats m_stats;
    std::int32_t m_cycleMs = -1; // ms tick of the last resource cycle; -1: none yet
    bool m_cycled = false;
};

namespace TKelbusFolderProp {
inline constexpr std::int32_t Connected = 27;
inline constexpr std::int32_t Count = 28;
inline constexpr std::int32_t CountOk = 29;
} // namespace TKelbusFolderProp

class TNodRessKelBusFolder : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBusFolder);

    [[nodiscard]] bool Connected() const { return m_connected; }
    void SetConnected(bool on);
    std::int32_t Count() const { return m_count; }
    std::int32_t CountOk() const { return m_countOk; }
    std::int32_t ShortestRound() const { return m_shortest; }
    std::int32_t LongestRound() const { return m_longest; }

    // The poll order: the next site (nil without any); the module record swaps with the sites' statistics.
    TNodRessKelBusSite* NextSite(KelbusStats& moduleRecord);
    TNodRessKelBusSite* SiteById(std::uint32_t id) const;
    // The site of that identifier, or a new one made for its catalogue row (nil for an unknown module).
    TNodRessKelBusSite* SiteForIdentity(const TKelbusIdentity& identity);
    void DeleteSites();
    void Restart();
    void Forget(const TNodRessKelBusSite& site);

    // The restart of the round timing only: the poll round and its current site go on.
    void RestartTiming();

    // The channel resources of the sites by kind (DI, DO, AI, AO, SV, FP): enabled and total. A two-output
    // valve is two digital outputs of one resource: 2 in the total, 1 in the enabled count when enabled.
    struct TSummary {
        std::array<std::int32_t, 6> enabled {};
        std::array<std::int32_t, 6> total {};
    };
    TSummary Summary();
    // Enables or disables every input resource (KelBUS and Nexa DI and AI), or every output resource
    // (DO, AO, valve, valve-position and pilot-wire).
    void EnableInputs(bool on);
    void EnableOutputs(bool on);

    void Process() override;
    std::string GetValueText() override;
    std::uint8_t ReadLevel() const override { return 2; }
    // Tab 32 "I/O Management": the summary and the buttons enabling or disabling all inputs or outputs;
    // tab 33 "Statistics": the shortest and longest poll round and the button restarting their timing.
    // A button acts only from a POST by an installer who may write the folder.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    const TNodClass* SpriteClass() const override;
    void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite) override;

private:
    void EnableKinds(bool inputs, bool on);

    bool m_connected = false;
    std::int32_t m_count = 0;
    std::int32_t m_countOk = 0;
    std::int32_t m_roundCount = 0;
    std::int32_t m_roundOk = 0;
    TNodRessKelBusSite* m_current = nullptr;
    std::int32_t m_roundStartMs = -1;
    std::int32_t m_shortest = 65535;
    std::int32_t m_longest = 0;
};

// ---- channels

class TNodRessKelBus_DI : public TNodRessBasicDigitalIn, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_DI);
    std::int32_t CountIndex() const { return m_countIndex; }
    [[nodiscard]] bool ModuleBit() const { return m_moduleBit; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    void ReadInput() override;
    void Process() override;
    // "Input Parameters": the integration time (the module's firmware gives the choices), the minimum
    // pulse, the falling edge, the inversion.
    void WriteInputRows(THTMLPage& html) override;

private:
    std::int8_t m_integration = 0;
    bool m_not = false;
    std::int32_t m_minPulse = 0;
    bool m_fall = false;
    std::int32_t m_countIndex = 0;
    bool m_moduleBit = false;
    std::int32_t m_pulseUntil = 0; // uptime seconds
    bool m_counterKnown = false;
    std::uint8_t m_lastCounter = 0;
};

class TNodRessKelBus_DO : public TNodRessBasicDigitalOut, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_DO);
    [[nodiscard]] bool BackValue() const { return m_backValue; }
    [[nodiscard]] bool OutputValue() const { return Output() != m_notDO; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;
    void ReadInput() override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;
    // The command link; "Output Parameters": the inversion and the safety state.
    void WriteInputRows(THTMLPage& html) override;
    void WriteOutputRows(THTMLPage& html) override;

private:
    TRessInputRef<TNodPropIOInBoolean> m_inLink;
    bool m_backValue = false;
    bool m_notDO = false;
    bool m_defDO = false;
};

class TNodRessKelBus_AI : public TNodRessBasicAnalog, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_AI);
    std::int32_t Raw() const { return m_raw; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    // The raw count plus the offset, in sixteenths on the modules that count so (rows 10 and 28), else
    // converted by the sensor kind ("Convert").
    void ReadInput() override;
    // "Input Parameters": the noise filter, the offset and, where the module converts, the sensor kind.
    void WriteInputRows(THTMLPage& html) override;

private:
    bool m_filter = false;
    std::int32_t m_offset = 0;
    std::int32_t m_raw = 0;
    std::array<std::int32_t, 5> m_window {};
    std::uint8_t m_samples = 0;
};

class TNodRessKelBus_AO : public TNodRessBasicAnalog, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKelBus_AO);
    TNodRessKelBus_AO();
    std::uint8_t CommandValue() const { return m_command; }
    std::uint8_t ModuleValue() const { return m_moduleValue; }

    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;
    [[nodiscard]] bool KelbusCommand(std::uint8_t code, std::string& request) override;
    void ReadInput() override;
    void WriteOutput() override;
    void SetFromText(int flag, std::string_view text) override;
    void ChildRemoved(TNod& child) override;
    // The command link; the 0..100 % note and "Output Parameters": the safety value in %.
    void WriteInputRows(THTMLPage& html) override;
    void WriteOutputRows(THTMLPage& html) override;

private:
    TRessInputRef<TNodPropIOInAnalog> m_inLink;
    std::int32_t m_defAO = 0;
    std::uint8_t m_command = 0;
    std::uint8_t m_moduleValue = 0;
};

void RegisterKelbusClasses(TNodClassRegistry& registry);
