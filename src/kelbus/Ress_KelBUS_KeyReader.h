#pragma once

// TNodRessKBKeyReader (344): the badge reader of a KelBUS "Key Reader" module, the channel "KeyReader" of its
// site. Every poll it sends the module two bytes (the state of the last decision, the door configuration)
// and reads the module's reader block: a header byte (bit 0 a badge, bits 2-4 the reader format, bit 7 the
// module's echo bit) and the badge's bytes, turned into a code by KeyEncode. The code is decided on at once
// by the key box: a key enabled and valid, with the rights and groups that the door, the zone switch or the
// command output ask, is accepted. The door knows anti-passback over the zones (the zone a key was last let
// in, forgotten after DoorTL seconds or by the zone's CancelKey); a duplication key (D) lets the next unknown
// badge within 10 s be made a copy of it, a suppression key (K) makes the next ordinary badge within 10 s
// obsolete; in self-learning mode an unknown badge becomes a new key of this reader. Counters, a status line
// and a witness pulse tell what happened.
//
// Differences from the module's first PC program, each a mended fault:
//   - a badge that is refused uses none of its key's uses (the use is counted once the badge is accepted,
//     or once a duplication or suppression key has armed its action); the validity checks come first;
//   - a badge accepted by the zone switch alone is reported to the module as accepted (state byte);
//   - an empty code (a header announcing a badge with no byte) is refused and never learnt or copied;
//   - two keys never share a code (the key box refuses a code that another key holds).
//
// Owns its property children; its keys belong to the key box (saved with the reader through KeyData, freed
// from the box when the reader goes).

#include "kelbus/KelBUS.h"
#include "kernel/K2Time.h"
#include "resources/Ress.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TEKeyRecord;

namespace TKeyReaderProp {
inline constexpr std::int32_t KeyData = 27;
inline constexpr std::int32_t Value = 28;
inline constexpr std::int32_t KeyStrAck = 29;
inline constexpr std::int32_t KeyStrNak = 30;
inline constexpr std::int32_t KeyCountRun = 31;
inline constexpr std::int32_t KeyCountAck = 32;
inline constexpr std::int32_t KeySearch = 33;
inline constexpr std::int32_t KeyWMode = 34;
inline constexpr std::int32_t KeyEncode = 35;
inline constexpr std::int32_t CmdGroup = 36;
inline constexpr std::int32_t Output = 37;
inline constexpr std::int32_t DoorGroup = 38;
inline constexpr std::int32_t DoorDisable = 39;
inline constexpr std::int32_t DoorKind = 40;
inline constexpr std::int32_t DoorTempo = 41;
inline constexpr std::int32_t DoorDI = 42;
inline constexpr std::int32_t DoorNotDO = 43;
inline constexpr std::int32_t DoorTL = 44;
inline constexpr std::int32_t ZoneGroup = 45;
inline constexpr std::int32_t ZoneDisable = 46;
} // namespace TKeyReaderProp

// The state of the last badge.
enum class TKeyState : std::uint8_t {
    None = 0,
    Read = 1, // waiting for the decision
    Accepted = 2,
    Refused = 3,
};

// The code of a badge's bytes: encode 1 two bytes (low first) as 5 digits, 2 three bytes as 8 digits,
// otherwise the bytes in upper-case hexadecimal (31 digits at most), or for reader format 3 (two blocks)
// bytes 9-14 (the code) and 5-8 (the second field).
std::string KeyReaderEncode(std::uint8_t encode, std::uint8_t format, std::string_view bytes, std::string* second);

class TNodRessKBKeyReader : public TNodRess, public TKelbusChannel {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessKBKeyReader);
    static constexpr std::int32_t kClassCode = 344;
    static constexpr std::uint16_t kPulseMs = 2000;
    static constexpr std::int32_t kArmSeconds = 10;
    static constexpr std::int32_t kLearnSeconds = 1800;
    TNodRessKBKeyReader();

    // ---- the channel (KelbusRequest appends the two bytes; KelbusAnswer reads the reader block, every
    // byte to the end of the answer)
    void KelbusRequest(std::string& request) override;
    void KelbusAnswer(std::string_view answer, std::size_t& at) override;

    const std::string& Code() const { return m_value; }
    const std::string& SecondCode() const { return m_second; }
    TKeyState KeyState() const { return m_keyState; }
    std::uint8_t StateByte() const;
    std::uint8_t ConfigByte() const { return m_config; }
    std::uint8_t Format() const { return m_format; }
    std::int32_t CountRun() const { return m_countRun; }
    std::int32_t CountAck() const { return m_countAck; }
    bool OutputOn() const { return m_output; }
    const std::string& StatusLine() const { return m_status; }
    [[nodiscard]] bool Learning() const;
    void SetLearning(bool on);
    // Decides on a code as if the module had just read it (what KelbusAnswer does with a badge).
    void Present(std::string_view code);

    // ---- TNodRess
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void Process() override;
    std::string GetValueText() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    void WriteToolbar(THTMLPage& html) override;

private:
    void UpdateConfig();
    void Decide();
    [[nodiscard]] bool ReadInput(std::int32_t id);
    TAttribSet GroupSet(std::int32_t id);
    TAttribSet DefinedGroups(std::int32_t id);
    bool ReadKeyData(QodValue& value);
    bool WriteKeyData(const QodValue& value);
    void SetCounter(std::int32_t id, std::int32_t& counter, std::int32_t value);
    void SetSearch(bool on);
    void StatusLineOf(const TEKeyRecord* key, TKeyState result);

    std::string m_value;
    std::string m_second;
    std::string m_strAck;
    std::string m_strNak;
    std::int32_t m_countRun = 0;
    std::int32_t m_countAck = 0;
    bool m_search = false;
    std::int8_t m_wMode = 0;
    std::int8_t m_encode = 0;
    bool m_output = false;
    std::int8_t m_doorKind = 0;
    std::int8_t m_doorTempo = 0;
    bool m_doorDI = false;
    bool m_doorNotDO = false;
    std::int32_t m_doorTL = 0;
    // The state.
    bool m_outputManagement = false;
    bool m_doorManagement = false;
    bool m_zoneManagement = false;
    std::uint8_t m_config = 0;
    std::uint8_t m_mask = 255;
    std::uint8_t m_format = 0;
    TKeyState m_keyState = TKeyState::None;
    bool m_echo = false;
    bool m_zoneOff = false;
    bool m_zoneAlarmIS = false;
    bool m_zoneAlarmOS = false;
    std::uint32_t m_learnEnd = 0; // kernel time
    std::int32_t m_dupEnd = 0; // uptime
    std::int32_t m_dupSlot = 0;
    std::int32_t m_supEnd = 0; // uptime
    MsTimer m_outputTimer = kMsTimerStopped;
    MsTimer m_witnessTimer = kMsTimerStopped;
    std::string m_status = "---";
};

void RegisterKelbusKeyReaderClasses(TNodClassRegistry& registry);
