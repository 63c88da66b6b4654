/*
 * Runs a badge reader on the KelBUS: it takes the badge bytes from the module's answer, turns them
 * into a key code, looks the code up in the key box and decides whether the key may pass a door,
 * toggle a zone or pulse an output. KelbusAnswer, or Present for a code given as text, stores the
 * code, sets the key state to Read and calls Decide, which always moves it on from Read.
 * KelbusRequest then reports that state to the module with a configuration byte built by
 * UpdateConfig. Process ends the pulses Decide has started and refreshes the zone flags sent to
 * the module. The page methods show the status, the settings and the keys by status, and start or
 * stop self-learning.
 */
#include "kelbus/Ress_KelBUS_KeyReader.h"

#include "access/Srv_EKey.h"
#include "access/Srv_EKeyPage.h"
#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <initializer_list>

namespace {

namespace P = TKeyReaderProp;

constexpr std::uint8_t kReadOnly = 0x97;
constexpr std::uint8_t kKeyDataFlags = 0xBF; // saved, not shown as a value
constexpr std::int32_t kCounterMax = 2147483647;
// 365 days in seconds, the upper bound of DoorTL. Added to the current time it gives the zone
// expiry written on a key.
constexpr std::int32_t kDoorTLMax = 31536000;

namespace TKeyReaderText {
inline constexpr std::int32_t Caption = 6720001; // "Keys Reader"
inline constexpr std::int32_t Witness = 6720201; // "Pulse upon reading of a card"
inline constexpr std::int32_t SelfLearning = 6720401; // "Self-learning card"
inline constexpr std::int32_t Allowed = 6720601; // "Key allowed"
inline constexpr std::int32_t Refused = 6720801; // "Key refused"
inline constexpr std::int32_t Generic = 6721001; // "Generic"
inline constexpr std::int32_t LearnStart = 6721201; // "Launch the Auto learning Mode"
inline constexpr std::int32_t LearnStop = 6721401; // "Stop the Auto learning Mode"
inline constexpr std::int32_t StatusFormat = 6721601; // "Status Format"
inline constexpr std::int32_t ForAllowed = 6721801; // "For an allowed key"
inline constexpr std::int32_t ForRefused = 6722001; // "For a refused key"
inline constexpr std::int32_t Reader = 6722201; // "Reader"
inline constexpr std::int32_t OutputManagement = 6714001;
inline constexpr std::int32_t PassingManagement = 6714201;
inline constexpr std::int32_t AreaManagement = 6714401;
inline constexpr std::int32_t PassingMode = 6722401; // "Passing-by mode"
inline constexpr std::int32_t DoorTL = 6722601; // "Anti-PassBack time delay (s)"
inline constexpr std::int32_t DoorDI = 6722801; // "The DI commands the opening"
inline constexpr std::int32_t DoorNotDO = 6723001; // "Inversion of DO"
inline constexpr std::int32_t DOControl = 6723201; // "DO control"
inline constexpr std::int32_t Pulse = 6723401; // "Pulse"
inline constexpr std::int32_t Status = 6723601; // "Status:"
inline constexpr std::int32_t Keypad = 6723801; // "DigiCodes keyboard"
inline constexpr std::int32_t KeysBox = 4691600;
} // namespace TKeyReaderText

// Tabs of the reader's page.
constexpr std::int32_t kTabStatusFormat = 32;
constexpr std::int32_t kTabKeysFirst = 33; // 33-36: keys activated, disactivated, new, old
constexpr int kButtonLearn = 14;
constexpr std::int32_t kPicture = 1609476;

std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Builds a number with the lowest byte first and ignores bytes the badge doesn't have. Bytes 34 12
// (hex) with count 2 give 0x1234, that is 4660; a single byte 34 gives 52. The count must not
// exceed 4, or the shift would leave the 32-bit result.
std::uint32_t LowFirst(std::string_view bytes, std::size_t count)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return v;
}

// The format comes from three bits of the module's header, so values 5 to 7 can arrive as well and
// show as "?".
std::string FormatName(std::uint8_t format)
{
    switch (format) {
    case 0:
        return IntlText(TKeyReaderText::Generic);
    case 1:
        return "Dallas";
    case 2:
        return "ISO2";
    case 3:
        return "ISO2 2Blocs";
    case 4:
        return "Wiegand 26/30/37 bits";
    default:
        return "?";
    }
}

// The choices of a select, "value=caption" joined by "|", the current one marked "#".
std::string ChoiceList(int current, std::initializer_list<std::string> captions)
{
    // The position of a caption is the value that gets stored, so captions must stay in the order
    // of the values. With current 1 and captions A and B the result is "0=A|#1=B".
    std::string list;
    int n = 0;
    for (const std::string& caption : captions) {
        if (!list.empty()) list += "|";
        list += (n == current ? "#" : "") + std::to_string(n) + "=" + caption;
        ++n;
    }
    return list;
}

// Indexed by the tab number minus kTabKeysFirst, so the order must follow tabs 33 to 36: tab 35
// gives index 2, the new keys. WriteToolbar and OnWebCommand rely on that same position for
// self-learning.
constexpr std::uint8_t kStatusOfTab[]
    = { TKeyStatus::Enabled, TKeyStatus::Disabled, TKeyStatus::New, TKeyStatus::Obsolete };

} // namespace

// Gives the code text by which a badge is looked up. A keypad encoding (1 or 2) wins over the
// format and reads only the first two or three bytes as a number; otherwise the bytes become hex
// digits. The optional second text is cleared first, so it stays empty except for format 3. An
// empty badge gives an empty code, which Decide refuses.
std::string KeyReaderEncode(std::uint8_t encode, std::uint8_t format, std::string_view bytes, std::string* second)
{
    if (second != nullptr) second->clear();
    if (bytes.empty()) return {};
    switch (encode) {
    case 1:
        // Two bytes reach at most 65535, which fits the width of 5; the three bytes of the next
        // case reach 16777215, which fits 8. Keys in the box must be written the same way to be
        // found.
        return IntToStrZero(static_cast<std::int64_t>(LowFirst(bytes, 2)), 5);
    case 2:
        return IntToStrZero(static_cast<std::int64_t>(LowFirst(bytes, 3)), 8);
    default:
        break;
    }
    if (format == 3) {
        // Guards the start position, because substr on a string_view throws when it lies beyond
        // the end; a count that is too long is merely shortened. A badge of 10 bytes thus gives
        // bytes 4 to 7 as the second text and only bytes 8 and 9 as the code.
        const auto part = [&](std::size_t first, std::size_t count) {
            return first < bytes.size() ? bytes.substr(first, count) : std::string_view();
        };
        if (second != nullptr) *second = Hex(part(4, 4));
        return Hex(part(8, 6));
    }
    return Hex(bytes).substr(0, TEKeyRecord::kCodeMax);
}

// Entries with Member are settings kept directly in a field, and those with a plain Get expose a
// field the reader itself changes. Group and Disable entries have neither: their value lives in
// the child node, which DefinedGroups and ReadInput fetch by id. The ranges matter elsewhere:
// DoorTempo up to 7 fills exactly the three bits it has in the configuration byte.
constinit const TNodPropDecl TNodRessKBKeyReader::kProps[] = {
    NodProp(P::KeyData, "KeyData", TNodPropVirtualBLOB::StaticClass, kKeyDataFlags)
        .Get<&TNodRessKBKeyReader::ReadKeyData>()
        .Set<&TNodRessKBKeyReader::WriteKeyData>(),
    NodProp(P::Value, "Value", TNodPropIOOutVirtualString::StaticClass, kReadOnly)
        .Get<&TNodRessKBKeyReader::m_value>()
        .Io(10, 1),
    NodProp(P::KeyStrAck, "KeyStrAck", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_strAck>()
        .Cut(127),
    NodProp(P::KeyStrNak, "KeyStrNak", TNodPropVirtualString::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_strNak>()
        .Cut(127),
    NodProp(P::KeyCountRun, "KeyCountRun", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_countRun>()
        .Range(0, kCounterMax)
        .Io(10, 1),
    NodProp(P::KeyCountAck, "KeyCountAck", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_countAck>()
        .Range(0, kCounterMax)
        .Io(10, 1),
    NodProp(P::KeySearch, "KeySearch", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessKBKeyReader::m_search>()
        .Io(10, 1),
    NodProp(P::KeyWMode, "KeyWMode", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_wMode>()
        .Range(0, 2),
    NodProp(P::KeyEncode, "KeyEncode", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_encode>()
        .Range(0, 2),
    NodProp(P::CmdGroup, "CmdGroup", TNodPropAttribSetGroupe::StaticClass, kRessPropSaved),
    NodProp(P::Output, "Output", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessKBKeyReader::m_output>()
        .Io(10, 1),
    NodProp(P::DoorGroup, "DoorGroup", TNodPropAttribSetGroupe::StaticClass, kRessPropSaved),
    NodProp(P::DoorDisable, "DoorDisable", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(P::DoorKind, "DoorKind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_doorKind>()
        .Range(0, 2),
    NodProp(P::DoorTempo, "DoorTempo", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_doorTempo>()
        .Range(0, 7),
    NodProp(P::DoorDI, "DoorDI", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_doorDI>(),
    NodProp(P::DoorNotDO, "DoorNotDO", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_doorNotDO>(),
    NodProp(P::DoorTL, "DoorTL", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessKBKeyReader::m_doorTL>()
        .Range(0, kDoorTLMax),
    NodProp(P::ZoneGroup, "ZoneGroup", TNodPropAttribSetGroupe::StaticClass, kRessPropSaved),
    NodProp(P::ZoneDisable, "ZoneDisable", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(8, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessKBKeyReader, TNodRess,
    ClassInfoFixed(1, TNodRessKBKeyReader::kClassCode, kDefaultIcon, TKeyReaderText::Caption))

TNodRessKBKeyReader::TNodRessKBKeyReader()
{
    SetClassOptions(TRessOption::NoDelays);
    SetWitnessSourceText(TKeyReaderText::Witness);
}

// ---- the channel --------------------------------------------------------------------------------------

std::uint8_t TNodRessKBKeyReader::StateByte() const
{
    // Read and Accepted have a bit each and a refusal has none: the module sees it as both bits
    // clear. The top bit returns the one last received in the module's header.
    std::uint8_t state = 0;
    if (m_keyState == TKeyState::Read) state |= 0x02;
    if (m_keyState == TKeyState::Accepted) state |= 0x04;
    if (Learning()) state |= 0x08;
    if (m_zoneOff) state |= 0x10;
    if (m_zoneAlarmIS) state |= 0x20;
    if (m_zoneAlarmOS) state |= 0x40;
    if (m_echo) state |= 0x80;
    return state;
}

// Appends two bytes, the state and then the masked configuration. The mask goes back to 255
// straight away, so a mask of 0 set by Decide hides the configuration from a single request only.
void TNodRessKBKeyReader::KelbusRequest(std::string& request)
{
    request += static_cast<char>(StateByte());
    request += static_cast<char>(m_config & m_mask);
    m_mask = 255;
}

// The header byte holds a badge flag in bit 0, the format in bits 2 to 4 and the echo bit in bit
// 7. For example 0x8D means echo set, format 3 and a badge following. Without a badge only the
// header is consumed and the rest of the answer is left to the caller.
void TNodRessKBKeyReader::KelbusAnswer(std::string_view answer, std::size_t& at)
{
    if (at >= answer.size()) return;
    const auto header = static_cast<std::uint8_t>(answer[at]);
    m_format = (header >> 2) & 7;
    m_echo = (header & 0x80) != 0;
    ++at;
    if ((header & 1) == 0) return;
    // Every byte left belongs to the badge.
    const std::string_view badge = answer.substr(std::min(at, answer.size()));
    // The badge bytes are consumed before the state is tested, so the caller's position is right
    // even when the badge is dropped because an earlier one is still being decided.
    at = answer.size();
    if (m_keyState == TKeyState::Read) return;
    m_value = KeyReaderEncode(static_cast<std::uint8_t>(m_encode), m_format, badge, &m_second);
    // The state must be Read before the change of Value is announced. Decide always leaves Read,
    // so if the state is still Read after the announcement, nothing has decided this badge yet and
    // it is done here.
    m_keyState = TKeyState::Read;
    ChangedById(P::Value);
    // A code equal to the last one is decided again all the same.
    if (m_keyState == TKeyState::Read) Decide();
}

// Same path as a badge from the bus, but the text is taken as the finished code: neither the
// format nor KeyEncode is applied, and there is no second text.
void TNodRessKBKeyReader::Present(std::string_view code)
{
    m_value = std::string(code.substr(0, TEKeyRecord::kCodeMax));
    m_second.clear();
    m_keyState = TKeyState::Read;
    ChangedById(P::Value);
    if (m_keyState == TKeyState::Read) Decide();
}

// No timer ends the learning: it lapses once the clock reaches m_learnEnd, and 0 means it was
// never started or was stopped. After a lapse the toggle in OnWebCommand therefore starts a new
// full period.
bool TNodRessKBKeyReader::Learning() const { return m_learnEnd != 0 && static_cast<std::uint32_t>(Now()) < m_learnEnd; }

void TNodRessKBKeyReader::SetLearning(bool on)
{
    m_learnEnd = on ? static_cast<std::uint32_t>(Now()) + kLearnSeconds : 0;
}

// ---- configuration ------------------------------------------------------------------------------------

TAttribSet TNodRessKBKeyReader::GroupSet(std::int32_t id)
{
    auto* set = dynamic_cast<TNodPropAttribSet*>(ChildById(id));
    return set != nullptr ? set->Set() : TAttribSet {};
}

TAttribSet TNodRessKBKeyReader::DefinedGroups(std::int32_t id) { return AttribSetDefinedGroups(ChildById(id)); }

// Rebuilds the three management flags and the configuration byte; an action counts as managed once
// its group set has a defined group. Decide and KelbusRequest use the stored results, so this must
// run after each change of these properties.
void TNodRessKBKeyReader::UpdateConfig()
{
    m_outputManagement = !AttribSetIsEmpty(DefinedGroups(P::CmdGroup));
    m_doorManagement = !AttribSetIsEmpty(DefinedGroups(P::DoorGroup));
    m_zoneManagement = !AttribSetIsEmpty(DefinedGroups(P::ZoneGroup));
    if (m_doorManagement) {
        // Bit 1 marks door management, bit 0 the DI command (standard mode only), bits 4 to 6 the
        // tempo and bit 7 the inverted output. Standard mode with DoorDI, tempo 3 and DoorNotDO
        // gives 0x02 + 0x01 + 0x30 + 0x80 = 0xB3. With tempo 0 the inversion is ignored, and the
        // page hides it too.
        std::uint8_t config = 0x02;
        if (m_doorKind == 0 && m_doorDI) config |= 0x01;
        config |= static_cast<std::uint8_t>((m_doorTempo & 7) << 4);
        if (m_doorNotDO && m_doorTempo != 0) config |= 0x80;
        m_config = config;
    } else {
        m_config = m_zoneManagement ? 1 : 0;
    }
}

// A missing input reads as false, so a door or zone without a Disable input stays enabled.
bool TNodRessKBKeyReader::ReadInput(std::int32_t id)
{
    auto* input = dynamic_cast<TNodPropIOInBoolean*>(ChildById(id));
    return input != nullptr && input->Read();
}

// ---- the decision -------------------------------------------------------------------------------------

void TNodRessKBKeyReader::SetCounter(std::int32_t id, std::int32_t& counter, std::int32_t value)
{
    counter = std::clamp(value, 0, kCounterMax);
    ChangedById(id);
}

// Announced on each call, so that KeySearch goes on at the start of a decision and off at its end,
// even though both happen within one call.
void TNodRessKBKeyReader::SetSearch(bool on)
{
    m_search = on;
    ChangedById(P::KeySearch);
}

// Settles the badge in m_value. It finds the key, checks its validity, then either arms a
// duplication or suppression or tries the door, the zone and the output in turn; an unknown code
// may be copied or learnt instead. Whatever was not accepted by the end is refused. The counters,
// pulses, status line and witness follow from the result.
void TNodRessKBKeyReader::Decide()
{
    m_countRun = std::min(m_countRun + 1, kCounterMax);
    SetSearch(true);
    TKeyState result = m_keyState;
    TEKeyBox* box = KeyBox();
    TEKeyRecord* key = nullptr;
    const std::int32_t uptime = Uptime();
    const auto now = static_cast<std::uint32_t>(Now());
    TAttribSet effective {};
    const std::string code = KeyCodeClean(m_value);
    if (box != nullptr && !code.empty()) key = box->KeyByIndex(box->FindKey(code));
    // Only an enabled key can do anything. A known key with another status skips both this branch
    // and the one for unknown codes, so it is refused and never duplicated or learnt again.
    if (key != nullptr && key->KeyStatus == TKeyStatus::Enabled) {
        // A pending suppression makes this ordinary key obsolete (it is then refused).
        if (m_supEnd > 0 && !key->Has(TKeyRight::Duplicate) && !key->Has(TKeyRight::Suppress)) {
            // The arming serves for one ordinary key. In time, that key becomes obsolete and is
            // refused by the check below; too late, only the arming is dropped and the key is
            // handled as usual.
            if (uptime <= m_supEnd) {
                key->KeyStatus = TKeyStatus::Obsolete;
                key->LastUse = now;
            }
            m_supEnd = 0;
        }
        // The validity first; the use is counted once the badge has done something.
        bool usable = key->KeyStatus == TKeyStatus::Enabled;
        // A time of 0 means no limit, and both ends are included: a key is still good in the very
        // second of GMTDeadTime. A key that is too early stays enabled for later, whereas an
        // expired one becomes obsolete.
        if (usable && key->GMTBirthTime != 0 && now < key->GMTBirthTime) usable = false;
        if (usable && key->GMTDeadTime != 0 && now > key->GMTDeadTime) {
            key->KeyStatus = TKeyStatus::Obsolete;
            usable = false;
        }
        // Catches a key whose count is already at or above its limit, for instance 5 uses with the
        // limit since lowered to 3. A key that reaches its limit here by normal use is made
        // obsolete right after that use, further down.
        if (usable && key->KeyUseLimit != 0 && key->KeyUseCount >= key->KeyUseLimit) {
            key->KeyStatus = TKeyStatus::Obsolete;
            usable = false;
        }
        bool used = false;
        // Left empty on purpose: an unusable key does nothing, and the state still at Read turns
        // into a refusal at the end.
        if (!usable) {
        } else if (key->Has(TKeyRight::Duplicate)) {
            // Arms the copy of this key's rights to the next unknown badge, keeping the slot
            // number as the model. Duplication and suppression exclude each other, so arming one
            // clears the other. The arming badge counts as used although its result ends as a
            // refusal, since it opens nothing.
            m_dupEnd = uptime + kArmSeconds;
            m_dupSlot = key->Slot;
            m_supEnd = 0;
            used = true;
        } else if (key->Has(TKeyRight::Suppress)) {
            m_dupEnd = 0;
            m_dupSlot = 0;
            m_supEnd = uptime + kArmSeconds;
            used = true;
        } else {
            // Only groups that are both on the key and in service count. Without a group folder
            // the set stays empty, so no door, zone or output group can match and the key is
            // refused.
            TNodAttribFolderGroup* groups = AttribGroupFolder(this);
            if (groups != nullptr) AttribSetAnd(key->Group, groups->InService(), effective);
            TNodAttribZone* zone = GetZone();
            if (m_doorManagement && key->Has(TKeyRight::Passing) && !ReadInput(P::DoorDisable)
                && AttribSetIntersects(effective, DefinedGroups(P::DoorGroup))) {
                // Standard mode passes even without a zone and merely records where the key is.
                // The two anti-passback modes need a zone and refuse without one.
                bool passed = false;
                switch (m_doorKind) {
                case 0:
                    if (zone != nullptr) key->LastZone = zone;
                    passed = true;
                    break;
                case 1:
                    if (zone != nullptr) {
                        // Being in a zone nested in this one counts as being inside. A key
                        // presented twice at the same entry is thus refused the second time, until
                        // something moves its LastZone out, such as a reader in the exit mode
                        // below.
                        const bool inside
                            = key->LastZone != nullptr && (key->LastZone == zone || key->LastZone->IsInside(zone));
                        if (!inside) {
                            key->LastZone = zone;
                            passed = true;
                        }
                    }
                    break;
                default:
                    if (zone != nullptr) {
                        // Leaving puts the key in the surrounding zone, so that it can enter this
                        // one again. No check is made that it was inside.
                        key->LastZone = zone->ParentZone();
                        passed = true;
                    }
                    break;
                }
                if (passed) {
                    m_keyState = TKeyState::Accepted;
                    // Only a passage that has a zone sets the expiry. At time 1000 with a DoorTL
                    // of 60 it becomes 1060; a delay of 0 stores 0.
                    if (zone != nullptr)
                        key->ZoneExpiry = m_doorTL != 0 ? now + static_cast<std::uint32_t>(m_doorTL) : 0;
                }
            }
            // The door is settled before the zone and the output, which may still turn its refusal
            // into an acceptance. Moving this below them would need care, as it copies m_keyState
            // into the result.
            if (m_doorManagement) {
                if (m_keyState == TKeyState::Read) m_keyState = TKeyState::Refused;
                result = m_keyState;
            }
            // Each accepted presentation flips the zone, so the same badge switches it on and then
            // off. It needs the zone right, a common group and the ZoneDisable input off, whatever
            // the door has decided.
            if (m_zoneManagement && zone != nullptr && key->Has(TKeyRight::Zone) && !ReadInput(P::ZoneDisable)
                && AttribSetIntersects(effective, DefinedGroups(P::ZoneGroup))) {
                (void)zone->SetBool(!zone->GetBool());
                // Reported to the module as accepted, as it is counted.
                m_keyState = TKeyState::Accepted;
                result = TKeyState::Accepted;
            }
            if (m_outputManagement && key->Has(TKeyRight::Command)
                && AttribSetIntersects(effective, DefinedGroups(P::CmdGroup))) {
                // Process switches the output off when the timer runs out. Another badge during
                // the pulse starts the timer afresh and so lengthens it.
                m_output = true;
                MsTimerSet(m_outputTimer, kPulseMs);
                ChangedById(P::Output);
                m_keyState = TKeyState::Accepted;
                result = TKeyState::Accepted;
            }
            // A refused presentation takes nothing from the key's use limit.
            used = result == TKeyState::Accepted;
        }
        if (used) {
            ++key->KeyUseCount;
            key->LastUse = now;
            // The key goes obsolete on its last allowed use, not on the next attempt: with a limit
            // of 3 the third use still works and the status changes at once.
            if (key->KeyUseLimit != 0 && key->KeyUseCount >= key->KeyUseLimit) key->KeyStatus = TKeyStatus::Obsolete;
        }
    } else if (key == nullptr && box != nullptr && !code.empty()) {
        // An armed duplication comes before self-learning and is spent by the first unknown badge,
        // even one that comes too late. The new badge itself is refused this time, because key
        // remains null.
        if (m_dupSlot != 0 && m_dupEnd > 0) {
            if (uptime <= m_dupEnd) (void)box->DuplicateKey(code, m_dupSlot);
            m_dupEnd = 0;
            m_dupSlot = 0;
            m_supEnd = 0;
        } else if (Learning()) {
            // A learnt key gets the status New, which the test for enabled keys turns away, so it
            // opens nothing until its status is changed. This reader is passed as its owner, which
            // ties the key to ReadKeyData and to the deletion in StateChanged.
            if (TEKeyRecord* learnt = box->AddKey(code, this)) {
                learnt->Label = StrCut(IntlText(TKeyReaderText::SelfLearning), TEKeyRecord::kLabelMax);
                learnt->KeyStatus = TKeyStatus::New;
                learnt->LastUse = now;
            }
        }
    }
    // Leaving Read also lets KelbusAnswer take the next badge, since it drops badges as long as
    // the state is Read.
    if (m_keyState == TKeyState::Read) m_keyState = TKeyState::Refused;
    if (result == TKeyState::Read) result = TKeyState::Refused;
    if (result == TKeyState::Accepted) {
        m_countAck = std::min(m_countAck + 1, kCounterMax);
        ChangedById(P::KeyCountAck);
        // Pulses only the groups shared by the reader itself and the key's groups in service.
        TAttribSet pulsed {};
        AttribSetAnd(GetAttribSet(), effective, pulsed);
        AttribGroupsPulse(AttribGroupFolder(this), pulsed);
        // On a managed door, a key without the passing right may be accepted for the zone or the
        // output alone. Mask 0 then withholds the door configuration from the next request that
        // reports the acceptance.
        m_mask = key != nullptr && (key->Has(TKeyRight::Passing) || !m_doorManagement) ? 255 : 0;
    }
    SetSearch(false);
    // Called after the counters have moved, so the line shows this badge's own use, reading and
    // validation counts.
    StatusLineOf(key, result);
    // KeyWMode 0 signals accepted badges, 1 refused ones and 2 both. Process takes the witness
    // down again after the pulse.
    if ((m_wMode == 0 && result == TKeyState::Accepted) || (m_wMode == 1 && result == TKeyState::Refused)
        || m_wMode == 2) {
        SetWitnessInput(true);
        MsTimerSet(m_witnessTimer, kPulseMs);
    }
    ChangedById(P::KeyCountRun);
}

void TNodRessKBKeyReader::StatusLineOf(const TEKeyRecord* key, TKeyState result)
{
    // The tags on the status format page count from 1, so params[0] answers ^1 and params[6]
    // answers ^7. An unknown or freshly learnt badge has no key here and shows "?" for the first
    // four.
    TStrParams params;
    StrParamsClear(params);
    if (key != nullptr) {
        params[0] = std::to_string(key->Slot);
        params[1] = key->Label;
        params[2] = key->KeyOwner != nullptr ? key->KeyOwner->GetCaption() : std::string();
        params[3] = std::to_string(key->KeyUseCount);
    } else {
        params[0] = params[1] = params[2] = params[3] = "?";
    }
    params[4] = m_value;
    params[5] = std::to_string(m_countRun);
    params[6] = std::to_string(m_countAck);
    std::string line;
    if (result == TKeyState::Accepted) {
        // An empty format falls back to the built-in sentence with the code as it was read, before
        // KeyCodeClean.
        line = !m_strAck.empty() ? StrExpandParams(m_strAck, params)
                                 : IntlText(TKeyReaderText::Allowed) + " \"" + m_value + "\" !";
    } else if (result == TKeyState::Refused) {
        line = !m_strNak.empty() ? StrExpandParams(m_strNak, params)
                                 : "### " + IntlText(TKeyReaderText::Refused) + " \"" + m_value + "\" ###";
    } else {
        line = "---";
    }
    m_status = StrCut(line, 255);
}

// ---- the node -----------------------------------------------------------------------------------------

bool TNodRessKBKeyReader::ReadKeyData(QodValue& value)
{
    // The buffer is shared, so it is cleared before the keys owned by this reader are written.
    // Without a key box the value is an empty blob, and the read still succeeds.
    TBuffer* shared = QodBlobBuffer();
    TEKeyBox* box = KeyBox();
    if (shared == nullptr) return false;
    shared->Clear();
    if (box != nullptr) (void)box->SaveOwnerKeys(this, shared);
    QodSetBlob(value, shared);
    return true;
}

bool TNodRessKBKeyReader::WriteKeyData(const QodValue& value)
{
    TEKeyBox* box = KeyBox();
    TBuffer* data = QodValueToBuffer(value);
    if (box == nullptr || data == nullptr) return false;
    // Loading has to start at the first byte, wherever the buffer was left. The write fails when
    // there is no key box or the value gives no buffer.
    data->Seek(0);
    return box->LoadOwnerKeys(this, data);
}

void TNodRessKBKeyReader::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    switch (kind) {
    // The flags and the configuration byte derive from child properties, so they are computed at
    // start; PropChanged keeps them current afterwards.
    case TNodCommand::Start:
        UpdateConfig();
        break;
    case TNodCommand::Destroy:
        // Keys belong to the reader that owns them and go with it when it is destroyed.
        if (TEKeyBox* box = KeyBox()) (void)box->DeleteOwnerKeys(this);
        break;
    default:
        break;
    }
}

void TNodRessKBKeyReader::PropChanged(TNod& node)
{
    if (node.Parent() == this) {
        const std::int32_t id = node.ID();
        // The range test relies on the door and zone ids lying between DoorGroup and ZoneGroup.
        // DoorDisable is left out because Decide reads that input afresh for each badge, as it
        // does ZoneDisable, which lies outside the test.
        if (id == P::CmdGroup || (id >= P::DoorGroup && id <= P::ZoneGroup && id != P::DoorDisable)) UpdateConfig();
    }
    TNodRess::PropChanged(node);
}

void TNodRessKBKeyReader::ChildRemoved(TNod& child) { TNodRess::ChildRemoved(child); }

void TNodRessKBKeyReader::Process()
{
    TNodAttribZone* zone = GetZone();
    // These flags feed StateByte and are all false without a zone. The second alarm flag is
    // reported only while the zone is out of service, so m_zoneOff must be computed first.
    m_zoneOff = zone != nullptr && !zone->InService();
    m_zoneAlarmIS = zone != nullptr && zone->AlarmIS();
    m_zoneAlarmOS = zone != nullptr && m_zoneOff && zone->AlarmOS();
    if (m_output && MsTimerExpired(m_outputTimer)) {
        m_output = false;
        ChangedById(P::Output);
    }
    if (m_witnessTimer != kMsTimerStopped && MsTimerExpired(m_witnessTimer)) SetWitnessInput(false);
}

std::string TNodRessKBKeyReader::GetValueText() { return m_status; }

void TNodRessKBKeyReader::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    // Set after the base class has filled the entry, so that this picture is the one that stays.
    entry.image = kPicture;
}

// ---- the page -----------------------------------------------------------------------------------------

void TNodRessKBKeyReader::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    if (html.UserLevel() >= 3) {
        html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
        // Hidden for format 3, as is the keypad choice among the parameters.
        if (m_format != 3) html.WriteNodTabIntl(TKeyReaderText::StatusFormat, this, 0, "", kTabStatusFormat);
    }
    static constexpr std::int32_t kTabTexts[] = { 6710001, 6710201, 6710401, 6710601 };
    for (int i = 0; i < 4; ++i) html.WriteNodTabIntl(kTabTexts[i], this, 0, "", kTabKeysFirst + i);
}

void TNodRessKBKeyReader::WriteToolbar(THTMLPage& html)
{
    TNodRess::WriteToolbar(html);
    // The learning button appears only on the tab of new keys, where learnt keys turn up. While
    // learning runs, the page refreshes itself so that they show without a reload.
    if (html.PageMode() == kTabKeysFirst + 2 && html.UserLevel() >= 3) {
        html.ToolbarAddPost(TStoreItem::ButtonAdd,
            IntlText(Learning() ? TKeyReaderText::LearnStop : TKeyReaderText::LearnStart), kButtonLearn);
        if (Learning()) html.SetRefreshInterval(4);
    }
    if (html.UserLevel() >= 3 && KeyFolder() != nullptr)
        html.ToolbarAddWindow(TStoreItem::SlideDetails, TKeyReaderText::KeysBox, TResizable::Yes, 700, 1000, "frEKey",
            "", 0, KeyFolder());
}

void TNodRessKBKeyReader::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    TNodRess::OnWebCommand(html, text, code);
    // Repeats the conditions under which the button is shown and also asks for a POST request and
    // the right to write this node, so a command arriving any other way changes nothing.
    if (code == kButtonLearn && html.IsPostRequest() && html.UserLevel() >= 3 && html.Request().MayWrite(*this)
        && html.PageMode() == kTabKeysFirst + 2)
        SetLearning(!Learning());
}

void TNodRessKBKeyReader::ParameterPage(THTMLPage& html)
{
    // Each kind of page returns on its own. A page number whose user level is too low falls
    // through to the base class at the end, rather than showing the settings.
    const std::int32_t page = html.PageMode();
    if (page == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(IntlText(TKeyReaderText::Status), GetDisplayValue());
        html.TableEnd();
        html.Tag("<hr>");
        return;
    }
    if (page >= kTabKeysFirst && page < kTabKeysFirst + 4) {
        TNodEKeyFolder* folder = KeyFolder();
        if (folder == nullptr) return;
        namespace C = TEKeyColumn;
        std::uint32_t columns = C::Bit(C::Id) | C::Bit(C::Tool) | C::Bit(C::Legend) | C::Bit(C::LastZone)
            | C::Bit(C::ValidationDate) | C::Bit(C::ValidationCount) | C::Bit(C::Status);
        // The codes themselves are shown from level 3 upwards; lower levels see the keys without
        // them.
        if (html.UserLevel() >= 3) columns |= C::Bit(C::Code);
        // Deleting is the key box's action, for its managers.
        if (html.UserLevel() >= 4) columns |= C::Bit(C::Delete);
        auto& grid = html.MakeControl<THTMLGridEKey>(
            this, *folder, kStatusOfTab[page - kTabKeysFirst], this, nullptr, columns, html.UserLevel(), 8);
        grid.Prepare();
        grid.Render();
        return;
    }
    if (page == kTabStatusFormat && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteChildFieldRowIntl(TKeyReaderText::ForAllowed, P::KeyStrAck);
        html.WriteChildFieldRowIntl(TKeyReaderText::ForRefused, P::KeyStrNak);
        html.WriteInfoRow("Key Tags", "^1 ID, ^2 Legend, ^3 Owner, ^4 Utilisation counter, ^5 Code");
        html.WriteInfoRow("Reader tags", "^6 Reading counter, ^7 Validation counter");
        html.TableEnd();
        return;
    }
    if (page == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(IntlText(TKeyReaderText::Reader), FormatName(m_format));
        if (m_format != 3) {
            const std::string keypad = IntlText(TKeyReaderText::Keypad);
            html.WriteChildSelectRow(IntlText(TKeyReaderText::Keypad), P::KeyEncode, 200,
                ChoiceList(m_encode, { "---", keypad + " (0-65535)", keypad + " (0-16777215)" }));
        }
        html.WriteSectionRowIntl(TKeyReaderText::OutputManagement);
        html.WriteChildFieldRowIntl(TKeyReaderText::OutputManagement, P::CmdGroup);
        html.WriteSectionRowIntl(TKeyReaderText::PassingManagement);
        html.WriteChildFieldRowIntl(TKeyReaderText::PassingManagement, P::DoorGroup);
        if (m_doorManagement) {
            html.WriteChildSelectRow(IntlText(TKeyReaderText::PassingMode), P::DoorKind, 200,
                ChoiceList(m_doorKind, { "Standard", "Entry Anti-Passback", "Out Anti-Passback" }));
            // Only the settings that act in the chosen mode are offered: DoorDI is used by
            // UpdateConfig in standard mode alone. A hidden setting keeps its stored value.
            if (m_doorKind == 0) html.WriteChildFieldRowIntl(TKeyReaderText::DoorDI, P::DoorDI);
            if (m_doorKind == 1) html.WriteChildSecondsRowIntl(TKeyReaderText::DoorTL, P::DoorTL);
            html.WriteChildSelectRow(IntlText(TKeyReaderText::DOControl), P::DoorTempo, 120,
                ChoiceList(m_doorTempo,
                    { "Flip/Flop", "1/2 Second", "1 Second", "2 Seconds", "3 Seconds", "4 Seconds", "5 Seconds",
                        "6 Seconds" }));
            if (m_doorTempo != 0) html.WriteChildFieldRowIntl(TKeyReaderText::DoorNotDO, P::DoorNotDO);
        }
        html.WriteSectionRowIntl(TKeyReaderText::AreaManagement);
        html.WriteChildFieldRowIntl(TKeyReaderText::AreaManagement, P::ZoneGroup);
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

void RegisterKelbusKeyReaderClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessKBKeyReader::StaticClass());
}
