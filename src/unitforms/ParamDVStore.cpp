/*
 * Moves the structure of a remote unit between its mirror tree and encrypted QK2 containers, for
 * files the operator saves and for a cache in the local tree. Saving writes the mirror into a
 * container and then to disk; restoring loads a file and sorts it into structure, firmware or
 * neither. The cache keeps a packed container in a BLOB entry: lookups read its header for the
 * unit's name, and opening unpacks its body into the mirror. File and cache keys come from
 * separate settings, and a container has to be opened with the key that packed it.
 */
#include "unitforms/ParamDVStore.h"

#include "kernel/Hard.h"
#include "tree/Nod_Variable.h"
#include "unitforms/ParamDVStructure.h"

#include <algorithm>

namespace {

constexpr std::string_view kSettingsSection = "MAIN";

// A blank setting counts as absent, and so does a missing platform object: both end in the
// fallback.
std::string SettingOr(std::string_view key, std::string_view fallback)
{
    THard* hard = HardPlatform();
    std::string value
        = hard != nullptr ? hard->ReadString(kSettingsSection, key, std::string(fallback)) : std::string();
    return value.empty() ? std::string(fallback) : value;
}

// Folds only the letters a to z, without the locale, so accented bytes such as 0xE9 must match
// exactly.
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// Reads just the header of a cached container, which spares the lookups a full unpack. A blob that
// can't be read gives an empty name, and CacheNext passes over such entries.
std::string ConfigNameOf(const TBuffer& blob)
{
    auto container = MakeStructureContainer(StructureCacheKey());
    container->Append(blob.Bytes());
    std::string name;
    if (!container->ReadHeader(TQK2Fields::With) || !container->GetFieldText(kQK2FieldConfigName, name)) return {};
    return name;
}

} // namespace

std::string StructureFileKey() { return SettingOr("StructureKey", kQK2DefaultConfigKey); }
std::string StructureCacheKey() { return SettingOr("CacheKey", kQK2DefaultFormCacheKey); }

std::uint32_t SoftwareKindOf(std::uint8_t remoteKind)
{
    switch (remoteKind) {
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    default:
        return 0;
    }
}

std::unique_ptr<TQK2> MakeStructureContainer(std::string_view key, std::uint8_t remoteKind)
{
    auto container = std::make_unique<TQK2>(kQK2BodyQod, key, kQK2Aes, 65536, 1'000'000);
    // Kind 0 leaves the identity words as constructed; the cache relies on this and ties its
    // containers to no kind. Other kinds replace the second word and keep the first.
    if (remoteKind != 0) container->SetIdentityWords(container->IdentityWord1(), SoftwareKindOf(remoteKind));
    return container;
}

bool SaveStructureFile(TNod& mirror, const TUnitVocabulary& window, std::uint8_t remoteKind, std::string_view fileName)
{
    auto container = MakeStructureContainer(StructureFileKey(), remoteKind);
    // The node is looked up in the unit's own vocabulary. Without it the container keeps the stamp
    // it was made with; with an unreadable date the stamp gets date 0.
    if (TNod* vers = mirror.FindPath(TranslateName(&window, ":System.Vers", nullptr))) {
        const TUnitVersionStamp stamp = ParseUnitVersion(vers->GetValueText());
        container->SetStamp(stamp.date.value_or(0), stamp.versionText, stamp.release);
    }
    // A mirror with nothing to save makes no file (an empty one would be refused at the restore).
    if (!mirror.SaveToQK2(*container, true) || container->IsEmpty()) return false;
    return container->SaveToFile(fileName);
}

std::int32_t ContainerVersion(const TQK2& container)
{
    // Bytes 7, 6 and 5 hold major, minor and build: 1, 2 and 2 give 10202, which compares directly
    // with kLongNamesVersion.
    const TVersionStamp& stamp = container.ContainerStamp();
    return stamp[7] * 10000 + stamp[6] * 100 + stamp[5];
}

std::string StructureDescription(TQK2& container)
{
    std::string text = "Information sur le fichier:";
    std::string configName;
    if (container.GetFieldText(kQK2FieldConfigName, configName) && !configName.empty())
        text += "\r\rIdentit\xE9 " + configName;
    std::string product;
    const bool hasProduct = container.GetFieldText(kQK2FieldProduct, product) && !product.empty();
    const TVersionStamp& stamp = container.ContainerStamp();
    text += std::string("\r") + (hasProduct ? "Dorvan" : "Dorvan-Tool") + " v" + std::to_string(stamp[7]) + "."
        + std::to_string(stamp[6]) + "." + std::to_string(stamp[5]);
    const std::string date = SecondsToText(VersionDate(stamp), kDateLong);
    std::string day = date.substr(0, date.find(' '));
    const std::string time = date.find(' ') == std::string::npos ? std::string() : date.substr(date.find(' ') + 1);
    // Reverses the convention of ParseUnitVersion, which stores a date of unknown day as the first
    // at noon: "01/03/2009 12:00:00" is shown as "xx/03/2009". A known day is stored at midnight,
    // so its time starts with 0 and the day stays.
    if (!time.empty() && time[0] == '1' && day.size() >= 2) day.replace(0, 2, "xx");
    text += "(" + day + ")";
    if (VersionStage(stamp) == kStageAlpha) text += " Alpha";
    if (VersionStage(stamp) == kStageBeta) text += " Beta";
    if (hasProduct) text += "\rLogiciel utilis\xE9 " + product;
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
    // and the "e" of "es" is one.
    text += "\r\rVoulez-vous remplacer le param\xE9trage, les donn\xE9"
            "es seront perdues.";
    return text;
}

TRestoreFile ReadRestoreFile(std::string_view fileName, std::uint8_t remoteKind)
{
    TRestoreFile result;
    auto container = MakeStructureContainer(StructureFileKey(), remoteKind);
    if (!container->LoadFromFile(fileName)) return result;
    // The bytes are copied before Unpack works on the container, so the firmware test below sees
    // the file as it was loaded.
    auto raw = std::make_unique<TBuffer>(container->Size() + 1, 256);
    raw->Append(container->Bytes());
    // The structure test comes first. A container of another platform is refused even if it
    // unpacks, and then falls through to the firmware test.
    if (container->Unpack() && container->Status() != TQK2Status::OtherPlatform && container->Body() != nullptr) {
        result.description = StructureDescription(*container);
        result.container = std::move(container);
        result.kind = TRestoreKind::Structure;
        return result;
    }
    // Intel HEX records start with a colon. Only this first byte is checked here, not the records
    // or their checksums.
    if (!raw->IsEmpty() && raw->Data()[0] == ':') {
        result.raw = std::move(raw);
        result.kind = TRestoreKind::Firmware;
    }
    return result;
}

// ---- the cache -----------------------------------------------------------------------------------------------

TNod* CacheFolder(TNod& localRoot) { return localRoot.FindPath(":vexo.DVCache"); }

// Works on a container first and touches the stored blob last, so a failure before that point
// leaves an existing entry's content as it was. The entry is sought by the old cacheName, not by
// the identity: a unit renamed from "A" to "B" reuses the entry of "A" when cacheName is "A".
bool CacheStore(TNod& localRoot, TNod& mirror, const TUnitVocabulary& window, std::string& cacheName)
{
    TNod* identityNode = mirror.FindPath(TranslateName(&window, ":System.Identity", nullptr));
    if (identityNode == nullptr) return false;
    const std::string identity = identityNode->GetValueText();
    auto container = MakeStructureContainer(StructureCacheKey());
    if (container->Body() == nullptr || !mirror.WriteQOD(*container->Body(), true)) return false;
    // The cache is no place for the unit's secrets: its passwords, system word and PIN are blanked.
    std::vector<std::string> secrets;
    for (std::string_view path : { ":System.Psw", ":System.System", ":Net.GSM.CPIN" })
        secrets.push_back(TranslateName(&window, path, nullptr));
    // Runs on the plain body, before Pack. The secrets were translated to the unit's vocabulary
    // because the body carries the mirror's names. A match becomes an empty string record but
    // keeps its name and tree flags, so the shape of the tree doesn't change.
    if (!WalkStructure(*container->Body(), [&](const std::string& parent, QodValue& record) {
            const std::string path = parent == ":" ? ":" + record.name : parent + "." + record.name;
            if (std::none_of(secrets.begin(), secrets.end(), [&](const std::string& s) { return SameNoCase(s, path); }))
                return false;
            if (record.type == TQodType::Blob) record.blob = nullptr;
            record.type = TQodType::String;
            record.text.clear();
            return true;
        }))
        return false;
    TNod* entry = CacheFind(localRoot, cacheName);
    if (entry == nullptr) {
        TNod* folder = CacheFolder(localRoot);
        if (folder == nullptr) return false;
        entry = TNod::Create(TNodVarBLOB::StaticClass(), folder->UniqueChildName("DVC"), *folder);
        if (entry == nullptr) return false;
    }
    auto* blob = entry->As<TNodVarBLOB>();
    // The identity has to be in the header before Pack, since ConfigNameOf finds the entry by this
    // field later.
    if (blob == nullptr || !container->SetFieldText(kQK2FieldConfigName, identity, TQK2Encipher::Enciphered)
        || !container->Pack())
        return false;
    auto packed = std::make_unique<TBuffer>(container->Size() + 1, 256);
    packed->Append(container->Bytes());
    // The old container must go before the append, or the new one would follow it in the same
    // buffer.
    if (blob->Buffer() != nullptr) blob->Buffer()->Clear();
    blob->Append(packed.get());
    cacheName = identity;
    return true;
}

// Continues from the sibling of `after`, which must therefore still be in the folder: a caller
// that deletes entries has to fetch the next one first. Entries that are no BLOB, are empty or
// have no readable name are skipped. At the end `name` may hold a leftover, so only the returned
// pointer tells whether an entry was found.
TNod* CacheNext(TNod& localRoot, TNod* after, std::string& name)
{
    TNod* folder = CacheFolder(localRoot);
    if (folder == nullptr) return nullptr;
    TNod* entry = after != nullptr ? after->NextSibling() : folder->FirstChild();
    for (; entry != nullptr; entry = entry->NextSibling()) {
        const auto* blob = entry->As<TNodVarBLOB>();
        if (blob == nullptr || blob->Buffer() == nullptr || blob->Buffer()->IsEmpty()) continue;
        name = ConfigNameOf(*blob->Buffer());
        if (!name.empty()) return entry;
    }
    return nullptr;
}

// Opens the header of each entry until one matches, so the cost grows with the cache, and the
// first of two equal names wins. An empty name finds nothing, which is how CacheStore comes to
// create a new entry.
TNod* CacheFind(TNod& localRoot, std::string_view name)
{
    if (name.empty()) return nullptr;
    std::string entryName;
    for (TNod* entry = CacheNext(localRoot, nullptr, entryName); entry != nullptr;
         entry = CacheNext(localRoot, entry, entryName))
        if (SameNoCase(entryName, name)) return entry;
    return nullptr;
}

bool CacheOpen(TNod& localRoot, std::string_view name, TNodRoot& mirror)
{
    // Emptied before anything can fail, so the previous unit's nodes are gone even when the result
    // is false. Pointers to them must not be kept across this call.
    mirror.FreeChildren();
    TNod* entry = CacheFind(localRoot, name);
    const auto* blob = entry != nullptr ? entry->As<TNodVarBLOB>() : nullptr;
    if (blob == nullptr || blob->Buffer() == nullptr) return false;
    auto container = MakeStructureContainer(StructureCacheKey());
    container->Append(blob->Buffer()->Bytes());
    if (!container->Unpack() || container->Body() == nullptr) return false;
    bool changed = false;
    if (!mirror.ImportPublic(*container->Body(), 0, changed)) return false;
    mirror.Command(TNodCommand::MakePassive);
    // An import that succeeds but brings no nodes counts as nothing loaded.
    return mirror.ChildCount() > 0;
}
