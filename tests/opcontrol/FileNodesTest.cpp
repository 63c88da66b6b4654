// The control's file nodes: a folder of the data folder mirrored as a branch of the tree, rescanned every 10 s of
// the control's clock; names or F<n>/D<n>, kinds by extension, levels, only the top folder persistent, and no
// path out of the data folder.

#include "opcontrol/FileNodes.h"

#include "opcontrol/Temps.h"
#include "platform/os/PathMapper.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

class FileNodesTest : public TFakeClockTest {
protected:
    void SetUp() override
    {
        m_mapper = std::make_unique<TPathMapper>(m_data.Path(), m_data.Path() + "config");
        FileNodesPlace() = { "C:\\Data\\", m_mapper.get() };
        RegisterTreeClasses(m_registry);
        RegisterFileNodeClasses(m_registry);
        m_root->SetRegistry(&m_registry);
        m_root->Run();
        Temps().Init();
    }
    void TearDown() override { FileNodesPlace() = {}; }

    // A file below the data folder "C:\Data\" (on disk: <temp>/c/Data/...).
    void Put(const std::string& name, std::string_view bytes = "x") { m_data.Write("c/Data/" + name, bytes); }
    std::string Disk(const std::string& name) const { return m_data.File("c/Data/" + name); }

    TNodFileFolder& Top(std::string_view name)
    {
        TNod* node = TNod::Create(TNodFileFolder::StaticClass(), name, *m_root);
        node->Command(TNodCommand::Start);
        return *static_cast<TNodFileFolder*>(node);
    }
    void Pass()
    {
        Temps().Update();
        m_root->Run();
    }
    void Wait(std::int64_t ms)
    {
        m_clock.Advance(
            ms, [&] { Pass(); }, 500);
    }
    static std::vector<std::string> Names(TNod& folder)
    {
        std::vector<std::string> names;
        TNod* child = nullptr;
        while (folder.NextChild(child))
            if (child->IsOfClass(TNodFile::StaticClass()) || child->IsOfClass(TNodFileFolder::StaticClass()))
                names.push_back(child->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempFolder m_data;
    std::unique_ptr<TPathMapper> m_mapper;
    TNodClassRegistry m_registry;
    TNodRootOwner m_root = TNodRoot::Create(false);
};

TEST(FileNodeKind, ByTheLastExtensionInUpperCase)
{
    struct TCase {
        const char* name;
        TFileNodeKind kind;
    };
    for (const TCase& c : { TCase { "Temp.TRA", TFileNodeKind::Trace }, TCase { "a.b.tra", TFileNodeKind::Trace },
             TCase { "J.Qdf", TFileNodeKind::Journal }, TCase { "AcxOndrell.QOD", TFileNodeKind::Tree },
             TCase { "TRA", TFileNodeKind::Any }, TCase { "x.TRA.bak", TFileNodeKind::Any },
             TCase { "x.", TFileNodeKind::Any } })
        EXPECT_EQ(FileNodeKindOf(c.name), c.kind) << c.name;
}

TEST_F(FileNodesTest, TheBranchMirrorsTheFolder)
{
    Put("Share/Temp.TRA");
    Put("Share/Ondrell_0003.QOD");
    Put("Share/Notes");
    Put("Share/Logs/day one.QDF");
    TNodFileFolder& share = Top("Share");
    EXPECT_EQ(share.FullPath(), "C:\\Data\\Share\\");
    share.SetLevels(2, 3);
    Pass();

    EXPECT_EQ(Names(share), (std::vector<std::string> { "F1", "F2", "Logs", "Notes" }));
    auto* logs = static_cast<TNodFileFolder*>(share.ChildByName("Logs"));
    ASSERT_NE(logs, nullptr);
    ASSERT_TRUE(logs->IsOfClass(TNodFileFolder::StaticClass()));
    EXPECT_EQ(logs->FullPath(), "C:\\Data\\Share\\Logs\\");
    Pass(); // a folder made by a rescan lists its own entries at its first tick
    EXPECT_EQ(Names(*logs), (std::vector<std::string> { "F1" }));

    struct TCase {
        const char* libelle;
        TFileNodeKind kind;
        int level;
    };
    for (const TCase& c : { TCase { "Temp.TRA", TFileNodeKind::Trace, 1 },
             TCase { "Ondrell_0003.QOD", TFileNodeKind::Tree, 4 }, TCase { "Notes", TFileNodeKind::Any, 1 } }) {
        TNodFile* found = nullptr;
        TNod* child = nullptr;
        while (share.NextChildOfClass(child, TNodFile::StaticClass()))
            if (static_cast<TNodFile*>(child)->Libelle() == c.libelle) found = static_cast<TNodFile*>(child);
        ASSERT_NE(found, nullptr) << c.libelle;
        EXPECT_EQ(found->Kind(), c.kind) << c.libelle;
        EXPECT_EQ(found->ReadLevel(), c.level) << c.libelle;
        EXPECT_EQ(found->WriteLevel(), c.level) << c.libelle;
        EXPECT_EQ(found->GetCaption(), c.libelle);
        EXPECT_EQ(found->GetPropText(TNodFile::kLibelle), c.libelle);
        EXPECT_EQ(found->FullPath(), std::string("C:\\Data\\Share\\") + c.libelle);
        EXPECT_GT(found->ModifiedAt(), 0);
        EXPECT_FALSE(found->HasAttrib(kAttrPersistent)) << c.libelle;
    }
    // The file's bytes never come into the tree.
    TNod* temp = share.ChildByName("F1");
    ASSERT_NE(temp->GetBLOB(), nullptr);
    EXPECT_EQ(temp->GetBLOB()->Size(), 0u);
    // Only the top folder is saved; the subfolder takes its levels.
    EXPECT_TRUE(share.HasAttrib(kAttrPersistent));
    EXPECT_FALSE(logs->HasAttrib(kAttrPersistent));
    EXPECT_EQ(logs->ReadLevel(), 2);
    EXPECT_EQ(logs->WriteLevel(), 3);
}

TEST_F(FileNodesTest, ClassesComeFromTheirCodes)
{
    EXPECT_EQ(&m_registry.NodClassFromCode(13), &TNodFolderFireWall::StaticClass());
    EXPECT_EQ(&m_registry.NodClassFromCode(71), &TNodFileFolder::StaticClass());
    EXPECT_EQ(&m_registry.NodClassFromCode(72), &TNodFile::StaticClass());
}

TEST_F(FileNodesTest, RescansEveryTenSecondsFollowTheDisk)
{
    Put("Share/Temp.TRA");
    Put("Share/b");
    TNodFileFolder& share = Top("Share");
    Pass();
    ASSERT_EQ(Names(share), (std::vector<std::string> { "F1", "b" }));

    EXPECT_EQ(static_cast<TNodFile*>(share.ChildByName("F1"))->Libelle(), "Temp.TRA");
    std::filesystem::remove(Disk("Share/Temp.TRA"));
    std::filesystem::remove(Disk("Share/b"));
    std::filesystem::create_directories(Disk("Share/b")); // a file become a folder of the same name
    Put("Share/c");
    Wait(9000);
    EXPECT_EQ(Names(share), (std::vector<std::string> { "F1", "b" }));
    Wait(1500);
    EXPECT_EQ(Names(share), (std::vector<std::string> { "b", "c" }));
    EXPECT_NE(share.ChildByName("b")->As<TNodFileFolder>(), nullptr);

    // A folder deleted from the disk leaves the tree with its branch.
    std::filesystem::remove_all(Disk("Share/b"));
    Wait(10500);
    EXPECT_EQ(Names(share), (std::vector<std::string> { "c" }));
}

TEST_F(FileNodesTest, HasEntryFreesANodeOfTheWrongClass)
{
    Put("Share/Logs");
    TNodFileFolder& share = Top("Share");
    Pass();
    EXPECT_TRUE(share.HasEntry("LOGS", false));
    EXPECT_FALSE(share.HasEntry("Other", false));
    EXPECT_FALSE(share.HasEntry("logs", true));
    EXPECT_EQ(Names(share).size(), 0u);
}

TEST_F(FileNodesTest, NoNameLeavesTheDataFolder)
{
    // Files beside and above the data folder that a crafted Libelle would reach.
    Put("../secret.TRA");
    Put("Share/../../outside.TRA");
    m_data.Write("etc/passwd", "x");
    for (const char* libelle : { "..", "..\\..", "Share\\..\\..", "..\\..\\etc", "C:\\Data", "d:\\etc" }) {
        auto& top = *static_cast<TNodFileFolder*>(TNod::Create(TNodFileFolder::StaticClass(), "T", *m_root));
        ASSERT_TRUE(top.SetPropText(TNodFileFolder::kLibelle, libelle));
        top.Command(TNodCommand::Start);
        top.Rescan();
        EXPECT_EQ(Names(top).size(), 0u) << libelle;
        ASSERT_TRUE(m_root->DeleteChild(&top));
    }
    // A symbolic link inside the folder is not followed (it may point anywhere).
    Put("Share/inside");
    std::filesystem::create_directory_symlink(m_data.Path() + "etc", Disk("Share/etc"));
    TNodFileFolder& share = Top("Share");
    share.Rescan();
    EXPECT_EQ(Names(share), (std::vector<std::string> { "inside" }));
}

TEST_F(FileNodesTest, ARescanCostsWhatTheFolderHolds)
{
    // Names that are no node names ("f1.txt"): every one takes a made-up name, which must not cost a search of
    // all the earlier ones.
    const auto work = [&](int files) {
        const std::string folder = "Big" + std::to_string(files);
        for (int i = 0; i < files; ++i) Put(folder + "/f" + std::to_string(i) + ".txt");
        TNodFileFolder& big = Top(folder);
        const std::uint64_t before = NodWorkCounts().namesCompared;
        big.Rescan();
        big.Rescan();
        EXPECT_EQ(Names(big).size(), static_cast<std::size_t>(files));
        return NodWorkCounts().namesCompared - before;
    };
    const std::uint64_t small = work(500);
    const std::uint64_t large = work(2000);
    EXPECT_LT(large, small * 4 * 2) << small << " " << large;
}

} // namespace
} // namespace corvane
