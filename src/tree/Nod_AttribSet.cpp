/*
 * Keeps sets of attribute ids as bitmaps and converts them to and from range lists and hexadecimal
 * text. AttribSetPut and ReadItem check ids before the unchecked PutBit, while the word-wise
 * operations touch all 1024 bits, including those no id reaches. The property classes hold one set
 * in m_set: SetValue parses a range list and hands it to Assign, which stores and notifies only on
 * a difference, and GetValue writes the list back up to MaxId. BoundingFolder, overridden per kind
 * of property, decides both that limit and the mask used by Masked.
 */
#include "tree/Nod_AttribSet.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kItemMax = 255;
// Nine digits reach at most 999999999, which fits a signed 32-bit integer; a longer first number
// makes the whole item be skipped, even one padded with zeros.
constexpr std::size_t kFirstIdMaxLength = 9;
constexpr std::size_t kTextGrowStep = 256;
constexpr std::size_t kHexMax = 255;

bool InRange(int id) { return id >= 0 && id <= kAttribIdLast; }

// Does no range check: an id outside 0 to 1023 would index past the array, so callers bound it
// first. Id 37, for example, is bit 5 of word 1.
void PutBit(TAttribSet& set, int id, bool on)
{
    const std::uint32_t bit = 1u << (id % 32);
    if (on)
        set[static_cast<std::size_t>(id / 32)] |= bit;
    else
        set[static_cast<std::size_t>(id / 32)] &= ~bit;
}

// One item of a range list ("7" or "3-9"): its ids put into the set; an item that cannot be read is
// skipped.
void ReadItem(std::string_view item, TAttribSet& set)
{
    if (item.empty()) return;
    const std::size_t dash = item.find('-');
    const std::string_view firstText = item.substr(0, dash);
    if (firstText.empty() || firstText.size() > kFirstIdMaxLength) return;
    const std::int32_t first = StrToIntS(firstText);
    if (!InRange(first)) return;
    std::int32_t last = first;
    // A dash with nothing after it counts as a single id, so "5-" gives 5. A last id below the
    // first is raised to it: "9-3" gives only 9, and "990-2000" gives 990 to 999.
    if (dash != std::string_view::npos && dash + 1 < item.size()) {
        last = StrToIntS(item.substr(dash + 1));
        if (last < first) last = first;
        if (last > kAttribIdLast) last = kAttribIdLast;
    }
    for (std::int32_t id = first; id <= last; ++id) PutBit(set, id, true);
}

} // namespace

void AttribSetClear(TAttribSet& set) { set.fill(0); }
void AttribSetFill(TAttribSet& set) { set.fill(0xFFFFFFFFu); }

bool AttribSetSingle(int id, TAttribSet& set)
{
    AttribSetClear(set);
    return AttribSetPut(set, id, true);
}

bool AttribSetPut(TAttribSet& set, int id, bool on)
{
    if (!InRange(id)) return false;
    PutBit(set, id, on);
    return true;
}

bool AttribSetHas(const TAttribSet& set, int id)
{
    return InRange(id) && (set[static_cast<std::size_t>(id / 32)] >> (id % 32) & 1u) != 0;
}

bool AttribSetEqual(const TAttribSet& a, const TAttribSet& b) { return a == b; }

void AttribSetAnd(const TAttribSet& a, const TAttribSet& b, TAttribSet& result)
{
    for (std::size_t i = 0; i < kAttribSetWords; ++i) result[i] = a[i] & b[i];
}

void AttribSetOr(TAttribSet& target, const TAttribSet& source)
{
    for (std::size_t i = 0; i < kAttribSetWords; ++i) target[i] |= source[i];
}

bool AttribSetIsEmpty(const TAttribSet& set)
{
    return std::all_of(set.begin(), set.end(), [](std::uint32_t w) { return w == 0; });
}

bool AttribSetIntersects(const TAttribSet& a, const TAttribSet& b)
{
    for (std::size_t i = 0; i < kAttribSetWords; ++i)
        if ((a[i] & b[i]) != 0) return true;
    return false;
}

bool AttribSetHasFirst(const TAttribSet& set, int n)
{
    for (int id = 0; id < n; ++id)
        if (!AttribSetHas(set, id)) return false;
    return true;
}

std::int16_t AttribIdOrNone(int n) { return n == -1 || InRange(n) ? static_cast<std::int16_t>(n) : -1; }

TAttribSet AttribSetFirst(int n)
{
    TAttribSet set {};
    for (int id = 0; id < std::min(n, kAttribIdCount); ++id) PutBit(set, id, true);
    return set;
}

bool AttribSetFromText(const TBuffer* buffer, TAttribSet& set)
{
    AttribSetClear(set);
    if (buffer == nullptr) return false;
    std::string_view text = buffer->View();
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        std::string_view item = text.substr(0, end);
        // Moving on before the item is read lets empty items pass, as in "3;;7". A last item
        // without a semicolon is still read, then the empty view ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ReadItem(item.substr(0, kItemMax), set);
    }
    return true;
}

TAttribSet AttribSetParse(std::string_view text)
{
    TBuffer buffer(text.size() + 1, kTextGrowStep);
    buffer.AddStr(text);
    TAttribSet set {};
    (void)AttribSetFromText(&buffer, set);
    return set;
}

bool AttribSetToText(TBuffer* buffer, const TAttribSet& set, int n)
{
    if (buffer == nullptr) return false;
    buffer->SetGrowStep(kTextGrowStep);
    buffer->AddStr(AttribSetText(set, n));
    return true;
}

// Walks the ids once and joins neighbours into runs: ids 0, 1, 2, 3 and 7 give "0-3;7;". The limit
// n is inclusive and cuts a run, so ids 3 to 9 with n = 5 give "3-5;".
std::string AttribSetText(const TAttribSet& set, int n)
{
    if (n < 1 || n > kAttribIdCount) n = kAttribIdCount;
    std::string text;
    int id = 0;
    while (id <= n) {
        if (!AttribSetHas(set, id)) {
            ++id;
            continue;
        }
        const int first = id;
        while (id + 1 <= n && AttribSetHas(set, id + 1)) ++id;
        text += std::to_string(first);
        if (id > first) text += "-" + std::to_string(id);
        text += ';';
        ++id;
    }
    return text;
}

void AttribSetFromHex(std::string_view text, TAttribSet& set)
{
    // Words the text does not reach are 0 (an empty text is the empty set), and most words of a stored set are
    // empty: a group "00000000" is known at a glance, eight characters at once.
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL; // "00000000", whatever the byte order
    // Must come before the loop, which skips zero groups without writing their words.
    set.fill(0);
    // Rounds up so that a short last group still fills a word: 10 characters give 2 words, the
    // second read from 2 characters. Text past the last word is ignored.
    const std::size_t words = std::min(kAttribSetWords, (text.size() + 7) / 8);
    for (std::size_t word = 0; word < words; ++word) {
        const std::string_view group = text.substr(word * 8, word + 1 < kAttribSetWords ? 8 : 7);
        if (group.size() == 8) {
            std::uint64_t digits = 0;
            std::memcpy(&digits, group.data(), 8);
            if (digits == kZeros) continue;
        } else if (group.find_first_not_of('0') == std::string_view::npos) {
            continue;
        }
        set[word] = HexToInt(group);
    }
}

// Words go in ascending order but the digits within a word in descending order, so id 0 shows in
// the eighth character: the set with only id 0 begins "00000001".
std::string AttribSetToHex(const TAttribSet& set)
{
    // Written digit by digit (upper case, each word's 8 digits, high first): the journal writes one per event.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kAttribSetWords * 8);
    for (std::size_t word = 0; word < kAttribSetWords; ++word) {
        // The top 4 bits of the last word are ids 1020 to 1023, never set by id: 7 digits keep 255 characters.
        const bool last = word + 1 == kAttribSetWords;
        const std::uint32_t value = last ? set[word] & 0x0FFFFFFFu : set[word];
        for (int shift = last ? 24 : 28; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xFu];
    }
    return text.substr(0, kHexMax);
}

// ---- set properties ----------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropAttribSet, TNodProperty, ClassInfoDefault(8, 0))
DORVAN_NOD_CLASS_DEF(TNodPropAttribSetGroupe, TNodPropAttribSet, ClassInfoDefault(8, 31))
DORVAN_NOD_CLASS_DEF(TNodPropAttribSetClass, TNodPropAttribSet, ClassInfoDefault(8, 83))
DORVAN_NOD_CLASS_DEF(TNodPropAttribSetEquipment, TNodPropAttribSet, ClassInfoDefault(8, 84))

bool TNodPropAttribSet::Assign(const TAttribSet& set)
{
    if (AttribSetEqual(set, m_set)) return false;
    m_set = set;
    Changed();
    return true;
}

int TNodPropAttribSet::MaxId() const
{
    const TNodAttribFolder* folder = BoundingFolder();
    // The limit is inclusive in the text, so without a folder ids 0 and 1 are written. A count of
    // 0 is read by AttribSetText as 1000.
    return folder != nullptr ? folder->Count() : 1;
}

bool TNodPropAttribSet::ClearAll() { return Assign(TAttribSet {}); }

bool TNodPropAttribSet::SetAll()
{
    TAttribSet full;
    AttribSetFill(full);
    return Assign(full);
}

TAttribSet TNodPropAttribSet::Masked() const
{
    const TNodAttribFolder* folder = BoundingFolder();
    TAttribSet masked {};
    // Without a folder the mask still drops bits 1000 to 1023, which SetAll turns on. m_set itself
    // stays as it is.
    AttribSetAnd(m_set, folder != nullptr ? folder->Defined() : AttribSetFirst(kAttribIdCount), masked);
    return masked;
}

void TNodPropAttribSet::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    // A new property starts with id 0 alone; the direct write, unlike Assign, sends no change.
    if (kind == TNodCommand::Create) (void)AttribSetSingle(0, m_set);
}

bool TNodPropAttribSet::GetValue(QodValue& value)
{
    // AttribSetToText appends, so text left from an earlier value would otherwise come first.
    QodBlobBufferReset();
    TBuffer* buffer = QodBlobBuffer();
    (void)AttribSetToText(buffer, m_set, MaxId());
    QodSetBlob(value, buffer);
    return true;
}

// Reports true even when nothing changed. A value that yields no buffer, or no readable item,
// stores the empty set.
bool TNodPropAttribSet::SetValue(const QodValue& value)
{
    TAttribSet set {};
    (void)AttribSetFromText(QodValueToBuffer(value), set);
    (void)Assign(set);
    return true;
}

// Takes ids 10 to 19 from m_set and the rest from the argument, so it has to run before Assign
// overwrites m_set. With 3 and 12 stored, ClearAll leaves 12, while SetAll turns on everything
// except 10, 11 and 13 to 19.
TAttribSet TNodPropAttribSetGroupe::KeepClassGroups(TAttribSet set) const
{
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) PutBit(set, id, AttribSetHas(m_set, id));
    return set;
}

bool TNodPropAttribSetGroupe::ClearAll() { return Assign(KeepClassGroups(TAttribSet {})); }

bool TNodPropAttribSetGroupe::SetAll()
{
    TAttribSet full;
    AttribSetFill(full);
    return Assign(KeepClassGroups(full));
}

TNodAttribFolder* TNodPropAttribSetGroupe::BoundingFolder() const { return AttribGroupFolder(this); }
TNodAttribFolder* TNodPropAttribSetClass::BoundingFolder() const { return AttribClassFolder(this); }
TNodAttribFolder* TNodPropAttribSetEquipment::BoundingFolder() const { return AttribEquipmentFolder(this); }

TAttribSet AttribSetDefinedGroups(const TNod* property)
{
    const auto* set = property != nullptr ? dynamic_cast<const TNodPropAttribSet*>(property) : nullptr;
    return set != nullptr ? set->Masked() : TAttribSet {};
}

void RegisterAttribSetClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropAttribSetGroupe::StaticClass());
    registry.Register(TNodPropAttribSetClass::StaticClass());
    registry.Register(TNodPropAttribSetEquipment::StaticClass());
}
