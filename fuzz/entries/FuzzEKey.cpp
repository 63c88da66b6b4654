/*
 * Feeds arbitrary bytes to the key box through its two readers, a key text and an owner's saved
 * record, and requires the box to stay consistent. Each entry builds its own small tree and boxes
 * for the input. CheckBox holds the invariants and runs after the fuzzed read; the entries then
 * write the box out and read that back into a second box to compare the two.
 */
#include "entries/FuzzEKey.h"

#include "access/Srv_EKey.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"

#include <set>
#include <string>

namespace {

constexpr std::int32_t kSlots = 16;

void CheckBox(TEKeyBox& box)
{
    Check(box.Count() >= 0 && box.Count() <= box.Capacity(), "FuzzEKey: the count passed the capacity");
    Check(box.HighMark() <= box.Capacity(), "FuzzEKey: the high mark passed the capacity");
    std::set<std::string> codes;
    // Indices run from 1 to the capacity, and an index without a key gives null, so gaps are
    // skipped. The walk goes on past the high mark so that a key left beyond it is caught.
    for (std::int32_t n = 1; n <= box.Capacity(); ++n) {
        const TEKeyRecord* key = box.KeyByIndex(n);
        if (key == nullptr) continue;
        Check(n <= box.HighMark(), "FuzzEKey: a key past the high mark");
        Check(key->Code == KeyCodeClean(key->Code), "FuzzEKey: a key code that is not clean");
        Check(key->Label.size() <= TEKeyRecord::kLabelMax, "FuzzEKey: a label past 31 characters");
        Check(key->KeyStatus >= TKeyStatus::New && key->KeyStatus <= TKeyStatus::Obsolete,
            "FuzzEKey: a status out of 1-4");
        // insert gives false in second when the code is already in the set, so two slots with one
        // code fail here.
        Check(codes.insert(key->Code).second, "FuzzEKey: a code held twice");
        Check(box.FindKey(key->Code) == n, "FuzzEKey: a key not found again by its code");
    }
}

// Two owners as the box sees them: nodes of a small tree.
struct TOwners {
    TOwners()
        : root(TNodRoot::Create(false))
    {
        first = TNod::Create(TNod::StaticClass(), "A", *root);
        second = TNod::Create(TNod::StaticClass(), "B", *root);
    }
    TNodRootOwner root;
    TNod* first = nullptr;
    TNod* second = nullptr;
};

} // namespace

void FuzzEKeyImport(std::span<const std::uint8_t> bytes)
{
    TOwners owners;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Each text is imported twice, without an owner and then for the first node, into a new box
    // offered a key of the second node beforehand.
    for (TNod* owner : { static_cast<TNod*>(nullptr), owners.first }) {
        TEKeyBox box(kSlots);
        (void)box.AddKey("EXISTING", owners.second);
        TBuffer buffer;
        buffer.AddStr(text);
        (void)box.ImportText(owner, buffer);
        CheckBox(box);
        // What the box exports comes back the same.
        TBuffer exported;
        Check(box.ExportText(nullptr, exported), "FuzzEKey: the export failed");
        TEKeyBox again(kSlots);
        TBuffer copy;
        copy.AddStr(exported.View());
        (void)again.ImportText(owners.first, copy);
        CheckBox(again);
        // Only growth is refused here: fewer keys may come back than were exported.
        Check(again.Count() <= box.Count(), "FuzzEKey: an export read back made more keys than it held");
    }
}

void FuzzEKeyRecord(std::span<const std::uint8_t> bytes)
{
    TOwners owners;
    TEKeyBox box(kSlots);
    (void)box.AddKey("OTHER", owners.second);
    TBuffer image;
    image.Append(bytes.data(), bytes.size());
    // The first two bytes are the version. An input of 0 or 1 bytes passes as version 0, so
    // nothing is asked of whether it loads; with 01 00 the load must fail and leave the count as
    // it was.
    const bool versionZero = bytes.size() < 2 || (bytes[0] == 0 && bytes[1] == 0);
    const std::int32_t before = box.Count();
    const bool loaded = box.LoadOwnerKeys(owners.first, &image);
    if (!versionZero) Check(!loaded && box.Count() == before, "FuzzEKey: a record of another version loaded");
    CheckBox(box);
    TBuffer saved;
    Check(box.SaveOwnerKeys(owners.first, &saved), "FuzzEKey: the save failed");
    TEKeyBox fresh(kSlots);
    Check(fresh.LoadOwnerKeys(owners.first, &saved), "FuzzEKey: a save did not load back");
    TBuffer again;
    Check(fresh.SaveOwnerKeys(owners.first, &again), "FuzzEKey: the second save failed");
    // Comparing the two saves, not the input with a save, allows for input that was refused or
    // changed on loading.
    Check(again.View() == saved.View(), "FuzzEKey: a saved record did not come back the same");
}
