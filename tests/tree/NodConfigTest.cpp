/*
 * Checks that a node tree saved as the configuration file comes back with its values, and that a
 * file or body that cannot be accepted is refused without touching what was there. The fixture
 * points the program folder at a temporary folder, so saves make a real file that the tests read,
 * damage or replace. A load goes into a second root that shares just the clock and the registry
 * with the first, so the plant it shows can have come from the file alone. Two tests pack a
 * container by hand to choose its body exactly.
 */
#include "kernel/Hard_Win.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "platform/os/Files.h"
#include "support/TempFolder.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

namespace {

// The configuration is saved through the platform layer into "<program folder>Param/Dorvan-Tool.QK2".
class Config : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        SetProgramFolder(folder.Path());
        hard = THard::Create<THard_Win>();
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
    }
    void TearDown() override
    {
        // The platform object goes first, while the program folder it was made with is still set.
        hard.reset();
        SetProgramFolder("");
        TTreeTest::TearDown();
    }
    // The registry must be set before a load, which needs it to turn the saved class codes back
    // into nodes. The root starts without children, so a refused load can be seen by what is
    // absent.
    TNodRootOwner FreshRoot()
    {
        TNodRootOwner fresh = TNodRoot::Create(false);
        fresh->SetClock(clock);
        fresh->SetRegistry(&registry);
        return fresh;
    }
    // Both values are easy to tell from a default: 1000 is not the 0 of an unsaved number, and the
    // marker text can be searched for in the raw file.
    void BuildPlant(TNod& top)
    {
        TNod* plant = TNod::Create(TNodFolder::StaticClass(), "Plant", top);
        EXPECT_TRUE(TNod::Create(TNodVarLong::StaticClass(), "Count", *plant)->SetLong(1000));
        EXPECT_TRUE(TNod::Create(TNodVarString::StaticClass(), "Secret", *plant)->SetValueText("PlainTextMarker"));
    }
    std::string ConfigFile() const { return "Param/Dorvan-Tool.QK2"; }

    TTempFolder folder;
    std::unique_ptr<THard_Win> hard;
    TNodClassRegistry registry;
};

TEST_F(Config, SaveAndLoadThroughTheContainer)
{
    BuildPlant(*root);
    root->SetConfigName("Site North");
    root->SetConfigText("Root text");
    ASSERT_TRUE(SaveRootConfig(root.get()));
    EXPECT_EQ(root->ConfigStatus(), TStatus::Ok);
    std::string bytes = folder.Read(ConfigFile());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(root->SavedSize(), bytes.size());
    // The mark at the start stays readable, while the two searches below show that the texts after
    // it do not.
    EXPECT_EQ(bytes.substr(0, 2), "K2");
    EXPECT_EQ(bytes.find("PlainTextMarker"), std::string::npos) << "the body is enciphered";
    EXPECT_EQ(bytes.find("Site North"), std::string::npos) << "so are the header texts";

    TNodRootOwner loaded = FreshRoot();
    ASSERT_TRUE(loaded->LoadConfig());
    EXPECT_EQ(loaded->ConfigStatus(), TStatus::Ok);
    EXPECT_EQ(loaded->FindPath(":Plant.Count")->GetLong(), 1000);
    EXPECT_EQ(loaded->FindPath(":Plant.Secret")->GetValueText(), "PlainTextMarker");
    EXPECT_EQ(loaded->ConfigName(), "Site North");
    EXPECT_EQ(loaded->ConfigText(), "Root text");
    EXPECT_GT(loaded->SavedSize(), 0u);
    EXPECT_GE(loaded->ContainerVersion(), 0x04030000u) << "written by this version";
    EXPECT_FALSE(loaded->Loading());
}

TEST_F(Config, OnlyWritableValuesAreSavedInAConfiguration)
{
    BuildPlant(*root);
    TNod* count = root->FindPath(":Plant.Count");
    // Clears the one attribute bit and keeps the others. The node itself is still saved, so after
    // the load it exists and reads 0 in place of 1000.
    count->SetAttrib(count->Attrib() & ~kAttrWritable);
    ASSERT_TRUE(SaveRootConfig(root.get()));
    TNodRootOwner loaded = FreshRoot();
    ASSERT_TRUE(loaded->LoadConfig());
    ASSERT_NE(loaded->FindPath(":Plant.Count"), nullptr);
    EXPECT_EQ(loaded->FindPath(":Plant.Count")->GetLong(), 0);
    EXPECT_FALSE(root->SavingConfig());
}

TEST_F(Config, TheKeyComesFromTheSettingsFile)
{
    EXPECT_EQ(ConfigurationKey(), "BasicStoreSig");
    // The key is looked up on each call, so the new setting counts at once for the next save or
    // load.
    hard->WriteString("SYSTEM", "ConfigKey", "AnotherKey42");
    EXPECT_EQ(ConfigurationKey(), "AnotherKey42");
    BuildPlant(*root);
    ASSERT_TRUE(SaveRootConfig(root.get()));
    // Read with the default key the container cannot be deciphered: the load fails, nothing is made.
    hard->WriteString("SYSTEM", "ConfigKey", "BasicStoreSig");
    TNodRootOwner wrongKey = FreshRoot();
    EXPECT_FALSE(wrongKey->LoadConfig());
    EXPECT_EQ(wrongKey->FindPath(":Plant.Count"), nullptr);
    // The same file loads once the key fits again, so the refused load did not alter it.
    hard->WriteString("SYSTEM", "ConfigKey", "AnotherKey42");
    TNodRootOwner rightKey = FreshRoot();
    ASSERT_TRUE(rightKey->LoadConfig());
    EXPECT_EQ(rightKey->FindPath(":Plant.Count")->GetLong(), 1000);
}

TEST_F(Config, DamagedTruncatedOrForeignFilesLeaveTheBaseTreeAndTheFile)
{
    BuildPlant(*root);
    ASSERT_TRUE(SaveRootConfig(root.get()));
    const std::string good = folder.Read(ConfigFile());
    struct TCase {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // The exclusive-or turns over one bit, so the byte surely differs while the length stays the
    // same: a check of the size alone would not notice this case.
    flipped[flipped.size() / 2] ^= 0x40;
    const TCase cases[] = {
        { "truncated", good.substr(0, good.size() / 2) },
        { "one byte changed", flipped },
        { "not a container", std::string("<html>not a configuration</html>") },
        { "empty", std::string() },
    };
    for (const auto& c : cases) {
        folder.Write(ConfigFile(), c.bytes);
        TNodRootOwner base = FreshRoot();
        // A node made before the load: a load that fails must not clear the tree it was asked to
        // fill.
        TNod::Create(TNodFolder::StaticClass(), "Net", *base);
        EXPECT_FALSE(base->LoadConfig()) << c.what;
        // The cases need not fail with the same status, so the test asks just that it is not Ok.
        EXPECT_NE(base->ConfigStatus(), TStatus::Ok) << c.what;
        EXPECT_NE(base->FindPath(":Net"), nullptr) << c.what;
        EXPECT_EQ(folder.Read(ConfigFile()), c.bytes) << c.what << ": the file is left as it was";
    }
    std::remove(folder.File(ConfigFile()).c_str());
    TNodRootOwner none = FreshRoot();
    EXPECT_FALSE(none->LoadConfig());
    EXPECT_EQ(none->ConfigStatus(), TStatus::ErrorMedia);
}

TEST_F(Config, OnlyAWholeTreeIsLoadedAsTheConfiguration)
{
    BuildPlant(*root);
    TBuffer whole(0, 1024);
    ASSERT_TRUE(root->WriteQOD(whole, true));
    TBuffer plant(0, 1024);
    ASSERT_TRUE(root->FindPath(":Plant")->WriteQOD(plant, true));
    // A record that is no child of anything: it follows the root's last child list.
    TBuffer extra(0, 64);
    QodValue stray;
    QodSetLong(stray, 5);
    stray.treeFlags = kQodLastChild;
    ASSERT_TRUE(QodAppend(extra, stray, TQodAttributes::Without));
    struct TCase {
        const char* what;
        std::string body;
        bool loads;
    };
    const TCase cases[] = {
        { "the whole tree", std::string(whole.View()), true },
        { "a subtree alone", std::string(plant.View()), false },
        { "a record after the tree", std::string(whole.View()) + std::string(extra.View()), false },
        { "the tree cut inside", std::string(whole.View().substr(0, whole.Size() - 3)), false },
    };
    for (const TCase& c : cases) {
        TBuffer body;
        body.AddStr(c.body);
        EXPECT_EQ(BodyHoldsWholeTree(body), c.loads) << c.what;
        // The check must leave the read position at the start, or a load after it would miss the
        // records already passed.
        EXPECT_EQ(body.ReadPos(), 0u) << c.what;
        // The container is well formed and packed with the right key, so a refusal can come from
        // the body alone. That is why the status is ErrorParam here and not the ErrorMedia of an
        // absent file.
        TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1024, 0);
        container.Body()->AddStr(c.body);
        ASSERT_TRUE(container.Pack());
        ASSERT_TRUE(hard->SaveBlock(kBlockConfiguration, &container));
        TNodRootOwner loaded = FreshRoot();
        EXPECT_EQ(loaded->LoadConfig(), c.loads) << c.what;
        EXPECT_EQ(loaded->ConfigStatus(), c.loads ? TStatus::Ok : TStatus::ErrorParam) << c.what;
        if (c.loads)
            EXPECT_EQ(loaded->FindPath(":Plant.Count")->GetLong(), 1000);
        else
            EXPECT_EQ(loaded->ChildCount(), 0u) << c.what << ": nothing of a refused body is made";
    }
}

TEST_F(Config, AFailedSaveLeavesThePreviousConfigurationWhole)
{
    BuildPlant(*root);
    ASSERT_TRUE(SaveRootConfig(root.get()));
    const std::string before = folder.Read(ConfigFile());
    // The file cannot be replaced: a folder stands where the new file would be written.
    folder.Write(ConfigFile() + ".new/blocker", "x");
    // The tree now differs from the saved file, so a save that got through would show in the
    // comparison of bytes below.
    EXPECT_TRUE(root->FindPath(":Plant.Count")->SetLong(2));
    EXPECT_FALSE(SaveRootConfig(root.get()));
    // The size of the earlier good save is not kept after a failed one.
    EXPECT_EQ(root->SavedSize(), 0u);
    EXPECT_EQ(folder.Read(ConfigFile()), before);
}

TEST_F(Config, RecordsOfUnknownClassesSurviveALoadAndASave)
{
    BuildPlant(*root);
    TNod* plant = root->FindPath(":Plant");
    TNod* thing = TNod::Create(TNodVarLong::StaticClass(), "Thing", *plant);
    EXPECT_TRUE(thing->SetLong(5));
    EXPECT_TRUE(TNod::Create(TNodVarString::StaticClass(), "Inner", *thing)->SetValueText("kept"));
    // Save the tree, then turn Thing's class into one no registry holds, as a newer program would write.
    TBuffer body(0, 1024);
    ASSERT_TRUE(root->WriteQOD(body, true));
    std::string bytes(body.View());
    // The name is stored behind its length, so 0x05 and the five letters find Thing's record. The
    // array has no closing zero, hence the explicit length of 6 below.
    const char needle[] = { 0x05, 'T', 'h', 'i', 'n', 'g' };
    std::size_t at = bytes.find(std::string_view(needle, 6));
    // Must stop the test: with npos the index at - 2 would lie far outside the string.
    ASSERT_NE(at, std::string::npos);
    // The two low bytes of the class code stand just before the length byte, high one first: 0x00
    // 0x24 is 36, and 0x03 0x24 is 3 * 256 + 36 = 804.
    bytes[at - 2] = 0x03; // class code 0x00000324 (804) in place of 36
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1024, 0);
    container.Body()->Append(bytes.data(), bytes.size());
    ASSERT_TRUE(container.Pack());
    ASSERT_TRUE(hard->SaveBlock(kBlockConfiguration, &container));

    TNodRootOwner loaded = FreshRoot();
    ASSERT_TRUE(loaded->LoadConfig());
    TNod* kept = loaded->FindPath(":Plant.Thing");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetClassCode(), 804);
    EXPECT_EQ(kept->GetLong(), 5);
    ASSERT_TRUE(SaveRootConfig(loaded.get()));

    // The body is compared after unpacking, which checks the records themselves, Inner below the
    // unknown class included.
    TQK2 reread(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 0, 0);
    ASSERT_TRUE(hard->LoadBlock(kBlockConfiguration, &reread));
    ASSERT_TRUE(reread.Unpack());
    EXPECT_EQ(reread.Body()->View(), std::string_view(bytes)) << "written back unchanged";
}

} // namespace
