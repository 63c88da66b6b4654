#pragma once

// The key box: the site's access-control table of badges (keys). One box for the whole system, held by the
// folder node "EKey" (TNodEKeyFolder, class 14); badge readers look keys up and count their uses in it, the
// TRSII server's badge command reads and edits it, users and readers own keys and save them with
// themselves (SaveOwnerKeys / LoadOwnerKeys: a version word 0, then one 212-byte record per key).
//
// A key: its code (cleaned by KeyCodeClean, unique among the keys in use), a label, its groups, a validity
// window (UTC), a use count and limit, a status (1 New, 2 Enabled, 3 Disabled, 4 Obsolete; 0 a free slot),
// and five rights "dkcaz": D duplication, K suppression, C output command, A passing a door, Z zone.
//
// The text export (ExportText) is a header line then one TAB-separated line per key, CR LF ended:
// "[code]", label, group ranges ("2-4;7;"), validity start and end ("YYYYMMDDHHMMSS", UTC), use count,
// use limit, status word, "Standard", rights, owner. ImportText reads the same lines back: a first field
// "[CLEAR]" empties the box; a code the box does not hold is created only when an owner is given (else the
// line is skipped); empty fields leave their value; owners are never changed by an import.
//
// What comes from outside is bounded: a record of another version loads nothing, a record whose code is
// another owner's is skipped, a partial record is ignored; an import reads at most the box's capacity of
// new keys and never more than its buffer holds. The box never owns owners or zones: an owner frees its keys
// (DeleteOwnerKeys) before it goes, a zone makes the keys forget it (ForgetZone).

#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace TKeyStatus {
inline constexpr std::uint8_t Free = 0;
inline constexpr std::uint8_t New = 1;
inline constexpr std::uint8_t Enabled = 2;
inline constexpr std::uint8_t Disabled = 3;
inline constexpr std::uint8_t Obsolete = 4;
} // namespace TKeyStatus

namespace TKeyRight {
inline constexpr std::uint8_t Duplicate = 0x01; // D
inline constexpr std::uint8_t Suppress = 0x02; // K
inline constexpr std::uint8_t Command = 0x04; // C
inline constexpr std::uint8_t Passing = 0x08; // A
inline constexpr std::uint8_t Zone = 0x10; // Z
inline constexpr std::uint8_t All = 0x1F;
} // namespace TKeyRight

struct TEKeyRecord {
    static constexpr std::size_t kCodeMax = 31;
    static constexpr std::size_t kLabelMax = 31;
    static constexpr std::size_t kSavedSize = 212;

    std::string Code;
    std::string Label;
    TAttribSet Group {};
    std::uint32_t GMTBirthTime = 0;
    std::uint32_t GMTDeadTime = 0;
    std::uint32_t KeyUseCount = 0;
    std::uint32_t KeyUseLimit = 0;
    std::uint8_t KeyStatus = TKeyStatus::Free;
    std::uint8_t KeyKind = 0;
    std::uint8_t KeyApplic = 0;
    // Not saved.
    std::int32_t Slot = 0;
    TNod* KeyOwner = nullptr;
    TNod* LastZone = nullptr;
    std::uint32_t ZoneExpiry = 0;
    std::uint32_t LastUse = 0;

    [[nodiscard]] bool InUse() const { return KeyStatus != TKeyStatus::Free; }
    [[nodiscard]] bool Has(std::uint8_t right) const { return (KeyApplic & right) != 0; }
};

// Upper-cases a-z, drops characters outside 33-126, stops at 31 characters.
std::string KeyCodeClean(std::string_view code);
// "New", "Enabled", "Disabled", "Obsolete", otherwise "?".
std::string_view KeyStatusName(std::uint8_t status);
// By the first character: E 2, N 1, O 4, anything else (and the empty text) 3.
std::uint8_t KeyStatusFromText(std::string_view text);
// "dkcaz" with the granted rights in upper case.
std::string KeyRightsText(std::uint8_t rights);
// Every upper-case D, K, C, A, Z grants its right.
std::uint8_t KeyRightsFromText(std::string_view text);
inline std::uint32_t KeyRightsToMask(std::uint8_t rights) { return rights & TKeyRight::All; }
inline std::uint8_t KeyRightsFromMask(std::uint32_t mask) { return static_cast<std::uint8_t>(mask & TKeyRight::All); }
// The 212-byte saved record (integers little-endian); and back from at least 212 bytes (false otherwise).
std::string KeyRecordEncode(const TEKeyRecord& key);
[[nodiscard]] bool KeyRecordDecode(std::string_view bytes, TEKeyRecord& key);
// Group ids as runs "2-4;7;" (ids 0..last); and back ("1-3;9", ids outside 0-999 skipped).
std::string KeyGroupRanges(const TAttribSet& groups, int last);
TAttribSet KeyGroupsFromRanges(std::string_view text);

class TEKeyBox {
public:
    static constexpr std::int32_t kDefaultCapacity = 10000;

    explicit TEKeyBox(std::int32_t capacity = kDefaultCapacity);

    std::int32_t Capacity() const { return static_cast<std::int32_t>(m_slots.size()); }
    std::int32_t Count() const { return m_count; }
    std::int32_t HighMark() const { return m_high; }

    void Clear();
    void Recount();
    // The key of slot n (1-based) when in use; its expired zone forgotten first.
    TEKeyRecord* KeyByIndex(std::int32_t n);
    TEKeyRecord* AddKey(std::string_view code, TNod* owner);
    // Nil for a code of another owner: a code is never held twice.
    TEKeyRecord* FindOrAddKey(std::string_view code, TNod* owner);
    TEKeyRecord* DuplicateKey(std::string_view newCode, std::int32_t modelSlot);
    // The slot of the code (cleaned, ignoring case), 0 when none. Answered from an index of the codes in use
    // (the lowest slot of a code), kept by every operation of the box that adds, frees or renames a key.
    std::int32_t FindKey(std::string_view code) const;
    // Gives the key another code (cleaned); false, nothing changed, when the code is empty or another key in
    // use holds it already.
    [[nodiscard]] bool SetKeyCode(TEKeyRecord& key, std::string_view code);
    [[nodiscard]] bool DeleteKey(std::int32_t slot);
    [[nodiscard]] bool DeleteOwnerKeys(const TNod* owner);
    [[nodiscard]] bool ForgetZone(const TNod* zone);
    // The test of a presented badge (see the source); true when the use is accepted and counted.
    [[nodiscard]] bool UseKey(TEKeyRecord& key);
    [[nodiscard]] bool SaveOwnerKeys(const TNod* owner, TBuffer* buffer) const;
    [[nodiscard]] bool LoadOwnerKeys(TNod* owner, TBuffer* buffer);
    [[nodiscard]] bool ExportText(const TNod* owner, TBuffer& buffer) const;
    [[nodiscard]] bool ImportText(TNod* owner, TBuffer& buffer);

private:
    TEKeyRecord* Slot(std::int32_t n)
    {
        return n >= 1 && n <= Capacity() ? &m_slots[static_cast<std::size_t>(n - 1)] : nullptr;
    }
    void Reindex();
    void IndexAdd(const TEKeyRecord& key);
    std::vector<TEKeyRecord> m_slots;
    std::unordered_map<std::string, std::int32_t> m_index; // cleaned code -> lowest slot in use
    std::int32_t m_count = 0;
    std::int32_t m_high = 0;
};

// The key box folder "EKey": owns the one box; property 1 "KeyExport" (a BLOB, not saved) reads the text
// export of the keys and imports a text written to it, both for the built-in user "Admin". Property 2
// "UserKeys" (a BLOB, saved) holds the keys the users own, so that they outlive a restart as the badge
// readers' keys do through the readers: for each user owning keys, the length and the bytes of its root path,
// a 32-bit length (little-endian) and the user's image of SaveOwnerKeys; a part that names no user, or runs
// past the end, loads nothing. A user that goes takes its keys out of the box.
class TNodEKeyFolder : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodEKeyFolder);
    static constexpr std::int32_t kClassCode = 14;
    static constexpr std::int32_t kPropKeyExport = 1;
    static constexpr std::int32_t kPropUserKeys = 2;
    ~TNodEKeyFolder() override;

    TEKeyBox* Box() const { return m_box.get(); }

    void StateChanged(TNodCommand kind) override;
    // The key box pages (see access/Srv_EKeyPage.h).
    void WriteHTMLPage(THTMLPage& html) override;

private:
    bool ReadExport(QodValue& value);
    bool WriteImport(const QodValue& value);
    bool ReadUserKeys(QodValue& value);
    bool WriteUserKeys(const QodValue& value);
    std::unique_ptr<TEKeyBox> m_box;
};

// The key box of the running system, nil while there is no "EKey" folder.
TEKeyBox* KeyBox();
TNodEKeyFolder* KeyFolder();

class TNodClassRegistry;
void RegisterEKeyClasses(TNodClassRegistry& registry);
