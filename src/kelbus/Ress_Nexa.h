#pragma once

// The modules that sit in the slots of a Nexa master module, reached only through the master's sub-requests
// and sub-replies (command 16 of its KelBUS frames).
//
//   the model table             the thirteen models by their one-byte type index: class code, family (1 master,
//                               2 I/O, 3 power supply, 4 secondary supply) and caption
//   TNodRessNEXA                every slot module: Connected for 20 s after each accepted sub-reply, its 9-byte
//                               identity record; while disconnected it is sent the identify request
//   TNodRessNEXA508x            the power supplies (508, 508S secondary, 510 230 V): the status bits, the
//                               battery voltage and the user power switch
//
// Nothing here touches the line: the master hands each module its sub-reply and takes its sub-request. A
// sub-reply is refused (no change, the deadline not renewed) unless its length byte is the model's own and
// the bytes hold that length.

#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- the model table

namespace TNexaFamily {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t Master = 1;
inline constexpr std::uint8_t IO = 2;
inline constexpr std::uint8_t Power = 3;
inline constexpr std::uint8_t SecondaryPower = 4;
} // namespace TNexaFamily

inline constexpr int kNexaModelCount = 13;

// Type index -> class code (0 above 12); class code -> type index and family (0 when not a model).
std::int32_t NexaModelCode(int typeIndex);
int NexaModelIndex(std::int32_t classCode);
std::uint8_t NexaModelFamily(std::int32_t classCode);
// The store text of a model's caption (every language shows the French field).
std::int32_t NexaModelCaption(int typeIndex);
// "v" d2 "." d3 "." d4 of the version's four hexadecimal digits, with " Alpha" (d1 "A") or " Beta" (d1 "B").
std::string NexaVersionText(std::uint16_t version);

namespace TNexaProp {
inline constexpr std::int32_t Connected = 27;
// Power supplies.
inline constexpr std::int32_t UserPower = 28;
inline constexpr std::int32_t UserPowerOn = 29;
inline constexpr std::int32_t BattVolt = 30;
inline constexpr std::int32_t BattCharge = 31;
inline constexpr std::int32_t Batt = 32;
inline constexpr std::int32_t Power12v = 33;
inline constexpr std::int32_t Power24v = 34;
} // namespace TNexaProp

// The identity a module sends in answer to the identify request.
struct TNexaIdentity {
    static constexpr std::size_t kSize = 9;
    std::array<std::uint8_t, kSize> bytes { kSize, 0, 0, 0, 0, 0, 0, 0, 0 };
    std::uint8_t TypeIndex() const { return bytes[2]; }
    std::uint16_t Version() const { return static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8); }
    std::uint32_t Wid() const
    {
        return static_cast<std::uint32_t>(bytes[5]) | static_cast<std::uint32_t>(bytes[6]) << 8
            | static_cast<std::uint32_t>(bytes[7]) << 16 | static_cast<std::uint32_t>(bytes[8]) << 24;
    }
};

class TNodRessNEXA : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNEXA);
    TNodRessNEXA();

    static constexpr std::int32_t kAliveSeconds = 20;

    [[nodiscard]] bool Connected() const { return m_connected; }
    const TNexaIdentity& Identity() const { return m_identity; }
    std::int32_t ConnectionDeadline() const { return m_deadline; }
    int ModelIndex() const { return NexaModelIndex(Class().Info().code); }
    std::uint8_t ModelFamily() const { return NexaModelFamily(Class().Info().code); }

    // The module's sub-request into `request` (emptied first): its data request while connected, else the
    // identify request. False when it has nothing to send.
    [[nodiscard]] bool MakeSubRequest(std::string& request);
    // A sub-reply for this module; false when refused.
    [[nodiscard]] bool TakeSubReply(std::string_view reply);
    void KeepAlive();

    void Process() override;
    std::string GetValueText() override;
    void ParameterPage(THTMLPage& html) override;

protected:
    // The model's own records: the reply's length byte was checked by the caller of these.
    [[nodiscard]] virtual bool DecodeSubReply(std::string_view reply)
    {
        (void)reply;
        return true;
    }
    virtual void BuildSubRequest(std::string& request) { (void)request; }

private:
    bool m_connected = false;
    std::int32_t m_deadline = 0; // uptime; 0: never connected
    TNexaIdentity m_identity;
};

class TNodRessNEXA508x : public TNodRessNEXA {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNEXA508x);
    static constexpr std::size_t kRequestSize = 3;
    static constexpr std::size_t kReplySize = 8;

    [[nodiscard]] bool Flag(std::int32_t id) const;
    double BatteryVolts() const { return m_battery / 10.0; }

    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;

protected:
    [[nodiscard]] bool DecodeSubReply(std::string_view reply) override;
    void BuildSubRequest(std::string& request) override;

    double UserPowerOnValue() const { return m_userPowerOn ? 1.0 : 0.0; }
    double BattVoltValue() const { return m_battery / 10.0; }

    TRessInputRef<TNodPropIOInBoolean> m_userPower;
    bool m_userPowerOn = false;
    bool m_battCharge = false;
    bool m_batt = false;
    bool m_power12 = false;
    bool m_power24 = false;
    std::int32_t m_battery = 0; // tenths of a volt
};

class TNodRessNEXA508 : public TNodRessNEXA508x {
public:
    DORVAN_NOD_CLASS(TNodRessNEXA508);
};

// The secondary supply shows neither its battery nor its power flags.
class TNodRessNEXA508S : public TNodRessNEXA508x {
public:
    DORVAN_NOD_CLASS(TNodRessNEXA508S);
    void StateChanged(TNodCommand kind) override;
};

class TNodRessNEXA510 : public TNodRessNEXA508x {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNEXA510);
};

// ---- I/O modules

namespace TNexaChannelFamily {
inline constexpr std::uint8_t DI = 1;
inline constexpr std::uint8_t DO = 2;
inline constexpr std::uint8_t AI = 3;
inline constexpr std::uint8_t AO = 4;
} // namespace TNexaChannelFamily

// Channel class codes.
namespace TNexaChannelCode {
inline constexpr std::int32_t DI = 225;
inline constexpr std::int32_t DO = 226;
inline constexpr std::int32_t AI = 227;
inline constexpr std::int32_t AO = 228;
inline constexpr std::int32_t DOCP = 229;
inline constexpr std::int32_t PIDValve = 230;
inline constexpr std::int32_t AVA = 231;
inline constexpr std::int32_t Valve = 232;
} // namespace TNexaChannelCode

struct TNexaChannelSlot {
    std::uint8_t family = 0;
    std::array<std::int32_t, 4> allowed {};
    std::int32_t selected = 0;
    TNod* resource = nullptr; // a child of the module, forgotten when it goes
};

inline constexpr std::int32_t kNexaIOKindProp = 28;

class TNodRessNEXAIO : public TNodRessNEXA {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessNEXAIO);
    static constexpr int kChannelMax = 7;

    int ChannelCount() const { return m_count; }
    const TNexaChannelSlot& Channel(int n) const { return m_channels[static_cast<std::size_t>(n - 1)]; }
    // Selects a class for channel n (1..count) as the configuration page does; a channel after a valve keeps
    // none. Then the channel's resource is made to match.
    void SelectChannel(int n, std::int32_t classCode);
    void CreateChannel(int n);
    // A 511 saved with its outputs named "AO3"/"AV3" and "AO4"/"AV4" takes them back as its channels 3 and 4,
    // named 1 and 2 (done at start).
    void RestoreOlderNames();
    // The sub-request and sub-reply lengths of the model.
    virtual std::uint8_t RequestLength() const = 0;
    virtual std::uint8_t ReplyLength() const = 0;

    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    // The Configuration tab (13): a kind select per channel; a channel's select posts command 7 naming it.
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;

protected:
    virtual void InitChannelTable() { }
    void SetChannels(int count) { m_count = count; }
    void SetChannel(int n, std::uint8_t family, std::array<std::int32_t, 4> allowed);
    [[nodiscard]] bool DecodeSubReply(std::string_view reply) override;
    void BuildSubRequest(std::string& request) override;

private:
    std::string IOKindText() const;
    void WriteIOKind(const QodValue& value);
    // The valve of a pair whose second channel is n (2 or 4 of a 502 or 514), or nil.
    TNod* PairValve(int n) const;
    [[nodiscard]] bool HasValvePairs() const;
    void RenameOldChannel(int n, std::string_view oldAO, std::string_view oldAV);
    void WriteChannelKindSelect(THTMLPage& html, int n) const;

    std::array<TNexaChannelSlot, kChannelMax> m_channels {};
    int m_count = 0;
};

#define DORVAN_NEXA_IO_MODEL(Name, Base)                                                                               \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        DORVAN_NOD_CLASS(Name);                                                                                        \
        std::uint8_t RequestLength() const override;                                                                   \
        std::uint8_t ReplyLength() const override;                                                                     \
                                                                                                                       \
    protected:                                                                                                         \
        void InitChannelTable() override;                                                                              \
    }

DORVAN_NEXA_IO_MODEL(TNodRessNEXA501, TNodRessNEXAIO);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA512, TNodRessNEXA501);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA505, TNodRessNEXAIO);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA502, TNodRessNEXAIO);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA514, TNodRessNEXA502);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA513, TNodRessNEXAIO);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA503, TNodRessNEXAIO);
DORVAN_NEXA_IO_MODEL(TNodRessNEXA511, TNodRessNEXAIO);

void RegisterNexaClasses(TNodClassRegistry& registry);
