/*
 * Saves a unit's mirror tree to a structure file, reads such files back, and keeps copies of
 * structures in a local cache. Every test starts from two fresh trees: the mirror, which stands
 * for the unit, and a local root whose "vexo" folder holds the cache. A test hands the mirror to
 * the vocabulary window before it saves or caches. The file path goes from SaveStructureFile to
 * ReadRestoreFile, and the cache path from CacheStore to CacheNext and CacheOpen.
 */
#include "unitforms/ParamDVStore.h"

#include "kernel/K2Kernel.h"
#include "support/TempFolder.h"
#include "tree/Nod_Variable.h"
#include "unitforms/ParamDVStructure.h"

#include <gtest/gtest.h>

namespace {

// A unit's mirror: ":System" with Identity, Vers, Psw, PhoneNum, and a measure resource.
class StructureStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        KernelInit();
        m_mirrorOwner = TNodRoot::Create(false);
        mirror = m_mirrorOwner.get();
        TNod* system = Folder(*mirror, "System");
        identity = Text(*system, "Identity", "Station A");
        Text(*system, "Vers", "1.02.01 xx/03/2009 beta");
        Text(*system, "Psw", "S3cret!");
        Text(*system, "PhoneNum", "0611");
        TNod* ress = Folder(*mirror, "Ress");
        Folder(*ress, "M1")->As<TNodMajor>()->SetCode(771);
        m_localOwner = TNodRoot::Create(false);
        local = m_localOwner.get();
        // CacheStore needs this folder: with a local root that lacks it, the call returns false.
        Folder(*Folder(*local, "vexo"), "DVCache");
    }
    static TNod* Folder(TNod& parent, std::string_view name)
    {
        return TNod::Create(TNodFolder::StaticClass(), name, parent);
    }
    static TNod* Text(TNod& parent, std::string_view name, std::string_view value)
    {
        TNod* node = TNod::Create(TNodVarString::StaticClass(), name, parent);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a node.
        EXPECT_TRUE(node->SetValueText(value));
        return node;
    }

    TTempFolder folder;
    // The owners hold the trees; mirror, identity and local only point into them and become
    // invalid when the node they point to is freed.
    TNodRootOwner m_mirrorOwner;
    TNodRoot* mirror = nullptr;
    TNod* identity = nullptr;
    TNodRootOwner m_localOwner;
    TNodRoot* local = nullptr;
    // False selects long names. The root stays null until a test sets it, since the mirror does
    // not exist yet when this member is initialised.
    TUnitVocabulary window { false, nullptr };
};

} // namespace

TEST_F(StructureStore, ASavedStructureIsRestoredWithItsStampAndDescription)
{
    window.mirrorRoot = mirror;
    ASSERT_TRUE(SaveStructureFile(*mirror, window, 2, folder.File("unit.QK2")));
    TRestoreFile file = ReadRestoreFile(folder.File("unit.QK2"), 2);
    ASSERT_EQ(file.kind, TRestoreKind::Structure);
    // "1.02.01" is packed as 1 * 10000 + 2 * 100 + 1 = 10201.
    EXPECT_EQ(ContainerVersion(*file.container), 10201);
    EXPECT_EQ(VersionStage(file.container->ContainerStamp()), kStageBeta);
    // The day "xx" is read back as the 1st, at midnight, whereas ParseUnitVersion gives noon for
    // the same text.
    EXPECT_EQ(VersionDate(file.container->ContainerStamp()), PartsToSeconds(2009, 3, 1, 0, 0, 0, 0));
    EXPECT_EQ(file.description.substr(0, 27), "Information sur le fichier:");
    // The description drops the leading zeros of the version and starts this line with a bare
    // carriage return.
    EXPECT_NE(file.description.find("\rDorvan v1.2.1(01/03/2009) Beta"), std::string::npos) << file.description;
    EXPECT_NE(file.description.find("Voulez-vous remplacer le param\xE9trage"), std::string::npos);
    // The body is the mirror's tree: the file keeps the unit's password (a restore needs it).
    TNodRootOwner back = TNodRoot::Create(false);
    bool changed = false;
    ASSERT_TRUE(back->ImportPublic(*file.container->Body(), 0, changed));
    ASSERT_NE(back->FindPath(":System.Psw"), nullptr);
    EXPECT_EQ(back->FindPath(":System.Psw")->GetValueText(), "S3cret!");
}

TEST_F(StructureStore, OnlyAStructureContainerOrAHexTextIsRestored)
{
    // A valid Intel HEX text: in the first record 02 + 04 = 06, and the checksum FA brings the sum
    // to 100 hex, so its low byte is zero.
    folder.Write("app.hex", ":020000040000FA\r\n:00000001FF\r\n");
    EXPECT_EQ(ReadRestoreFile(folder.File("app.hex"), 2).kind, TRestoreKind::Firmware);
    folder.Write("photo.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 10));
    EXPECT_EQ(ReadRestoreFile(folder.File("photo.jpg"), 2).kind, TRestoreKind::Incompatible);
    EXPECT_EQ(ReadRestoreFile(folder.File("missing.QK2"), 2).kind, TRestoreKind::Incompatible);
    folder.Write("empty.QK2", "");
    EXPECT_EQ(ReadRestoreFile(folder.File("empty.QK2"), 2).kind, TRestoreKind::Incompatible);
    window.mirrorRoot = mirror;
    ASSERT_TRUE(SaveStructureFile(*mirror, window, 2, folder.File("unit.QK2")));
    const std::string whole = folder.Read("unit.QK2");
    // The last cut removes a single byte, so even an almost whole file must be refused. The
    // explicit size_t gives the list one element type, which its deduction needs.
    for (std::size_t cut : { std::size_t { 10 }, whole.size() / 2, whole.size() - 1 }) {
        folder.Write("cut.QK2", whole.substr(0, cut));
        EXPECT_EQ(ReadRestoreFile(folder.File("cut.QK2"), 2).kind, TRestoreKind::Incompatible) << cut;
    }
    EXPECT_EQ(ReadRestoreFile(folder.File("unit.QK2"), 4).kind, TRestoreKind::Incompatible)
        << "a file written for another kind of unit";
    std::string damaged = whole;
    // XOR with a non-zero value always changes the byte while the length stays the same, so this
    // refusal cannot come from the size.
    damaged[whole.size() / 2] = static_cast<char>(damaged[whole.size() / 2] ^ 0x55);
    folder.Write("damaged.QK2", damaged);
    EXPECT_EQ(ReadRestoreFile(folder.File("damaged.QK2"), 2).kind, TRestoreKind::Incompatible);
}

TEST_F(StructureStore, TheCacheKeepsOneEntryPerUnitWithoutItsSecrets)
{
    window.mirrorRoot = mirror;
    std::string cacheName;
    // cacheName is read as well as written: it carries the name of the entry stored before, and is
    // empty on the first call.
    ASSERT_TRUE(CacheStore(*local, *mirror, window, cacheName));
    EXPECT_EQ(cacheName, "Station A");
    TNod* cache = CacheFolder(*local);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->ChildCount(), 1u);
    EXPECT_EQ(cache->FirstChild()->GetName().substr(0, 3), "DVC");

    // Stored again under the same identity: the same entry.
    ASSERT_TRUE(CacheStore(*local, *mirror, window, cacheName));
    EXPECT_EQ(cache->ChildCount(), 1u);
    // The identity changed: the entry of the old name takes the new one.
    ASSERT_TRUE(identity->SetValueText("Station B"));
    // cacheName still says "Station A" here, which is how the call finds the entry to rename
    // instead of adding a second one.
    ASSERT_TRUE(CacheStore(*local, *mirror, window, cacheName));
    EXPECT_EQ(cacheName, "Station B");
    EXPECT_EQ(cache->ChildCount(), 1u);
    std::string name;
    // A null entry starts the walk, passing the last entry continues it, and null comes back at
    // the end.
    TNod* entry = CacheNext(*local, nullptr, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(name, "Station B");
    EXPECT_EQ(CacheNext(*local, entry, name), nullptr);

    // A second unit, then both are listed; each opens into the mirror, its password blanked.
    std::string other;
    ASSERT_TRUE(identity->SetValueText("Station C"));
    // other is empty, so no earlier entry is claimed and a new one is added beside "Station B".
    ASSERT_TRUE(CacheStore(*local, *mirror, window, other));
    EXPECT_EQ(cache->ChildCount(), 2u);
    TNodRootOwner offline = TNodRoot::Create(false);
    // The name is matched without regard to case.
    ASSERT_TRUE(CacheOpen(*local, "station b", static_cast<TNodRoot&>(*offline)));
    ASSERT_NE(offline->FindPath(":System.Identity"), nullptr);
    EXPECT_EQ(offline->FindPath(":System.Identity")->GetValueText(), "Station B");
    ASSERT_NE(offline->FindPath(":System.Psw"), nullptr);
    // The password node is still there with an empty value; it is blanked, not removed.
    EXPECT_EQ(offline->FindPath(":System.Psw")->GetValueText(), "");
    EXPECT_EQ(offline->FindPath(":System.PhoneNum")->GetValueText(), "0611");
    EXPECT_FALSE(CacheOpen(*local, "Station Z", static_cast<TNodRoot&>(*offline)));
    // A failed open also clears the root of what the previous open put there.
    EXPECT_EQ(offline->ChildCount(), 0u);
}

TEST_F(StructureStore, WithoutACacheFolderOrAnIdentityNothingIsCached)
{
    window.mirrorRoot = mirror;
    TNodRootOwner bare = TNodRoot::Create(false);
    std::string cacheName;
    EXPECT_FALSE(CacheStore(*bare, *mirror, window, cacheName));
    // The identity pointer dangles from here on and must not be used again in this test.
    identity->Parent()->FreeChild(*identity);
    EXPECT_FALSE(CacheStore(*local, *mirror, window, cacheName));
    EXPECT_EQ(CacheFolder(*local)->ChildCount(), 0u);
    EXPECT_EQ(StructureFileKey(), "BasicStoreSig");
    EXPECT_EQ(StructureCacheKey(), "MxStoreQ7");
}
