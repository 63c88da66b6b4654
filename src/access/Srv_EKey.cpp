/*
 * Keeps keys in a fixed array of numbered slots, with a hash index from cleaned code to slot, and
 * moves them between memory, 212-byte saved records and tab-separated text. The helpers convert
 * single fields and whole records; the box builds lookup, use counting, saving, loading, export
 * and import on them. Lookups trust the index, so a change of slots or codes must be followed by
 * IndexAdd, Reindex or Recount. The folder node owns the box and publishes itself in
 * ResourcesContext(), where KeyBox() and the two forget hooks find it. Its two properties carry
 * the text form and the users' binary images.
 */
#include "access/Srv_EKey.h"

#include "html/GUI_Menu.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/ResourcesContext.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"
#include "web/Srv_UserForget.h"

#include <algorithm>

namespace {

// Highest group id kept. The saved bitmap has room for 1024 ids, but decoding and range parsing
// both stop at this one.
constexpr std::int32_t kGroupIdMax = 999;
// Bytes reserved per exported line, plus one share for the header. It is only an estimate to spare
// reallocations: a longer line still fits, since the string grows.
constexpr std::size_t kExportReserve = 512;
// Store texts of the export's header: "Code", "Legend", "Group".
constexpr std::int32_t kTextCode = 3526601;
constexpr std::int32_t kTextLegend = 48969;
constexpr std::int32_t kTextGroup = 71133;
constexpr std::int32_t kTextKeysBox = 4691600; // "Keys Box"
// The entry of the third top menu, for managers.
constexpr std::uint16_t kMenuEntry = 3 * 256;
constexpr std::uint8_t kMenuLevel = 4;

// Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads back what PutU32 wrote. No bounds are tested here: the caller must have made sure that
// four bytes exist from this offset.
std::uint32_t GetU32(std::string_view in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

// Writes a field of fixed width: a length byte, the text cut to max, then zero padding. With max
// 31 it takes 32 bytes whatever the text, which is what keeps the later offsets of a record
// constant.
void PutShortString(std::string& out, std::string_view text, std::size_t max)
{
    const std::string_view cut = text.substr(0, max);
    out += static_cast<char>(cut.size());
    out += cut;
    out.append(max - cut.size(), '\0');
}

std::string GetShortString(std::string_view in, std::size_t at, std::size_t max)
{
    // The stored length is held to the field's width, so a length byte of 200 in a 31-character
    // field reads 31 characters and does not run into the next field.
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[at]), max);
    return std::string(in.substr(at + 1, n));
}

// Decimal with leading blanks skipped, reading stops at the first non-digit (saturates).
std::uint32_t LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // The limit is applied after each digit, so the 64-bit value never exceeds 0xFFFFFFFF before
    // the next multiplication and cannot overflow. "12ab" gives 12, and a text without leading
    // digits gives 0.
    std::uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<std::uint64_t>(v * 10 + static_cast<unsigned>(text[i] - '0'), 0xFFFFFFFFu);
    return static_cast<std::uint32_t>(v);
}

// Empty fields are kept, so positions stay meaningful: "a", TAB, TAB, "b" gives three fields. Even
// an empty line gives one field, so a caller may read element 0 untested. The views point into the
// given line and live only as long as its text.
std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
    }
    return fields;
}

} // namespace

// ---- helpers ------------------------------------------------------------------------------------------

std::string KeyCodeClean(std::string_view code)
{
    // Only kept characters count toward the limit, so " ab 1" gives "AB1". Cleaning a cleaned code
    // changes nothing, which lets the index clean stored codes and searched codes alike. The
    // result may be empty, and callers have to test for that.
    std::string clean;
    for (const char c : code) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 33 || b > 126) continue;
        clean += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (clean.size() == TEKeyRecord::kCodeMax) break;
    }
    return clean;
}

std::string_view KeyStatusName(std::uint8_t status)
{
    switch (status) {
    case TKeyStatus::New:
        return "New";
    case TKeyStatus::Enabled:
        return "Enabled";
    case TKeyStatus::Disabled:
        return "Disabled";
    case TKeyStatus::Obsolete:
        return "Obsolete";
    default:
        return "?";
    }
}

// An unknown word falls to Disabled, a status UseKey refuses, so a misspelt status in an import
// cannot enable a key.
std::uint8_t KeyStatusFromText(std::string_view text)
{
    const char first = text.empty() ? ' ' : UpCaseChar(text[0]);
    if (first == 'E') return TKeyStatus::Enabled;
    if (first == 'N') return TKeyStatus::New;
    if (first == 'O') return TKeyStatus::Obsolete;
    return TKeyStatus::Disabled;
}

std::string KeyRightsText(std::uint8_t rights)
{
    // The letter at position i stands for bit i, so the order of this text must follow the
    // TKeyRight bits. Rights 0x05 (bits 0 and 2) give "DkCaz".
    std::string text = "dkcaz";
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((rights & (1u << i)) != 0) text[i] = static_cast<char>(text[i] - 'a' + 'A');
    return text;
}

std::uint8_t KeyRightsFromText(std::string_view text)
{
    // Same order as in KeyRightsText, in upper case only: lower-case letters are not found and
    // grant nothing, so "DkCaz" reads back as 0x05.
    constexpr std::string_view kLetters = "DKCAZ";
    std::uint8_t rights = 0;
    for (const char c : text)
        if (const std::size_t at = kLetters.find(c); at != std::string_view::npos)
            rights |= static_cast<std::uint8_t>(1u << at);
    return rights;
}

// Lays the record out at fixed offsets: code at 0, label at 32, group bitmap at 64, four integers
// from 192, then status, kind, rights and a zero byte at 208 to 211, 212 bytes in all.
// KeyRecordDecode reads by these same numbers, so both must change together. Slot, owner and zone
// are left out because they mean something only in the running box.
std::string KeyRecordEncode(const TEKeyRecord& key)
{
    std::string out;
    out.reserve(TEKeyRecord::kSavedSize);
    PutShortString(out, key.Code, TEKeyRecord::kCodeMax);
    PutShortString(out, key.Label, TEKeyRecord::kLabelMax);
    for (std::size_t byte = 0; byte < 128; ++byte) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (AttribSetHas(key.Group, static_cast<int>(byte * 8) + bit)) bits |= static_cast<std::uint8_t>(1u << bit);
        // Group id n is bit n % 8 of byte n / 8: id 10 is bit 2 of byte 1.
        out += static_cast<char>(bits);
    }
    for (const std::uint32_t v : { key.GMTBirthTime, key.GMTDeadTime, key.KeyUseCount, key.KeyUseLimit })
        PutU32(out, v);
    out += static_cast<char>(key.KeyStatus);
    out += static_cast<char>(key.KeyKind);
    out += static_cast<char>(key.KeyApplic);
    out += '\0';
    return out;
}

// The size test comes first because the reads below use fixed offsets without tests of their own.
// Slot, owner and zone fields are not touched, so the caller has to set them. An empty code still
// decodes with true; LoadOwnerKeys is the one to refuse it.
bool KeyRecordDecode(std::string_view bytes, TEKeyRecord& key)
{
    if (bytes.size() < TEKeyRecord::kSavedSize) return false;
    key.Code = KeyCodeClean(GetShortString(bytes, 0, TEKeyRecord::kCodeMax));
    key.Label = GetShortString(bytes, 32, TEKeyRecord::kLabelMax);
    key.Group = {};
    for (std::size_t byte = 0; byte < 128; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            // Bits 1000 to 1023 exist in the bitmap but name no accepted group, so they are
            // dropped.
            const int id = static_cast<int>(byte * 8) + bit;
            if (id <= kGroupIdMax && (static_cast<unsigned char>(bytes[64 + byte]) & (1u << bit)) != 0)
                (void)AttribSetPut(key.Group, id, true);
        }
    key.GMTBirthTime = GetU32(bytes, 192);
    key.GMTDeadTime = GetU32(bytes, 196);
    key.KeyUseCount = GetU32(bytes, 200);
    key.KeyUseLimit = GetU32(bytes, 204);
    // A status from another program's record is held to the known ones (an unknown one is Disabled).
    const auto status = static_cast<std::uint8_t>(bytes[208]);
    // A stored 0 becomes Disabled too. Kept as it is, it would mean a free slot, and the loaded
    // key would vanish from the box at the next recount.
    key.KeyStatus = status >= TKeyStatus::New && status <= TKeyStatus::Obsolete ? status : TKeyStatus::Disabled;
    key.KeyKind = 0;
    key.KeyApplic = static_cast<std::uint8_t>(bytes[210]) & TKeyRight::All;
    return true;
}

// Walks the ids once and joins neighbours into runs: with 2, 3, 4 and 7 set it gives "2-4;7;". The
// bound last is included, and an empty set gives an empty text.
std::string KeyGroupRanges(const TAttribSet& groups, int last)
{
    std::string text;
    for (int id = 0; id <= last; ++id) {
        if (!AttribSetHas(groups, id)) continue;
        int end = id;
        while (end + 1 <= last && AttribSetHas(groups, end + 1)) ++end;
        text += std::to_string(id);
        if (end != id) text += "-" + std::to_string(end);
        text += ";";
        // Continue behind the run; the loop's own increment steps past its last id.
        id = end;
    }
    return text;
}

// Each run between semicolons is read on its own, so a malformed one is skipped without losing the
// others. The result starts empty: groups the text does not name are not set.
TAttribSet KeyGroupsFromRanges(std::string_view text)
{
    TAttribSet groups {};
    const auto number = [](std::string_view t, std::int64_t& v) {
        const std::string s = StrTrim(t);
        // Digits only, so signs are refused, and at most nine of them, so the conversion cannot
        // throw for a number out of range. On failure the output value is left alone.
        if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        v = std::stoll(s);
        return true;
    };
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t semi = text.find(';', from);
        const std::string_view run
            = text.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from);
        const std::size_t dash = run.find('-');
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (number(run.substr(0, dash), first) && first <= kGroupIdMax) {
            // With one number, or an unreadable end as in "5-", the run is that single id. "7-3"
            // becomes 7 alone, and "5-2000" is cut to 5-999.
            last = first;
            if (dash != std::string_view::npos && number(run.substr(dash + 1), last)) {
                if (last < first) last = first;
                if (last > kGroupIdMax) last = kGroupIdMax;
            }
            for (std::int64_t id = first; id <= last; ++id) (void)AttribSetPut(groups, static_cast<int>(id), true);
        }
        if (semi == std::string_view::npos) break;
        from = semi + 1;
    }
    return groups;
}

// ---- the box ------------------------------------------------------------------------------------------

TEKeyBox::TEKeyBox(std::int32_t capacity)
    : m_slots(static_cast<std::size_t>(std::max(capacity, 1)))
{
    // Sets the slot numbers, which the vector's default records leave at 0. The capacity is at
    // least 1 even when 0 or less was asked for.
    Clear();
}

// Empties the keys of all owners and renumbers the slots from 1. Pointers to slots remain valid
// but now show free records.
void TEKeyBox::Clear()
{
    m_index.clear();
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i] = TEKeyRecord {};
        m_slots[i].Slot = static_cast<std::int32_t>(i + 1);
    }
    m_count = 0;
    m_high = 0;
}

// Rebuilds the count, the high mark and the index from the slots alone. Slots are visited in
// ascending order, so the last one in use is the high mark. Reindex goes last because it walks
// only up to that mark.
void TEKeyBox::Recount()
{
    m_count = 0;
    m_high = 0;
    for (const TEKeyRecord& key : m_slots)
        if (key.InUse()) {
            ++m_count;
            m_high = key.Slot;
        }
    Reindex();
}

void TEKeyBox::Reindex()
{
    m_index.clear();
    for (std::int32_t n = 1; n <= m_high; ++n) IndexAdd(m_slots[static_cast<std::size_t>(n - 1)]);
}

// Adds one key without a full rebuild. The key must already have its status, since a free one is
// ignored, and its slot number.
void TEKeyBox::IndexAdd(const TEKeyRecord& key)
{
    if (!key.InUse()) return;
    // Codes are kept cleaned (upper case), so that the index compares them as FindKey does, ignoring case.
    const auto [at, added] = m_index.emplace(KeyCodeClean(key.Code), key.Slot);
    // When two slots carry one code the lowest wins, whatever the order in which they were added.
    if (!added && key.Slot < at->second) at->second = key.Slot;
}

// Codes must be changed through here: writing the field directly would leave the index answering
// for the old code. Giving a key the code it already has succeeds without any work.
bool TEKeyBox::SetKeyCode(TEKeyRecord& key, std::string_view code)
{
    const std::string clean = KeyCodeClean(code);
    if (clean.empty() || !key.InUse()) return false;
    if (clean == key.Code) return true;
    if (FindKey(clean) != 0) return false;
    key.Code = clean;
    Reindex();
    return true;
}

// Reading can change the key: a zone whose expiry time has come is dropped before the key is
// returned. Slot 0 and other numbers out of range give nil, so the result of FindKey can be passed
// in without a test.
TEKeyRecord* TEKeyBox::KeyByIndex(std::int32_t n)
{
    TEKeyRecord* key = Slot(n);
    if (key == nullptr || !key->InUse()) return nullptr;
    if (key->ZoneExpiry != 0 && static_cast<std::uint32_t>(Now()) >= key->ZoneExpiry) {
        key->LastZone = nullptr;
        key->ZoneExpiry = 0;
    }
    return key;
}

// Takes the lowest free slot, and gives nil when the box is full or no owner is given. It does not
// look whether the code is already held; FindOrAddKey does that first.
TEKeyRecord* TEKeyBox::AddKey(std::string_view code, TNod* owner)
{
    if (owner == nullptr) return nullptr;
    for (TEKeyRecord& key : m_slots) {
        if (key.InUse()) continue;
        const std::int32_t slot = key.Slot;
        key = TEKeyRecord {};
        key.Slot = slot;
        key.Code = KeyCodeClean(code.substr(0, TEKeyRecord::kCodeMax));
        // A new key starts Disabled: the slot counts as in use, which IndexAdd needs, but UseKey
        // refuses it until someone enables it.
        key.KeyStatus = TKeyStatus::Disabled;
        key.KeyOwner = owner;
        ++m_count;
        m_high = std::max(m_high, slot);
        IndexAdd(key);
        return &key;
    }
    return nullptr;
}

TEKeyRecord* TEKeyBox::FindOrAddKey(std::string_view code, TNod* owner)
{
    if (owner == nullptr) return nullptr;
    if (const std::int32_t slot = FindKey(code); slot != 0) {
        TEKeyRecord* key = Slot(slot);
        return key->KeyOwner == owner ? key : nullptr;
    }
    return AddKey(code, owner);
}

// The copy goes to the model's owner. If that owner already holds the new code, the existing key
// is overwritten; if the code is the model's own, nothing is copied and only the resets below
// apply to the model.
TEKeyRecord* TEKeyBox::DuplicateKey(std::string_view newCode, std::int32_t modelSlot)
{
    // The slots never move (the box's capacity is fixed): the model stays where it is while the copy is made.
    const TEKeyRecord* model = KeyByIndex(modelSlot);
    if (model == nullptr) return nullptr;
    TEKeyRecord* key = FindOrAddKey(newCode, model->KeyOwner);
    if (key == nullptr) return nullptr;
    if (key != model) {
        // Assigning the whole record would also copy the model's slot number, so the target's own
        // number is saved and put back.
        const std::int32_t slot = key->Slot;
        *key = *model;
        key->Slot = slot;
    }
    key->Code = KeyCodeClean(newCode); // the code the index holds for this slot already
    // The copy may be neither duplicated nor suppressed by right: a model with all rights (0x1F)
    // gives a copy with 0x1C.
    key->KeyApplic &= static_cast<std::uint8_t>(~(TKeyRight::Duplicate | TKeyRight::Suppress));
    key->KeyUseCount = 0;
    key->LastZone = nullptr;
    key->ZoneExpiry = 0;
    key->LastUse = static_cast<std::uint32_t>(Now());
    return key;
}

std::int32_t TEKeyBox::FindKey(std::string_view code) const
{
    const auto at = m_index.find(KeyCodeClean(code));
    return at != m_index.end() ? at->second : 0;
}

bool TEKeyBox::DeleteKey(std::int32_t slot)
{
    TEKeyRecord* key = Slot(slot);
    if (key == nullptr || !key->InUse()) return false;
    *key = TEKeyRecord {};
    key->Slot = slot;
    // A full recount, since the freed slot may have been the high mark, and another slot may hold
    // the same code and must now answer for it.
    Recount();
    return true;
}

// Frees all matching slots first and recounts once at the end, so the cost does not grow with a
// rebuild for each key. The result tells whether a key was freed.
bool TEKeyBox::DeleteOwnerKeys(const TNod* owner)
{
    bool any = false;
    for (TEKeyRecord& key : m_slots)
        if (key.InUse() && key.KeyOwner == owner) {
            const std::int32_t slot = key.Slot;
            key = TEKeyRecord {};
            key.Slot = slot;
            any = true;
        }
    if (any) Recount();
    return any;
}

// Compares the pointer without following it, so it can be called while the zone is going away. The
// last use is cleared along with the zone; the keys stay in use, so no recount is needed.
bool TEKeyBox::ForgetZone(const TNod* zone)
{
    bool any = false;
    for (std::int32_t n = 1; n <= m_high; ++n) {
        TEKeyRecord& key = m_slots[static_cast<std::size_t>(n - 1)];
        if (key.InUse() && key.LastZone == zone) {
            key.LastZone = nullptr;
            key.ZoneExpiry = 0;
            key.LastUse = 0;
            any = true;
        }
    }
    return any;
}

// Tests in order status, start, end and limit, and counts the use only when all pass. A time or
// limit of 0 means none, and both ends of the window are included. A use before the start is
// refused without changing the status, so the key works later; a passed end or a reached limit
// makes it Obsolete for good, until its status is set again.
bool TEKeyBox::UseKey(TEKeyRecord& key)
{
    if (key.KeyStatus != TKeyStatus::Enabled) return false;
    const auto now = static_cast<std::uint32_t>(Now());
    if (key.GMTBirthTime != 0 && now < key.GMTBirthTime) return false;
    if (key.GMTDeadTime != 0 && now > key.GMTDeadTime) {
        key.KeyStatus = TKeyStatus::Obsolete;
        return false;
    }
    if (key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit) {
        key.KeyStatus = TKeyStatus::Obsolete;
        return false;
    }
    ++key.KeyUseCount;
    key.LastUse = now;
    // The last allowed use is accepted and closes the key at once: with limit 3 and count 2 this
    // use makes 3 and returns true, and the next one is refused by its status.
    if (key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit) key.KeyStatus = TKeyStatus::Obsolete;
    return true;
}

// Appends to the buffer the version word 0, then the owner's records in slot order. The word is
// written even without keys, so an image of 2 bytes means that the owner has none; ReadUserKeys
// relies on this.
bool TEKeyBox::SaveOwnerKeys(const TNod* owner, TBuffer* buffer) const
{
    if (owner == nullptr || buffer == nullptr) return true;
    buffer->AddByte(0);
    buffer->AddByte(0);
    for (std::int32_t n = 1; n <= m_high; ++n) {
        const TEKeyRecord& key = m_slots[static_cast<std::size_t>(n - 1)];
        if (key.InUse() && key.KeyOwner == owner) buffer->AddStr(KeyRecordEncode(key));
    }
    return true;
}

// Reads an image from the buffer's read position to its end. Keys are merged by code: one the
// owner already holds is overwritten, and those the image lacks stay. False means that something
// was refused, while the sound records around it are still loaded.
bool TEKeyBox::LoadOwnerKeys(TNod* owner, TBuffer* buffer)
{
    if (owner == nullptr || buffer == nullptr) return true;
    const std::string_view all = buffer->View();
    const std::size_t pos = std::min(buffer->ReadPos(), all.size());
    // Without even a version word there is nothing to load, which is no error.
    if (all.size() - pos < 2) return true;
    if (all[pos] != 0 || all[pos + 1] != 0) return false; // another version: nothing loaded
    bool sound = true;
    // The loop asks for a whole record, so a shorter tail is left unread.
    for (std::size_t at = pos + 2; at + TEKeyRecord::kSavedSize <= all.size(); at += TEKeyRecord::kSavedSize) {
        TEKeyRecord read;
        if (!KeyRecordDecode(all.substr(at, TEKeyRecord::kSavedSize), read) || read.Code.empty()) {
            sound = false;
            continue;
        }
        TEKeyRecord* key = FindOrAddKey(read.Code, owner);
        // Either the code belongs to another owner or the box is full; later records are still
        // tried, as they may match keys already present.
        if (key == nullptr) {
            sound = false;
            continue;
        }
        // The decoded record has slot 0 and no owner, so both are restored after the assignment.
        const std::int32_t slot = key->Slot;
        *key = read;
        key->Slot = slot;
        key->KeyOwner = owner;
    }
    Recount();
    return sound;
}

// A nil owner exports the keys of all owners. The buffer's former content is replaced.
bool TEKeyBox::ExportText(const TNod* owner, TBuffer& buffer) const
{
    std::string text;
    text.reserve(kExportReserve * static_cast<std::size_t>(m_count + 1));
    text += IntlText(kTextCode) + "\t" + IntlText(kTextLegend) + "\t" + IntlText(kTextGroup)
        + "\tGMTBirthTime\tGMTDeadTime\tKeyUseCount\tKeyUseLimit\tKeyStatus\tKeyKind\tKeyApplic\tKeyOwner\r\n";
    for (std::int32_t n = 1; n <= m_high; ++n) {
        const TEKeyRecord& key = m_slots[static_cast<std::size_t>(n - 1)];
        // This range leaves out free slots as well as Obsolete keys, so no separate test for a
        // slot in use is needed.
        if (key.KeyStatus < TKeyStatus::New || key.KeyStatus > TKeyStatus::Disabled) continue;
        if (owner != nullptr && key.KeyOwner != owner) continue;
        // Label and caption lose their control characters, because a TAB or CR inside them would
        // shift the columns or end the line when the text is read back.
        text += "[" + key.Code + "]\t" + StrRemoveCtrl(key.Label) + "\t" + KeyGroupRanges(key.Group, kGroupIdMax + 1)
            + "\t" + SecondsToText(key.GMTBirthTime, kDateCompactLong) + "\t"
            + SecondsToText(key.GMTDeadTime, kDateCompactLong) + "\t" + std::to_string(key.KeyUseCount) + "\t"
            + std::to_string(key.KeyUseLimit) + "\t" + std::string(KeyStatusName(key.KeyStatus)) + "\tStandard\t"
            + KeyRightsText(key.KeyApplic) + "\t"
            + (key.KeyOwner != nullptr ? StrRemoveCtrl(key.KeyOwner->GetCaption()) : std::string("???")) + "\r\n";
    }
    buffer.Clear();
    buffer.AddStr(text);
    return true;
}

bool TEKeyBox::ImportText(TNod* owner, TBuffer& buffer)
{
    buffer.Seek(0);
    const std::string_view all = buffer.View();
    bool read = false;
    bool header = true;
    for (std::size_t from = 0; from < all.size();) {
        // Lines end at CR; the LF after it becomes the first character of the next line, where
        // KeyCodeClean drops it from the code field.
        const std::size_t cr = all.find('\r', from);
        if (cr == std::string_view::npos) break; // a last line without CR is not read
        const std::string_view line = all.substr(from, cr - from);
        from = cr + 1;
        if (header) {
            header = false;
            continue;
        }
        read = true;
        const std::vector<std::string_view> f = SplitTabs(line);
        std::string code = KeyCodeClean(f[0]);
        if (code == "[CLEAR]") {
            Clear();
            continue;
        }
        // Two characters or fewer are brackets with no code between them. Otherwise the first and
        // last characters are cut off: "[AB12]" gives AB12.
        if (code.size() <= 2) continue;
        code = code.substr(1, code.size() - 2);
        // Looked up by code alone first, so an import also edits keys of other owners;
        // FindOrAddKey would answer nil for those. The owner matters only when a key has to be
        // created.
        TEKeyRecord* key = KeyByIndex(FindKey(code));
        if (key == nullptr && owner != nullptr) key = FindOrAddKey(code, owner);
        if (key == nullptr) continue;
        // Columns are counted from 1, as in the export. A line with fewer columns yields empty
        // fields, which leave the key's values as they are.
        const auto field = [&](std::size_t n) { return n <= f.size() ? f[n - 1] : std::string_view(); };
        if (!field(2).empty()) key->Label = StrRemoveCtrl(field(2).substr(0, TEKeyRecord::kLabelMax));
        if (!field(3).empty()) key->Group = KeyGroupsFromRanges(field(3));
        if (!field(4).empty())
            key->GMTBirthTime = static_cast<std::uint32_t>(TextToSeconds(field(4), kDateCompactLong));
        if (!field(5).empty()) key->GMTDeadTime = static_cast<std::uint32_t>(TextToSeconds(field(5), kDateCompactLong));
        if (!field(6).empty()) key->KeyUseCount = LeadingNumber(field(6));
        if (!field(7).empty()) key->KeyUseLimit = LeadingNumber(field(7));
        if (!field(8).empty()) key->KeyStatus = KeyStatusFromText(field(8));
        if (!field(9).empty()) key->KeyKind = 0;
        if (!field(10).empty()) key->KeyApplic = KeyRightsFromText(field(10));
    }
    Recount();
    // True once a line after the header was read, even if that line was skipped.
    return read;
}

// ---- the folder ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodEKeyFolder::kProps[] = {
    NodProp(kPropKeyExport, "KeyExport", TNodPropVirtualBLOB::StaticClass, 0x9F)
        .Get<&TNodEKeyFolder::ReadExport>()
        .Set<&TNodEKeyFolder::WriteImport>(),
    NodProp(kPropUserKeys, "UserKeys", TNodPropVirtualBLOB::StaticClass, 0xBF)
        .Get<&TNodEKeyFolder::ReadUserKeys>()
        .Set<&TNodEKeyFolder::WriteUserKeys>(),
};
DORVAN_NOD_CLASS_DEF(
    TNodEKeyFolder, TNodVarBoolean, ClassInfo(1, TNodEKeyFolder::kClassCode, kDefaultIcon, kTextKeysBox))

TNodEKeyFolder::~TNodEKeyFolder()
{
    // The pointer is cleared only if it still names this folder, so another folder that has taken
    // its place stays published.
    if (ResourcesContext().keyFolder == this) ResourcesContext().keyFolder = nullptr;
}

// Create makes the box and publishes the folder, Start connects the zones and asks for ticks, the
// first Tick finishes the work that needs the other nodes, and Destroy undoes it. The hooks
// capture nothing and ask KeyBox() when called, so they find nil once the folder is gone.
void TNodEKeyFolder::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        ResourcesContext().keyFolder = this;
        m_box = std::make_unique<TEKeyBox>();
        // A user that goes takes its keys with it (never a dangling owner).
        SetUserForgetHook([](const TNod& user) {
            if (TEKeyBox* box = KeyBox()) (void)box->DeleteOwnerKeys(&user);
        });
        break;
    case TNodCommand::Start:
        // The keys hold the zone they were last let in: a zone that goes, or whose CancelKey is set, is
        // forgotten by every key (never a dangling zone).
        if (TNodFolderAttribZone* zones = AttribZoneFolder(this))
            zones->SetForgetHook([](const TNodAttribZone& zone) {
                if (TEKeyBox* box = KeyBox()) (void)box->ForgetZone(&zone);
            });
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // The owners have loaded their keys by now.
        if (m_box != nullptr) m_box->Recount();
        // The menu entry after the station's own (a rebuilt process makes its menus again before the system
        // gives its entries): the menu keeps one order.
        if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
            (void)GUIMenuAddEntry(kMenuEntry, kMenuLevel, 0, nullptr, false, 0, this, kTextKeysBox);
        // One tick is enough; Start turned ticking on only for this.
        TickEnable(false);
        break;
    case TNodCommand::Destroy:
        // The user hook is removed only by the published folder. The pointer is cleared before the
        // box is freed, so KeyBox() cannot hand out a box that is being destroyed.
        if (ResourcesContext().keyFolder == this) {
            ResourcesContext().keyFolder = nullptr;
            SetUserForgetHook(nullptr);
        }
        m_box.reset();
        break;
    default:
        break;
    }
}

bool TNodEKeyFolder::ReadExport(QodValue& value)
{
    TBuffer* shared = QodBlobBuffer();
    TNodFolderUser* users = UsersFolder();
    if (shared == nullptr || m_box == nullptr || users == nullptr || State() != TNodState::Running) return false;
    (void)m_box->ExportText(users->AdminUser(), *shared);
    QodSetBlob(value, shared);
    return true;
}

bool TNodEKeyFolder::WriteImport(const QodValue& value)
{
    TNodFolderUser* users = UsersFolder();
    TBuffer* text = QodValueToBuffer(value);
    if (m_box == nullptr || users == nullptr || text == nullptr || State() != TNodState::Running) return false;
    return m_box->ImportText(users->AdminUser(), *text);
}

// Writes one part for each user directly under the users folder that owns keys. A path of 10 bytes
// and two keys take 1 + 10 + 4 + 426 bytes, the image being 2 + 2 * 212.
bool TNodEKeyFolder::ReadUserKeys(QodValue& value)
{
    TBuffer* shared = QodBlobBuffer();
    TNodFolderUser* users = UsersFolder();
    if (shared == nullptr) return false;
    shared->Clear();
    if (m_box != nullptr && users != nullptr)
        for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling()) {
            if (!child->IsOfClass(TNodUser::StaticClass())) continue;
            TBuffer image(0, 0);
            (void)m_box->SaveOwnerKeys(child, &image);
            if (image.Size() <= 2) continue; // the version word alone: no key
            // The path's length is stored in one byte, hence the cut at 255.
            const std::string path = child->GetRootPath().substr(0, 255);
            std::string part;
            part += static_cast<char>(path.size());
            part += path;
            PutU32(part, static_cast<std::uint32_t>(image.Size()));
            shared->AddStr(part);
            shared->AddStr(image.View());
        }
    QodSetBlob(value, shared);
    return true;
}

// Walks the parts written by ReadUserKeys. A part that runs past the end stops the walk with
// false, but the parts before it stay loaded. An unknown user only marks the result false, and its
// image is stepped over.
bool TNodEKeyFolder::WriteUserKeys(const QodValue& value)
{
    TBuffer* data = QodValueToBuffer(value);
    TNodFolderUser* users = UsersFolder();
    // The users are looked for in the tree of the users folder (the program has one tree).
    TNod* top = users != nullptr && users->Root() != nullptr ? users->Root() : Root();
    if (m_box == nullptr || data == nullptr || top == nullptr) return false;
    const std::string_view all = data->View();
    bool sound = true;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t pathSize = static_cast<unsigned char>(all[at]);
        // Covers the path and the 32-bit length before either is read. After the advance below,
        // the position is at most the data's size, so the subtraction in the next test cannot
        // wrap.
        if (at + 1 + pathSize + 4 > all.size()) return false;
        const std::string path(all.substr(at + 1, pathSize));
        const std::uint32_t size = GetU32(all, at + 1 + pathSize);
        at += 1 + pathSize + 4;
        if (size > all.size() - at) return false;
        TNod* user = top->FindPath(path);
        if (user != nullptr && user->IsOfClass(TNodUser::StaticClass())) {
            TBuffer image(0, 0);
            image.AddStr(all.substr(at, size));
            // The load stands on the left of && so that it runs even after an earlier part has
            // failed.
            sound = m_box->LoadOwnerKeys(user, &image) && sound;
        } else {
            sound = false;
        }
        at += size;
    }
    return sound;
}

TNodEKeyFolder* KeyFolder() { return ResourcesContext().keyFolder; }

// Gives nil without a folder and also when the folder has no box, so callers test the result at
// each use and do not keep the pointer.
TEKeyBox* KeyBox()
{
    TNodEKeyFolder* folder = KeyFolder();
    return folder != nullptr ? folder->Box() : nullptr;
}

void RegisterEKeyClasses(TNodClassRegistry& registry) { registry.Register(TNodEKeyFolder::StaticClass()); }
